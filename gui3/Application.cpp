/*
 * Runs the GUI loop: run calls init, then repeats runFrame until no interface is left. Each frame
 * updates every open interface, erases closed ones, runs the queued invocations in priority order,
 * and then waits on the frame limiter. Vertical sync is enabled only on the first interface, and
 * only when the framerate limit is -1.
 */
#include "gui3/Application.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "gui3/Interface.hpp"

namespace gui3
{

InvocationHandle::InvocationHandle(std::function<void()> function, std::int32_t priority)
    : function(std::move(function)), priority(priority)
{
}

// Runs at most once; done is set only after a normal return, so a call that throws can run again.
void InvocationHandle::invoke()
{
    if (done)
        return;
    function();
    done = true;
}

// The default interval is 16666 µs, about 60 frames a second.
Application::Application() : frameLimiter(sf::microseconds(16666)) {}

Application::~Application()
{
    // Queued calls never run.
    invocations.clear();
    // In list order. An interface still open closes itself as it goes and, while it does, is
    // still in the list, so the last open one is recognised as such.
    for (std::unique_ptr<Interface>& interface : interfaces)
    {
        delete interface.get();
        interface.release();
    }
    interfaces.clear();
}

const sf::Texture* Application::getTexture(std::size_t)
{
    return nullptr;
}

std::int32_t Application::init(const std::vector<std::string>&)
{
    return 0;
}

void Application::handleException(const std::exception&)
{
    // Rethrows the exception being handled, so by default it leaves runFrame.
    throw;
}

Interface* Application::createInterface()
{
    return new Interface(this);
}

void Application::onLastInterfaceClosed() {}

Interface* Application::addInterface()
{
    std::unique_ptr<Interface> interface(createInterface());
    interface->createWindow();
    Interface* added = interface.get();
    interfaces.push_back(std::move(interface));
    updateVerticalSync();
    return added;
}

void Application::closeAllInterfaces()
{
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        interfaces[i]->close();
    // The list is moved out so interfaces is empty while they are destroyed.
    std::vector<std::unique_ptr<Interface>> closing = std::move(interfaces);
    interfaces.clear();
    for (std::unique_ptr<Interface>& interface : closing)
        interface.reset();
}

void Application::closeInterface(Interface* interface)
{
    auto it = std::find_if(interfaces.begin(), interfaces.end(),
                           [interface](const std::unique_ptr<Interface>& i) { return i.get() == interface; });
    if (it == interfaces.end())
        return;
    // close does not remove the interface; runFrame erases it on the next frame.
    interface->close();
    // The loop deletes the closed interface first, so the rule then reaches the new first one.
    invokeLater([this] { updateVerticalSync(); }, 0);
}

void Application::notifyInterfaceClosing()
{
    std::size_t open = 0;
    for (const std::unique_ptr<Interface>& interface : interfaces)
        open += interface && interface->isOpen();
    if (open == 1)
        onLastInterfaceClosed();
}

std::vector<Interface*> Application::getInterfaces() const
{
    std::vector<Interface*> list;
    list.reserve(interfaces.size());
    for (const std::unique_ptr<Interface>& interface : interfaces)
        list.push_back(interface.get());
    return list;
}

void Application::updateVerticalSync()
{
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        interfaces[i]->setVerticalSyncEnabled(framerateLimit == -1 && i == 0);
}

void Application::setFramerateLimit(std::int32_t limit)
{
    framerateLimit = limit;
    if (limit > 0)
        frameLimiter.setInterval(sf::microseconds(1000000 / limit));
    updateVerticalSync();
}

std::weak_ptr<InvocationHandle> Application::invokeLater(std::function<void()> function, std::int32_t priority)
{
    auto handle = std::make_shared<InvocationHandle>(std::move(function), priority);
    // upper_bound puts lower priorities first and keeps equal priorities in posting order.
    auto at = std::upper_bound(invocations.begin(), invocations.end(), priority,
                               [](std::int32_t p, const std::shared_ptr<InvocationHandle>& h) {
                                   return p < h->getPriority();
                               });
    invocations.insert(at, handle);
    return handle;
}

void Application::runInvocations()
{
    if (invocations.empty())
        return;
    // Calls posted from here on wait for the next frame.
    std::vector<std::shared_ptr<InvocationHandle>> batch = std::move(invocations);
    // Clearing after the move leaves the list in a known empty state.
    invocations.clear();
    try
    {
        for (const std::shared_ptr<InvocationHandle>& handle : batch)
            handle->invoke();
    }
    catch (const std::exception& e)
    {
        // The rest of the batch is dropped before the handler runs.
        batch.clear();
        handleException(e);
    }
}

void Application::runFrame()
{
    frameTime = frameClock.restart();

    for (std::size_t i = 0; i < interfaces.size();)
    {
        if (!interfaces[i]->isOpen())
        {
            interfaces.erase(interfaces.begin() + static_cast<std::ptrdiff_t>(i));
            // i is not advanced, because erasing moved the next interface into slot i.
            continue;
        }
        try
        {
            interfaces[i]->update();
        }
        catch (const std::exception& e)
        {
            handleException(e);
        }
        ++i;
    }

    runInvocations();

    if (framerateLimit <= 0)
        idleTime = sf::Time::Zero;
    else
        idleTime = frameLimiter.wait();
}

std::int32_t Application::run(const std::vector<std::string>& arguments)
{
    std::int32_t result = init(arguments);
    if (result != 0)
        return result;
    while (!interfaces.empty())
        runFrame();
    return 0;
}

} // namespace gui3
