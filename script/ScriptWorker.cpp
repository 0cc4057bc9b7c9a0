#include "script/ScriptWorker.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/Logger.hpp"
#include "script/lua/Lua.hpp"

namespace kvn
{
    namespace
    {
        // The worker whose script runs on this thread; read by the abort hook.
        thread_local std::atomic<bool>* currentAbortFlag = nullptr;

        const char* const abortMessage = "Worker aborted";

        // Instructions between two looks at the abort flag while the run is not aborted.
        constexpr int hookInterval = 1000;

        // A count hook installed by the worker thread on its own state: it costs the interpreter
        // a counter per instruction and compiled code nothing. Once the game's thread asks for
        // an abort, every instruction raises, so a script that catches the error with pcall
        // gets it again at its next instruction outside the protected call.
        void abortHook(lua_State* L, lua_Debug*)
        {
            if (currentAbortFlag == nullptr || !currentAbortFlag->load())
                return;
            lua_sethook(L, &abortHook, LUA_MASKCOUNT, 1);
            luaL_error(L, "%s", abortMessage);
        }
    }

    ScriptWorker::ScriptWorker() : shared(std::make_shared<Shared>()) {}

    ScriptWorker::~ScriptWorker()
    {
        if (!thread.joinable())
            return;
        // Whatever the run still produces is dropped with the queues, so it may be cut short.
        shared->stop();
        shared->abortRequested = true;
        bool ended;
        {
            std::unique_lock lock(shared->mutex);
            ended = shared->finished.wait_for(lock, std::chrono::milliseconds(abandonAfterMilliseconds),
                                              [this] { return !shared->running.load(); });
        }
        if (ended)
        {
            thread.join();
            return;
        }
        Logger("ScriptWorker")
            .error("A worker thread did not stop within {} ms (a compiled endless loop?); it is abandoned",
                   abandonAfterMilliseconds);
        thread.detach();
    }

    void ScriptWorker::start(const std::string& script)
    {
        if (thread.joinable())
        {
            // The previous run ends on its own: its last results still reach the output queue.
            shared->stop();
            thread.join();
        }
        shared->stopRequested = false;
        shared->abortRequested = false;
        shared->running = true;
        try
        {
            thread = std::thread(&ScriptWorker::threadMain, shared, script);
        }
        catch (...)
        {
            shared->running = false;
            throw;
        }
    }

    void ScriptWorker::requestStop()
    {
        if (thread.joinable())
            shared->stop();
    }

    bool ScriptWorker::isRunning() const { return shared->running.load(); }

    bool ScriptWorker::isStopRequested() const { return shared->stopRequested.load(); }

    void ScriptWorker::join()
    {
        if (thread.joinable())
            thread.join();
    }

    void ScriptWorker::pushInput(std::string text)
    {
        {
            std::lock_guard lock(shared->mutex);
            shared->input.push_back(std::move(text));
        }
        shared->condition.notify_all();
    }

    bool ScriptWorker::hasOutput() const
    {
        std::lock_guard lock(shared->mutex);
        return !shared->output.empty();
    }

    std::string ScriptWorker::peekOutput() const
    {
        std::lock_guard lock(shared->mutex);
        return shared->output.empty() ? std::string() : shared->output.front();
    }

    std::string ScriptWorker::popOutput()
    {
        std::lock_guard lock(shared->mutex);
        if (shared->output.empty())
            return std::string();
        std::string text = std::move(shared->output.front());
        shared->output.pop_front();
        return text;
    }

    void ScriptWorker::clearIO()
    {
        std::lock_guard lock(shared->mutex);
        shared->input.clear();
        shared->output.clear();
    }

    void ScriptWorker::Shared::stop()
    {
        // Set and signalled under the mutex: a `read` about to wait either sees the flag in its
        // predicate or is already waiting when the signal comes.
        std::lock_guard lock(mutex);
        stopRequested = true;
        condition.notify_all();
    }

    std::optional<std::string> ScriptWorker::Shared::readInput(bool noWait)
    {
        // Compiled loops run no hooks, but they still call read and write.
        if (abortRequested)
            throw std::runtime_error(abortMessage);
        std::unique_lock lock(mutex);
        if (!noWait)
            condition.wait(lock, [this] { return stopRequested.load() || !input.empty(); });
        if (stopRequested || input.empty())
            return std::nullopt;
        std::string text = std::move(input.front());
        input.pop_front();
        return text;
    }

    void ScriptWorker::Shared::writeOutput(std::string text)
    {
        if (abortRequested)
            throw std::runtime_error(abortMessage);
        std::lock_guard lock(mutex);
        output.push_back(std::move(text));
    }

    void ScriptWorker::threadMain(std::shared_ptr<Shared> shared, std::string script)
    {
        currentAbortFlag = &shared->abortRequested;
        {
            lua::StateHolder holder;
            try
            {
                lua::newState(holder);
                lua::openLibraries(holder);
                Shared* self = shared.get();
                lua::setGlobalPath(holder, "read", [self](bool noWait) { return self->readInput(noWait); });
                lua::setGlobalPath(holder, "write", [self](std::string text) { self->writeOutput(std::move(text)); });
                lua_sethook(holder->get(), &abortHook, LUA_MASKCOUNT, hookInterval);
                lua::ProtectedFunction chunk = lua::loadChunk(holder, script, "Worker");
                chunk.callDiscard();
                // Finalisers run while the state closes; they must not be aborted halfway.
                lua_sethook(holder->get(), nullptr, 0, 0);
                chunk.reset();
                lua::closeState(holder);
            }
            catch (const std::exception& e)
            {
                if (holder)
                    lua_sethook(holder->get(), nullptr, 0, 0);
                lua::closeState(holder);
                Logger("WorkerThread").error("Error in Lua worker thread: {}", e.what());
            }
        }
        currentAbortFlag = nullptr;
        {
            std::lock_guard lock(shared->mutex);
            shared->running = false;
        }
        shared->finished.notify_all();
    }
}
