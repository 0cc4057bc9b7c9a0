#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Logger.hpp"
#include "platform/steam/CallbackHandle.hpp"

namespace kvn::steam
{

// The process's router of legacy peer-to-peer packets: once per frame it reads every waiting
// packet on channel 0 and hands it to the handlers registered for its sender, in registration
// order; packets from senders nobody listens to are dropped. Sessions asked to close are closed
// at the end of the next poll, after that frame's packets, unless a handler for the same user was
// registered since (a newer connection uses the session). The Steam API object creates it before
// anything else of its own, destroys it last and polls it once per frame. Game thread only.
class P2PMessageDispatcher
{
public:
    // Receives the packet's bytes and their count.
    using Handler = std::function<void(const char* data, std::size_t size)>;
    // The most of one packet read into memory; a larger packet is dropped.
    static constexpr std::size_t MaxPacketSize = 1048576;

    P2PMessageDispatcher();
    virtual ~P2PMessageDispatcher();
    P2PMessageDispatcher(const P2PMessageDispatcher&) = delete;
    P2PMessageDispatcher& operator=(const P2PMessageDispatcher&) = delete;

    // Registers a handler for packets from the user and drops a close of that session still to
    // come; dropping the last owner of the handle unregisters exactly this handler.
    priv::CallbackHandlePtr addHandler(std::uint64_t steamID, Handler handler);
    // The session with the user is closed at the end of the next poll.
    void closeSession(std::uint64_t steamID);
    void poll();
    // Counts polls, the one running included: handlers called with the same count belong to one
    // frame's batch of packets (they may share one clock reading).
    std::uint64_t getPollCount() const { return pollCount; }

    // Packets name no connection, so two live connections with one user would take each other's
    // packets: each connection counts itself here from its construction until it ends.
    void addLiveConnection(std::uint64_t steamID) { ++liveConnections[steamID]; }
    void removeLiveConnection(std::uint64_t steamID);
    bool hasLiveConnection(std::uint64_t steamID) const { return liveConnections.count(steamID) > 0; }

private:
    using HandlerList = std::vector<std::pair<int, Handler>>;
    struct Dispatch;

    void removeHandler(std::uint64_t steamID, int id);
    void applyPendingChanges();

    int nextHandlerID = 0;
    std::uint64_t pollCount = 0;
    std::unordered_map<std::uint64_t, HandlerList> handlers;
    // While handlers run, registrations and removals wait here and are applied after the packet's
    // last handler returned, so the list being walked never changes under it (nor is copied).
    bool dispatching = false;
    std::vector<std::pair<std::uint64_t, std::pair<int, Handler>>> pendingAdds;
    std::vector<std::pair<std::uint64_t, int>> pendingRemovals;
    // The list of the last sender looked up; forgotten whenever a list is erased.
    std::uint64_t cachedSender = 0;
    HandlerList* cachedList = nullptr;
    std::vector<std::uint64_t> sessionsToClose;
    std::unordered_map<std::uint64_t, int> liveConnections;
    std::vector<char> buffer;
    // Handles outliving the dispatcher find it gone.
    std::shared_ptr<P2PMessageDispatcher*> self;
    Logger logger;
};

} // namespace kvn::steam
