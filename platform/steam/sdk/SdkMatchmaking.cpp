/*
 * Simulates Steam lobbies, friends, rich-presence joins and ping locations for simulated processes
 * that share a world. Lobbies live in one directory per program, seeded from the world description
 * and reseeded whenever a context brings a different world, so lobby changes made by one process
 * are seen by the others. Each context also gets a MatchmakingState, created on first use, that
 * holds the lobby-list filters, the last list result and a frame counter. Slow calls go through
 * startRequest with two functions, one building the result bytes and one applying the change.
 * Membership and data changes queue callbacks in the processes of lobby members, readMatchmaking
 * fills the world from JSON, and runMatchmakingFrame delivers its scheduled join requests.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "platform/steam/sdk/MatchmakingState.hpp"
#include "platform/steam/sdk/World.hpp"
#include "core/cfg/JsonReaders.hpp"

namespace kvn::steam::sdk
{

namespace
{

// The lobbies every simulated process sees: the world's, taken afresh whenever another world
// is in use.
struct LobbyDirectory
{
    // Held weakly, so the directory never keeps a world alive, and a freed world reads as null.
    std::weak_ptr<const WorldDescription> seededFrom;
    // Keyed by lobby id, so lobby lists come out in ascending id order.
    std::map<std::uint64_t, LobbyInfo> lobbies;
};

// Returns the single directory shared by all contexts, reseeding it when the context's world
// differs from the one it was copied from. Reseeding drops every created lobby and every change
// made to seeded ones. With no world the directory is left empty.
std::map<std::uint64_t, LobbyInfo>& lobbiesOf(const ContextState& state)
{
    static LobbyDirectory directory;
    if (directory.seededFrom.lock() != state.world)
    {
        directory.lobbies.clear();
        if (state.world)
        {
            // A later world lobby with the same id replaces an earlier one.
            for (const LobbyInfo& lobby : state.world->matchmaking.lobbies)
                directory.lobbies[lobby.lobbyID] = lobby;
        }
        directory.seededFrom = state.world;
    }
    return directory.lobbies;
}

// Read-only lookup that gives null when the id isn't in the directory, including after the last
// member has left.
const LobbyInfo* lookupLobby(const ContextState& state, std::uint64_t lobby)
{
    const auto& lobbies = lobbiesOf(state);
    const auto it = lobbies.find(lobby);
    return it == lobbies.end() ? nullptr : &it->second;
}

// Returns a pointer into the shared map, which stays valid until that lobby is erased or the
// directory is reseeded.
LobbyInfo* mutableLobby(const ContextState& state, std::uint64_t lobby)
{
    auto& lobbies = lobbiesOf(state);
    const auto it = lobbies.find(lobby);
    return it == lobbies.end() ? nullptr : &it->second;
}

bool isMember(const LobbyInfo& lobby, std::uint64_t user)
{
    return std::find(lobby.members.begin(), lobby.members.end(), user) != lobby.members.end();
}

// Queues a plain callback in every running process whose user is in the lobby, but `except`.
void raiseToMembers(const LobbyInfo& lobby, int callbackId, const std::vector<unsigned char>& data, std::uint64_t except = 0)
{
    // Scans every known context, not only those of this world. A context is skipped when it is
    // inactive, when its user is `except`, or when its user isn't a member. With the default
    // `except` of 0, every member's process is notified, the caller's included.
    for (ContextState* state : allContexts())
    {
        if (!state->isActive() || state->steamID == except || !isMember(lobby, state->steamID))
            continue;
        PendingEvent event;
        event.callbackId = callbackId;
        event.data = data;
        state->raise(std::move(event));
    }
}

std::vector<unsigned char> lobbyChanged(std::uint64_t lobby);

// Creates the context's MatchmakingState on first use, giving it the context's address. Every
// later call returns the same object, so filters, lastList and the frame count persist between
// calls.
MatchmakingState& matchmakingOf(ContextState& state)
{
    if (!state.matchmaking)
        state.matchmaking = std::make_shared<MatchmakingState>(&state);
    return *state.matchmaking;
}

// Gives null for a missing interface or an inactive context, which each entry point below turns
// into its failure value.
template <typename Interface> ContextState* lobbyActive(Interface* self)
{
    return self && self->state->isActive() ? self->state : nullptr;
}

// Copies text into a buffer of `size` bytes, zero-terminated only when it fits.
void copyCut(const std::string& text, char* buffer, int size)
{
    // With text "abc" and size 3, three bytes are copied and no terminator is written. With size
    // 4, the fourth byte becomes zero. Callers must pass a positive size.
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, text.data(), length);
    if (length < static_cast<std::size_t>(size))
        buffer[length] = '\0';
}

// The payload is the value's raw bytes, padding included, sized exactly sizeof(T), so it suits
// only plain structs that callbacks read back byte for byte.
template <typename T> std::vector<unsigned char> lobbyBytesOf(const T& value)
{
    std::vector<unsigned char> data(sizeof(T));
    std::memcpy(data.data(), &value, sizeof(T));
    return data;
}

// The connect string is cut to its field and zero-terminated only when shorter.
std::vector<unsigned char> richPresenceJoinBytes(std::uint64_t from, std::string_view connect)
{
    SteamRichPresenceJoin join{};
    join.friendSteamID = from;
    std::memcpy(join.connect, connect.data(), std::min(connect.size(), sizeof(join.connect)));
    return lobbyBytesOf(join);
}

std::vector<unsigned char> lobbyChanged(std::uint64_t lobby)
{
    // Sets the third field to 1, as RequestLobbyData does for a success. This is the payload every
    // lobby change below sends to members.
    return lobbyBytesOf(SteamLobbyDataUpdate{lobby, lobby, 1});
}

// The owner's own lobby, when the caller owns it.
LobbyInfo* ownedLobby(const ContextState& state, std::uint64_t lobby)
{
    LobbyInfo* info = mutableLobby(state, lobby);
    return info && info->owner == state.steamID ? info : nullptr;
}

// The stand-in's ping location: a point on a plane.
struct PingPoint
{
    int x = 0;
    int y = 0;
};

PingPoint pointOf(std::uint64_t user)
{
    // Takes the last three decimal digits of the user id as x and the three before them as y, both
    // from 0 to 999. For example, user 123456789 gives x 789 and y 456.
    return {static_cast<int>(user % 1000), static_cast<int>((user / 1000) % 1000)};
}

void storePoint(const PingPoint& point, SteamNetworkPingLocation* location)
{
    // Zeroing first makes every byte after the point zero, so two locations holding the same point
    // are byte-equal.
    std::memset(location->data, 0, sizeof(location->data));
    std::memcpy(location->data, &point, sizeof(point));
}

PingPoint loadPoint(const SteamNetworkPingLocation* location)
{
    PingPoint point;
    // Reads the leading bytes as storePoint wrote them. A location never filled by storePoint
    // yields whatever those bytes hold.
    std::memcpy(&point, location->data, sizeof(point));
    return point;
}

std::uint64_t nextLobbyID()
{
    // Counts up from a fixed start shared by all contexts, so each CreateLobby call gets a new id,
    // even when the request later fails.
    static std::uint64_t next = 109775240917000001ull;
    return next++;
}

// --- world reading ---



bool readIdList(const rapidjson::Value& list, std::vector<std::uint64_t>& out)
{
    // Appends rather than replaces. It stops at the first entry that isn't an unsigned number and
    // leaves the entries read before it in `out`. An empty list succeeds.
    if (!list.IsArray())
        return false;
    for (const rapidjson::Value& entry : list.GetArray())
    {
        const std::optional<std::uint64_t> id = cfg::readUnsigned(entry);
        if (!id)
            return false;
        out.push_back(*id);
    }
    return true;
}

// A missing key succeeds and leaves `out` unchanged, so the LobbyInfo default stays. Only a
// present value that is not an integer fails.
bool readInt(const rapidjson::Value& object, const char* key, int& out)
{
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd())
        return true;
    if (!member->value.IsInt())
        return false;
    out = member->value.GetInt();
    return true;
}

// Only the id is required, and it must be above 0. Every other field is optional and keeps its
// LobbyInfo default when absent. The first failing field sets the error and stops the read.
bool readLobby(const rapidjson::Value& entry, LobbyInfo& lobby, std::string* error)
{
    if (!entry.IsObject() || !entry.HasMember("id"))
        return cfg::fail(error, "a lobby has no id");
    const std::optional<std::uint64_t> id = cfg::readUnsigned(entry["id"]);
    if (!id || *id == 0)
        return cfg::fail(error, "a lobby id is not a number above 0");
    lobby.lobbyID = *id;
    if (entry.HasMember("app"))
    {
        const std::optional<std::uint64_t> app = cfg::readUnsigned(entry["app"]);
        // Rejects values above the largest 32-bit unsigned number before narrowing, so the cast
        // below cannot wrap.
        if (!app || *app > std::numeric_limits<std::uint32_t>::max())
            return cfg::fail(error, "a lobby's app is not an app id");
        lobby.appID = static_cast<std::uint32_t>(*app);
    }
    if (entry.HasMember("owner"))
    {
        const std::optional<std::uint64_t> owner = cfg::readUnsigned(entry["owner"]);
        if (!owner)
            return cfg::fail(error, "a lobby's owner is not a Steam id");
        lobby.owner = *owner;
    }
    if (entry.HasMember("members") && !readIdList(entry["members"], lobby.members))
        return cfg::fail(error, "a lobby's members are not a list of Steam ids");
    if (entry.HasMember("joinable"))
    {
        if (!entry["joinable"].IsBool())
            return cfg::fail(error, "a lobby's joinable flag is not true or false");
        lobby.joinable = entry["joinable"].GetBool();
    }
    if (!readInt(entry, "memberLimit", lobby.memberLimit) || !readInt(entry, "type", lobby.type) ||
        !readInt(entry, "distance", lobby.distance))
        return cfg::fail(error, "a lobby's member limit, type or distance is not a number");
    if (entry.HasMember("data"))
    {
        const rapidjson::Value& data = entry["data"];
        if (!data.IsObject())
            return cfg::fail(error, "a lobby's data is not an object");
        // Pairs are kept in document order and duplicate keys are all kept. GetLobbyData then
        // returns the last one, and SetLobbyData collapses them to one.
        for (const auto& pair : data.GetObject())
        {
            if (!pair.value.IsString())
                return cfg::fail(error, "a lobby data value is not text");
            lobby.data.emplace_back(std::string(pair.name.GetString(), pair.name.GetStringLength()),
                                    std::string(pair.value.GetString(), pair.value.GetStringLength()));
        }
    }
    if (entry.HasMember("dataAnswer"))
    {
        const rapidjson::Value& answer = entry["dataAnswer"];
        // A value that is not a string becomes empty text and so falls to the error branch.
        const std::string text = answer.IsString() ? answer.GetString() : "";
        if (text == "answer")
            lobby.dataAnswer = LobbyDataAnswer::Answer;
        else if (text == "fail")
            lobby.dataAnswer = LobbyDataAnswer::Fail;
        else if (text == "never")
            lobby.dataAnswer = LobbyDataAnswer::Never;
        else
            return cfg::fail(error, "a lobby's dataAnswer is not \"answer\", \"fail\" or \"never\"");
    }
    return true;
}

} // namespace

// Every section is optional. Reading stops at the first bad entry with the error set, and whatever
// was already pushed into `world` remains there.
bool readMatchmaking(const rapidjson::Value& document, WorldMatchmaking& world, std::string* error)
{
    if (document.HasMember("lobbies"))
    {
        const rapidjson::Value& list = document["lobbies"];
        if (!list.IsArray())
            return cfg::fail(error, "\"lobbies\" is not a list");
        for (const rapidjson::Value& entry : list.GetArray())
        {
            LobbyInfo lobby;
            if (!readLobby(entry, lobby, error))
                return false;
            world.lobbies.push_back(std::move(lobby));
        }
    }
    if (document.HasMember("friends"))
    {
        const rapidjson::Value& friends = document["friends"];
        if (!friends.IsObject())
            return cfg::fail(error, "\"friends\" is not an object");
        for (const auto& pair : friends.GetObject())
        {
            const std::optional<std::uint64_t> user = cfg::readUnsigned(pair.name);
            std::vector<std::uint64_t> list;
            if (!user || !readIdList(pair.value, list))
                return cfg::fail(error, "\"friends\" does not map Steam ids to lists of Steam ids");
            // A user listed twice keeps the later list.
            world.friends[*user] = std::move(list);
        }
    }
    if (document.HasMember("playing"))
    {
        const rapidjson::Value& list = document["playing"];
        if (!list.IsArray())
            return cfg::fail(error, "\"playing\" is not a list");
        for (const rapidjson::Value& entry : list.GetArray())
        {
            // user and game start empty, so omitting them fails, while lobby starts at 0, so
            // omitting it is allowed. A lobby that is present but not a number becomes empty and
            // fails.
            std::optional<std::uint64_t> user, game, lobby = 0;
            if (entry.IsObject() && entry.HasMember("user") && entry.HasMember("game"))
            {
                user = cfg::readUnsigned(entry["user"]);
                game = cfg::readUnsigned(entry["game"]);
                if (entry.HasMember("lobby"))
                    lobby = cfg::readUnsigned(entry["lobby"]);
            }
            if (!user || !game || !lobby)
                return cfg::fail(error, "a \"playing\" entry needs a user, a game and an optional lobby, all numbers");
            world.playing.push_back({*user, *game, *lobby});
        }
    }
    if (document.HasMember("joinRequests"))
    {
        const rapidjson::Value& list = document["joinRequests"];
        if (!list.IsArray())
            return cfg::fail(error, "\"joinRequests\" is not a list");
        for (const rapidjson::Value& entry : list.GetArray())
        {
            ScheduledJoinRequest request;
            // user, from and lobby all default to 0. A user of 0 makes runMatchmakingFrame deliver
            // the request to every process.
            std::optional<std::uint64_t> user = 0, from = 0, lobby = 0;
            if (!entry.IsObject() || !entry.HasMember("after") || !entry["after"].IsInt())
                return cfg::fail(error, "a join request has no frame count \"after\"");
            request.after = entry["after"].GetInt();
            if (entry.HasMember("user"))
                user = cfg::readUnsigned(entry["user"]);
            if (entry.HasMember("from"))
                from = cfg::readUnsigned(entry["from"]);
            if (entry.HasMember("lobby"))
                lobby = cfg::readUnsigned(entry["lobby"]);
            if (!user || !from || !lobby)
                return cfg::fail(error, "a join request's user, sender or lobby is not a Steam id");
            // With a connect string the request becomes a rich presence join, and without one it
            // becomes an accepted lobby invite.
            if (entry.HasMember("connect"))
            {
                if (!entry["connect"].IsString())
                    return cfg::fail(error, "a join request's connect string is not text");
                request.connect = std::string(entry["connect"].GetString(), entry["connect"].GetStringLength());
            }
            request.user = *user;
            request.from = *from;
            request.lobby = *lobby;
            world.joinRequests.push_back(std::move(request));
        }
    }
    return true;
}

// Counts one frame per call for this context, even without a world. It then raises each scheduled
// request whose after value equals the new count and whose user is 0 or this context's user.
// Because the count rises before the comparison, a request with after 1 fires on the first call.
void runMatchmakingFrame(ContextState& state)
{
    MatchmakingState& matchmaking = matchmakingOf(state);
    ++matchmaking.frames;
    if (!state.world)
        return;
    for (const ScheduledJoinRequest& request : state.world->matchmaking.joinRequests)
    {
        if (request.after != matchmaking.frames || (request.user != 0 && request.user != state.steamID))
            continue;
        PendingEvent event;
        if (request.connect)
        {
            event.callbackId = SteamRichPresenceJoinCallback;
            event.data = richPresenceJoinBytes(request.from, *request.connect);
        }
        else
        {
            event.callbackId = SteamLobbyInviteAcceptedCallback;
            event.data = lobbyBytesOf(SteamLobbyInviteAccepted{request.lobby, request.from});
        }
        state.raise(std::move(event));
    }
}

// Tells callers which version strings findMatchmakingInterface answers.
bool isMatchmakingInterface(const std::string& version)
{
    return version == SteamMatchmakingVersion || version == SteamFriendsVersion;
}

// The pointers are into the context's MatchmakingState, which matchmakingOf creates if needed, so
// asking twice returns the same address.
void* findMatchmakingInterface(ContextState& state, const std::string& version)
{
    if (version == SteamMatchmakingVersion)
        return &matchmakingOf(state).matchmaking;
    if (version == SteamFriendsVersion)
        return &matchmakingOf(state).friends;
    return nullptr;
}

// Gives public access to a lobby in the shared directory. Because it goes through lobbiesOf, it
// may reseed first. Gives null when the lobby is absent.
LobbyInfo* findLobby(Context& context, std::uint64_t lobby)
{
    auto& lobbies = lobbiesOf(context.getState());
    const auto it = lobbies.find(lobby);
    return it == lobbies.end() ? nullptr : &it->second;
}

// Unlike raiseToMembers, this function and the next queue a callback only in the given context.
void raiseLobbyInviteAccepted(Context& context, std::uint64_t lobby, std::uint64_t from)
{
    context.raiseCallback(SteamLobbyInviteAcceptedCallback, lobbyBytesOf(SteamLobbyInviteAccepted{lobby, from}));
}

void raiseRichPresenceJoin(Context& context, std::uint64_t from, std::string_view connect)
{
    context.raiseCallback(SteamRichPresenceJoinCallback, richPresenceJoinBytes(from, connect));
}

} // namespace kvn::steam::sdk

using kvn::steam::sdk::ContextState;
using kvn::steam::sdk::LobbyDataAnswer;
using kvn::steam::sdk::LobbyInfo;
using kvn::steam::sdk::Outcome;
using kvn::steam::sdk::PendingEvent;

// The limit is stored until the next RequestLobbyList, which reads and clears it.
void SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter(ISteamMatchmaking* self, int maxResults)
{
    if (ContextState* state = kvn::steam::sdk::lobbyActive(self))
    {
        state->record(fmt::format("SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter({})", maxResults));
        kvn::steam::sdk::matchmakingOf(*state).resultCountFilter = maxResults;
    }
}

void SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter(ISteamMatchmaking* self, int distance)
{
    if (ContextState* state = kvn::steam::sdk::lobbyActive(self))
    {
        state->record(fmt::format("SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter({})", distance));
        kvn::steam::sdk::matchmakingOf(*state).distanceFilter = distance;
    }
}

SteamCallHandle SteamAPI_ISteamMatchmaking_RequestLobbyList(ISteamMatchmaking* self)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return 0;
    state->record("SteamAPI_ISteamMatchmaking_RequestLobbyList()");
    auto& matchmaking = kvn::steam::sdk::matchmakingOf(*state);
    // Both filters are read and then reset to -1, so each applies to one request only. A missing
    // distance filter means 1, and a limit of 0 or below means no limit.
    const int limit = matchmaking.resultCountFilter;
    const int distance = matchmaking.distanceFilter < 0 ? 1 : matchmaking.distanceFilter;
    matchmaking.resultCountFilter = -1;
    matchmaking.distanceFilter = -1;

    auto found = std::make_shared<std::vector<std::uint64_t>>();
    for (const auto& [id, lobby] : kvn::steam::sdk::lobbiesOf(*state))
    {
        // Lobbies are visited in id order, so with a limit of 2 and three matching lobbies, the
        // two lowest ids are kept.
        if (limit > 0 && found->size() >= static_cast<std::size_t>(limit))
            break;
        // A lobby is listed only when it belongs to the caller's app, has a type other than 0 and
        // has a distance within the filter. Setting a lobby's type to 0 therefore hides it.
        if (lobby.appID == state->appID && lobby.type != 0 && lobby.distance <= distance)
            found->push_back(id);
    }
    const auto count = static_cast<std::uint32_t>(found->size());
    // The count is fixed now, but lastList is only replaced by the second function handed to
    // startRequest, so GetLobbyByIndex sees the new ids only after that function has run.
    return state->startRequest(
        "RequestLobbyList", SteamLobbyListCallResult, sizeof(SteamLobbyList),
        [count](int) { return kvn::steam::sdk::lobbyBytesOf(SteamLobbyList{count}); },
        [state, found](int) { kvn::steam::sdk::matchmakingOf(*state).lastList = *found; });
}

// Reads lastList without recording the call. An index outside the list gives 0.
std::uint64_t SteamAPI_ISteamMatchmaking_GetLobbyByIndex(ISteamMatchmaking* self, int index)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return 0;
    const auto& list = kvn::steam::sdk::matchmakingOf(*state).lastList;
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)] : 0;
}

// These plain getters record nothing and give 0 for an inactive context or an unknown lobby.
int SteamAPI_ISteamMatchmaking_GetNumLobbyMembers(ISteamMatchmaking* self, std::uint64_t lobby)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    const LobbyInfo* info = state ? kvn::steam::sdk::lookupLobby(*state, lobby) : nullptr;
    return info ? static_cast<int>(info->members.size()) : 0;
}

int SteamAPI_ISteamMatchmaking_GetLobbyMemberLimit(ISteamMatchmaking* self, std::uint64_t lobby)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    const LobbyInfo* info = state ? kvn::steam::sdk::lookupLobby(*state, lobby) : nullptr;
    return info ? info->memberLimit : 0;
}

int SteamAPI_ISteamMatchmaking_GetLobbyDataCount(ISteamMatchmaking* self, std::uint64_t lobby)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    const LobbyInfo* info = state ? kvn::steam::sdk::lookupLobby(*state, lobby) : nullptr;
    return info ? static_cast<int>(info->data.size()) : 0;
}

// Indexes the pairs in stored order, which SetLobbyData changes by moving the key it sets to the
// end. Fails without writing when a buffer is null or its size isn't positive.
bool SteamAPI_ISteamMatchmaking_GetLobbyDataByIndex(ISteamMatchmaking* self, std::uint64_t lobby, int index, char* key,
                                                   int keySize, char* value, int valueSize)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    const LobbyInfo* info = state ? kvn::steam::sdk::lookupLobby(*state, lobby) : nullptr;
    if (!info || index < 0 || static_cast<std::size_t>(index) >= info->data.size() || !key || !value || keySize <= 0 ||
        valueSize <= 0)
        return false;
    const auto& [k, v] = info->data[static_cast<std::size_t>(index)];
    kvn::steam::sdk::copyCut(k, key, keySize);
    kvn::steam::sdk::copyCut(v, value, valueSize);
    return true;
}

// A lobby id of 0 or a Refuse rule gives false with no callback. A lobby marked never answers true
// and sends nothing. Otherwise one data update goes to the caller alone, with its success byte set
// to 1 only for a known lobby marked answer. An unknown lobby, or one marked fail, gets 0.
bool SteamAPI_ISteamMatchmaking_RequestLobbyData(ISteamMatchmaking* self, std::uint64_t lobby)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamMatchmaking_RequestLobbyData({})", lobby));
    if (lobby == 0 || state->ruleFor("RequestLobbyData").outcome == Outcome::Refuse)
        return false;
    const LobbyInfo* info = kvn::steam::sdk::lookupLobby(*state, lobby);
    if (info && info->dataAnswer == LobbyDataAnswer::Never)
        return true;
    const bool success = info && info->dataAnswer == LobbyDataAnswer::Answer;
    PendingEvent event;
    event.callbackId = SteamLobbyDataUpdateCallback;
    event.data = kvn::steam::sdk::lobbyBytesOf(SteamLobbyDataUpdate{lobby, lobby, static_cast<std::uint8_t>(success ? 1 : 0)});
    state->raise(std::move(event));
    return true;
}

// Gives -1 when the context is inactive or the rule refuses, and 0 when flags lacks the bit with
// value 4. Otherwise it gives the length of the friends list the world holds for the caller's
// Steam id, or 0 when there is none.
int SteamAPI_ISteamFriends_GetFriendCount(ISteamFriends* self, int flags)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return -1;
    state->record(fmt::format("SteamAPI_ISteamFriends_GetFriendCount({})", flags));
    if (state->ruleFor("GetFriendCount").outcome == Outcome::Refuse)
        return -1;
    if (!(flags & 4))
        return 0;
    const auto& friends = state->world->matchmaking.friends;
    const auto it = friends.find(state->steamID);
    return it == friends.end() ? 0 : static_cast<int>(it->second.size());
}

// Uses the same flag bit and list as GetFriendCount, but records nothing and consults no rule.
// Indexes out of range give 0.
std::uint64_t SteamAPI_ISteamFriends_GetFriendByIndex(ISteamFriends* self, int index, int flags)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state || !(flags & 4) || index < 0)
        return 0;
    const auto& friends = state->world->matchmaking.friends;
    const auto it = friends.find(state->steamID);
    if (it == friends.end() || static_cast<std::size_t>(index) >= it->second.size())
        return 0;
    return it->second[static_cast<std::size_t>(index)];
}

// The first playing entry for the user wins. Only the game and lobby are filled, and the three
// fields between them are 0. A null info still answers true.
bool SteamAPI_ISteamFriends_GetFriendGamePlayed(ISteamFriends* self, std::uint64_t user, SteamFriendGameInfo* info)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamFriends_GetFriendGamePlayed({})", user));
    const auto& playing = state->world->matchmaking.playing;
    const auto it = std::find_if(playing.begin(), playing.end(), [&](const auto& p) { return p.user == user; });
    if (it == playing.end())
        return false;
    if (info)
        *info = SteamFriendGameInfo{it->gameID, 0, 0, 0, it->lobby};
    return true;
}

// The lobby id is taken at call time, so a failed request still uses one up. The first function
// reports the id only when the result is 1. On that same result, the second function puts the
// lobby in the shared directory with the caller as owner and sole member, leaving joinable at its
// default.
SteamCallHandle SteamAPI_ISteamMatchmaking_CreateLobby(ISteamMatchmaking* self, int type, int maxMembers)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamMatchmaking_CreateLobby({}, {})", type, maxMembers));
    const std::uint64_t lobby = kvn::steam::sdk::nextLobbyID();
    return state->startRequest(
        "CreateLobby", SteamLobbyCreatedCallResult, sizeof(SteamLobbyCreated),
        [lobby](int result) { return kvn::steam::sdk::lobbyBytesOf(SteamLobbyCreated{result, result == 1 ? lobby : 0}); },
        [state, lobby, type, maxMembers](int result) {
            if (result != 1)
                return;
            LobbyInfo info;
            info.lobbyID = lobby;
            info.appID = state->appID;
            info.owner = state->steamID;
            info.members = {state->steamID};
            info.memberLimit = maxMembers;
            info.type = type;
            kvn::steam::sdk::lobbiesOf(*state)[lobby] = std::move(info);
        });
}

SteamCallHandle SteamAPI_ISteamMatchmaking_JoinLobby(ISteamMatchmaking* self, std::uint64_t lobby)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamMatchmaking_JoinLobby({})", lobby));
    // Shared between the two functions: the first decides the enter response and stores it, and
    // the second reads it to decide whether to add the caller. It starts as success, so a result
    // of 1 on an existing, joinable lobby with room keeps that value.
    auto response = std::make_shared<std::uint32_t>(SteamLobbyEnterSuccess);
    return state->startRequest(
        "JoinLobby", SteamLobbyEnterCallResult, sizeof(SteamLobbyEnter),
        [state, lobby, response](int result) {
            const LobbyInfo* info = kvn::steam::sdk::lookupLobby(*state, lobby);
            // The checks run in order: a failed request keeps its result code, then a missing
            // lobby, then one that isn't joinable, then one that is full. A caller already in the
            // lobby is never refused as full.
            if (result != 1)
                *response = static_cast<std::uint32_t>(result);
            else if (!info)
                *response = SteamLobbyEnterDoesntExist;
            else if (!info->joinable)
                *response = SteamLobbyEnterNotAllowed;
            else if (info->memberLimit > 0 && !kvn::steam::sdk::isMember(*info, state->steamID) &&
                     info->members.size() >= static_cast<std::size_t>(info->memberLimit))
                *response = SteamLobbyEnterFull;
            return kvn::steam::sdk::lobbyBytesOf(SteamLobbyEnter{lobby, 0, false, *response});
        },
        [state, lobby, response](int) {
            LobbyInfo* info = kvn::steam::sdk::mutableLobby(*state, lobby);
            // Joining a lobby one is already in succeeds but adds nothing and notifies no one.
            // Otherwise the other members hear of the entry, and the joiner, passed as `except`,
            // does not.
            if (*response != SteamLobbyEnterSuccess || !info || kvn::steam::sdk::isMember(*info, state->steamID))
                return;
            info->members.push_back(state->steamID);
            kvn::steam::sdk::raiseToMembers(
                *info, SteamLobbyChatUpdateCallback,
                kvn::steam::sdk::lobbyBytesOf(SteamLobbyChatUpdate{lobby, state->steamID, state->steamID, SteamLobbyMemberEntered}),
                state->steamID);
        });
}

// Does nothing for an unknown lobby or a non-member. When the last member leaves, the lobby is
// erased with no callback.
void SteamAPI_ISteamMatchmaking_LeaveLobby(ISteamMatchmaking* self, std::uint64_t lobby)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return;
    state->record(fmt::format("SteamAPI_ISteamMatchmaking_LeaveLobby({})", lobby));
    LobbyInfo* info = kvn::steam::sdk::mutableLobby(*state, lobby);
    if (!info || !kvn::steam::sdk::isMember(*info, state->steamID))
        return;
    info->members.erase(std::find(info->members.begin(), info->members.end(), state->steamID));
    if (info->members.empty())
    {
        kvn::steam::sdk::lobbiesOf(*state).erase(lobby);
        return;
    }
    // The leaver has already been removed, so only the remaining members hear of the departure.
    kvn::steam::sdk::raiseToMembers(
        *info, SteamLobbyChatUpdateCallback,
        kvn::steam::sdk::lobbyBytesOf(SteamLobbyChatUpdate{lobby, state->steamID, state->steamID, SteamLobbyMemberLeft}));
    if (info->owner == state->steamID)
    {
        // Ownership passes to the earliest remaining member, since joins append, and members then
        // get a data update.
        info->owner = info->members.front();
        kvn::steam::sdk::raiseToMembers(*info, SteamLobbyDataUpdateCallback, kvn::steam::sdk::lobbyChanged(lobby));
    }
}

std::uint64_t SteamAPI_ISteamMatchmaking_GetLobbyOwner(ISteamMatchmaking* self, std::uint64_t lobby)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    const LobbyInfo* info = state ? kvn::steam::sdk::lookupLobby(*state, lobby) : nullptr;
    return info ? info->owner : 0;
}

// Only the owner may hand over a lobby, and only to a current member. All members, the caller
// included, then get a data update.
bool SteamAPI_ISteamMatchmaking_SetLobbyOwner(ISteamMatchmaking* self, std::uint64_t lobby, std::uint64_t newOwner)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamMatchmaking_SetLobbyOwner({}, {})", lobby, newOwner));
    LobbyInfo* info = kvn::steam::sdk::ownedLobby(*state, lobby);
    if (!info || !kvn::steam::sdk::isMember(*info, newOwner))
        return false;
    info->owner = newOwner;
    kvn::steam::sdk::raiseToMembers(*info, SteamLobbyDataUpdateCallback, kvn::steam::sdk::lobbyChanged(lobby));
    return true;
}

std::uint64_t SteamAPI_ISteamMatchmaking_GetLobbyMemberByIndex(ISteamMatchmaking* self, std::uint64_t lobby, int index)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    const LobbyInfo* info = state ? kvn::steam::sdk::lookupLobby(*state, lobby) : nullptr;
    if (!info || index < 0 || static_cast<std::size_t>(index) >= info->members.size())
        return 0;
    return info->members[static_cast<std::size_t>(index)];
}

// Returns null for an unknown lobby and empty text for a missing or null key. The pointer is into
// the stored value and holds only until that lobby's data changes or the directory is reseeded.
const char* SteamAPI_ISteamMatchmaking_GetLobbyData(ISteamMatchmaking* self, std::uint64_t lobby, const char* key)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    const LobbyInfo* info = state ? kvn::steam::sdk::lookupLobby(*state, lobby) : nullptr;
    if (!info)
        return nullptr;
    // The last pair with the key wins, as when the pairs are read one by one.
    const char* found = "";
    for (const auto& [k, v] : info->data)
        if (key && k == key)
            found = v.c_str();
    return found;
}

bool SteamAPI_ISteamMatchmaking_SetLobbyData(ISteamMatchmaking* self, std::uint64_t lobby, const char* key, const char* value)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state || !key || !value)
        return false;
    state->record(fmt::format("SteamAPI_ISteamMatchmaking_SetLobbyData({}, {}, {})", lobby, key, value));
    LobbyInfo* info = kvn::steam::sdk::ownedLobby(*state, lobby);
    if (!info)
        return false;
    auto& data = info->data;
    // Every pair with the key is removed before the new one is appended, so the key appears once
    // and moves to the end of the index order.
    data.erase(std::remove_if(data.begin(), data.end(), [&](const auto& pair) { return pair.first == key; }), data.end());
    data.emplace_back(key, value);
    kvn::steam::sdk::raiseToMembers(*info, SteamLobbyDataUpdateCallback, kvn::steam::sdk::lobbyChanged(lobby));
    return true;
}

bool SteamAPI_ISteamMatchmaking_DeleteLobbyData(ISteamMatchmaking* self, std::uint64_t lobby, const char* key)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state || !key)
        return false;
    state->record(fmt::format("SteamAPI_ISteamMatchmaking_DeleteLobbyData({}, {})", lobby, key));
    LobbyInfo* info = kvn::steam::sdk::ownedLobby(*state, lobby);
    if (!info)
        return false;
    auto& data = info->data;
    // Succeeds and notifies members even when no pair had the key.
    data.erase(std::remove_if(data.begin(), data.end(), [&](const auto& pair) { return pair.first == key; }), data.end());
    kvn::steam::sdk::raiseToMembers(*info, SteamLobbyDataUpdateCallback, kvn::steam::sdk::lobbyChanged(lobby));
    return true;
}

// Owner only, and raises no callback. JoinLobby reads this flag when deciding its response.
bool SteamAPI_ISteamMatchmaking_SetLobbyJoinable(ISteamMatchmaking* self, std::uint64_t lobby, bool joinable)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamMatchmaking_SetLobbyJoinable({}, {})", lobby, joinable));
    LobbyInfo* info = kvn::steam::sdk::ownedLobby(*state, lobby);
    if (!info)
        return false;
    info->joinable = joinable;
    return true;
}

// Owner only, and raises no callback. A type of 0 keeps the lobby out of RequestLobbyList results.
bool SteamAPI_ISteamMatchmaking_SetLobbyType(ISteamMatchmaking* self, std::uint64_t lobby, int type)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamMatchmaking_SetLobbyType({}, {})", lobby, type));
    LobbyInfo* info = kvn::steam::sdk::ownedLobby(*state, lobby);
    if (!info)
        return false;
    info->type = type;
    return true;
}

// Writes the point derived from the caller's Steam id and returns 0. Returns -1 with the location
// untouched when the context is inactive, the location is null or the rule refuses.
float SteamAPI_ISteamNetworkingUtils_GetLocalPingLocation(ISteamNetworkingUtils* self, SteamNetworkPingLocation* location)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state || !location)
        return -1.f;
    state->record("SteamAPI_ISteamNetworkingUtils_GetLocalPingLocation()");
    if (state->ruleFor("GetLocalPingLocation").outcome == Outcome::Refuse)
        return -1.f;
    kvn::steam::sdk::storePoint(kvn::steam::sdk::pointOf(state->steamID), location);
    return 0.f;
}

void SteamAPI_ISteamNetworkingUtils_ConvertPingLocationToString(ISteamNetworkingUtils* self,
                                                               const SteamNetworkPingLocation* location, char* buffer,
                                                               int size)
{
    if (!kvn::steam::sdk::lobbyActive(self) || !location || !buffer || size <= 0)
        return;
    const kvn::steam::sdk::PingPoint point = kvn::steam::sdk::loadPoint(location);
    // For user 123456789 the text is kvnping:789:456.
    const std::string text = fmt::format("kvnping:{}:{}", point.x, point.y);
    // At most size - 1 characters are copied, so the terminator always fits. With size 5, the
    // buffer holds kvnp.
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Accepts only text of the form ConvertPingLocationToString makes: the prefix, then two decimal
// numbers from 0 to 999 split by the first colon. Anything else returns false with the location
// untouched, including empty parts, extra characters or a further colon, since from_chars stops
// there.
bool SteamAPI_ISteamNetworkingUtils_ParsePingLocationString(ISteamNetworkingUtils* self, const char* text,
                                                           SteamNetworkPingLocation* location)
{
    if (!kvn::steam::sdk::lobbyActive(self) || !text || !location)
        return false;
    const std::string_view view(text);
    constexpr std::string_view prefix = "kvnping:";
    if (view.substr(0, prefix.size()) != prefix)
        return false;
    const std::string_view rest = view.substr(prefix.size());
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return false;
    kvn::steam::sdk::PingPoint point;
    const auto readPart = [](std::string_view part, int& out) {
        const auto [at, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
        return ec == std::errc() && at == part.data() + part.size() && !part.empty() && out >= 0 && out < 1000;
    };
    if (!readPart(rest.substr(0, colon), point.x) || !readPart(rest.substr(colon + 1), point.y))
        return false;
    kvn::steam::sdk::storePoint(point, location);
    return true;
}

int SteamAPI_ISteamNetworkingUtils_EstimatePingTimeFromLocalHost(ISteamNetworkingUtils* self,
                                                                const SteamNetworkPingLocation* location)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state || !location)
        return -1;
    const kvn::steam::sdk::PingPoint here = kvn::steam::sdk::pointOf(state->steamID);
    const kvn::steam::sdk::PingPoint there = kvn::steam::sdk::loadPoint(location);
    const double dx = here.x - there.x, dy = here.y - there.y;
    // Takes the distance on the plane, rounded, plus 5. From (10, 20) to (13, 24) the distance is
    // 5, so the estimate is 10, and a location equal to one's own gives 5.
    return static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy))) + 5;
}

// Records the call and changes nothing.
void SteamAPI_ISteamFriends_ActivateGameOverlayInviteDialog(ISteamFriends* self, std::uint64_t lobby)
{
    if (ContextState* state = kvn::steam::sdk::lobbyActive(self))
        state->record(fmt::format("SteamAPI_ISteamFriends_ActivateGameOverlayInviteDialog({})", lobby));
}

// Returns 100 unless the InitAuthentication rule refuses, in which case it returns -1.
int SteamAPI_ISteamNetworkingSockets_InitAuthentication(ISteamNetworkingSockets* self)
{
    ContextState* state = kvn::steam::sdk::lobbyActive(self);
    if (!state)
        return -1;
    state->record("SteamAPI_ISteamNetworkingSockets_InitAuthentication()");
    return state->ruleFor("InitAuthentication").outcome == Outcome::Refuse ? -1 : 100;
}
