#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/Logger.hpp"
#include "net/AbstractClient.hpp"
#include "platform/steam/AbstractLobbyConnection.hpp"
#include "platform/steam/CallbackHandle.hpp"
#include "platform/steam/Participation.hpp"

namespace kvn::steam
{
class SteamAPI;
}

namespace kvn::net::steam
{

// The joining side of a Steam lobby: enters the lobby (unless another client of this process is
// in it already), finds its host through the lobby data and connects to it with one lobby
// connection of its method. Methods 4 and 8 connect at once without a lobby: 4 to the local
// host over the loopback socket, 8 to the host named at construction (an extra local player).
// The process's clients of a lobby share its membership: the last of them to disconnect leaves
// the lobby, and a join answered after every client of the lobby has ended is left again. A
// process holds one peer-to-peer connection with a given user: a method-1 client to an owner it
// is connected with over peer-to-peer already fails. Game thread only.
class LobbyClient : public AbstractClient
{
public:
    // `value` is the lobby for methods 1 and 2 and the host's SteamID for method 8.
    LobbyClient(kvn::steam::SteamAPI* core, std::uint64_t value, std::int32_t method);
    ~LobbyClient() override;

    void update() override;
    void flush() override;
    bool poll(Event& event) override;
    bool isFinished() override;
    void send(std::vector<char> message, int mode) override;
    void disconnect(int reason) override;
    std::unique_ptr<AbstractClient> split() override;
    int getState() override;
    sf::Time getLatency() override;
    // Mode 4 (to every peer) is dropped by a plain lobby client, so it answers false for it.
    bool isMessageModeSupported(int mode) override;
    std::string getDebugInfo(int level) override;

    // 0 for methods 4 and 8.
    std::uint64_t getLobbyID() const { return lobbyID; }
    // The host's SteamID; 0 while there is no connection.
    std::uint64_t getOwnerSteamID() const;
    std::int32_t getMethod() const { return method; }
    // The connection this client's method opens to `remote`; none for an unknown method.
    std::unique_ptr<AbstractLobbyConnection> createConnection(std::uint64_t remote) const;

protected:
    void connectToOwner();
    void onJoined(const void* data, bool ioFailure);
    void onLobbyData(const void* data);

    kvn::steam::SteamAPI* core;
    std::uint64_t lobbyID;
    Participation participation;
    std::int32_t method;
    std::unique_ptr<AbstractLobbyConnection> connection;
    bool disconnected = false;
    // The client the answer to its join goes to; none once it is gone.
    struct JoinWatch
    {
        LobbyClient* client;
        std::uint64_t lobbyID;
    };
    std::shared_ptr<JoinWatch> joinWatch;
    kvn::steam::priv::CallbackHandlePtr joinHandle;
    kvn::steam::priv::CallbackHandlePtr dataHandle;
    std::deque<Event> events;
    Logger logger{"LobbyClient"};
};

} // namespace kvn::net::steam
