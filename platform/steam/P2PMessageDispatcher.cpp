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
    const int id = nextHandlerID++;
    handlers[steamID].emplace_back(id, std::move(handler));
    std::weak_ptr<P2PMessageDispatcher*> weak = self;
    return priv::makeGenericCallbackHandle([weak, steamID, id] {
        if (const auto alive = weak.lock(); alive && *alive)
            (*alive)->removeHandler(steamID, id);
    });
}

void P2PMessageDispatcher::removeHandler(std::uint64_t steamID, int id)
{
    const auto it = handlers.find(steamID);
    if (it == handlers.end())
        return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), [id](const auto& entry) { return entry.first == id; }), list.end());
    if (list.empty())
        handlers.erase(it);
}

void P2PMessageDispatcher::closeSession(std::uint64_t steamID)
{
    sessionsToClose.push_back(steamID);
}

void P2PMessageDispatcher::poll()
{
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
        const auto it = handlers.find(sender);
        if (it == handlers.end())
            continue;
        // A handler may register or unregister handlers while it runs.
        if (it->second.size() == 1)
        {
            const Handler handler = it->second.front().second;
            handler(buffer.data(), size);
            continue;
        }
        const std::vector<std::pair<int, Handler>> list = it->second;
        for (const auto& [id, handler] : list)
            handler(buffer.data(), size);
    }
    for (std::uint64_t steamID : sessionsToClose)
        SteamAPI_ISteamNetworking_CloseP2PSessionWithUser(networking, steamID);
    sessionsToClose.clear();
}

} // namespace kvn::steam
