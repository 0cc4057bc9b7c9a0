#pragma once

// The engine's own stand-in for the GOG Galaxy library. It runs a small world of Galaxy users
// inside the process (see World.hpp); the engine's Galaxy code calls only what is declared here.
//
// Answers and notices never arrive inside the call that caused them: they are queued and
// delivered from a later ProcessData of the simulated process that made the request, on the
// calling thread, to the listener passed with the request or, when none was, to every listener
// registered for the type. A listener unregistered under a type is never called for it again,
// answers already queued included.
//
// Before Init and after Shutdown every call is a harmless no-op that answers a neutral value;
// the interface getters then answer null.

#include <cstdint>

namespace galaxy::api
{

// A user's or lobby's identity.
using GalaxyID = std::uint64_t;

// Listener type numbers: what registration passes and what each listener interface carries.
enum ListenerType : int
{
    LOBBY_LIST = 0,
    LOBBY_CREATED = 1,
    LOBBY_ENTERED = 2,
    LOBBY_LEFT = 3,
    LOBBY_MEMBER_STATE = 5,
    AUTH = 7,
    USER_STATS_AND_ACHIEVEMENTS_RETRIEVE = 11,
    LEADERBOARDS_RETRIEVE = 14,
    LEADERBOARD_ENTRIES_RETRIEVE = 15,
    LEADERBOARD_SCORE_UPDATE = 16,
    GAME_JOIN_REQUESTED_LISTENER = 19,
    OPERATIONAL_STATE_CHANGE = 20,
    LEADERBOARD_RETRIEVE = 24,
    LOBBY_DATA_RETRIEVE = 30
};

class IGalaxyListener
{
public:
    virtual ~IGalaxyListener() = default;
};

template <int Type> class GalaxyTypeAwareListener : public IGalaxyListener
{
public:
    static constexpr int ListenerTypeNumber = Type;
    static int GetListenerType() { return Type; }
};

class IAuthListener : public GalaxyTypeAwareListener<AUTH>
{
public:
    virtual void OnAuthSuccess() = 0;
    virtual void OnAuthFailure(int reason) = 0;
    virtual void OnAuthLost() = 0;
};

// Operational state flags.
enum OperationalState : std::uint32_t
{
    OPERATIONAL_STATE_SIGNED_IN = 0x0001,
    OPERATIONAL_STATE_LOGGED_ON = 0x0002
};

class IOperationalStateChangeListener : public GalaxyTypeAwareListener<OPERATIONAL_STATE_CHANGE>
{
public:
    virtual void OnOperationalStateChanged(std::uint32_t operationalState) = 0;
};

class IUserStatsAndAchievementsRetrieveListener : public GalaxyTypeAwareListener<USER_STATS_AND_ACHIEVEMENTS_RETRIEVE>
{
public:
    virtual void OnUserStatsAndAchievementsRetrieveSuccess(GalaxyID userID) = 0;
    virtual void OnUserStatsAndAchievementsRetrieveFailure(GalaxyID userID, int reason) = 0;
};

class ILeaderboardsRetrieveListener : public GalaxyTypeAwareListener<LEADERBOARDS_RETRIEVE>
{
public:
    virtual void OnLeaderboardsRetrieveSuccess() = 0;
    virtual void OnLeaderboardsRetrieveFailure(int reason) = 0;
};

class ILeaderboardRetrieveListener : public GalaxyTypeAwareListener<LEADERBOARD_RETRIEVE>
{
public:
    virtual void OnLeaderboardRetrieveSuccess(const char* name) = 0;
    virtual void OnLeaderboardRetrieveFailure(const char* name, int reason) = 0;
};

class ILeaderboardEntriesRetrieveListener : public GalaxyTypeAwareListener<LEADERBOARD_ENTRIES_RETRIEVE>
{
public:
    virtual void OnLeaderboardEntriesRetrieveSuccess(const char* name, std::uint32_t entryCount) = 0;
    virtual void OnLeaderboardEntriesRetrieveFailure(const char* name, int reason) = 0;
};

class ILeaderboardScoreUpdateListener : public GalaxyTypeAwareListener<LEADERBOARD_SCORE_UPDATE>
{
public:
    virtual void OnLeaderboardScoreUpdateSuccess(const char* name, std::int32_t score, std::uint32_t oldRank,
                                                 std::uint32_t newRank) = 0;
    virtual void OnLeaderboardScoreUpdateFailure(const char* name, std::int32_t score, int reason) = 0;
};

// Failure reasons the stand-in answers with.
enum FailureReason : int
{
    // Leaderboards: the leaderboard does not exist. Entries: there were none to retrieve.
    // Score updates: the stored score was better.
    FAILURE_REASON_UNDEFINED = 0,
    FAILURE_REASON_NOT_FOUND_OR_NO_IMPROVEMENT = 1,
    // Authentication without a world behind the library.
    FAILURE_REASON_NO_WORLD = 2
};

// A user's persona state as GetFriendPersonaState answers it.
enum PersonaState : int
{
    PERSONA_STATE_OFFLINE = 0,
    PERSONA_STATE_ONLINE = 1
};

// The error of the last call.
class IError
{
public:
    virtual ~IError() = default;
    virtual const char* GetName() const = 0;
    virtual const char* GetMsg() const = 0;
};

struct InitOptions
{
    InitOptions(const char* clientID, const char* clientSecret, const char* configFilePath = ".")
        : clientID(clientID), clientSecret(clientSecret), configFilePath(configFilePath)
    {
    }

