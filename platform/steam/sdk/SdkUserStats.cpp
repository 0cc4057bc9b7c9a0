#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "platform/steam/sdk/ContextState.hpp"
#include "platform/steam/sdk/SteamUserStats.hpp"

using kvn::steam::sdk::ContextState;
using kvn::steam::sdk::Outcome;
using kvn::steam::sdk::WorldDescription;

struct ISteamUserStats
{
    ContextState* state;
};

namespace kvn::steam::sdk
{

namespace
{

constexpr int StatsReceivedCallback = 1101;
constexpr int LeaderboardFoundResult = 1104;
constexpr int EntriesDownloadedResult = 1105;
constexpr int ScoreUploadedResult = 1106;
constexpr int UGCAttachedResult = 1111;
constexpr int FileSharedResult = 1307;
constexpr int UGCDownloadedResult = 1317;
constexpr std::int32_t StatsResultOK = 1;
constexpr std::int32_t ResultFail = 2;
constexpr std::int32_t ResultNoConnection = 3;
constexpr std::int32_t ResultFileNotFound = 9;
constexpr int MaxDetails = 64;
constexpr int MaxUsersPerRequest = 100;

struct BoardEntry
{
    std::uint64_t user = 0;
    std::int32_t score = 0;
    std::vector<std::int32_t> details;
    SteamUGCHandle file = 0;
};

struct Board
{
    SteamLeaderboardHandle handle = 0;
    std::uint32_t app = 0;
    std::string name;
    int sortMethod = 2;
    int displayType = 1;
    std::vector<BoardEntry> entries; // in upload order
};

struct SharedFile
{
    std::uint64_t owner = 0;
    std::uint32_t app = 0;
    std::string name;
    std::string bytes;
};

struct StoredStats
{
    std::map<std::string, std::int32_t> stats;
    std::set<std::string> achieved;
};

// The world's side: what Steam's servers keep for every user of the world.
struct Server
{
    std::weak_ptr<const WorldDescription> world;
    std::map<std::pair<std::uint64_t, std::uint32_t>, StoredStats> stored;
    std::deque<Board> boards; // a deque keeps the names that GetLeaderboardName hands out in place
    std::map<SteamUGCHandle, SharedFile> shared;
    SteamLeaderboardHandle nextBoard = 0x4C420001;
    SteamUGCHandle nextFile = 0x55470001;
};

std::uint32_t resolveApp(const WorldDescription& world, std::uint32_t app)
{
    return app != 0 ? app : world.defaultApp;
}

SteamUGCHandle shareFile(Server& server, std::uint64_t owner, std::uint32_t app, std::string name, std::string bytes)
{
    const SteamUGCHandle handle = server.nextFile++;
    server.shared[handle] = SharedFile{owner, app, std::move(name), std::move(bytes)};
    return handle;
}

void seed(Server& server, const WorldDescription& world)
{
    for (const UserStatValues& values : world.userStats.values)
    {
        StoredStats& stored = server.stored[{values.user, resolveApp(world, values.app)}];
        for (const auto& [name, value] : values.stats)
            stored.stats[name] = value;
        stored.achieved.insert(values.achieved.begin(), values.achieved.end());
    }
    for (const SeededLeaderboard& seeded : world.userStats.leaderboards)
    {
        Board board;
        board.handle = server.nextBoard++;
        board.app = resolveApp(world, seeded.app);
        board.name = seeded.name;
        board.sortMethod = seeded.sortMethod;
        board.displayType = seeded.displayType;
        for (const SeededEntry& entry : seeded.entries)
        {
            BoardEntry made{entry.user, entry.score, entry.details, 0};
            if (entry.file)
                made.file = shareFile(server, entry.user, board.app, fmt::format("seeded_{}_{}", board.name, entry.user), *entry.file);
            board.entries.push_back(std::move(made));
        }
        server.boards.push_back(std::move(board));
    }
}

// The server of the context's world, seeded anew whenever another world is in use.
Server& serverFor(const ContextState& state)
{
    static Server server;
    if (state.world && server.world.lock() != state.world)
    {
        server = Server();
        server.world = state.world;
        seed(server, *state.world);
    }
    return server;
}

} // namespace

// One downloaded leaderboard entry with its details. Not file-local: UserStatsState holds it.
struct DownloadedEntry
{
    SteamLeaderboardEntry entry{};
    std::vector<std::int32_t> details;
};

// What one simulated process keeps.
struct UserStatsState
{
    explicit UserStatsState(ContextState* state) : userStats{state} {}

