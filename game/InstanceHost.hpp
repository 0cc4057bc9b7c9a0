#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kvn
{
    class LocalGame;

    // The application shell of an extra game instance, as the instance's thread drives it.
    class AbstractInstanceShell
    {
    public:
        virtual ~AbstractInstanceShell() = default;
        // Once per frame on the instance's thread: resource polling and the settings reload.
        virtual void update() = 0;
    };

    // What the windowed client offers the games it hosts so that they can open extra instances
    // on threads. The instance creator finds it as the application of its game's widget; a game
    // under any other application (or under none, like an instance's own game) opens no thread
    // instance. Both operations run on the thread of the game that opens the instance and throw
    // what building the shell or the game throws.
    class AbstractInstanceHost
    {
    public:
        virtual ~AbstractInstanceHost() = default;
        // A secondary shell over the arguments, with its settings loaded and its resource tree
        // mounted.
        virtual std::shared_ptr<AbstractInstanceShell> createInstanceShell(std::vector<std::string> arguments) = 0;
        // A game over a shell from createInstanceShell, sized like the main game, sharing the
        // host's resource manager and reading the shell's settings. The shell must outlive it.
        virtual std::shared_ptr<LocalGame> createInstanceGame(AbstractInstanceShell& shell) = 0;
    };
}
