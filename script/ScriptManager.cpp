/*
 * Owns the game's Lua state and the hooks scripts use. reset() clears recorded errors, builds a
 * new state, lets each bridge register, opens the libraries, installs debug.traceback as message
 * handler and runs the initialisation module, recording whether it returned true. fireEvent()
 * calls the function a script set through setEventFunction, and its Lua errors go through
 * logEventError, which drops repeats and stops after a cap, instead of being thrown. Dotted module
 * names map to files below the configured scripts folder, loaded and listed through the game's
 * resource source.
 */
#include "script/ScriptManager.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/AbstractGame.hpp"
#include "core/Error.hpp"
#include "core/Globals.hpp"
#include "core/Strings.hpp"
#include "core/cfg/Config.hpp"
#include "core/res/AbstractSource.hpp"
#include "core/res/ResourcePath.hpp"

namespace kvn
{
    namespace
    {
        // Distinct event-function errors logged per reset; an error text that changes on every
        // frame must not fill the log.
        constexpr std::size_t maxLoggedEventErrors = 64;

        const std::string ffiApiWord = "KVNC_API";

        // The text of an error value as a protected call left it.
        std::string errorValueText(lua_State* L, int index)
        {
            std::size_t size = 0;
            // Only strings and numbers convert to text; a table error yields "(error object is a
            // table value)".
            if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER)
            {
                const char* text = lua_tolstring(L, index, &size);
                return std::string(text, size);
            }
            return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
        }
    }

    ScriptManager::ScriptManager(AbstractGame* game) : game(game) { lua::newState(state); }

    ScriptManager::~ScriptManager()
    {
        // The state goes first: its closures and finalisers may still reach the bridges.
        eventFunction.reset();
        lua::closeState(state);
    }

    void ScriptManager::setBridges(BridgeList list) { bridges = std::move(list); }

    const ScriptManager::BridgeList& ScriptManager::getBridges() const { return bridges; }

    // Libraries open before the handler is installed, since debug.traceback exists only once the
    // debug library is open; the init script runs last, with bridges and handler in place.
    void ScriptManager::reset()
    {
        clearError();
        resetState();
        registerBridges();
        lua::openLibraries(state);
        installTracebackHandler();
        runInitScript();
    }

    void ScriptManager::clearError()
    {
        errorText.clear();
        errorSet = false;
        loggedEventErrors.clear();
        eventErrorsCapped = false;
    }

    void ScriptManager::resetState()
    {
        // Dropped before the state is replaced, so hasEventFunction() is false until the new init
        // script sets one.
        eventFunction.reset();
        lua::newState(state);
        initSucceeded = false;
    }

    void ScriptManager::registerBridges()
    {
        for (const auto& bridge : bridges)
            bridge->registerWith(&state);
    }

    void ScriptManager::installTracebackHandler()
    {
        // The handler's global name holds a dot itself, so it is set as one plain global.
        lua::Object traceback = lua::getGlobalPath(state, "debug.traceback");
        lua_State* L = state->thread();
        traceback.push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, lua::DefaultHandlerName);
    }

    void ScriptManager::runInitScript()
    {
        try
        {
            // A module that cannot be loaded or compiled throws and is caught below, leaving
            // initSucceeded false as resetState() set it.
            lua::ProtectedFunction init = loadScript(getConfig()->getString(settings::scriptsInit));
            lua::CallResult result = init.call();
            if (result.valid())
            {
                // The module's first return value decides success; a false return logs errorText,
                // which holds whatever setError last stored and may be empty.
                initSucceeded = result.get<bool>(0);
                if (initSucceeded)
                    logger.debug("Initialization script executed successfully.");
                else
                    logger.error("Error during initialization:\n\n{}", errorText);
            }
            else
            {
                initSucceeded = false;
                logger.error("Error during initialization:\n\n{}", result.getErrorText());
            }
        }
        catch (const std::exception& e)
        {
            logger.error("Error during initialization:\n\n{}", e.what());
        }
    }

    void ScriptManager::fireEvent(int type, const lua::Object& payload)
    {
        if (!eventFunction.valid())
            throw Error("No event handler function specified!");
        int handlerIndex = 0;
        lua_State* L = lua::detail::beginCall(eventFunction.getFunction(), eventFunction.getHandler(), handlerIndex, 2);
        if (L == nullptr)
            throw Error("Cannot call the event function");
        // base is the stack height below everything beginCall pushed: below the handler when one
        // was pushed, else below the function on top. Restoring it removes the function, the
        // handler and any error value in both outcomes.
        const int base = handlerIndex != 0 ? handlerIndex - 1 : lua_gettop(L) - 1;
        lua_pushnumber(L, static_cast<lua_Number>(type));
        payload.push(L);
        // Two arguments and no results; a handlerIndex of 0 means no message handler.
        if (lua_pcall(L, 2, 0, handlerIndex) != 0)
        {
            std::string text = errorValueText(L, -1);
            lua_settop(L, base);
            logEventError(std::move(text));
            return;
        }
        lua_settop(L, base);
    }

    void ScriptManager::logEventError(std::string text)
    {
        // A text already logged returns quietly; the 65th distinct text logs the cap notice
        // instead and sets eventErrorsCapped, after which nothing is logged until clearError() at
        // the next reset.
        if (eventErrorsCapped || loggedEventErrors.count(text) != 0)
            return;
        if (loggedEventErrors.size() >= maxLoggedEventErrors)
        {
            eventErrorsCapped = true;
            logger.error("Further errors in the event function are not logged until the next reset");
            return;
        }
        logger.error("Error in the event function:\n{}", text);
        loggedEventErrors.insert(std::move(text));
    }

    bool ScriptManager::hasEventFunction() const { return eventFunction.valid(); }

    void ScriptManager::setEventFunction(lua::ProtectedFunction function) { eventFunction = std::move(function); }

    void ScriptManager::clearEventFunction() { eventFunction.reset(); }

    const std::string& ScriptManager::getError() const { return errorText; }

    void ScriptManager::setError(std::string text)
    {
        // An empty text is stored and makes hasError() true without being logged; since the game
        // tests getError().empty(), it does not stop ticks.
        if (!text.empty())
            logger.error("Uncaught script error:\n{}", text);
        errorText = std::move(text);
        errorSet = true;
    }

    bool ScriptManager::hasError() const { return errorSet; }

    lua::ProtectedFunction ScriptManager::loadScript(const std::string& name)
    {
        // A slash still resolves to a path, so it is only warned about.
        if (name.find('/') != std::string::npos)
            logger.warn("'/' in module name: {}", name);
        const std::string normalized = res::normalizePath(name);
        logger.debug("Loading script '{}'...", normalized);
        std::vector<char> bytes;
        if (!getResourceSource()->load(resolveScriptPath(name), bytes))
            throw Error("Failed to load script '" + normalized + "'");
        // The chunk name mirrors the file below the scripts folder: with extension ".lua", module
        // a.b is named "a/b.lua" in Lua's messages and tracebacks.
        const std::string chunkName =
            replaceAll(normalized, ".", "/") + getConfig()->getString(settings::scriptsExtension);
        return lua::loadChunk(state, bytes.data(), bytes.size(), chunkName);
    }

    bool ScriptManager::scriptExists(const std::string& name)
    {
        return getResourceSource()->exists(resolveScriptPath(name));
    }

    std::vector<std::string> ScriptManager::listScripts()
    {
        const std::string folder = getConfig()->getString(settings::scriptsPath);
        std::vector<std::string> names;
        for (const std::string& path :
             getResourceSource()->list(folder, res::FILES | res::RECURSIVE | res::SORTED | res::FULL_PATH))
        {
            if (isScriptPath(path))
                names.push_back(toModuleName(path));
        }
        return names;
    }

    std::string ScriptManager::getFFIHeader()
    {
        const std::string folder = getConfig()->getString(settings::scriptsFfiApiPath);
        res::AbstractSource* source = getResourceSource();
        std::vector<std::string> files = source->list(folder, res::FILES | res::RECURSIVE | res::SORTED | res::FULL_PATH);
        std::sort(files.begin(), files.end());
        std::string header;
        std::vector<char> bytes;
        for (const std::string& file : files)
        {
            if (!source->load(file, bytes))
                continue;
            const std::string text(bytes.begin(), bytes.end());
            const std::size_t open = text.find('{');
            const std::size_t close = text.rfind('}');
            // Files without both braces, or with nothing between them as in "{}", add nothing.
            if (open == std::string::npos || close == std::string::npos || close <= open + 1)
                continue;
            std::string inner = text.substr(open + 1, close - open - 1);
            // The search resumes at the erase position, because the text after it has moved left;
            // "KVNC_API int f();" becomes " int f();".
            for (std::size_t at = inner.find(ffiApiWord); at != std::string::npos; at = inner.find(ffiApiWord, at))
                inner.erase(at, ffiApiWord.size());
            header += inner;
            header += '\n';
        }
        return header;
    }

    lua::StateHolder& ScriptManager::getState() { return state; }

    bool ScriptManager::hasInitSucceeded() const { return initSucceeded; }

    std::string ScriptManager::resolveScriptPath(const std::string& name)
    {
        const cfg::Config* config = getConfig();
        // Dots become slashes before normalisation, so module a.b resolves to <scripts
        // path>/a/b<extension>.
        return config->getString(settings::scriptsPath) + "/" + res::normalizePath(replaceAll(name, ".", "/")) +
               config->getString(settings::scriptsExtension);
    }

    bool ScriptManager::isScriptPath(const std::string& path)
    {
        const cfg::Config* config = getConfig();
        return startsWith(path, config->getString(settings::scriptsPath) + "/") &&
               endsWith(path, config->getString(settings::scriptsExtension));
    }

    std::string ScriptManager::toModuleName(const std::string& path)
    {
        std::string name = res::normalizePath(path);
        if (isScriptPath(name))
        {
            const std::size_t prefix = getConfig()->getString(settings::scriptsPath).size() + 1;
            const std::size_t suffix = getConfig()->getString(settings::scriptsExtension).size();
            // With path "scripts" and extension ".lua", "scripts/a/b.lua" has prefix 8 and suffix
            // 4, leaving "a/b" and then "a.b"; a path too short for both becomes empty, and paths
            // outside the folder keep their whole text.
            name = name.size() >= prefix + suffix ? name.substr(prefix, name.size() - prefix - suffix) : std::string();
        }
        return replaceAll(name, "/", ".");
    }

    cfg::Config* ScriptManager::getConfig() { return game->getConfig(); }

    res::AbstractSource* ScriptManager::getResourceSource() { return game->getResourceSource(); }
}