    ISteamUserStats userStats;

    // The local copy of the statistics and achievements of the running app.
    bool loaded = false;
    std::map<std::string, std::int32_t> stats;
    std::set<std::string> achieved;
    std::size_t answersUsed = 0;

    std::map<SteamLeaderboardEntriesHandle, std::vector<DownloadedEntry>> downloads;
    SteamLeaderboardEntriesHandle nextDownload = 0x454E0001;
    std::map<SteamUGCHandle, std::string> fetched;
    std::int32_t readLimit = -1;
};

namespace
{

UserStatsState& statsOf(ContextState& state)
{
    if (!state.userStats)
        state.userStats = std::make_shared<UserStatsState>(&state);
    return *state.userStats;
}

template <typename Interface> ContextState* statsActive(Interface* self)
{
    return self && self->state->isActive() ? self->state : nullptr;
}

template <typename Answer> std::vector<unsigned char> statsBytesOf(const Answer& answer)
{
    std::vector<unsigned char> data(sizeof(Answer));
    std::memcpy(data.data(), &answer, sizeof(Answer));
    return data;
}

void copyName(char (&target)[260], const std::string& name)
{
    const std::size_t length = std::min(name.size(), sizeof(target) - 1);
    std::memcpy(target, name.data(), length);
    target[length] = '\0';
}

const StatDefinition* findStat(const ContextState& state, const std::string& name)
{
    for (const StatDefinition& stat : state.world->userStats.stats)
        if (stat.name == name && resolveApp(*state.world, stat.app) == state.appID)
            return &stat;
    return nullptr;
}

bool isAchievement(const ContextState& state, const std::string& name)
{
    return std::any_of(state.world->userStats.achievements.begin(), state.world->userStats.achievements.end(),
                       [&](const AchievementDefinition& a) { return a.name == name && resolveApp(*state.world, a.app) == state.appID; });
}

void loadLocalCopy(ContextState& state)
{
    UserStatsState& mine = statsOf(state);
    const StoredStats& stored = serverFor(state).stored[{state.steamID, state.appID}];
    mine.stats.clear();
    for (const StatDefinition& stat : state.world->userStats.stats)
    {
        if (resolveApp(*state.world, stat.app) != state.appID)
            continue;
        const auto it = stored.stats.find(stat.name);
        mine.stats[stat.name] = it == stored.stats.end() ? 0 : it->second;
    }
    mine.achieved = stored.achieved;
    mine.loaded = true;
}

void raiseStatsReceived(ContextState& state, std::uint64_t gameID, std::int32_t result, std::uint64_t steamID)
{
    SteamUserStatsReceived answer{};
    answer.gameID = gameID;
    answer.result = result;
    answer.steamID = steamID;
    PendingEvent event;
    event.callbackId = StatsReceivedCallback;
    event.data = statsBytesOf(answer);
    event.onDelivery = [&state, gameID, result, steamID] {
        if (result == StatsResultOK && steamID == state.steamID && gameID == state.appID)
            loadLocalCopy(state);
    };
    state.raise(std::move(event));
}

Board* findBoard(ContextState& state, SteamLeaderboardHandle handle)
{
    if (handle == 0)
        return nullptr;
    for (Board& board : serverFor(state).boards)
        if (board.handle == handle && board.app == state.appID)
            return &board;
    return nullptr;
}

Board* findBoard(ContextState& state, const std::string& name)
{
    for (Board& board : serverFor(state).boards)
        if (board.name == name && board.app == state.appID)
            return &board;
    return nullptr;
}

// The entries in rank order: descending puts the highest score first, ascending the lowest, and
// a board without sort method keeps the upload order.
std::vector<const BoardEntry*> ranked(const Board& board)
{
    std::vector<const BoardEntry*> order;
    for (const BoardEntry& entry : board.entries)
        order.push_back(&entry);
    if (board.sortMethod == 2)
        std::stable_sort(order.begin(), order.end(), [](const BoardEntry* a, const BoardEntry* b) { return a->score > b->score; });
    else if (board.sortMethod == 1)
        std::stable_sort(order.begin(), order.end(), [](const BoardEntry* a, const BoardEntry* b) { return a->score < b->score; });
    return order;
}

std::int32_t rankOf(const Board& board, std::uint64_t user)
{
    const std::vector<const BoardEntry*> order = ranked(board);
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i]->user == user)
            return static_cast<std::int32_t>(i + 1);
    return 0;
}

