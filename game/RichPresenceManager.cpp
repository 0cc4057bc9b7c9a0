/*
 * Keeps one presence record, fans it out to every registered provider and gathers their requests
 * into one first-in, first-out queue; the cleared flag decides whether a new provider gets the
 * record at once and makes repeated clears reach the providers only once.
 */
#include "game/RichPresenceManager.hpp"

#include <algorithm>
#include <utility>

void RichPresenceManager::addProvider(std::shared_ptr<kvn::AbstractRichPresence> provider)
{
    // Providers are compared by pointer, and a null provider is ignored.
    if (!provider || std::find(providers.begin(), providers.end(), provider) != providers.end())
        return;
    providers.push_back(provider);
    if (!cleared)
        provider->update(state);
}

void RichPresenceManager::update(RichPresenceState next)
{
    cleared = false;
    state = std::move(next);
    for (const auto& provider : providers)
        provider->update(state);
}

void RichPresenceManager::clear()
{
    if (cleared)
        return;
    cleared = true;
    for (const auto& provider : providers)
        provider->clear();
}

void RichPresenceManager::poll()
{
    RichPresenceEvent event;
    for (const auto& provider : providers)
    {
        provider->poll();
        while (provider->pollEvent(event))
            events.push_back(std::move(event));
    }
}

bool RichPresenceManager::pollEvent(RichPresenceEvent& event)
{
    if (events.empty())
        return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}
