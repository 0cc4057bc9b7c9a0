#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <SFML/System/Time.hpp>

#include "core/Logger.hpp"
#include "platform/steam/AbstractLobbyConnection.hpp"
#include "platform/steam/CallbackHandle.hpp"

struct ISteamNetworkingSockets;
struct ISteamNetworkingUtils;

namespace kvn::net::steam
{

// Where loopback connections go: the lobby server of this machine listens there.
inline constexpr std::uint16_t LoopbackPort = 41305;

// A lobby connection over one relayed networking-sockets connection: every send is one Steam
// message and every received Steam message one message event; handshake, pings, timeouts and
// reliability are Steam's. It follows Steam's status reports: finding a route or connected makes
// it connected (queuing the connected event once per move), connecting again sets it back to
// connecting, a close by the peer or a problem ends it. A connection to the user's own SteamID
// goes to the local lobby server at ::1 port 41305 instead, whatever its virtual port.
class RelayLobbyConnection : public AbstractLobbyConnection
{
public:
    static constexpr int MaxMessagesPerUpdate = 256;
    // The application's normal close.
    static constexpr int NormalEndReason = 1000;
    static inline const sf::Time LingerTime = sf::milliseconds(150);

    // Sends nothing; connect() or accept() gives it a Steam connection.
    RelayLobbyConnection(kvn::steam::SteamAPI* core, std::uint64_t remoteSteamID, int virtualPort);
    // Closes like disconnect(1).
    ~RelayLobbyConnection() override;

    // Adopts an incoming connection and accepts it; true when Steam answered OK.
    bool accept(std::uint32_t connectionHandle);

    void connect() override;
    void send(std::vector<char> bytes, MessageMode mode) override;
    // Closes the Steam connection (again on every call) and holds Steam's shutdown back long
    // enough for lingering data to leave; the disconnected event is queued once.
    void disconnect(std::int32_t reason) override;
    // Takes at most 256 waiting messages, each stamped with the moment it arrived.
    void update() override;
    void flush() override;
    // 2 as soon as Steam no longer knows the connection, even before a report says so.
    std::int32_t getState() const override;
    sf::Time getLatency() const override;
    std::string getMethodName() const override { return "SDR"; }
    bool isMessageModeSupported(MessageMode) const override { return true; }
    // 0: the remote SteamID; 1: with ping and rates; 2: description, state, ping and rates;
    // 3 or more: Steam's detailed status text.
    std::string getDebugInfo(int level) const override;

    std::uint32_t getConnectionHandle() const { return connectionHandle; }

private:
    void onStatusChanged(const void* data);
    std::string statisticsText() const;

    ISteamNetworkingSockets* sockets;
    // Looked up once, as finding an interface compares its version text with each known one.
    ISteamNetworkingUtils* utils;
    int virtualPort;
    std::uint32_t connectionHandle = 0;
    std::int32_t state = Connecting;
    kvn::steam::priv::CallbackHandlePtr statusHandle;
    Logger logger;
};

} // namespace kvn::net::steam
