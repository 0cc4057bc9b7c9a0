#pragma once

// The inside of a simulated process, shared by the library's own files only.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gog/sdk/GalaxyApi.hpp"
#include "platform/gog/sdk/World.hpp"

namespace kvn::gog::sdk
{

struct ContextState;

struct BoardEntry
{
    galaxy::api::GalaxyID user = 0;
    std::int32_t score = 0;
    std::vector<unsigned char> details;
};

struct Board
{
    int sortMethod = 0;
    int displayType = 0;
    // Kept in rank order.
    std::vector<BoardEntry> entries;

    void rank();
};

struct RequestedEntry
{
    std::uint32_t rank = 0;
    BoardEntry entry;
};

class UserImpl : public galaxy::api::IUser
{
public:
    explicit UserImpl(ContextState* state) : state(state) {}
    bool SignedIn() override;
    galaxy::api::GalaxyID GetGalaxyID() override;
    void SignInGalaxy(bool requireOnline, galaxy::api::IAuthListener* listener) override;
    void SignInSteam(const void* steamAppTicket, std::uint32_t steamAppTicketSize, const char* personaName,
                     galaxy::api::IAuthListener* listener) override;
    void SignInToken(const char* refreshToken, galaxy::api::IAuthListener* listener) override;
    bool IsLoggedOn() override;
    void GetAccessTokenCopy(char* buffer, std::uint32_t bufferLength) override;

private:
    void signIn(const std::string& route, galaxy::api::IAuthListener* listener);
    ContextState* state;
};

class FriendsImpl : public galaxy::api::IFriends
{
public:
    explicit FriendsImpl(ContextState* state) : state(state) {}
    void GetPersonaNameCopy(char* buffer, std::uint32_t bufferLength) override;
    std::uint32_t GetFriendCount() override;
    galaxy::api::GalaxyID GetFriendByIndex(std::uint32_t index) override;
    void GetFriendPersonaNameCopy(galaxy::api::GalaxyID userID, char* buffer, std::uint32_t bufferLength) override;
    galaxy::api::PersonaState GetFriendPersonaState(galaxy::api::GalaxyID userID) override;
    bool IsFriend(galaxy::api::GalaxyID userID) override;
    bool IsUserInTheSameGame(galaxy::api::GalaxyID userID) override;
    bool IsUserInformationAvailable(galaxy::api::GalaxyID userID) override;
    void RequestUserInformation(galaxy::api::GalaxyID userID, std::uint32_t avatarCriteria) override;
    void RequestFriendList() override;
    void SendFriendInvitation(galaxy::api::GalaxyID userID) override;
    void SendInvitation(galaxy::api::GalaxyID userID, const char* connectionString) override;
    void ShowOverlayInviteDialog(const char* connectionString) override;

private:
    ContextState* state;
};

class MatchmakingImpl : public galaxy::api::IMatchmaking
{
public:
    explicit MatchmakingImpl(ContextState* state) : state(state) {}
    void CreateLobby(galaxy::api::LobbyType lobbyType, std::uint32_t maxMembers, bool joinable,
                     galaxy::api::LobbyTopologyType lobbyTopologyType,
                     galaxy::api::ILobbyCreatedListener* lobbyCreatedListener,
                     galaxy::api::ILobbyEnteredListener* lobbyEnteredListener) override;
    void JoinLobby(galaxy::api::GalaxyID lobbyID, galaxy::api::ILobbyEnteredListener* listener) override;
    void LeaveLobby(galaxy::api::GalaxyID lobbyID, galaxy::api::ILobbyLeftListener* listener) override;
    galaxy::api::GalaxyID GetLobbyOwner(galaxy::api::GalaxyID lobbyID) override;
    std::uint32_t GetNumLobbyMembers(galaxy::api::GalaxyID lobbyID) override;
    galaxy::api::GalaxyID GetLobbyMemberByIndex(galaxy::api::GalaxyID lobbyID, std::uint32_t index) override;
    std::uint32_t GetMaxNumLobbyMembers(galaxy::api::GalaxyID lobbyID) override;
    void AddRequestLobbyListResultCountFilter(std::uint32_t limit) override;
    void RequestLobbyList(bool allowFullLobbies, galaxy::api::ILobbyListListener* listener) override;
    galaxy::api::GalaxyID GetLobbyByIndex(std::uint32_t index) override;
    void RequestLobbyData(galaxy::api::GalaxyID lobbyID, galaxy::api::ILobbyDataRetrieveListener* listener) override;
    std::uint32_t GetLobbyDataCount(galaxy::api::GalaxyID lobbyID) override;
    bool SetLobbyJoinable(galaxy::api::GalaxyID lobbyID, bool joinable) override;
    bool SetLobbyType(galaxy::api::GalaxyID lobbyID, galaxy::api::LobbyType lobbyType) override;
    bool SetLobbyData(galaxy::api::GalaxyID lobbyID, const char* key, const char* value) override;
    bool DeleteLobbyData(galaxy::api::GalaxyID lobbyID, const char* key) override;
    bool GetLobbyDataByIndex(galaxy::api::GalaxyID lobbyID, std::uint32_t index, char* key, std::uint32_t keyLength,
                             char* value, std::uint32_t valueLength) override;

private:
    ContextState* state;
};

class NetworkingImpl : public galaxy::api::INetworking
{
public:
    explicit NetworkingImpl(ContextState* state) : state(state) {}
    bool SendP2PPacket(galaxy::api::GalaxyID galaxyID, const void* data, std::uint32_t dataSize,
                       galaxy::api::P2PSendType sendType, std::uint8_t channel) override;
    bool IsP2PPacketAvailable(std::uint32_t* outMsgSize, std::uint8_t channel) override;
    bool ReadP2PPacket(void* dest, std::uint32_t destSize, std::uint32_t* outMsgSize,
                       galaxy::api::GalaxyID& outGalaxyID, std::uint8_t channel) override;
    int GetPingWith(galaxy::api::GalaxyID galaxyID) override;

private:
    ContextState* state;
};

// The lobbies and packets of every simulated process, shared between them.
struct LobbyInfo
{
    galaxy::api::GalaxyID owner = 0;
    std::vector<galaxy::api::GalaxyID> members;
    int type = 0;
    std::uint32_t maxMembers = 0;
    bool joinable = true;
    int topology = 0;
    // In the order the keys were first set.
    std::vector<std::pair<std::string, std::string>> data;
};

// A bot's partner on one channel, with the message it is reassembling.
struct BotPeer
{
    galaxy::api::GalaxyID user = 0;
    std::uint8_t channel = 0;
    std::vector<unsigned char> partial;
};

struct BotState
{
    BotInfo info;
    // Owns a lobby or enters hosted ones: its actions wait until it meets a process's user.
    bool waitsForMeeting = false;
    std::uint64_t startFrame = 0;
    std::optional<std::uint64_t> metAt;
    std::set<galaxy::api::GalaxyID> enteredLobbies;
    std::vector<BotPeer> peers;
    std::vector<bool> done;
};

struct LobbySpace
{
    std::map<galaxy::api::GalaxyID, LobbyInfo> lobbies;
    galaxy::api::GalaxyID nextLobby = 0x0186000000000001ull;
    // Per recipient and channel, oldest first.
    std::map<galaxy::api::GalaxyID, std::map<std::uint8_t, std::deque<ReceivedPacket>>> inboxes;
    std::map<galaxy::api::GalaxyID, int> pings;
    // The world's lobbies and bots were placed (by the first Init since the last reset).
    bool worldPlaced = false;
    std::vector<BotState> bots;
    // ProcessData calls of every process.
    std::uint64_t frame = 0;
};

LobbySpace& lobbySpace();
// An identity no lobby has.
galaxy::api::GalaxyID newLobbyID();
// The user is no longer in the lobby: the others hear `change`; an owner leaving closes it.
void dropMember(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID user, int change);
// Creates the world's lobbies and bots once per lobby space.
void placeWorld(const WorldDescription& world);
// One frame of every bot.
void runBots();
// Every live simulated process.
std::vector<ContextState*>& liveContexts();
// The active, signed-in processes of a user.
std::vector<ContextState*> contextsOf(galaxy::api::GalaxyID user);
// Tells every process of the lobby's members but `except` that a member's state changed.
void announceMemberState(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID member, int change,
                         galaxy::api::GalaxyID except);

class StatsImpl : public galaxy::api::IStats
{
public:
    explicit StatsImpl(ContextState* state) : state(state) {}
    void RequestUserStatsAndAchievements(galaxy::api::GalaxyID userID,
                                         galaxy::api::IUserStatsAndAchievementsRetrieveListener* listener) override;
    void RequestLeaderboards(galaxy::api::ILeaderboardsRetrieveListener* listener) override;
    std::int32_t GetStatInt(const char* name, galaxy::api::GalaxyID userID) override;
    void SetStatInt(const char* name, std::int32_t value) override;
    void GetAchievement(const char* name, bool& unlocked, std::uint32_t& unlockTime,
                        galaxy::api::GalaxyID userID) override;
    void SetAchievement(const char* name) override;
    void ClearAchievement(const char* name) override;
    void StoreStatsAndAchievements() override;
    void FindLeaderboard(const char* name, galaxy::api::ILeaderboardRetrieveListener* listener) override;
    void FindOrCreateLeaderboard(const char* name, const char* displayName, int sortMethod, int displayType,
                                 galaxy::api::ILeaderboardRetrieveListener* listener) override;
    int GetLeaderboardSortMethod(const char* name) override;
    int GetLeaderboardDisplayType(const char* name) override;
    std::uint32_t GetLeaderboardEntryCount(const char* name) override;
    void RequestLeaderboardEntriesGlobal(const char* name, std::uint32_t rangeStart, std::uint32_t rangeEnd,
                                         galaxy::api::ILeaderboardEntriesRetrieveListener* listener) override;
    void RequestLeaderboardEntriesAroundUser(const char* name, std::uint32_t countBefore, std::uint32_t countAfter,
                                             galaxy::api::GalaxyID userID,
                                             galaxy::api::ILeaderboardEntriesRetrieveListener* listener) override;
    void RequestLeaderboardEntriesForUsers(const char* name, galaxy::api::GalaxyID* userArray,
                                           std::uint32_t userArraySize,
                                           galaxy::api::ILeaderboardEntriesRetrieveListener* listener) override;
    void GetRequestedLeaderboardEntryWithDetails(std::uint32_t index, std::uint32_t& rank, std::int32_t& score,
                                                 void* details, std::uint32_t detailsSize,
                                                 std::uint32_t& outDetailsSize, galaxy::api::GalaxyID& userID) override;
    void SetLeaderboardScoreWithDetails(const char* name, std::int32_t score, const void* details,
                                        std::uint32_t detailsSize, bool forceUpdate,
                                        galaxy::api::ILeaderboardScoreUpdateListener* listener) override;

private:
    // Answers an entry request with the entries chosen from the board's ranked list.
    void answerEntries(const std::string& request, const std::string& name,
                       std::function<std::vector<std::size_t>(const std::vector<BoardEntry>&)> choose,
                       galaxy::api::ILeaderboardEntriesRetrieveListener* listener);
    ContextState* state;
};

class RegistrarImpl : public galaxy::api::IListenerRegistrar
{
public:
    explicit RegistrarImpl(ContextState* state) : state(state) {}
    void Register(int listenerType, galaxy::api::IGalaxyListener* listener) override;
    void Unregister(int listenerType, galaxy::api::IGalaxyListener* listener) override;

private:
    ContextState* state;
};

class ErrorImpl : public galaxy::api::IError
{
public:
    const char* GetName() const override { return name.c_str(); }
    const char* GetMsg() const override { return message.c_str(); }
    std::string name;
    std::string message;
};

// An answer or notice waiting for ProcessData: for `target` when set, else for every listener
// registered under `type` at delivery.
struct Pending
{
    int type = 0;
    galaxy::api::IGalaxyListener* target = nullptr;
    std::function<void(galaxy::api::IGalaxyListener*)> deliver;
    // The library's own bookkeeping of the answer, run once before it is delivered.
    std::function<void()> before;
    // Held back until released: a lobby-data answer of that lobby.
    galaxy::api::GalaxyID heldFor = 0;
};

struct OutcomeRule
{
    Outcome outcome = Outcome::Answer;
    int reason = 0;
};

struct ContextState
{
    explicit ContextState(std::string name);
    ~ContextState();
    ContextState(const ContextState&) = delete;
    ContextState& operator=(const ContextState&) = delete;

