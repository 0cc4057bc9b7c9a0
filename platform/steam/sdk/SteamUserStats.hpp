#pragma once

// The stand-in's user statistics, achievements and leaderboards, and the shared cloud files that
// leaderboard entries carry.
//
// Statistics and achievements live per user and app on the world's side; a process works on its
// local copy, loaded when the statistics-received callback (1101) of a stats request is
// delivered. Before that, reads fail and writes are refused. Leaderboards, shared files and the
// users' cloud files are shared by every simulated process of the world.
//
// Requests refused by an outcome rule, or made with a leaderboard handle that is not one of the
// app's leaderboards (0 included), answer call handle 0.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/steam/sdk/SteamSdk.hpp"

struct ISteamUserStats;
struct ISteamFriends;

using SteamLeaderboardHandle = std::uint64_t;
using SteamLeaderboardEntriesHandle = std::uint64_t;
using SteamUGCHandle = std::uint64_t;

// Answer structures, with the callback ids and sizes the library delivers them with.

// Callback 1101, 24 bytes.
struct SteamUserStatsReceived
{
    std::uint64_t gameID;
    std::int32_t result;
    std::uint64_t steamID;
};

// Call result 1104, 16 bytes.
struct SteamLeaderboardFound
{
    SteamLeaderboardHandle leaderboard;
    std::uint8_t found;
};

// Call result 1105, 24 bytes.
struct SteamLeaderboardEntriesDownloaded
{
    SteamLeaderboardHandle leaderboard;
    SteamLeaderboardEntriesHandle entries;
    std::int32_t entryCount;
};

// Call result 1106, 32 bytes.
struct SteamLeaderboardScoreUploaded
{
    std::uint8_t success;
    SteamLeaderboardHandle leaderboard;
    std::int32_t score;
    std::uint8_t scoreChanged;
    std::int32_t newGlobalRank;
    std::int32_t previousGlobalRank;
};

// Call result 1307, 280 bytes.
struct SteamFileShared
{
    std::int32_t result;
    SteamUGCHandle file;
    char fileName[260];
};

// Call result 1111, 16 bytes.
struct SteamLeaderboardUGCAttached
{
    std::int32_t result;
    SteamLeaderboardHandle leaderboard;
};

// Call result 1317, 296 bytes.
struct SteamUGCDownloaded
{
    std::int32_t result;
    SteamUGCHandle file;
    std::uint32_t appID;
    std::int32_t size;
    char fileName[260];
    std::uint64_t owner;
};

// One downloaded entry.
struct SteamLeaderboardEntry
{
    std::uint64_t user;
    std::int32_t globalRank;
    std::int32_t score;
    std::int32_t detailCount;
    SteamUGCHandle file;
};

static_assert(sizeof(SteamUserStatsReceived) == 24);
static_assert(sizeof(SteamLeaderboardFound) == 16);
static_assert(sizeof(SteamLeaderboardEntriesDownloaded) == 24);
static_assert(sizeof(SteamLeaderboardScoreUploaded) == 32);
static_assert(sizeof(SteamFileShared) == 280);
static_assert(sizeof(SteamLeaderboardUGCAttached) == 16);
static_assert(sizeof(SteamUGCDownloaded) == 296);

inline ISteamUserStats* SteamAPI_SteamUserStats()
{
    return static_cast<ISteamUserStats*>(SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), SteamUserStatsVersion));
}

// Statistics and achievements of the local copy. Answers callback 1101 (SteamUserStatsReceived).
bool SteamAPI_ISteamUserStats_RequestCurrentStats(ISteamUserStats* self);
// Stores the local copy on the world's side.
bool SteamAPI_ISteamUserStats_StoreStats(ISteamUserStats* self);
bool SteamAPI_ISteamUserStats_GetStatInt32(ISteamUserStats* self, const char* name, std::int32_t* value);
bool SteamAPI_ISteamUserStats_SetStatInt32(ISteamUserStats* self, const char* name, std::int32_t value);
bool SteamAPI_ISteamUserStats_GetAchievement(ISteamUserStats* self, const char* name, bool* achieved);
bool SteamAPI_ISteamUserStats_SetAchievement(ISteamUserStats* self, const char* name);
bool SteamAPI_ISteamUserStats_ClearAchievement(ISteamUserStats* self, const char* name);
bool SteamAPI_ISteamUserStats_IndicateAchievementProgress(ISteamUserStats* self, const char* name, std::int32_t current,
                                                          std::int32_t max);