    const char* clientID;
    const char* clientSecret;
    const char* configFilePath;
    const char* storagePath = nullptr;
    void* galaxyAllocator = nullptr;
    void* galaxyThreadFactory = nullptr;
    const char* host = nullptr;
    std::uint16_t port = 0;
};

class IUser
{
public:
    virtual ~IUser() = default;
    virtual bool SignedIn() = 0;
    virtual GalaxyID GetGalaxyID() = 0;
    virtual void SignInGalaxy(bool requireOnline = false, IAuthListener* listener = nullptr) = 0;
    virtual void SignInSteam(const void* steamAppTicket, std::uint32_t steamAppTicketSize, const char* personaName,
                             IAuthListener* listener = nullptr) = 0;
    virtual void SignInToken(const char* refreshToken, IAuthListener* listener = nullptr) = 0;
    virtual bool IsLoggedOn() = 0;
    // Copies the signed-in user's access token, cut to the buffer and ended by a zero byte.
    virtual void GetAccessTokenCopy(char* buffer, std::uint32_t bufferLength) = 0;
};

class IFriends
{
public:
    virtual ~IFriends() = default;
    // The signed-in user's own persona name.
    virtual void GetPersonaNameCopy(char* buffer, std::uint32_t bufferLength) = 0;
    // Friends are known once the friend list was retrieved (RequestFriendList).
    virtual std::uint32_t GetFriendCount() = 0;
    virtual GalaxyID GetFriendByIndex(std::uint32_t index) = 0;
    // The user's persona name once the user's information is available, else "".
    virtual void GetFriendPersonaNameCopy(GalaxyID userID, char* buffer, std::uint32_t bufferLength) = 0;
    virtual PersonaState GetFriendPersonaState(GalaxyID userID) = 0;
    virtual bool IsFriend(GalaxyID userID) = 0;
    virtual bool IsUserInTheSameGame(GalaxyID userID) = 0;
    virtual bool IsUserInformationAvailable(GalaxyID userID) = 0;
    virtual void RequestUserInformation(GalaxyID userID, std::uint32_t avatarCriteria = 0) = 0;
    virtual void RequestFriendList() = 0;
    virtual void SendFriendInvitation(GalaxyID userID) = 0;
    virtual void SendInvitation(GalaxyID userID, const char* connectionString) = 0;
    virtual void ShowOverlayInviteDialog(const char* connectionString) = 0;
};

// Lobbies.
enum LobbyType : int
{
    LOBBY_TYPE_PRIVATE = 0,
    LOBBY_TYPE_FRIENDS_ONLY = 1,
    LOBBY_TYPE_PUBLIC = 2,
    LOBBY_TYPE_INVISIBLE_TO_FRIENDS = 3
};

enum LobbyTopologyType : int
{
    LOBBY_TOPOLOGY_TYPE_FCM = 1,
    LOBBY_TOPOLOGY_TYPE_STAR = 2,
    LOBBY_TOPOLOGY_TYPE_CONNECTIONLESS = 3
};

enum LobbyCreateResult : int
{
    LOBBY_CREATE_RESULT_SUCCESS = 0,
    LOBBY_CREATE_RESULT_ERROR = 1
};

enum LobbyEnterResult : int
{
    LOBBY_ENTER_RESULT_SUCCESS = 0,
    LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST = 1,
    LOBBY_ENTER_RESULT_LOBBY_IS_FULL = 2,
    LOBBY_ENTER_RESULT_ERROR = 3
};

enum LobbyLeaveReason : int
{
    LOBBY_LEAVE_REASON_USER_LEFT = 1,
    LOBBY_LEAVE_REASON_LOBBY_CLOSED = 2,
    LOBBY_LEAVE_REASON_CONNECTION_LOST = 3
};

// Member state changes, as flags.
enum LobbyMemberStateChange : int
{
    LOBBY_MEMBER_STATE_CHANGED_ENTERED = 0x0001,
    LOBBY_MEMBER_STATE_CHANGED_LEFT = 0x0002,
    LOBBY_MEMBER_STATE_CHANGED_DISCONNECTED = 0x0004,
    LOBBY_MEMBER_STATE_CHANGED_KICKED = 0x0008,
    LOBBY_MEMBER_STATE_CHANGED_BANNED = 0x0010
};

class ILobbyCreatedListener : public GalaxyTypeAwareListener<LOBBY_CREATED>
{
public:
    virtual void OnLobbyCreated(GalaxyID lobbyID, LobbyCreateResult result) = 0;
};

class ILobbyEnteredListener : public GalaxyTypeAwareListener<LOBBY_ENTERED>
{
public:
    virtual void OnLobbyEntered(GalaxyID lobbyID, LobbyEnterResult result) = 0;
};

class ILobbyLeftListener : public GalaxyTypeAwareListener<LOBBY_LEFT>
{
public:
    virtual void OnLobbyLeft(GalaxyID lobbyID, LobbyLeaveReason reason) = 0;
};

class ILobbyMemberStateListener : public GalaxyTypeAwareListener<LOBBY_MEMBER_STATE>
{
public:
    virtual void OnLobbyMemberStateChanged(GalaxyID lobbyID, GalaxyID memberID,
                                           LobbyMemberStateChange memberStateChange) = 0;
};

enum LobbyListResult : int
{
    LOBBY_LIST_RESULT_SUCCESS = 0,
    LOBBY_LIST_RESULT_ERROR = 1
};

class ILobbyListListener : public GalaxyTypeAwareListener<LOBBY_LIST>
{
public:
    virtual void OnLobbyList(std::uint32_t lobbyCount, LobbyListResult result) = 0;
};

class ILobbyDataRetrieveListener : public GalaxyTypeAwareListener<LOBBY_DATA_RETRIEVE>
{
public:
    virtual void OnLobbyDataRetrieveSuccess(GalaxyID lobbyID) = 0;
    virtual void OnLobbyDataRetrieveFailure(GalaxyID lobbyID, int failureReason) = 0;
};

class IGameJoinRequestedListener : public GalaxyTypeAwareListener<GAME_JOIN_REQUESTED_LISTENER>
{
public:
    virtual void OnGameJoinRequested(GalaxyID userID, const char* connectionString) = 0;
};

class IMatchmaking
{
public:
    virtual ~IMatchmaking() = default;
    // The creator enters the lobby it created: both answers arrive, created first.
    virtual void CreateLobby(LobbyType lobbyType, std::uint32_t maxMembers, bool joinable,
                             LobbyTopologyType lobbyTopologyType, ILobbyCreatedListener* lobbyCreatedListener = nullptr,
                             ILobbyEnteredListener* lobbyEnteredListener = nullptr) = 0;
    virtual void JoinLobby(GalaxyID lobbyID, ILobbyEnteredListener* listener = nullptr) = 0;
    virtual void LeaveLobby(GalaxyID lobbyID, ILobbyLeftListener* listener = nullptr) = 0;
    // 0 for a lobby that does not exist.
    virtual GalaxyID GetLobbyOwner(GalaxyID lobbyID) = 0;
    virtual std::uint32_t GetNumLobbyMembers(GalaxyID lobbyID) = 0;
    virtual GalaxyID GetLobbyMemberByIndex(GalaxyID lobbyID, std::uint32_t index) = 0;
    virtual std::uint32_t GetMaxNumLobbyMembers(GalaxyID lobbyID) = 0;