    // Initialised and not shut down: the library answers.
    bool isActive() const { return initialised && !shutDown; }
    bool offers(Interface which) const;
    // Starts a call: journals the entry and sets the last error as configured for the function.
    // False when the library is not active (the call is then a no-op).
    bool begin(const std::string& function, const std::string& arguments);
    OutcomeRule ruleFor(const std::string& request) const;
    // The signed-in user, else 0.
    galaxy::api::GalaxyID self() const { return isActive() && signedIn ? signedInUser : 0; }
    // Queues an answer for `listener` (typed), or for those registered under the type when null.
    template <class Listener, class Function>
    void answer(Listener* listener, Function deliver, std::function<void()> before = {})
    {
        queue.push_back({Listener::GetListenerType(), listener,
                         [deliver](galaxy::api::IGalaxyListener* target) { deliver(static_cast<Listener*>(target)); },
                         std::move(before)});
    }
    // Queues bookkeeping only: an answer no listener receives.
    void later(std::function<void()> before) { queue.push_back({-1, nullptr, {}, std::move(before)}); }
    void processData();
    const UserInfo* signedInInfo() const;
    const UserInfo* findUser(galaxy::api::GalaxyID id) const;

    std::string name;
    std::shared_ptr<const WorldDescription> world;
    bool initialised = false;
    bool shutDown = false;
    InitRecord init;
    galaxy::api::GalaxyID chosenUser = 0;
    galaxy::api::GalaxyID signedInUser = 0;
    bool signedIn = false;
    galaxy::api::IAuthListener* authListener = nullptr;
    std::vector<unsigned char> steamTicket;
    bool friendListKnown = false;
    std::set<galaxy::api::GalaxyID> knownUsers;

