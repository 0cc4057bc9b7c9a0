#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Logger.hpp"
#include "script/lua/Lua.hpp"

namespace cfg
{
    class Config;
}

namespace res
{
    class AbstractSource;
}

namespace kvn
{
    class AbstractGame;

    // Runs one game's scripts on the game's thread. Every reset builds a fresh Lua state: the
    // bridges of the list register their functions under `bridge`, the libraries open,
    // debug.traceback becomes the message handler of protected functions, and the
    // initialisation script runs. Scripts choose one event function, through which the game
    // delivers the tick (1) and shutdown (2) events.
    //
    // How a game drives it:
    //   reset:    if (hasEventFunction()) fireEvent(2, {}); ... reset();
    //   tick:     if (getError().empty()) try { fireEvent(1, {}); } catch (std::exception& e) { setError(e.what()); }
    //   shutdown: if (hasEventFunction()) fireEvent(2, {});
    //
    // Settings (read through the game's configuration at every use): the scripts folder
    // "kvn.game.assets.scripts.path", the module file ending "kvn.game.assets.scripts.extension",
    // the initialisation module "kvn.game.assets.scripts.init" and the folder of the C
    // declarations for the FFI "kvn.game.assets.scripts.ffiApiPath".
    class ScriptManager
    {
    public:
        using BridgeList = std::vector<std::shared_ptr<lua::AbstractBridge>>;

        explicit ScriptManager(AbstractGame* game);
        virtual ~ScriptManager();
        ScriptManager(const ScriptManager&) = delete;
        ScriptManager& operator=(const ScriptManager&) = delete;

        // The list takes effect at the next reset; list order is registration order.
        void setBridges(BridgeList bridges);
        const BridgeList& getBridges() const;

        // Rebuilds the state and runs the initialisation script; delivers no event. A bridge
        // whose registration fails makes it throw.
        void reset();

        // Calls the event function with the type and the payload. Throws Error "No event
        // handler function specified!" when none is set. A Lua error inside the function is
        // discarded (the function is called again next time); each distinct error text is
        // logged once per reset.
        void fireEvent(int type, const lua::Object& payload);
        bool hasEventFunction() const;
        void setEventFunction(lua::ProtectedFunction function);
        void clearEventFunction();

        // The last uncaught script error; empty after every reset.
        const std::string& getError() const;
        // Logs a non-empty text and stores it; the game's ticks stop while it is not empty.
        void setError(std::string text);
        bool hasError() const;

        // The module's compiled chunk, not yet run (module a.b is <path>/a/b<extension>).
        // Throws Error "Failed to load script '<name>'" or Lua's compile message.
        lua::ProtectedFunction loadScript(const std::string& name);
        bool scriptExists(const std::string& name);
        // The module names of every script below the scripts folder, in path order.
        std::vector<std::string> listScripts();
        // The declarations between the first "{" and the last "}" of each file of the FFI
        // folder, without the word "KVNC_API", each followed by a line feed.
        std::string getFFIHeader();

        // The game's main state (replaced at every reset).
        lua::StateHolder& getState();
        // Whether the initialisation script of the last reset returned a true value.
        bool hasInitSucceeded() const;

    private:
        void clearError();
        void resetState();
        void registerBridges();
        void installTracebackHandler();
        void runInitScript();
        std::string resolveScriptPath(const std::string& name);
        bool isScriptPath(const std::string& path);
        std::string toModuleName(const std::string& path);
        void logEventError(std::string text);

        cfg::Config* getConfig();
        res::AbstractSource* getResourceSource();

        AbstractGame* game;
        lua::StateHolder state;
        bool initSucceeded = false;
        bool errorSet = false;
        std::string errorText;
        lua::ProtectedFunction eventFunction;
        BridgeList bridges;
        // Error texts of the event function logged since the last reset.
        std::unordered_set<std::string> loggedEventErrors;
        bool eventErrorsCapped = false;
        Logger logger{"ScriptManager"};
    };
}
