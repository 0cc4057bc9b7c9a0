#include "platform/steam/P2PMessageDispatcher.hpp"

#include <algorithm>

#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::steam
{

P2PMessageDispatcher::P2PMessageDispatcher()
    : self(std::make_shared<P2PMessageDispatcher*>(this)), logger("P2PMessageDispatcher")
{
}

P2PMessageDispatcher::~P2PMessageDispatcher()
{
    *self = nullptr;
}

priv::CallbackHandlePtr P2PMessageDispatcher::addHandler(std::uint64_t steamID, Handler handler)
{
    // The session is the new handler's connection's now: a close that an ended connection asked
    // for (a client that left and joined again in one frame) would end it.
    std::erase(sessionsToClose, steamID);
    const int id = nextHandlerID++;
    if (dispatching)
        pendingAdds.emplace_back(steamID, std::make_pair(id, std::move(handler)));
    else
        handlers[steamID].emplace_back(id, std::move(handler));
    std::weak_ptr<P2PMessageDispatcher*> weak = self;
    return priv::makeGenericCallbackHandle([weak, steamID, id] {
        if (const auto alive = weak.lock(); alive && *alive)
            (*alive)->removeHandler(steamID, id);
    });
}

void P2PMessageDispatcher::removeHandler(std::uint64_t steamID, int id)
{
    if (dispatching)
    {
        pendingRemovals.emplace_back(steamID, id);
        return;
    }
    const auto it = handlers.find(steamID);
    if (it == handlers.end())
        return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), [id](const auto& entry) { return entry.first == id; }), list.end());
    if (list.empty())
    {
        if (cachedList == &list)
            cachedList = nullptr;
        handlers.erase(it);
    }
}

void P2PMessageDispatcher::applyPendingChanges()
{
    // Registrations first: a handler registered and dropped during one packet ends up removed.
    for (auto& [steamID, entry] : pendingAdds)
        handlers[steamID].push_back(std::move(entry));
    pendingAdds.clear();
    for (const auto& [steamID, id] : pendingRemovals)
        removeHandler(steamID, id);
    pendingRemovals.clear();
}

// Marks the handlers of one packet as running; applies what they changed once they returned
// (or threw).
struct P2PMessageDispatcher::Dispatch
{
    explicit Dispatch(P2PMessageDispatcher& owner) : owner(owner) { owner.dispatching = true; }
    ~Dispatch()
    {
        owner.dispatching = false;
        if (!owner.pendingAdds.empty() || !owner.pendingRemovals.empty())
            owner.applyPendingChanges();
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
    P2PMessageDispatcher& owner;
};

void P2PMessageDispatcher::removeLiveConnection(std::uint64_t steamID)
{
    const auto it = liveConnections.find(steamID);
    if (it != liveConnections.end() && --it->second <= 0)
        liveConnections.erase(it);
}

void P2PMessageDispatcher::closeSession(std::uint64_t steamID)
{
    sessionsToClose.push_back(steamID);
}

void P2PMessageDispatcher::poll()
{
    ++pollCount;
    ISteamNetworking* networking = SteamAPI_SteamNetworking();
    std::uint32_t available = 0;
    while (SteamAPI_ISteamNetworking_IsP2PPacketAvailable(networking, &available, 0))
    {
        // One buffer serves every packet; it only grows, up to the cap.
        const std::size_t capacity = std::min<std::size_t>(available, MaxPacketSize);
        if (buffer.size() < capacity)
            buffer.resize(capacity);
        std::uint32_t size = 0;
        std::uint64_t sender = 0;
        const bool read = SteamAPI_ISteamNetworking_ReadP2PPacket(networking, buffer.data(), static_cast<std::uint32_t>(capacity),
                                                                  &size, &sender, 0);
        // A packet larger than the buffer arrived cut short: no packet of the protocol comes near
        // the cap, and handing it on padded with zeros would corrupt it, so it is dropped.
        if (!read || size > capacity)
        {
            if (read)
                logger.debug("Dropping a peer-to-peer packet of {} bytes from {}: larger than {} bytes", size, sender, MaxPacketSize);
            continue;
        }
        HandlerList* list = cachedList;
        if (!list || cachedSender != sender)
        {
            const auto it = handlers.find(sender);
            if (it == handlers.end())
                continue;
            list = &it->second;
            cachedSender = sender;
            cachedList = list;
        }
        Dispatch dispatch(*this);
        for (const auto& [id, handler] : *list)
            handler(buffer.data(), size);
    }
    for (std::uint64_t steamID : sessionsToClose)
        SteamAPI_ISteamNetworking_CloseP2PSessionWithUser(networking, steamID);
    sessionsToClose.clear();
}

} // namespace kvn::steam