bool isBetter(const Board& board, std::int32_t score, std::int32_t stored)
{
    return board.sortMethod == 1 ? score < stored : score > stored;
}

// Keeps the entries at 1-based ranks whose selector answers true.
template <typename Selector> std::vector<DownloadedEntry> pick(const Board& board, Selector selected)
{
    std::vector<DownloadedEntry> picked;
    const std::vector<const BoardEntry*> order = ranked(board);
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        const std::int32_t rank = static_cast<std::int32_t>(i + 1);
        const BoardEntry& entry = *order[i];
        if (!selected(rank, entry))
            continue;
        DownloadedEntry made;
        made.entry.user = entry.user;
        made.entry.globalRank = rank;
        made.entry.score = entry.score;
        made.entry.detailCount = static_cast<std::int32_t>(entry.details.size());
        made.entry.file = entry.file;
        made.details = entry.details;
        picked.push_back(std::move(made));
    }
    return picked;
}

SteamCallHandle startDownload(ContextState& state, const std::string& request, SteamLeaderboardHandle handle,
                              std::vector<DownloadedEntry> (*select)(ContextState&, const Board&, const void*), const void* argument)
{
    return state.startRequest(request, EntriesDownloadedResult, sizeof(SteamLeaderboardEntriesDownloaded), [&](int result) {
        SteamLeaderboardEntriesDownloaded answer{};
        answer.leaderboard = handle;
        UserStatsState& mine = statsOf(state);
        answer.entries = mine.nextDownload++;
        std::vector<DownloadedEntry> entries;
        if (result == StatsResultOK)
            if (const Board* board = findBoard(state, handle))
                entries = select(state, *board, argument);
        answer.entryCount = static_cast<std::int32_t>(entries.size());
        mine.downloads[answer.entries] = std::move(entries);
        return statsBytesOf(answer);
    });
}

} // namespace

void* findUserStatsInterface(ContextState& state, const std::string& version)
{
    if (version == SteamUserStatsVersion)
        return &statsOf(state).userStats;
    return nullptr;
}

void raiseUserStatsReceived(Context& context, std::uint64_t gameID, std::int32_t result, std::uint64_t steamID)
{
    ContextState& state = context.getState();
    if (state.isActive())
        raiseStatsReceived(state, gameID, result, steamID);
}

void setUGCReadLimit(Context& context, std::int32_t bytes)
{
    statsOf(context.getState()).readLimit = bytes;
}

std::optional<std::int32_t> getStoredStat(std::uint64_t user, std::uint32_t app, const std::string& name)
{
    ContextState& state = Context::current().getState();
    if (!state.world)
        return std::nullopt;
    Server& server = serverFor(state);
    const auto stored = server.stored.find({user, app});
    if (stored == server.stored.end())
        return std::nullopt;
    const auto it = stored->second.stats.find(name);
    if (it == stored->second.stats.end())
        return std::nullopt;
    return it->second;
}

SteamUGCHandle shareCloudFile(const ContextState& state, const std::string& name, std::string bytes)
{
    return shareFile(serverFor(state), state.steamID, state.appID, name, std::move(bytes));
}

} // namespace kvn::steam::sdk

using kvn::steam::sdk::statsOf;
using kvn::steam::sdk::UserStatsState;

namespace
{

std::string statsText(const char* value)
{
    return value ? std::string(value) : std::string();
}

} // namespace

bool SteamAPI_ISteamUserStats_RequestCurrentStats(ISteamUserStats* self)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return false;
    state->record("SteamAPI_ISteamUserStats_RequestCurrentStats()");
    const kvn::steam::sdk::OutcomeRule rule = state->ruleFor("RequestCurrentStats");
    if (rule.outcome == Outcome::Refuse)
        return false;
    if (rule.outcome == Outcome::NeverAnswer)
        return true;
    std::uint64_t gameID = state->appID;
    std::uint64_t steamID = state->steamID;
    std::int32_t result = rule.outcome == Outcome::FailIO ? kvn::steam::sdk::ResultNoConnection : rule.result;
    UserStatsState& mine = statsOf(*state);
    const auto& answers = state->world->userStats.answers;
    if (mine.answersUsed < answers.size())
    {
        const kvn::steam::sdk::StatsAnswer& scripted = answers[mine.answersUsed++];
        gameID = scripted.game.value_or(gameID);
        steamID = scripted.user.value_or(steamID);
        result = scripted.result;
    }
    kvn::steam::sdk::raiseStatsReceived(*state, gameID, result, steamID);
    return true;
}

