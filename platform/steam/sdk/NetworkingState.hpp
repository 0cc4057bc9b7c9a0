#pragma once

// The networking side of one simulated process: peer-to-peer packets waiting to be read or for
// their session, networking-sockets connections and listen sockets, and the IP sockets behind
// them. Shared by the networking flat functions only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/steam/sdk/SteamNetworking.hpp"

namespace kvn::steam::sdk
{

struct ContextState;

struct P2PPacket
{
    std::uint64_t peer = 0; // the sender where received, the receiver where held back
    int channel = 0;
    std::vector<unsigned char> bytes;
};

struct SocketMessage
{
    std::vector<char> bytes;
    SteamNetworkingMicroseconds timeReceived = 0;
    std::int64_t number = 0;
};

struct SocketConnection
{
    HSteamNetConnection handle = 0;
    std::int32_t identityType = IdentityTypeInvalid;
    std::uint64_t remote = 0;
    HSteamListenSocket listenSocket = 0; // the socket it arrived on; 0 for one this side opened
    int virtualPort = -1;
    int state = SteamConnectionNone;
    int endReason = 0;
    std::string endDebug;
    // The other end when it lives in this process.
    ContextState* peer = nullptr;
    HSteamNetConnection peerHandle = 0;
    std::deque<SocketMessage> inbox;
    std::int64_t nextMessageNumber = 1;
    int ping = 0;
    float inBytesPerSecond = 0;
    float outBytesPerSecond = 0;
    std::string detailedStatus;

    // IP connections: the TCP socket, bytes waiting to be written and bytes of a frame not
    // complete yet.
    bool ip = false;
    int fd = -1;
    bool tcpConnected = false;
    std::vector<char> out;
    std::size_t outAt = 0;
    std::vector<char> in;
};

struct ListenSocket
{
    HSteamListenSocket handle = 0;
    int virtualPort = -1; // -1 for an IP listen socket
    int fd = -1;
};

// A TCP connection accepted by an IP listen socket, waiting for the client's hello.
struct AcceptedSocket
{
    HSteamListenSocket listenSocket = 0;
    int fd = -1;
    std::vector<char> in;
};

struct NetworkingState
{
    explicit NetworkingState(ContextState& owner) : owner(owner) {}
    ~NetworkingState();
    NetworkingState(const NetworkingState&) = delete;
    NetworkingState& operator=(const NetworkingState&) = delete;

    ContextState& owner;

    std::deque<P2PPacket> inbox;
    // Packets by sender whose session this process has not accepted, oldest first.
    std::map<std::uint64_t, std::deque<P2PPacket>> waiting;
    std::set<std::uint64_t> sessions;
    P2PDelivery delivery = P2PDelivery::Deliver;
    std::deque<P2PPacket> held;

    std::map<HSteamNetConnection, SocketConnection> connections;
    std::map<HSteamListenSocket, ListenSocket> listenSockets;
    std::vector<AcceptedSocket> accepted;
    SteamNetworkingMicroseconds timestampOffset = 0;
};

// The process's networking state, made on first use.
NetworkingState& networking(ContextState& state);

} // namespace kvn::steam::sdk
