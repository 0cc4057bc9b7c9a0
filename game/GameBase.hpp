#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/AbstractGame.hpp"
#include "core/Compression.hpp"
#include "res/ResourceLoader.hpp"
#include "res/package/AsyncPackageCompiler.hpp"
#include "script/ffi/ArrayContext.hpp"

class Logger;

namespace res
{
    class SourceAggregator;
}

namespace kvn
{
    class PerformanceCounter;
    class ScriptManager;

    // What the server's game and the client's games have in common: the services every game
    // builds first (command-line arguments, byte arrays, compression dictionaries, resource
    // loader, package compiler), the script tick, the guarded first block of every shutdown and
    // the order in which a game object ends.
    //
    // The script manager is not here: each game builds it after its own services, so that the
    // Lua state, whose finalisers may still reach them, goes before they do.
    class GameBase : public AbstractGame
    {
    public:
        // The resource loader's root.
        res::AbstractSource* getResourceSource() override;
        const std::vector<std::string>& getCommandLineArguments() override;
        void setCommandLineArguments(std::vector<std::string> arguments);

        ResourceLoader& getResourceLoader() { return resourceLoader; }
        ArrayContext& getArrayContext() { return arrayContext; }
        DataCompressor& getCompressor() { return compressor; }
        AsyncPackageCompiler& getPackageCompiler() { return packageCompiler; }

    protected:
        // The root must outlive the game. The loader gets the byte arrays and the external asset
        // directory. The compressor starts without dictionaries.
        explicit GameBase(res::SourceAggregator* rootSource);
        ~GameBase() override;

        // Unmounts what the loader mounted, joins running package jobs and sends event 2 when the
        // scripts chose an event function. A standard exception from any of these is logged as
        // "Error during clean-up: {}" and skips the rest of the block.
        void endScripts(ScriptManager& scripts, Logger& logger);

        // Event 1 to the scripts unless a script error is stored; the time it took becomes the
        // tick time. An exception from the call is stored as the script error (tick time then
        // unchanged).
        static void tickScripts(ScriptManager& scripts, PerformanceCounter& performance);

        // Runs the game's final shutdown unless it ran already through this call.
        void finishOnce(const std::function<void()>& finish);
        bool isFinished() const { return finished; }

        // For the destructor of the most-derived game, before any of its services goes: jobs
        // still queued on the pool (asynchronous storage writes among them) finish first, then
        // the final shutdown runs once, then whatever it queued finishes too.
        void finishBeforeServicesGo(const std::function<void()>& finish);

        std::vector<std::string> arguments;
        ArrayContext arrayContext;
        DataCompressor compressor;
        ResourceLoader resourceLoader;
        AsyncPackageCompiler packageCompiler;

    private:
        bool finished = false;
    };
}
