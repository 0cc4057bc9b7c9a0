#include "gui3/Application.hpp"

#include <algorithm>

namespace gui3
{

InvocationHandle::InvocationHandle(std::function<void()> function, std::int32_t priority)
    : function(std::move(function)), priority(priority)
{
}

void InvocationHandle::invoke()
{
    if (done)
        return;
    function();
    done = true;
}

Application::Application() = default;

Application::~Application()
{
    // Queued calls never run once the application goes.
    invocations.clear();
}

const sf::Texture* Application::getTexture(std::size_t)
{
    return nullptr;
}

void Application::handleException(const std::exception&)
{
    throw;
}

std::weak_ptr<InvocationHandle> Application::invokeLater(std::function<void()> function, std::int32_t priority)
{
    auto handle = std::make_shared<InvocationHandle>(std::move(function), priority);
    auto at = std::upper_bound(invocations.begin(), invocations.end(), priority,
                               [](std::int32_t p, const std::shared_ptr<InvocationHandle>& h) { return p < h->getPriority(); });
    invocations.insert(at, handle);
    return handle;
}

void Application::runInvocations()
{
    if (invocations.empty())
        return;
    std::vector<std::shared_ptr<InvocationHandle>> batch = std::move(invocations);
    invocations.clear();
    try
    {
        for (const auto& handle : batch)
            handle->invoke();
    }
    catch (const std::exception& exception)
    {
        batch.clear();
        handleException(exception);
    }
}

} // namespace gui3