bool SteamAPI_ISteamUserStats_StoreStats(ISteamUserStats* self)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return false;
    state->record("SteamAPI_ISteamUserStats_StoreStats()");
    UserStatsState& mine = statsOf(*state);
    if (!mine.loaded)
        return false;
    kvn::steam::sdk::StoredStats& stored = kvn::steam::sdk::serverFor(*state).stored[{state->steamID, state->appID}];
    for (const auto& [name, value] : mine.stats)
        stored.stats[name] = value;
    stored.achieved = mine.achieved;
    return true;
}

bool SteamAPI_ISteamUserStats_GetStatInt32(ISteamUserStats* self, const char* name, std::int32_t* value)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamUserStats_GetStatInt32({})", statsText(name)));
    UserStatsState& mine = statsOf(*state);
    const auto it = mine.stats.find(statsText(name));
    if (!mine.loaded || !value || it == mine.stats.end())
        return false;
    *value = it->second;
    return true;
}

bool SteamAPI_ISteamUserStats_SetStatInt32(ISteamUserStats* self, const char* name, std::int32_t value)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamUserStats_SetStatInt32({}, {})", statsText(name), value));
    UserStatsState& mine = statsOf(*state);
    const kvn::steam::sdk::StatDefinition* stat = kvn::steam::sdk::findStat(*state, statsText(name));
    if (!mine.loaded || !stat || (stat->max && value > *stat->max))
        return false;
    mine.stats[stat->name] = value;
    return true;
}

bool SteamAPI_ISteamUserStats_GetAchievement(ISteamUserStats* self, const char* name, bool* achieved)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamUserStats_GetAchievement({})", statsText(name)));
    UserStatsState& mine = statsOf(*state);
    if (!mine.loaded || !achieved || !kvn::steam::sdk::isAchievement(*state, statsText(name)))
        return false;
    *achieved = mine.achieved.count(statsText(name)) > 0;
    return true;
}

namespace
{

bool changeAchievement(ISteamUserStats* self, const char* function, const char* name, bool achieved)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return false;
    state->record(fmt::format("{}({})", function, statsText(name)));
    UserStatsState& mine = statsOf(*state);
    if (!mine.loaded || !kvn::steam::sdk::isAchievement(*state, statsText(name)))
        return false;
    if (achieved)
        mine.achieved.insert(statsText(name));
    else
        mine.achieved.erase(statsText(name));
    return true;
}

} // namespace

bool SteamAPI_ISteamUserStats_SetAchievement(ISteamUserStats* self, const char* name)
{
    return changeAchievement(self, "SteamAPI_ISteamUserStats_SetAchievement", name, true);
}

bool SteamAPI_ISteamUserStats_ClearAchievement(ISteamUserStats* self, const char* name)
{
    return changeAchievement(self, "SteamAPI_ISteamUserStats_ClearAchievement", name, false);
}

bool SteamAPI_ISteamUserStats_IndicateAchievementProgress(ISteamUserStats* self, const char* name, std::int32_t current,
                                                          std::int32_t max)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamUserStats_IndicateAchievementProgress({}, {}, {})", statsText(name), current, max));
    return statsOf(*state).loaded && kvn::steam::sdk::isAchievement(*state, statsText(name));
}

SteamCallHandle SteamAPI_ISteamUserStats_FindLeaderboard(ISteamUserStats* self, const char* name)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUserStats_FindLeaderboard({})", statsText(name)));
    if (!name)
        return 0;
    return state->startRequest("FindLeaderboard", kvn::steam::sdk::LeaderboardFoundResult, sizeof(SteamLeaderboardFound), [&](int result) {
        SteamLeaderboardFound answer{};
        if (result == kvn::steam::sdk::StatsResultOK)
            if (const kvn::steam::sdk::Board* board = kvn::steam::sdk::findBoard(*state, statsText(name)))
            {
                answer.leaderboard = board->handle;
                answer.found = 1;
            }
        return kvn::steam::sdk::statsBytesOf(answer);
    });
}

