#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Logger.hpp"
#include "net/AbstractServer.hpp"
#include "platform/steam/AbstractLobbyConnection.hpp"
#include "platform/steam/CallbackHandle.hpp"
#include "platform/steam/Participation.hpp"
#include "platform/steam/RelayListener.hpp"

namespace kvn::steam
{
class SteamAPI;
}

namespace kvn::net::steam
{

class P2PLobbyConnection;

// The hosting side of a Steam lobby: creates a lobby owned by the user, names the host in its
// data ("_LOBBY_OWNER") and admits lobby members over the transports of its method mask
// (peer-to-peer sessions, relayed connections to virtual ports 1 and 3, the loopback socket on
// ::1 port 41305), presenting them all as one server. Only users in the lobby get in; a
// loopback client (this machine) counts as the host user. One per process. Game thread only.
class LobbyServer : public AbstractServer
{
public:
    // Throws Error when this process hosts a lobby already.
    LobbyServer(kvn::steam::SteamAPI* core, std::int32_t lobbyType, std::uint32_t maxMembers, std::int32_t methods);
    ~LobbyServer() override;

    void update() override;
    void flush(int clientID) override;
    bool poll(Event& event) override;
    void send(int clientID, std::vector<char> message, int mode) override;
    std::vector<int> getClientIDs() override;
    bool isClientConnected(int clientID) override;
    sf::Time getClientLatency(int clientID) override;
    void disconnectClient(int clientID) override;
    std::string getClientName(int clientID) override;
    // The remote SteamID, with "." and the sub-index for the second and later clients of it.
    std::string getClientIdentity(int clientID) override;
    int reserveClientID() override;
    bool isMessageModeSupported(int clientID, int mode) override;
    std::string getDebugInfo(int clientID, int kind) override;

    // 0 until the lobby exists.
    std::uint64_t getLobbyID() const { return lobbyID; }

private:
    struct Client
    {
        int id = 0;
        std::unique_ptr<AbstractLobbyConnection> connection;
        std::uint32_t subIndex = 0;
    };

    int admit(std::uint64_t remote, std::unique_ptr<AbstractLobbyConnection> connection);
    P2PLobbyConnection* admitPeerToPeer(std::uint64_t remote);
    void learnName(std::uint64_t user);
    void removeClient(int clientID);
    void creationFailed();
    void onCreated(const void* data, bool ioFailure);
    void onPersonaChange(const void* data);
    void onSessionRequest(const void* data);
    void acceptRelay(RelayListener::PendingConnection& pending, const char* what);
    Client* find(int clientID);

    kvn::steam::SteamAPI* core;
    Participation participation;
    std::uint64_t lobbyID = 0;
    std::unique_ptr<RelayListener> portOneListener;
    std::unique_ptr<RelayListener> loopbackListener;
    std::unique_ptr<RelayListener> portThreeListener;
    std::map<int, Client> clients;
    std::unordered_map<std::uint64_t, std::string> names;
    std::unordered_map<std::uint64_t, std::vector<int>> subIndexes;
    std::uint32_t nextClientID = 0;
    std::deque<Event> events;
    kvn::steam::priv::CallbackHandlePtr creationHandle;
    kvn::steam::priv::CallbackHandlePtr personaHandle;
    kvn::steam::priv::CallbackHandlePtr sessionRequestHandle;
    kvn::steam::priv::CallbackHandlePtr portOneHandle;
    kvn::steam::priv::CallbackHandlePtr loopbackHandle;
    kvn::steam::priv::CallbackHandlePtr portThreeHandle;
    Logger logger{"LobbyServer"};
};

} // namespace kvn::net::steam
