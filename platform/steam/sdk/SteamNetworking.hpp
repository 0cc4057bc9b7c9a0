#pragma once

// The stand-in's networking: legacy peer-to-peer packets between users, networking-sockets
// connections between users on virtual ports, and IP connections over real TCP sockets.
//
// Peer-to-peer packets travel between the simulated processes of this process, addressed by
// SteamID. The first packet from a user whose session the receiver has not accepted raises
// callback 1202 at the receiver and waits, with every later one, until
// SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser; sending opens the sender's side.
//
// Networking-sockets connections between users: ConnectP2P reaches the listen socket on the
// virtual port at the remote user, which learns of it through callback 1221 with old state 0;
// AcceptConnection connects both ends. Closing one end reports state 4 (with the end reason) to
// the other. A handle answers a state other than 0 from its creation until it is closed.
//
// IP connections are real: CreateListenSocketIP listens on ::1 only (never on a wildcard
// address) and ConnectByIPAddress opens a TCP connection, so another process can reach the host.
// Each frame on the wire is a 4-byte little-endian length, a kind byte and its payload. Sockets
// are served inside SteamAPI_RunCallbacks and ReceiveMessagesOnConnection of their process.

#include <cstdint>
#include <string>
#include <vector>

struct ISteamNetworking;
struct ISteamNetworkingSockets;
struct ISteamNetworkingUtils;

using HSteamNetConnection = std::uint32_t;
using HSteamListenSocket = std::uint32_t;
using SteamNetworkingMicroseconds = std::int64_t;

inline constexpr int P2PSessionRequestCallback = 1202;
inline constexpr int ConnectionStatusChangedCallback = 1221;

// Legacy send types.
inline constexpr int P2PSendUnreliable = 0;
inline constexpr int P2PSendReliable = 2;
// Networking-sockets send flags.
inline constexpr int SendFlagUnreliable = 0;
inline constexpr int SendFlagReliable = 8;

// Connection states as Steam numbers them.
enum SteamConnectionState : std::int32_t
{
    SteamConnectionNone = 0,
    SteamConnectionConnecting = 1,
    SteamConnectionFindingRoute = 2,
    SteamConnectionConnected = 3,
    SteamConnectionClosedByPeer = 4,
    SteamConnectionProblemDetectedLocally = 5
};

// End reasons of the stand-in. 1000 is the application's normal close.
inline constexpr int EndReasonAppNormal = 1000;
inline constexpr int EndReasonNoListener = 4001;
inline constexpr int EndReasonRemoteVanished = 4002;
inline constexpr int EndReasonSocketFailed = 5001;
inline constexpr int EndReasonBadFrame = 5002;

// Callback 1202: a user sent packets whose session is not accepted.
struct P2PSessionRequest_t
{
    std::uint64_t steamIDRemote;
};

inline constexpr std::int32_t IdentityTypeInvalid = 0;
inline constexpr std::int32_t IdentityTypeIPAddress = 1;
inline constexpr std::int32_t IdentityTypeSteamID = 16;

struct SteamNetworkingIdentity
{
    std::int32_t type = IdentityTypeInvalid;
    std::int32_t size = 0;
    std::uint64_t steamID = 0;
    char reserved[120] = {};
};

struct SteamNetworkingIPAddr
{
    unsigned char ipv6[16] = {};
    std::uint16_t port = 0;

    // ::1 with the given port.
    static SteamNetworkingIPAddr loopback(std::uint16_t port);
    bool isLoopback() const;
};

struct SteamNetConnectionInfo_t
{
    SteamNetworkingIdentity identityRemote;
    std::int64_t userData = 0;
    HSteamListenSocket listenSocket = 0;
    SteamNetworkingIPAddr addressRemote;
    char padding[2] = {};
    std::uint32_t popRemote = 0;
    std::uint32_t popRelay = 0;
    std::int32_t state = SteamConnectionNone;
    std::int32_t endReason = 0;
    char endDebug[128] = {};
    char connectionDescription[128] = {};
    std::int32_t flags = 0;
    std::uint32_t reserved[63] = {};
};