    // The next lobby list holds at most this many lobbies.
    virtual void AddRequestLobbyListResultCountFilter(std::uint32_t limit) = 0;
    virtual void RequestLobbyList(bool allowFullLobbies = false, ILobbyListListener* listener = nullptr) = 0;
    // A lobby of the last answered list.
    virtual GalaxyID GetLobbyByIndex(std::uint32_t index) = 0;
    virtual void RequestLobbyData(GalaxyID lobbyID, ILobbyDataRetrieveListener* listener = nullptr) = 0;
    virtual std::uint32_t GetLobbyDataCount(GalaxyID lobbyID) = 0;
    // The lobby's owner changes its settings and data; the answers (none here) go to listeners.
    virtual bool SetLobbyJoinable(GalaxyID lobbyID, bool joinable) = 0;
    virtual bool SetLobbyType(GalaxyID lobbyID, LobbyType lobbyType) = 0;
    virtual bool SetLobbyData(GalaxyID lobbyID, const char* key, const char* value) = 0;
    virtual bool DeleteLobbyData(GalaxyID lobbyID, const char* key) = 0;
    // Copies the pair at the index, each text cut to its buffer and ended by a zero byte.
    virtual bool GetLobbyDataByIndex(GalaxyID lobbyID, std::uint32_t index, char* key, std::uint32_t keyLength,
                                     char* value, std::uint32_t valueLength) = 0;
};

// How a packet travels.
enum P2PSendType : int
{
    P2P_SEND_UNRELIABLE = 0,
    P2P_SEND_RELIABLE = 1,
    P2P_SEND_UNRELIABLE_IMMEDIATE = 2,
    P2P_SEND_RELIABLE_IMMEDIATE = 3
};

class INetworking
{
public:
    virtual ~INetworking() = default;
    // To a user, or to a lobby's owner when `galaxyID` names a lobby. False when refused.
    virtual bool SendP2PPacket(GalaxyID galaxyID, const void* data, std::uint32_t dataSize, P2PSendType sendType,
                               std::uint8_t channel = 0) = 0;
    // True with the size of the oldest packet waiting on the channel.
    virtual bool IsP2PPacketAvailable(std::uint32_t* outMsgSize, std::uint8_t channel = 0) = 0;
    // Moves the oldest packet on the channel into `dest`, cut to `destSize`.
    virtual bool ReadP2PPacket(void* dest, std::uint32_t destSize, std::uint32_t* outMsgSize, GalaxyID& outGalaxyID,
                               std::uint8_t channel = 0) = 0;
    // Milliseconds; negative when unknown.
    virtual int GetPingWith(GalaxyID galaxyID) = 0;
};

class IStats
{
public:
    virtual ~IStats() = default;
    virtual void RequestUserStatsAndAchievements(GalaxyID userID = 0,
                                                 IUserStatsAndAchievementsRetrieveListener* listener = nullptr) = 0;
    virtual void RequestLeaderboards(ILeaderboardsRetrieveListener* listener = nullptr) = 0;

