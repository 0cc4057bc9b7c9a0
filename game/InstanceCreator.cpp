#include "game/InstanceCreator.hpp"

#include <exception>
#include <utility>

#include <SFML/System/Time.hpp>

#include "core/Clock.hpp"
#include "core/ThreadPool.hpp"
#include "game/GameWindow.hpp"
#include "game/InstanceHost.hpp"
#include "game/LocalGame.hpp"
#include "game/Numbers.hpp"
#include "gui3/Application.hpp"
#include "gui3/Interface.hpp"
#include "gui3/Panel.hpp"
#include "gui3/RenderWidget.hpp"

namespace kvn
{
    // What an instance's thread holds: the shell and the game for its whole run (the game is let
    // go before the shell), the entry only weakly.
    struct InstanceCreator::ThreadStart
    {
        std::shared_ptr<AbstractInstanceShell> application;
        std::shared_ptr<LocalGame> game;
        std::weak_ptr<Instance> instance;
    };

    namespace
    {
        // The rectangle the parent set since the last frame goes to the game's widget, on the
        // instance's own thread.
        void applyRequestedRect(const std::weak_ptr<InstanceCreator::Instance>& entry, LocalGame& game)
        {
            const std::shared_ptr<InstanceCreator::Instance> instance = entry.lock();
            if (!instance)
                return;
            std::optional<sf::FloatRect> rect;
            {
                std::lock_guard lock(instance->rectMutex);
                rect.swap(instance->requestedRect);
            }
            if (rect)
                game.setRect(*rect);
        }
    }

    InstanceCreator::InstanceCreator(gui3::Widget* widget) : widget(widget) {}

    InstanceCreator::~InstanceCreator() { closeAll(); }

    std::shared_ptr<InstanceCreator::Instance> InstanceCreator::find(std::int32_t id) const
    {
        const auto at = instances.find(id);
        return at == instances.end() ? nullptr : at->second;
    }

    std::int32_t InstanceCreator::open(const std::vector<std::string>& arguments)
    {
        gui3::Application* application = widget ? widget->getApplication() : nullptr;
        auto* host = dynamic_cast<AbstractInstanceHost*>(application);
        if (!host)
            return 0;

        const std::int32_t id = nextId++;
        auto instance = std::make_shared<Instance>();
        instances.emplace(id, instance);

        instance->application = host->createInstanceShell(arguments);
        std::shared_ptr<LocalGame> game = host->createInstanceGame(*instance->application);
        // The instance draws at this size for good; its widget's rectangle only says where and
        // how large the parent shows it.
        const sf::Vector2f size = game->getSize();
        game->setRect(0.f, 0.f, size.x / 2, size.y / 2);

        if (gui3::Interface* interface = widget->getInterface())
        {
            auto view = std::make_shared<gui3::RenderWidget>();
            // The view belongs to the parent's window, the game to the entry: after a close the
            // view may linger in its panel for a frame, and must not keep the game past the
            // shell it reads.
            std::weak_ptr<LocalGame> shown = game;
            gui3::RenderWidget* self = view.get();
            view->setDrawFunction([shown, size, application, self](sf::RenderTarget& target, sf::RenderStates states) {
                const std::shared_ptr<LocalGame> held = shown.lock();
                if (!held)
                    return;
                const sf::Vector2f area = self->getSize();
                const sf::FloatRect clip = states.transform.transformRect({0.f, 0.f, area.x, area.y});
                if (size.x > 0 && size.y > 0)
                    states.transform.scale(area.x / size.x, area.y / size.y);
                held->getGraphicsManager().drawFrontBuffer(target, states, *application, clip);
            });
            view->setZOrder(1);
            view->setRect(game->getRect());
            view->setFocusable(false);
            instance->view = view;
            interface->getRootContainer().add(view);
        }

        instance->game = game;
        // std::system_error when no thread can be started.
        instance->thread = std::thread(&InstanceCreator::runInstance, ThreadStart{instance->application, game, instance});
        return id;
    }

    void InstanceCreator::runInstance(ThreadStart start)
    {
        setThreadName("Instance");
        LocalGame& game = *start.game;
        FrameLimiter limiter;
        try
        {
            game.reset();
            while (!game.isExitRequested())
            {
                applyRequestedRect(start.instance, game);
                start.application->update();
                game.fireUpdate();
                game.getGraphicsManager().swapBuffers();
                const double limit = game.getWindow()->getFramerateLimit();
                if (limit > 0)
                    limiter.setInterval(sf::microseconds(saturatingCast<std::int64_t>(1000000.0 / limit)));
                // However low the limit, a close by the parent (or the game's own exit) ends the
                // wait: the parent's reset and shutdown wait for this thread.
                limiter.wait(game.getExitToken());
            }
        }
        catch (const std::exception& error)
        {
            // The instance ends; the process and its other games go on.
            Logger("InstanceCreator").error("Extra game instance stopped by an error: {}", error.what());
        }
        game.cleanUpOnce();
        if (const std::shared_ptr<Instance> instance = start.instance.lock())
            instance->running.exchange(false);
        start.game.reset();
        start.application.reset();
    }