SteamCallHandle SteamAPI_ISteamUserStats_FindOrCreateLeaderboard(ISteamUserStats* self, const char* name, int sortMethod,
                                                                 int displayType)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUserStats_FindOrCreateLeaderboard({}, {}, {})", statsText(name), sortMethod, displayType));
    if (!name || !*name || sortMethod < 0 || sortMethod > 2 || displayType < 0 || displayType > 3)
        return 0;
    return state->startRequest(
        "FindOrCreateLeaderboard", kvn::steam::sdk::LeaderboardFoundResult, sizeof(SteamLeaderboardFound), [&](int result) {
            SteamLeaderboardFound answer{};
            if (result != kvn::steam::sdk::StatsResultOK)
                return kvn::steam::sdk::statsBytesOf(answer);
            kvn::steam::sdk::Board* board = kvn::steam::sdk::findBoard(*state, statsText(name));
            if (!board)
            {
                kvn::steam::sdk::Server& server = kvn::steam::sdk::serverFor(*state);
                kvn::steam::sdk::Board made;
                made.handle = server.nextBoard++;
                made.app = state->appID;
                made.name = name;
                made.sortMethod = sortMethod;
                made.displayType = displayType;
                server.boards.push_back(std::move(made));
                board = &server.boards.back();
            }
            answer.leaderboard = board->handle;
            answer.found = 1;
            return kvn::steam::sdk::statsBytesOf(answer);
        });
}

const char* SteamAPI_ISteamUserStats_GetLeaderboardName(ISteamUserStats* self, SteamLeaderboardHandle leaderboard)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    const kvn::steam::sdk::Board* board = state ? kvn::steam::sdk::findBoard(*state, leaderboard) : nullptr;
    return board ? board->name.c_str() : "";
}

int SteamAPI_ISteamUserStats_GetLeaderboardEntryCount(ISteamUserStats* self, SteamLeaderboardHandle leaderboard)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    const kvn::steam::sdk::Board* board = state ? kvn::steam::sdk::findBoard(*state, leaderboard) : nullptr;
    return board ? static_cast<int>(board->entries.size()) : 0;
}

int SteamAPI_ISteamUserStats_GetLeaderboardDisplayType(ISteamUserStats* self, SteamLeaderboardHandle leaderboard)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    const kvn::steam::sdk::Board* board = state ? kvn::steam::sdk::findBoard(*state, leaderboard) : nullptr;
    return board ? board->displayType : 0;
}

namespace
{

struct RankWindow
{
    int request;
    int start;
    int end;
};

std::vector<kvn::steam::sdk::DownloadedEntry> selectByRank(ContextState& state, const kvn::steam::sdk::Board& board, const void* argument)
{
    const RankWindow& window = *static_cast<const RankWindow*>(argument);
    if (window.request == 0)
        return kvn::steam::sdk::pick(board, [&](std::int32_t rank, const auto&) { return rank >= window.start && rank <= window.end; });
    if (window.request == 1)
    {
        const std::int64_t own = kvn::steam::sdk::rankOf(board, state.steamID);
        if (own == 0)
            return {};
        return kvn::steam::sdk::pick(board, [&](std::int32_t rank, const auto&) {
            return rank >= own + window.start && rank <= own + window.end;
        });
    }
    // The user's own entry and those of the user's immediate friends.
    const auto friends = state.world->matchmaking.friends.find(state.steamID);
    return kvn::steam::sdk::pick(board, [&](std::int32_t, const kvn::steam::sdk::BoardEntry& entry) {
        return entry.user == state.steamID ||
               (friends != state.world->matchmaking.friends.end() &&
                std::find(friends->second.begin(), friends->second.end(), entry.user) != friends->second.end());
    });
}

std::vector<kvn::steam::sdk::DownloadedEntry> selectUsers(ContextState&, const kvn::steam::sdk::Board& board, const void* argument)
{
    const auto& users = *static_cast<const std::vector<std::uint64_t>*>(argument);
    return kvn::steam::sdk::pick(board, [&](std::int32_t, const kvn::steam::sdk::BoardEntry& entry) {
        return std::find(users.begin(), users.end(), entry.user) != users.end();
    });
}

} // namespace