// Callback 1221.
struct SteamNetConnectionStatusChangedCallback_t
{
    HSteamNetConnection connection = 0;
    SteamNetConnectionInfo_t info;
    std::int32_t oldState = SteamConnectionNone;
};
static_assert(sizeof(SteamNetConnectionStatusChangedCallback_t) == 712);

struct SteamNetConnectionRealTimeStatus_t
{
    std::int32_t state = SteamConnectionNone;
    std::int32_t ping = 0;
    float connectionQualityLocal = 0;
    float connectionQualityRemote = 0;
    float outPacketsPerSecond = 0;
    float outBytesPerSecond = 0;
    float inPacketsPerSecond = 0;
    float inBytesPerSecond = 0;
    std::int32_t sendRateBytesPerSecond = 0;
    std::int32_t pendingUnreliable = 0;
    std::int32_t pendingReliable = 0;
    std::int32_t sentUnackedReliable = 0;
    SteamNetworkingMicroseconds queueTime = 0;
    std::uint32_t reserved[16] = {};
};

struct SteamNetConnectionRealTimeLaneStatus_t;
struct SteamNetworkingConfigValue_t;

// A received message; give it back with SteamAPI_SteamNetworkingMessage_t_Release.
struct SteamNetworkingMessage_t
{
    void* data = nullptr;
    int size = 0;
    HSteamNetConnection connection = 0;
    SteamNetworkingMicroseconds timeReceived = 0;
    std::int64_t messageNumber = 0;
    int flags = 0;
    void (*release)(SteamNetworkingMessage_t*) = nullptr;
};

ISteamNetworkingSockets* SteamAPI_SteamNetworkingSockets();

// Legacy peer-to-peer packets (SteamIDs as plain numbers).
bool SteamAPI_ISteamNetworking_SendP2PPacket(ISteamNetworking* self, std::uint64_t steamIDRemote, const void* data,
                                             std::uint32_t size, int sendType, int channel);
bool SteamAPI_ISteamNetworking_IsP2PPacketAvailable(ISteamNetworking* self, std::uint32_t* size, int channel);
// Copies at most `destSize` bytes of the next packet; `size` receives the packet's whole size.
bool SteamAPI_ISteamNetworking_ReadP2PPacket(ISteamNetworking* self, void* dest, std::uint32_t destSize,
                                             std::uint32_t* size, std::uint64_t* steamIDRemote, int channel);
bool SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser(ISteamNetworking* self, std::uint64_t steamIDRemote);
bool SteamAPI_ISteamNetworking_CloseP2PSessionWithUser(ISteamNetworking* self, std::uint64_t steamIDRemote);

// Networking sockets. Results: 1 OK, 3 not connected, 8 invalid handle or parameter, 11 wrong
// state.
HSteamListenSocket SteamAPI_ISteamNetworkingSockets_CreateListenSocketP2P(ISteamNetworkingSockets* self, int virtualPort,
                                                                          int optionCount,
                                                                          const SteamNetworkingConfigValue_t* options);
HSteamListenSocket SteamAPI_ISteamNetworkingSockets_CreateListenSocketIP(ISteamNetworkingSockets* self,
                                                                         const SteamNetworkingIPAddr* address,
                                                                         int optionCount,
                                                                         const SteamNetworkingConfigValue_t* options);
bool SteamAPI_ISteamNetworkingSockets_CloseListenSocket(ISteamNetworkingSockets* self, HSteamListenSocket socket);
HSteamNetConnection SteamAPI_ISteamNetworkingSockets_ConnectP2P(ISteamNetworkingSockets* self,
                                                                const SteamNetworkingIdentity* identity, int virtualPort,
                                                                int optionCount,
                                                                const SteamNetworkingConfigValue_t* options);
