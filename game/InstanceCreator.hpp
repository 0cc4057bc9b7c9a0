#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <SFML/Graphics/Rect.hpp>

#include "core/Logger.hpp"
#include "core/Process.hpp"

namespace gui3
{
    class RenderWidget;
    class Widget;
}

namespace kvn
{
    class AbstractInstanceShell;
    class LocalGame;

    // Opens further copies of the game and reaps them. An extra instance is either
    //  - a thread instance: a second game with its own application shell, run with its own frame
    //    limiter on a thread of its own and shown in a view in the parent's window (only a game
    //    hosted by the windowed client opens these), or
    //  - a process instance: another copy of the engine started as a child process, only watched
    //    until it ends.
    // Ids start at 1 and are never reused. Parent and child exchange text messages through two
    // queues that belong to the child game's creator: the parent names the child by id
    // (sendDownstream, receiveDownstream), the child names nobody (sendUpstream, receiveUpstream).
    // What a thread instance sent up and its parent has not read when it is reaped stays readable
    // under its id: an instance hands back its result and ends in the same frame, and its owner
    // may reap it before the parent's scripts next read.
    //
    // Threads: the table, the kept messages and the views are used on the owning game's thread
    // only. Each queue has its own mutex. An instance's exit flag (on its game) and running flag
    // are atomic. A rectangle set for a thread instance reaches its game through a guarded slot
    // that the instance's thread reads at the start of each frame, so the game's widget is only
    // ever touched by that thread once it runs; the view, which shows the frames, is the parent's.
    class InstanceCreator
    {
    public:
        // One open instance, shared between the table and (weakly) the instance's thread.
        struct Instance
        {
            // Thread instances only: the thread, the shell and the game (the game goes before
            // the shell, whose resource tree it reads), the view when the parent has a window.
            std::thread thread;
            std::shared_ptr<AbstractInstanceShell> application;
            std::shared_ptr<LocalGame> game;
            std::shared_ptr<gui3::RenderWidget> view;
            // Cleared by the instance's own thread as it ends.
            std::atomic<bool> running{true};
            // Process instances only; 0 when the child could not be started.
            bool isProcess = false;
            ProcessHandle process = 0;
            // The last rectangle the parent set and the instance's thread has not applied yet.
            std::mutex rectMutex;
            std::optional<sf::FloatRect> requestedRect;
        };

        // The game's widget, where the parent's window and application are found; it must
        // outlive the creator.
        explicit InstanceCreator(gui3::Widget* widget);
        // Closes every instance and waits for their threads.
        virtual ~InstanceCreator();
        InstanceCreator(const InstanceCreator&) = delete;
        InstanceCreator& operator=(const InstanceCreator&) = delete;

        // Opens a thread instance whose shell gets the arguments; 0 (and nothing created) when
        // the game's widget is not hosted by the windowed client. The new game shows at (0, 0)
        // in half its size. Errors while building the instance or starting its thread reach the
        // caller; the entry then stays, counting as open, until the next closeAll().
        std::int32_t open(const std::vector<std::string>& arguments);
        // Starts the engine's own executable with the arguments (joined with blanks and split
        // again at blanks; the first word is the program name the child sees).
        std::int32_t openProcess(const std::vector<std::string>& arguments);
        // Asks a thread instance to end and removes its view; a child process is left running.
        // The entry stays until it is reaped. Unknown ids: nothing.
        void close(std::int32_t id);
        // The id is in the table, its thread has not ended and its process (if any) runs.
        bool isOpen(std::int32_t id) const;
        // Where and how large the instance is shown (the view at once, the instance's game at
        // its next frame); the instance always draws at its configured size.
        void setRect(std::int32_t id, sf::FloatRect rect);

        // The parent's side: a message to the instance, and the oldest one it sent up (also once
        // it has ended and been reaped, until every message it sent has been taken).
        void sendDownstream(std::int32_t id, std::string message);
        std::optional<std::string> receiveDownstream(std::int32_t id);
        // The instance's side: a message to the game that opened it, and the oldest one it sent
        // down. A game that was opened by nobody may send; nobody reads it.
        void sendUpstream(std::string message);
        std::optional<std::string> receiveUpstream();

        // Every frame: instances whose thread ended or whose process exited are closed, their
        // threads joined and their entries removed; what a thread instance sent up and was not
        // read yet is kept under its id.
        void reap();
        // Closes every instance, waits for every thread and empties the table and the kept
        // messages (at every clean-up of the owning game). Child processes keep running.
        void closeAll();

    private:
        struct ThreadStart;
        static void runInstance(ThreadStart start);
        void closeInstance(Instance& instance);
        std::shared_ptr<Instance> find(std::int32_t id) const;

        gui3::Widget* widget;
        std::unordered_map<std::int32_t, std::shared_ptr<Instance>> instances;
        // By id of a reaped instance, the messages it sent up that are still unread; an entry
        // goes with its last message.
        std::unordered_map<std::int32_t, std::deque<std::string>> unread;
        std::int32_t nextId = 1;
        std::mutex upstreamLock;
        std::mutex downstreamLock;
        std::deque<std::string> upstream;
        std::deque<std::string> downstream;
        Logger logger{"InstanceCreator"};
    };
}
