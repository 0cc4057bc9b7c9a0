#pragma once

// The world behind the stand-in Galaxy library: users, their friends and a journal file, read
// from a world description, and one Context per simulated process (a host and a joiner can live
// in one test process, each with its own signed-in user, registrations and queue of answers).
//
// Without a world the library starts, but every sign-in fails. The world is installed by
// installWorld, or read from the JSON file that the environment variable KVN_GOG_WORLD names:
//   {
//     "users": [{"id": "17000000000000000001", "name": "Alice", "token": "t-alice",
//                "friends": ["2"], "state": 1, "inGame": true}],
//     "user": "17000000000000000001",   // who signs in; the first user when left out
//     "absent": ["friends"],            // interfaces the library does not offer
//     "journal": "journal.txt",         // every call appended as a line; relative to the file
//     "lobbies": [{"id": "7", "owner": "17000000000000000009", "type": 2, "maxMembers": 4,
//                  "members": ["3"], "joinable": true, "data": {"mode": "duel"}, "ping": 40}],
//     "bots": [{"id": "17000000000000000009", "enters": "hosted",
//               "actions": [{"after": 30, "do": "close"},
//                           {"after": 5, "do": "joinRequest", "text": "-connect-lobby-7"}]}]
//   }
// Ids may be numbers or decimal text.
//
// Lobbies of the world belong to users without a process here; they exist from the first Init
// on (until resetLobbySpace). Only "id" and "owner" are required; the rest defaults to a public,
// joinable lobby for 4 without data or ping.
//
// Bots are users without a process that the stand-in plays itself, one step at the end of every
// ProcessData of any process (a frame). A bot owns the world's lobbies whose owner it is, and with
// "enters": "hosted" enters every lobby a process of the game creates (one frame after it
// exists, when joinable and not full). It reads the Galaxy lobby framing on every channel and
// echoes each message back whole to its sender on the channel it came on. Its actions run once,
// `after` frames counted from the frame it first shares a lobby with a process's user (a bot that
// neither owns nor enters lobbies counts from its first frame): "close" sends a close notice to every peer it heard from and to
// the other members of its lobbies on channel 0, "leave" leaves its lobbies (closing those it
// owns), "joinRequest" delivers a game-join request from the bot with the text to every running
// process, signed in or not.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gog/sdk/GalaxyApi.hpp"

namespace kvn::gog::sdk
{

inline constexpr const char* WorldVariable = "KVN_GOG_WORLD";

struct UserInfo
{
    galaxy::api::GalaxyID id = 0;
    std::string name;
    std::string token;
    std::vector<galaxy::api::GalaxyID> friends;
    int personaState = galaxy::api::PERSONA_STATE_ONLINE;
    bool inGame = false;
};

// The interfaces a process can be without.
enum class Interface
{
    User,
    Friends,
    Matchmaking,
    Networking,
    Stats,
    ListenerRegistrar
};

struct WorldLobby
{
    galaxy::api::GalaxyID id = 0;
    galaxy::api::GalaxyID owner = 0;
    int type = 2;
    std::uint32_t maxMembers = 4;
    // Besides the owner.
    std::vector<galaxy::api::GalaxyID> members;
    bool joinable = true;
    std::vector<std::pair<std::string, std::string>> data;
    std::optional<int> ping;
};

struct BotAction
{
    enum class Kind
    {
        Close,
        Leave,
        JoinRequest
    };
    Kind kind = Kind::Close;
    std::uint32_t after = 0;
    std::string text;
};

struct BotInfo
{
    galaxy::api::GalaxyID id = 0;
    bool entersHosted = false;
    std::vector<BotAction> actions;
};

struct WorldDescription
{
    std::vector<UserInfo> users;
    galaxy::api::GalaxyID signedInUser = 0;
    std::vector<Interface> absent;
    std::string journalFile;
    std::vector<WorldLobby> lobbies;
    std::vector<BotInfo> bots;

    const UserInfo* findUser(galaxy::api::GalaxyID id) const;
};

// Reads a world description; none (with the reason in `error`) when the text is no valid one.
// A relative journal path is taken relative to `folder`.
std::optional<WorldDescription> parseWorld(std::string_view text, const std::string& folder = ".",
                                           std::string* error = nullptr);

// Replaces the process's world; none goes back to reading the file named by KVN_GOG_WORLD.
void installWorld(std::optional<WorldDescription> world);
// The installed world, else the one read from KVN_GOG_WORLD; null when there is none.
std::shared_ptr<const WorldDescription> getWorld();

// How the library answers a kind of request (named by its function, such as "SignInGalaxy").
enum class Outcome
{
    Answer,     // the success answer in a later ProcessData
    Fail,       // the failure answer with the configured reason in a later ProcessData
    NeverAnswer // nothing ever arrives
};

struct ContextState;

struct ReceivedPacket
{
    galaxy::api::GalaxyID sender = 0;
    std::vector<unsigned char> bytes;
};

// A packet as this process sent it.
struct SentPacket
{
    galaxy::api::GalaxyID recipient = 0;
    std::vector<unsigned char> bytes;
    int sendType = 0;
    std::uint8_t channel = 0;
};

// A lobby as the shared lobby space holds it; none when it does not exist.
struct LobbyView
{
    galaxy::api::GalaxyID owner = 0;
    std::vector<galaxy::api::GalaxyID> members;
    int type = 0;
    std::uint32_t maxMembers = 0;
    bool joinable = false;
    int topology = 0;
};
std::optional<LobbyView> findLobby(galaxy::api::GalaxyID lobby);
// Empties the lobbies and packets shared by every simulated process (tests start with this).
void resetLobbySpace();
// The ping every process measures with the user or lobby (0 unless set).
void setPing(galaxy::api::GalaxyID id, int milliseconds);
// Puts a packet into the recipient's queue as if `sender` had sent it.
void deliverPacket(galaxy::api::GalaxyID sender, galaxy::api::GalaxyID recipient, std::uint8_t channel,
                   std::vector<unsigned char> bytes);
// Packets waiting for the user on the channel.
std::size_t countWaitingPackets(galaxy::api::GalaxyID user, std::uint8_t channel);

// What Init was given, for tests.
struct InitRecord
{
    std::string clientID;
    std::string clientSecret;
    std::string configFilePath;
    bool otherOptionsEmpty = false;
};

// One simulated process. Every library call acts on the current context; the process starts
// with a default one.
class Context
{
public:
    explicit Context(std::string name);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    static Context& current();
    // Makes this context current and answers the one that was.
    Context* makeCurrent();

