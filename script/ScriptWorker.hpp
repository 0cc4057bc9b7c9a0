#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kvn
{
    // Runs a piece of Lua code on a thread of its own, in a Lua state of its own. The game's
    // scripts and the worker share no Lua values: they exchange strings through an input queue
    // (filled by the game side, read by the worker with the global `read`) and an output queue
    // (filled by the worker with the global `write`, polled by the game side). The worker's
    // state has the standard libraries and those two globals, nothing else.
    //
    // Stopping is cooperative: a stop request makes `read` answer nil. Only when the game's
    // thread is about to wait for the worker in the destructor (which is where a script reset
    // and the game's shutdown wait for every worker the old state held) is the run aborted: the
    // worker's next interpreted instructions raise an error. Code that LuaJIT compiled runs no
    // hooks, so a compiled loop that never leaves its trace cannot be aborted; after a bounded
    // wait the destructor logs an error and abandons such a thread (it keeps only what it owns
    // and ends on its own if it ever leaves the loop).
    //
    // Every operation except the worker-side ones is called on the game's thread.
    class ScriptWorker
    {
    public:
        ScriptWorker();
        ~ScriptWorker();
        ScriptWorker(const ScriptWorker&) = delete;
        ScriptWorker& operator=(const ScriptWorker&) = delete;

        // Starts a thread running the text as a script ("Worker" in Lua's messages), first
        // asking a run still in progress to stop and waiting for it to end. The queues keep
        // their contents across runs.
        void start(const std::string& script);
        // Sets the stop request and wakes a waiting `read`; nothing without a thread.
        void requestStop();
        bool isRunning() const;
        bool isStopRequested() const;
        // Waits until the thread ends and releases it; nothing without a thread.
        void join();

        void pushInput(std::string text);
        bool hasOutput() const;
        // The front of the output queue ("" when it is empty); peek leaves it queued.
        std::string peekOutput() const;
        std::string popOutput();
        // Empties both queues; nobody is woken.
        void clearIO();

        // How long the destructor waits for an aborted run before it abandons the thread.
        static constexpr int abandonAfterMilliseconds = 5000;

    private:
        // What the worker's thread shares with the game side. The thread holds its own share,
        // so an abandoned thread never touches a destroyed worker.
        struct Shared
        {
            std::deque<std::string> input;
            std::deque<std::string> output;
            std::atomic<bool> stopRequested{false};
            std::atomic<bool> running{false};
            // Set only while the game's thread waits for the run to end in the destructor.
            std::atomic<bool> abortRequested{false};
            mutable std::mutex mutex;
            std::condition_variable condition; // new input, stop requests
            std::condition_variable finished;  // the run ended

            // Worker side: the oldest input, or nothing once a stop was requested or (with
            // noWait) when the queue is empty.
            std::optional<std::string> readInput(bool noWait);
            void writeOutput(std::string text);
            void stop();
        };

        static void threadMain(std::shared_ptr<Shared> shared, std::string script);

        std::shared_ptr<Shared> shared;
        std::thread thread;
    };
}