    std::vector<std::pair<int, galaxy::api::IGalaxyListener*>> registrations;
    std::deque<Pending> queue;
    std::map<std::string, OutcomeRule> rules;
    std::map<std::string, std::string> errors;
    // The name a find answers with, per request, where a test wants another one.
    std::map<std::string, std::string> answeredNames;
    std::map<galaxy::api::GalaxyID, std::map<std::string, std::int32_t>> statValues;
    std::map<galaxy::api::GalaxyID, std::map<std::string, bool>> achievements;
    std::map<std::string, Board> boards;
    std::vector<RequestedEntry> requested;
    std::set<Interface> absent;
    bool hasError = false;
    ErrorImpl error;
    bool journalEnabled = false;
    std::vector<std::string> journal;

    UserImpl user{this};
    FriendsImpl friends{this};
    std::vector<SentPacket> sentPackets;
    std::uint32_t listLimit = 0;
    bool listLimitSet = false;
    std::vector<galaxy::api::GalaxyID> listedLobbies;
    // Lobbies whose data requests wait until released, and those whose data requests fail.
    std::set<galaxy::api::GalaxyID> heldLobbyData;
    std::set<galaxy::api::GalaxyID> failingLobbyData;

    MatchmakingImpl matchmaking{this};
    NetworkingImpl networking{this};
    StatsImpl stats{this};
    RegistrarImpl registrar{this};
};

// Copies text into a buffer of `size` bytes, cut to fit and ended by a zero byte.
void copyText(const std::string& text, char* buffer, std::uint32_t size);

} // namespace kvn::gog::sdk