HSteamNetConnection SteamAPI_ISteamNetworkingSockets_ConnectByIPAddress(ISteamNetworkingSockets* self,
                                                                        const SteamNetworkingIPAddr* address,
                                                                        int optionCount,
                                                                        const SteamNetworkingConfigValue_t* options);
int SteamAPI_ISteamNetworkingSockets_AcceptConnection(ISteamNetworkingSockets* self, HSteamNetConnection connection);
bool SteamAPI_ISteamNetworkingSockets_CloseConnection(ISteamNetworkingSockets* self, HSteamNetConnection connection,
                                                      int endReason, const char* debug, bool linger);
int SteamAPI_ISteamNetworkingSockets_SendMessageToConnection(ISteamNetworkingSockets* self,
                                                             HSteamNetConnection connection, const void* data,
                                                             std::uint32_t size, int sendFlags,
                                                             std::int64_t* messageNumber);
int SteamAPI_ISteamNetworkingSockets_FlushMessagesOnConnection(ISteamNetworkingSockets* self,
                                                               HSteamNetConnection connection);
// The number of messages written to `messages`; -1 for an invalid handle.
int SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnConnection(ISteamNetworkingSockets* self,
                                                                 HSteamNetConnection connection,
                                                                 SteamNetworkingMessage_t** messages, int maxMessages);
bool SteamAPI_ISteamNetworkingSockets_GetConnectionInfo(ISteamNetworkingSockets* self, HSteamNetConnection connection,
                                                        SteamNetConnectionInfo_t* info);
int SteamAPI_ISteamNetworkingSockets_GetConnectionRealTimeStatus(ISteamNetworkingSockets* self,
                                                                 HSteamNetConnection connection,
                                                                 SteamNetConnectionRealTimeStatus_t* status,
                                                                 int laneCount,
                                                                 SteamNetConnectionRealTimeLaneStatus_t* lanes);
// 0 when the text fitted, -1 for an invalid handle, else the buffer size the text needs.
int SteamAPI_ISteamNetworkingSockets_GetDetailedConnectionStatus(ISteamNetworkingSockets* self,
                                                                 HSteamNetConnection connection, char* buffer,
                                                                 int size);
SteamNetworkingMicroseconds SteamAPI_ISteamNetworkingUtils_GetLocalTimestamp(ISteamNetworkingUtils* self);
void SteamAPI_SteamNetworkingMessage_t_Release(SteamNetworkingMessage_t* message);

namespace kvn::steam::sdk
{

class Context;
struct ContextState;

// What happens to the peer-to-peer packets a process sends.
enum class P2PDelivery
{
    Deliver,
    Drop, // lost on the way
    Hold  // kept back until releaseHeldP2PPackets
};
void setP2PDelivery(Context& sender, P2PDelivery delivery);
// Delivers the packets held back, in the order they were sent.
void releaseHeldP2PPackets(Context& sender);
// A packet from `sender` ready to be read at once, whatever the session.
void injectP2PPacket(Context& receiver, std::uint64_t sender, std::vector<unsigned char> bytes);
// Peer-to-peer sessions the process has with users (sent to or accepted).
bool hasP2PSession(Context& context, std::uint64_t remote);

// Moves the process's clock of GetLocalTimestamp (message arrival stamps) forward.
void advanceLocalTimestamp(Context& context, SteamNetworkingMicroseconds microseconds);
// Queues callback 1221 about the connection, as Steam would report it.
void reportConnectionState(Context& context, HSteamNetConnection connection, int newState, int endReason = 0,
                           const std::string& endDebug = {});
// Status figures and detailed text of a connection.
void setConnectionStatus(Context& context, HSteamNetConnection connection, int ping, float inBytesPerSecond,
                         float outBytesPerSecond);
void setDetailedConnectionStatus(Context& context, HSteamNetConnection connection, std::string text);
// Connection handles the process holds, oldest first.
std::vector<HSteamNetConnection> getConnections(Context& context);

// Serves the process's IP sockets (accepts, reads, writes); run by SteamAPI_RunCallbacks.
void serveSockets(ContextState& state);

} // namespace kvn::steam::sdk
