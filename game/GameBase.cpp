/*
 * Holds the steps every game shares around its scripts. The constructor hands the resource loader
 * the byte-array context and the external asset path. tickScripts fires the per-frame script event
 * and records how long it took. endScripts, finishOnce and finishBeforeServicesGo order the
 * shutdown, and the private finished flag is the only state those shutdown helpers share; the
 * derived game passes its final shutdown in as a callback.
 */
#include "game/GameBase.hpp"

#include <exception>
#include <utility>

#include <SFML/System/Clock.hpp>

#include "core/Logger.hpp"
#include "core/PerformanceCounter.hpp"
#include "res/ExternalAssetPath.hpp"
#include "res/SourceAggregator.hpp"
#include "script/ScriptManager.hpp"
#include "script/lua/Lua.hpp"

namespace kvn
{
    GameBase::GameBase(res::SourceAggregator* rootSource) : resourceLoader(rootSource)
    {
        resourceLoader.setArrayContext(&arrayContext);
        resourceLoader.setExternalAssetPath(ExternalAssetPath::getInstance().getPath());
    }

    GameBase::~GameBase() = default;

    res::AbstractSource* GameBase::getResourceSource() { return resourceLoader.getSource(); }

    const std::vector<std::string>& GameBase::getCommandLineArguments() { return arguments; }

    void GameBase::setCommandLineArguments(std::vector<std::string> newArguments)
    {
        arguments = std::move(newArguments);
    }

    void GameBase::endScripts(ScriptManager& scripts, Logger& logger)
    {
        try
        {
            resourceLoader.removeAllSources();
            packageCompiler.joinAll();
            if (scripts.hasEventFunction())
                scripts.fireEvent(2, lua::Object());
        }
        catch (const std::exception& e)
        {
            logger.error("Error during clean-up: {}", e.what());
        }
    }

    void GameBase::tickScripts(ScriptManager& scripts, PerformanceCounter& performance)
    {
        // A stored error stops every later tick, so a failing script is not called again until the
        // stored error is empty.
        if (!scripts.getError().empty())
            return;
        sf::Clock clock;
        try
        {
            scripts.fireEvent(1, lua::Object());
        }
        catch (const std::exception& e)
        {
            scripts.setError(e.what());
            return;
        }
        performance.setTickTime(clock.getElapsedTime());
    }

    void GameBase::finishOnce(const std::function<void()>& finish)
    {
        if (finished)
            return;
        finish();
        // Set only after finish returns: if it throws, the flag stays false and a later call runs
        // it again.
        finished = true;
    }

    void GameBase::finishBeforeServicesGo(const std::function<void()>& finish)
    {
        getThreadPool()->drain();
        finishOnce(finish);
        getThreadPool()->drain();
    }
}