SteamCallHandle SteamAPI_ISteamUserStats_DownloadLeaderboardEntries(ISteamUserStats* self, SteamLeaderboardHandle leaderboard,
                                                                    int request, int start, int end)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUserStats_DownloadLeaderboardEntries({}, {}, {}, {})", leaderboard, request, start, end));
    if (!kvn::steam::sdk::findBoard(*state, leaderboard) || request < 0 || request > 2)
        return 0;
    const RankWindow window{request, start, end};
    return kvn::steam::sdk::startDownload(*state, "DownloadLeaderboardEntries", leaderboard, selectByRank, &window);
}

SteamCallHandle SteamAPI_ISteamUserStats_DownloadLeaderboardEntriesForUsers(ISteamUserStats* self,
                                                                            SteamLeaderboardHandle leaderboard,
                                                                            const std::uint64_t* users, int count)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUserStats_DownloadLeaderboardEntriesForUsers({}, {} users)", leaderboard, count));
    if (!kvn::steam::sdk::findBoard(*state, leaderboard) || count < 0 || count > kvn::steam::sdk::MaxUsersPerRequest ||
        (count > 0 && !users))
        return 0;
    const std::vector<std::uint64_t> list(users, users + count);
    return kvn::steam::sdk::startDownload(*state, "DownloadLeaderboardEntriesForUsers", leaderboard, selectUsers, &list);
}

bool SteamAPI_ISteamUserStats_GetDownloadedLeaderboardEntry(ISteamUserStats* self, SteamLeaderboardEntriesHandle entries,
                                                            int index, SteamLeaderboardEntry* entry, std::int32_t* details,
                                                            int maxDetails)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamUserStats_GetDownloadedLeaderboardEntry({}, {}, {})", entries, index, maxDetails));
    UserStatsState& mine = statsOf(*state);
    const auto it = mine.downloads.find(entries);
    if (it == mine.downloads.end() || index < 0 || static_cast<std::size_t>(index) >= it->second.size() || !entry)
        return false;
    const kvn::steam::sdk::DownloadedEntry& found = it->second[static_cast<std::size_t>(index)];
    *entry = found.entry;
    if (details && maxDetails > 0)
    {
        const std::size_t count = std::min(found.details.size(), static_cast<std::size_t>(maxDetails));
        std::copy_n(found.details.begin(), count, details);
    }
    return true;
}

SteamCallHandle SteamAPI_ISteamUserStats_UploadLeaderboardScore(ISteamUserStats* self, SteamLeaderboardHandle leaderboard,
                                                                int method, std::int32_t score, const std::int32_t* details,
                                                                int detailCount)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUserStats_UploadLeaderboardScore({}, {}, {}, {} details)", leaderboard, method, score,
                              detailCount));
    if (!kvn::steam::sdk::findBoard(*state, leaderboard) || detailCount < 0 || detailCount > kvn::steam::sdk::MaxDetails ||
        (detailCount > 0 && !details))
        return 0;
    const std::vector<std::int32_t> uploaded(details, details + detailCount);
    return state->startRequest(
        "UploadLeaderboardScore", kvn::steam::sdk::ScoreUploadedResult, sizeof(SteamLeaderboardScoreUploaded), [&](int result) {
            SteamLeaderboardScoreUploaded answer{};
            answer.leaderboard = leaderboard;
            answer.score = score;
            kvn::steam::sdk::Board* board = kvn::steam::sdk::findBoard(*state, leaderboard);
            if (result != kvn::steam::sdk::StatsResultOK || !board || (method != 1 && method != 2))
                return kvn::steam::sdk::statsBytesOf(answer);
            answer.success = 1;
            answer.previousGlobalRank = kvn::steam::sdk::rankOf(*board, state->steamID);
            auto own = std::find_if(board->entries.begin(), board->entries.end(),
                                    [&](const kvn::steam::sdk::BoardEntry& e) { return e.user == state->steamID; });
            if (own == board->entries.end() || method == 2 || kvn::steam::sdk::isBetter(*board, score, own->score))
            {
                // A new score is a new entry: a file attached to the old one goes with it.
                if (own == board->entries.end())
                    own = board->entries.insert(board->entries.end(), kvn::steam::sdk::BoardEntry{state->steamID, 0, {}, 0});
                own->score = score;
                own->details = uploaded;
                own->file = 0;
                answer.scoreChanged = 1;
            }
            answer.newGlobalRank = kvn::steam::sdk::rankOf(*board, state->steamID);
            return kvn::steam::sdk::statsBytesOf(answer);
        });
}