    // The local copy of the user's statistics and achievements.
    virtual std::int32_t GetStatInt(const char* name, GalaxyID userID = 0) = 0;
    virtual void SetStatInt(const char* name, std::int32_t value) = 0;
    // Leaves `unlocked` and `unlockTime` untouched for an unknown achievement.
    virtual void GetAchievement(const char* name, bool& unlocked, std::uint32_t& unlockTime, GalaxyID userID = 0) = 0;
    virtual void SetAchievement(const char* name) = 0;
    virtual void ClearAchievement(const char* name) = 0;
    virtual void StoreStatsAndAchievements() = 0;

    // Leaderboards. Sort methods: 0 none, 1 ascending, 2 descending; display types: 0 none,
    // 1 number, 2 time in seconds, 3 time in milliseconds.
    virtual void FindLeaderboard(const char* name, ILeaderboardRetrieveListener* listener = nullptr) = 0;
    virtual void FindOrCreateLeaderboard(const char* name, const char* displayName, int sortMethod, int displayType,
                                         ILeaderboardRetrieveListener* listener = nullptr) = 0;
    virtual int GetLeaderboardSortMethod(const char* name) = 0;
    virtual int GetLeaderboardDisplayType(const char* name) = 0;
    virtual std::uint32_t GetLeaderboardEntryCount(const char* name) = 0;
    // Ranks from rangeStart to rangeEnd, counted from 0, both included.
    virtual void RequestLeaderboardEntriesGlobal(const char* name, std::uint32_t rangeStart, std::uint32_t rangeEnd,
                                                 ILeaderboardEntriesRetrieveListener* listener = nullptr) = 0;
    // The user's entry (0: the signed-in user) with up to countBefore and countAfter around it.
    virtual void RequestLeaderboardEntriesAroundUser(const char* name, std::uint32_t countBefore,
                                                     std::uint32_t countAfter, GalaxyID userID = 0,
                                                     ILeaderboardEntriesRetrieveListener* listener = nullptr) = 0;
    virtual void RequestLeaderboardEntriesForUsers(const char* name, GalaxyID* userArray, std::uint32_t userArraySize,
                                                   ILeaderboardEntriesRetrieveListener* listener = nullptr) = 0;
    // One entry of the last answered entry request. Copies as many detail bytes as fit and
    // reports the stored size in outDetailsSize.
    virtual void GetRequestedLeaderboardEntryWithDetails(std::uint32_t index, std::uint32_t& rank, std::int32_t& score,
                                                         void* details, std::uint32_t detailsSize,
                                                         std::uint32_t& outDetailsSize, GalaxyID& userID) = 0;
    // Keeps the better score unless forceUpdate; a worse one fails with reason 1.
    virtual void SetLeaderboardScoreWithDetails(const char* name, std::int32_t score, const void* details,
                                                std::uint32_t detailsSize, bool forceUpdate = false,
                                                ILeaderboardScoreUpdateListener* listener = nullptr) = 0;
};

class IListenerRegistrar
{
public:
    virtual ~IListenerRegistrar() = default;
    virtual void Register(int listenerType, IGalaxyListener* listener) = 0;
    virtual void Unregister(int listenerType, IGalaxyListener* listener) = 0;
};

void Init(const InitOptions& initOptions);
void ProcessData();
void Shutdown();

IUser* User();
IFriends* Friends();
IMatchmaking* Matchmaking();
INetworking* Networking();
IStats* Stats();
IListenerRegistrar* ListenerRegistrar();

// The error of the last call, or null.
const IError* GetError();

} // namespace galaxy::api