// Leaderboards. Sort methods: 0 none, 1 ascending, 2 descending. Display types 0 to 3. Entry
// requests: 0 global ranks from start to end, 1 around the user (positions relative to the
// user's entry), 2 the user and the user's immediate friends. Upload methods: 1 keep best,
// 2 force update (any other method fails the upload).
SteamCallHandle SteamAPI_ISteamUserStats_FindLeaderboard(ISteamUserStats* self, const char* name);
SteamCallHandle SteamAPI_ISteamUserStats_FindOrCreateLeaderboard(ISteamUserStats* self, const char* name, int sortMethod,
                                                                 int displayType);
// "" for an unknown leaderboard.
const char* SteamAPI_ISteamUserStats_GetLeaderboardName(ISteamUserStats* self, SteamLeaderboardHandle leaderboard);
int SteamAPI_ISteamUserStats_GetLeaderboardEntryCount(ISteamUserStats* self, SteamLeaderboardHandle leaderboard);
int SteamAPI_ISteamUserStats_GetLeaderboardDisplayType(ISteamUserStats* self, SteamLeaderboardHandle leaderboard);
SteamCallHandle SteamAPI_ISteamUserStats_DownloadLeaderboardEntries(ISteamUserStats* self, SteamLeaderboardHandle leaderboard,
                                                                    int request, int start, int end);
SteamCallHandle SteamAPI_ISteamUserStats_DownloadLeaderboardEntriesForUsers(ISteamUserStats* self,
                                                                            SteamLeaderboardHandle leaderboard,
                                                                            const std::uint64_t* users, int count);
// Fills the entry and at most maxDetails details; false for an unknown entries handle or index.
bool SteamAPI_ISteamUserStats_GetDownloadedLeaderboardEntry(ISteamUserStats* self, SteamLeaderboardEntriesHandle entries,
                                                            int index, SteamLeaderboardEntry* entry, std::int32_t* details,
                                                            int maxDetails);
// At most 64 details.
SteamCallHandle SteamAPI_ISteamUserStats_UploadLeaderboardScore(ISteamUserStats* self, SteamLeaderboardHandle leaderboard,
                                                                int method, std::int32_t score, const std::int32_t* details,
                                                                int detailCount);
// Attaches a shared file to the user's entry; result 1, 9 for an unknown file, 2 without an entry.
SteamCallHandle SteamAPI_ISteamUserStats_AttachLeaderboardUGC(ISteamUserStats* self, SteamLeaderboardHandle leaderboard,
                                                              SteamUGCHandle file);

// Files users shared from their cloud files.
// Fetches a shared file for UGCRead; result 1, or 9 for an unknown file.
SteamCallHandle SteamAPI_ISteamRemoteStorage_UGCDownload(ISteamRemoteStorage* self, SteamUGCHandle file, std::uint32_t priority);
// Copies at most size bytes of a fetched file from offset and answers how many; read action 2
// closes the file (it must be fetched again).
std::int32_t SteamAPI_ISteamRemoteStorage_UGCRead(ISteamRemoteStorage* self, SteamUGCHandle file, void* data, std::int32_t size,
                                                  std::uint32_t offset, int action);

namespace kvn::steam::sdk
{

class Context;
struct ContextState;

// Shares a user's cloud file as it is now (FileShare): the handle by which leaderboards attach it
// and other users download it.
SteamUGCHandle shareCloudFile(const ContextState& state, const std::string& name, std::string bytes);

// Queues callback 1101 for the context as Steam would send it; when it is for the context's own
// user and app with result 1, its delivery loads the local copy.
void raiseUserStatsReceived(Context& context, std::uint64_t gameID, std::int32_t result, std::uint64_t steamID);
// From now on UGCRead answers at most `bytes` bytes (a negative value: no limit).
void setUGCReadLimit(Context& context, std::int32_t bytes);
// The world's stored value of a user's statistic (what StoreStats stored, or the seeded value).
std::optional<std::int32_t> getStoredStat(std::uint64_t user, std::uint32_t app, const std::string& name);

} // namespace kvn::steam::sdk