SteamCallHandle SteamAPI_ISteamUserStats_AttachLeaderboardUGC(ISteamUserStats* self, SteamLeaderboardHandle leaderboard,
                                                              SteamUGCHandle file)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUserStats_AttachLeaderboardUGC({}, {})", leaderboard, file));
    if (!kvn::steam::sdk::findBoard(*state, leaderboard))
        return 0;
    return state->startRequest(
        "AttachLeaderboardUGC", kvn::steam::sdk::UGCAttachedResult, sizeof(SteamLeaderboardUGCAttached), [&](int result) {
            SteamLeaderboardUGCAttached answer{};
            answer.leaderboard = leaderboard;
            answer.result = result;
            if (result != kvn::steam::sdk::StatsResultOK)
                return kvn::steam::sdk::statsBytesOf(answer);
            kvn::steam::sdk::Board* board = kvn::steam::sdk::findBoard(*state, leaderboard);
            const auto own = std::find_if(board->entries.begin(), board->entries.end(),
                                          [&](const kvn::steam::sdk::BoardEntry& e) { return e.user == state->steamID; });
            if (kvn::steam::sdk::serverFor(*state).shared.count(file) == 0)
                answer.result = kvn::steam::sdk::ResultFileNotFound;
            else if (own == board->entries.end())
                answer.result = kvn::steam::sdk::ResultFail;
            else
                own->file = file;
            return kvn::steam::sdk::statsBytesOf(answer);
        });
}

SteamCallHandle SteamAPI_ISteamRemoteStorage_UGCDownload(ISteamRemoteStorage* self, SteamUGCHandle file, std::uint32_t priority)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamRemoteStorage_UGCDownload({}, {})", file, priority));
    auto bytes = std::make_shared<std::optional<std::string>>();
    return state->startRequest(
        "UGCDownload", kvn::steam::sdk::UGCDownloadedResult, sizeof(SteamUGCDownloaded),
        [&](int result) {
            SteamUGCDownloaded answer{};
            answer.result = result;
            answer.file = file;
            if (result != kvn::steam::sdk::StatsResultOK)
                return kvn::steam::sdk::statsBytesOf(answer);
            kvn::steam::sdk::Server& server = kvn::steam::sdk::serverFor(*state);
            const auto shared = server.shared.find(file);
            if (shared == server.shared.end())
            {
                answer.result = kvn::steam::sdk::ResultFileNotFound;
                return kvn::steam::sdk::statsBytesOf(answer);
            }
            answer.appID = shared->second.app;
            answer.size = static_cast<std::int32_t>(shared->second.bytes.size());
            answer.owner = shared->second.owner;
            kvn::steam::sdk::copyName(answer.fileName, shared->second.name);
            *bytes = shared->second.bytes;
            return kvn::steam::sdk::statsBytesOf(answer);
        },
        [state, file, bytes](int) {
            if (*bytes)
                statsOf(*state).fetched[file] = **bytes;
        });
}

std::int32_t SteamAPI_ISteamRemoteStorage_UGCRead(ISteamRemoteStorage* self, SteamUGCHandle file, void* data, std::int32_t size,
                                                  std::uint32_t offset, int action)
{
    ContextState* state = kvn::steam::sdk::statsActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamRemoteStorage_UGCRead({}, {}, {}, {})", file, size, offset, action));
    UserStatsState& mine = statsOf(*state);
    const auto it = mine.fetched.find(file);
    if (it == mine.fetched.end() || size < 0 || (size > 0 && !data))
        return 0;
    std::size_t count = 0;
    if (offset < it->second.size())
        count = std::min(it->second.size() - offset, static_cast<std::size_t>(size));
    if (mine.readLimit >= 0)
        count = std::min(count, static_cast<std::size_t>(mine.readLimit));
    if (count > 0)
        std::memcpy(data, it->second.data() + offset, count);
    if (action == 2)
        mine.fetched.erase(it);
    return static_cast<std::int32_t>(count);
}
