#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SFML/System/Clock.hpp>
#include <SFML/System/Time.hpp>
#include <SFML/System/Vector2.hpp>

#include "core/Clock.hpp"

namespace sf
{
class Texture;
}

namespace cfg
{
class Config;
}

namespace gui3
{

namespace res
{
class ResourceManager;
}

class Interface;

// One deferred call, queued on the application. The application holds the only strong
// reference; callers keep weak ones to cancel it.
class InvocationHandle
{
public:
    InvocationHandle(std::function<void()> function, std::int32_t priority);

    // Runs the function once (an empty one throws std::bad_function_call); then done.
    void invoke();
    bool isPending() const { return !done; }
    // The frame loop skips a cancelled call.
    void cancel() { done = true; }
    std::int32_t getPriority() const { return priority; }

private:
    bool done = false;
    std::function<void()> function;
    std::int32_t priority;
};

// The root of the toolkit and the client's main loop. It owns the interfaces (one per OS
// window) and runs frames until none is left: each interface polls, routes, updates and draws;
// then the deferred calls of the frame run, in ascending priority; then the frame is paced.
// Subclasses supply the resources, textures and configuration the widgets draw with.
// Everything runs on the thread that calls run().
class Application
{
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual res::ResourceManager& getResourceManager() = 0;
    // The base has no textures. Every interface draws its widget tree with texture 0.
    virtual const sf::Texture* getTexture(std::size_t index);
    // Texture coordinates of the centre of an opaque white pixel on texture 0.
    virtual sf::Vector2f getWhitePixel() = 0;
    virtual cfg::Config& getConfig() = 0;
    // 0: success. The base does nothing.
    virtual std::int32_t init(const std::vector<std::string>& arguments);
    // Called with an exception caught in an interface update or a deferred call; the base
    // rethrows it, so it leaves run().
    virtual void handleException(const std::exception& exception);
    // A new interface, not yet opened, owned by the caller.
    virtual Interface* createInterface();
    // The last open interface is closing; its window is still open.
    virtual void onLastInterfaceClosed();

    // Creates, opens and appends an interface (owned here).
    Interface* addInterface();
    // Closes and deletes every interface: the loop ends after this frame. Post it with
    // invokeLater rather than calling it from inside an interface update.
    void closeAllInterfaces();
    // Closes the interface (deleted at the next frame); ignores one that is not here.
    void closeInterface(Interface* interface);
    // Called by an interface about to close its window.
    void notifyInterfaceClosing();
    std::vector<Interface*> getInterfaces() const;
    // Vertical synchronisation on the first interface exactly when the limit is -1.
    void updateVerticalSync();

    // Above 0: frames are paced at 1000000 / limit microseconds. 0 or less: no waiting (the
    // pacing interval is kept for later); -1 also switches vertical sync on.
    void setFramerateLimit(std::int32_t limit);
    std::int32_t getFramerateLimit() const { return framerateLimit; }
    // The previous frame, its wait included.
    sf::Time getFrameTime() const { return frameTime; }
    // How long the last frame waited.
    sf::Time getIdleTime() const { return idleTime; }
    sf::Time getTimeSinceFrameStart() const { return frameClock.getElapsedTime(); }
    const FrameLimiter& getFrameLimiter() const { return frameLimiter; }

    // Queues a call for after this frame's drawing: ascending priority, equal priorities in
    // posting order. A call posted while the frame's calls run waits for the next frame.
    std::weak_ptr<InvocationHandle> invokeLater(std::function<void()> function, std::int32_t priority);

    // init, then frames while an interface is left. init's result when it is not 0, else 0.
    std::int32_t run(const std::vector<std::string>& arguments);

    // One frame of the loop (run() repeats it).
    void runFrame();
    // The frame's invocation step: the queued calls as one batch. Calls posted meanwhile wait
    // for the next batch; a std::exception drops the rest of the batch and goes to
    // handleException.
    void runInvocations();
    std::size_t getPendingInvocationCount() const { return invocations.size(); }

private:

    std::vector<std::unique_ptr<Interface>> interfaces;
    std::vector<std::shared_ptr<InvocationHandle>> invocations;
    FrameLimiter frameLimiter;
    std::int32_t framerateLimit = 60;
    sf::Clock frameClock;
    sf::Time frameTime;
    sf::Time idleTime;
};

} // namespace gui3