    std::int32_t InstanceCreator::openProcess(const std::vector<std::string>& arguments)
    {
        auto instance = std::make_shared<Instance>();
        instance->isProcess = true;
        instance->process = spawnChildProcess(arguments);
        if (instance->process == 0)
            logger.error("Failed to start an instance process");
        const std::int32_t id = nextId++;
        instances.emplace(id, std::move(instance));
        return id;
    }

    void InstanceCreator::closeInstance(Instance& instance)
    {
        if (instance.game)
            instance.game->requestExit();
        if (instance.view)
        {
            if (auto* panel = dynamic_cast<gui3::AbstractPanel<gui3::EmptyPanelData>*>(instance.view->getParent()))
                panel->remove(instance.view.get());
            instance.view.reset();
        }
    }

    void InstanceCreator::close(std::int32_t id)
    {
        if (const std::shared_ptr<Instance> instance = find(id))
            closeInstance(*instance);
    }

    bool InstanceCreator::isOpen(std::int32_t id) const
    {
        const std::shared_ptr<Instance> instance = find(id);
        if (!instance || !instance->running.load())
            return false;
        // A child that could not be started stays listed as open until the next clean-up.
        return !instance->isProcess || instance->process == 0 || isProcessRunning(instance->process);
    }

    void InstanceCreator::setRect(std::int32_t id, sf::FloatRect rect)
    {
        const std::shared_ptr<Instance> instance = find(id);
        if (!instance)
            return;
        if (instance->view)
            instance->view->setRect(rect);
        if (instance->game)
        {
            std::lock_guard lock(instance->rectMutex);
            instance->requestedRect = rect;
        }
    }

    void InstanceCreator::sendDownstream(std::int32_t id, std::string message)
    {
        const std::shared_ptr<Instance> instance = find(id);
        if (!instance || !instance->game)
            return;
        InstanceCreator& child = instance->game->getInstanceCreator();
        std::lock_guard lock(child.downstreamLock);
        child.downstream.push_back(std::move(message));
    }

    std::optional<std::string> InstanceCreator::receiveDownstream(std::int32_t id)
    {
        if (const std::shared_ptr<Instance> instance = find(id))
        {
            if (!instance->game)
                return std::nullopt;
            InstanceCreator& child = instance->game->getInstanceCreator();
            std::lock_guard lock(child.upstreamLock);
            if (child.upstream.empty())
                return std::nullopt;
            std::string message = std::move(child.upstream.front());
            child.upstream.pop_front();
            return message;
        }
        // Ids are never reused, so what is kept under a reaped id is that instance's alone.
        const auto kept = unread.find(id);
        if (kept == unread.end())
            return std::nullopt;
        std::string message = std::move(kept->second.front());
        kept->second.pop_front();
        if (kept->second.empty())
            unread.erase(kept);
        return message;
    }

    void InstanceCreator::sendUpstream(std::string message)
    {
        std::lock_guard lock(upstreamLock);
        upstream.push_back(std::move(message));
    }

    std::optional<std::string> InstanceCreator::receiveUpstream()
    {
        std::lock_guard lock(downstreamLock);
        if (downstream.empty())
            return std::nullopt;
        std::string message = std::move(downstream.front());
        downstream.pop_front();
        return message;
    }

    void InstanceCreator::reap()
    {
        if (instances.empty())
            return;
        std::vector<std::int32_t> ended;
        for (const auto& [id, instance] : instances)
        {
            const bool processEnded =
                instance->isProcess && instance->process != 0 && !isProcessRunning(instance->process);
            if (!instance->running.load() || processEnded)
                ended.push_back(id);
        }
        for (const std::int32_t id : ended)
        {
            const std::shared_ptr<Instance> instance = find(id);
            closeInstance(*instance);
            if (instance->thread.joinable())
                instance->thread.join();
            // The thread has ended, so nothing more joins the instance's queue: what is left of it
            // stays readable after its game has gone.
            if (instance->game)
            {
                InstanceCreator& child = instance->game->getInstanceCreator();
                std::lock_guard lock(child.upstreamLock);
                if (!child.upstream.empty())
                    unread.emplace(id, std::exchange(child.upstream, {}));
            }
            // The game and its shell go here, on this thread.
            instances.erase(id);
        }
    }

    void InstanceCreator::closeAll()
    {
        // Every instance is asked to end before the first wait, so they finish side by side.
        std::unordered_map<std::int32_t, std::shared_ptr<Instance>> closing;
        closing.swap(instances);
        unread.clear();
        for (auto& [id, instance] : closing)
            closeInstance(*instance);
        for (auto& [id, instance] : closing)
            if (instance->thread.joinable())
                instance->thread.join();
    }
}