    const std::string& getName() const;

    // The user this process signs in (instead of the world's choice); 0 for the world's.
    void setUser(galaxy::api::GalaxyID id);
    // How requests of that kind are answered from now on.
    void setOutcome(const std::string& request, Outcome outcome, int reason = 0);
    // After each call of that function, GetError reports an error with this text; an empty
    // text removes it.
    void setError(const std::string& function, std::string text);
    void setInterfaceAvailable(Interface which, bool available);
    // A find of a leaderboard answers success with this name instead of the one asked for.
    void setAnsweredName(const std::string& request, std::string name);

    // Statistics, achievements and leaderboards of this process's copy.
    void setStat(galaxy::api::GalaxyID user, const std::string& name, std::int32_t value);
    std::int32_t getStat(galaxy::api::GalaxyID user, const std::string& name) const;
    void setAchievement(galaxy::api::GalaxyID user, const std::string& name, bool unlocked);
    bool isAchieved(galaxy::api::GalaxyID user, const std::string& name) const;
    void addLeaderboard(const std::string& name, int sortMethod, int displayType);
    void setLeaderboardEntry(const std::string& name, galaxy::api::GalaxyID user, std::int32_t score,
                             std::vector<unsigned char> details = {});
    // The details stored with the user's entry; empty when there is none.
    std::vector<unsigned char> getLeaderboardDetails(const std::string& name, galaxy::api::GalaxyID user) const;

    // Notices for the next ProcessData: the authentication is lost (to the listener of the last
    // sign-in, or to those registered for it), or the operational state changed.
    void raiseAuthLost();
    void raiseOperationalStateChange(std::uint32_t state);
    // Lobby notices: this process's user leaves the lobby for the reason (its other members hear
    // 2 for reason 1 and 4 otherwise); a member's state changes as the flag says (1 enters, every
    // other flag removes it), told to every process of the lobby's other members.
    void raiseLobbyLeft(galaxy::api::GalaxyID lobby, int reason);
    static void changeLobbyMember(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID member, int change);
    // Lobby data requests for the lobby wait until released (then answered in a later
    // ProcessData, in release order); failing ones are answered with a failure.
    void holdLobbyData(galaxy::api::GalaxyID lobby);
    void releaseLobbyData(galaxy::api::GalaxyID lobby);
    void setLobbyDataFailing(galaxy::api::GalaxyID lobby, bool failing);
    // Creates a lobby owned by a user with no process here; its data pairs in order.
    static galaxy::api::GalaxyID addLobby(galaxy::api::GalaxyID owner, std::uint32_t maxMembers,
                                          std::vector<galaxy::api::GalaxyID> otherMembers,
                                          std::vector<std::pair<std::string, std::string>> data);
    // The limit given to the last result-count filter; none before one was set.
    std::optional<std::uint32_t> getLobbyListLimit() const;
    // A game-join request with the connection text, for those registered for it.
    void raiseGameJoinRequest(galaxy::api::GalaxyID user, const std::string& connectionText);
    // Every packet this process sent, in order.
    const std::vector<SentPacket>& getSentPackets() const;
    void clearSentPackets();

    bool isInitialised() const;
    bool isShutDown() const;
    const InitRecord& getInitRecord() const;
    // The bytes of the last Steam sign-in, exactly as passed.
    const std::vector<unsigned char>& getLastSteamTicket() const;
    std::size_t getRegistrationCount() const;
    bool isRegistered(int type, const galaxy::api::IGalaxyListener* listener) const;
    // Answers and notices waiting for a ProcessData (not the library's own bookkeeping that
    // no listener receives).
    std::size_t getPendingCount() const;

    // The journal: one entry per call, "Function(arguments)", in call order. Secrets (tickets,
    // tokens, the client secret) appear only by their length. Off unless switched on; the world's
    // journal file receives every entry regardless.
    void setJournalEnabled(bool enabled);
    const std::vector<std::string>& getJournal() const;
    void clearJournal();
    std::size_t countCalls(std::string_view function) const;
    // The entries other than ProcessData, in order.
    std::vector<std::string> getRequests() const;

    ContextState& getState() { return *state; }

private:
    std::unique_ptr<ContextState> state;
};

} // namespace kvn::gog::sdk
