#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <SFML/Graphics/Texture.hpp>
#include <SFML/System/Vector2.hpp>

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

// One deferred call. The application holds the only strong reference; callers keep weak ones.
class InvocationHandle
{
public:
    InvocationHandle(std::function<void()> function, std::int32_t priority);

    // Runs the call unless it already ran or was cancelled.
    void invoke();
    bool isPending() const { return !done; }
    void cancel() { done = true; }
    std::int32_t getPriority() const { return priority; }

private:
    bool done = false;
    std::function<void()> function;
    std::int32_t priority;
};

// The root object of the toolkit. A subclass supplies the resource manager, the textures, the
// white pixel and the configuration that widgets reach through their interface.
class Application
{
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual res::ResourceManager& getResourceManager() = 0;
    // The texture of that index (as resource records answer it), or null.
    virtual const sf::Texture* getTexture(std::size_t index);
    // Texture coordinates on texture 0 of the centre of an opaque white pixel.
    virtual sf::Vector2f getWhitePixel() = 0;
    virtual cfg::Config& getConfig() = 0;
    // Called with an exception caught from an interface update or an invocation; the base
    // rethrows it.
    virtual void handleException(const std::exception& exception);

    // Queues a call for after the frame's drawing: ascending priority, equal priorities in the
    // order they were posted.
    std::weak_ptr<InvocationHandle> invokeLater(std::function<void()> function, std::int32_t priority);
    // The frame's invocation step: runs the queued calls as one batch. Calls posted meanwhile
    // wait for the next batch; a std::exception drops the rest of the batch and goes to
    // handleException.
    void runInvocations();
    std::size_t getPendingInvocationCount() const { return invocations.size(); }

private:
    std::vector<std::shared_ptr<InvocationHandle>> invocations;
};

} // namespace gui3
