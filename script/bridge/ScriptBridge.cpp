/*
 * Binds the script manager and script workers into Lua as script functions. Every function
 * captures the manager pointer and uses it when called. Scripts get workers two ways: createWorker
 * returns one held by a shared pointer, and the ScriptWorker usertype lets them write
 * ScriptWorker() and call the listed methods. script.load never raises a Lua error, so a script
 * tells success from failure by whether it got a function or a string back.
 */
#include "script/bridge/ScriptBridge.hpp"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "script/ScriptManager.hpp"
#include "script/ScriptWorker.hpp"

namespace lua
{
    ScriptBridge::ScriptBridge(kvn::ScriptManager* manager) : manager(manager) {}

    void ScriptBridge::registerFunctions(StateHandle& state)
    {
        // The chunk as a function, or the failure's text (never a Lua error).
        registerFunction(state, "script.load", [this](ThisState L, std::string name) -> Object {
            try
            {
                return manager->loadScript(name).getFunction();
            }
            catch (const Error& e)
            {
                return makeObject(L, e.getMessage());
            }
            catch (const std::exception& e)
            {
                return makeObject(L, std::string(e.what()));
            }
        });
        registerFunction(state, "script.scriptExists", [this](std::string name) { return manager->scriptExists(name); });
        registerFunction(state, "script.listScripts", [this]() { return manager->listScripts(); });
        // Only a real function is kept; anything else (a callable table too) clears it.
        registerFunction(state, "script.setEventFunction", [this](Object value) {
            if (value.getType() == LUA_TFUNCTION)
                manager->setEventFunction(ProtectedFunction::withDefaultHandler(std::move(value)));
            else
                manager->clearEventFunction();
        });
        registerFunction(state, "script.getFFIHeader", [this]() { return manager->getFFIHeader(); });

        Usertype<kvn::ScriptWorker>(state, "ScriptWorker")
            .method("clearIO", &kvn::ScriptWorker::clearIO)
            .method("start", &kvn::ScriptWorker::start)
            .method("requestStop", &kvn::ScriptWorker::requestStop)
            .method("isRunning", &kvn::ScriptWorker::isRunning)
            .method("isStopRequested", &kvn::ScriptWorker::isStopRequested)
            .method("join", &kvn::ScriptWorker::join)
            .method("pushInput", &kvn::ScriptWorker::pushInput)
            .method("hasOutput", &kvn::ScriptWorker::hasOutput)
            .method("peekOutput", &kvn::ScriptWorker::peekOutput)
            .method("popOutput", &kvn::ScriptWorker::popOutput)
            .constructor<>();

        // Each call makes a separate worker, and nothing here keeps a reference to it.
        registerFunction(state, "script.createWorker", []() { return std::make_shared<kvn::ScriptWorker>(); });
    }
}
