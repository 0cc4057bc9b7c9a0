/*
 * Turns the "userStats" JSON section of a world description into a WorldUserStats value.
 * readWorldUserStats checks that the section is an object and hands each list it holds to its own
 * reader. Each reader walks its array, builds one definition or record per element and appends it
 * to the matching vector of `out`, so new records land after whatever `out` already held. Shared
 * helpers read a non-empty name, an optional app id and a required nonzero user id. The first
 * malformed element stops the whole read with its reason passed to cfg::fail, and records appended
 * before that point stay in `out`.
 */
#include <charconv>
#include <limits>

#include "platform/steam/sdk/WorldUserStatsReader.hpp"
#include "core/cfg/JsonReaders.hpp"

namespace kvn::steam::sdk
{

namespace
{

// Seeded entries may hold more details than Steam keeps, so that readers of entries can be
// tried with what a server might send; the bound only keeps worlds small.
constexpr std::size_t MaxSeededDetails = 1000;



// Only values rapidjson holds as a signed 32-bit int pass. A float such as 3.0, a string, or
// 3000000000 (beyond int range) all give nullopt, which callers turn into their own error message.
std::optional<std::int32_t> readInt32(const rapidjson::Value& value)
{
    if (!value.IsInt())
        return std::nullopt;
    return value.GetInt();
}

// Requires a non-empty string member "name"; `what` only shapes the message, e.g. "a statistic has
// no name". Copying with the explicit length keeps a name that contains NUL bytes whole.
bool readName(const rapidjson::Value& object, std::string& name, const char* what, std::string* error)
{
    const auto member = object.FindMember("name");
    if (member == object.MemberEnd() || !member->value.IsString() || member->value.GetStringLength() == 0)
        return cfg::fail(error, std::string(what) + " has no name");
    name.assign(member->value.GetString(), member->value.GetStringLength());
    return true;
}

// A missing "app" leaves `app` untouched, so the caller's default 0 stays. A present one must be
// from 1 up to 4294967295, so 0 or 4294967296 is refused.
bool readApp(const rapidjson::Value& object, std::uint32_t& app, std::string* error)
{
    const auto member = object.FindMember("app");
    if (member == object.MemberEnd())
        return true;
    const std::optional<std::uint64_t> id = cfg::readUnsigned(member->value);
    if (!id || *id == 0 || *id > std::numeric_limits<std::uint32_t>::max())
        return cfg::fail(error, "an \"app\" of the statistics is not an app id");
    app = static_cast<std::uint32_t>(*id);
    return true;
}

// Unlike "app", "user" is required. A missing member goes down the same nullopt path as an
// unreadable one, so both get the same message, and 0 is refused as well.
bool readUser(const rapidjson::Value& object, std::uint64_t& user, std::string* error)
{
    const auto member = object.FindMember("user");
    const std::optional<std::uint64_t> id = member == object.MemberEnd() ? std::nullopt : cfg::readUnsigned(member->value);
    if (!id || *id == 0)
        return cfg::fail(error, "a \"user\" of the statistics is not a Steam id");
    user = *id;
    return true;
}

// Each element must be an object with a name. "max" is optional, but once present it must be a
// 32-bit integer, so "max": null is an error rather than "no bound".
bool readStats(const rapidjson::Value& list, WorldUserStats& out, std::string* error)
{
    if (!list.IsArray())
        return cfg::fail(error, "\"stats\" is not a list");
    for (const rapidjson::Value& entry : list.GetArray())
    {
        if (!entry.IsObject())
            return cfg::fail(error, "a statistic is not an object");
        StatDefinition stat;
        if (!readName(entry, stat.name, "a statistic", error) || !readApp(entry, stat.app, error))
            return false;
        if (entry.HasMember("max"))
        {
            stat.max = readInt32(entry["max"]);
            if (!stat.max)
                return cfg::fail(error, "a statistic's \"max\" is not a 32-bit integer");
        }
        out.stats.push_back(std::move(stat));
    }
    return true;
}

bool readAchievements(const rapidjson::Value& list, WorldUserStats& out, std::string* error)
{
    if (!list.IsArray())
        return cfg::fail(error, "\"achievements\" is not a list");
    for (const rapidjson::Value& entry : list.GetArray())
    {
        AchievementDefinition achievement;
        // An achievement is either a bare non-empty string, which keeps app 0, or an object with a
        // name and an optional app. An empty string falls through to the object test and is
        // refused.
        if (entry.IsString() && entry.GetStringLength() > 0)
            achievement.name.assign(entry.GetString(), entry.GetStringLength());
        else if (!entry.IsObject() || !readName(entry, achievement.name, "an achievement", error) ||
                 !readApp(entry, achievement.app, error))
            return cfg::fail(error, "an achievement is neither a name nor an object with a name");
        out.achievements.push_back(std::move(achievement));
    }
    return true;
}

// Builds one record per element with a required user and optional app. "stats" maps names to
// 32-bit values and "achieved" lists names; both are optional, and neither is checked against the
// defined statistics or achievements here.
bool readValues(const rapidjson::Value& list, WorldUserStats& out, std::string* error)
{
    if (!list.IsArray())
        return cfg::fail(error, "\"values\" is not a list");
    for (const rapidjson::Value& entry : list.GetArray())
    {
        if (!entry.IsObject())
            return cfg::fail(error, "a user's values are not an object");
        UserStatValues values;
        if (!readUser(entry, values.user, error) || !readApp(entry, values.app, error))
            return false;
        if (entry.HasMember("stats"))
        {
            const rapidjson::Value& stats = entry["stats"];
            if (!stats.IsObject())
                return cfg::fail(error, "a user's \"stats\" are not an object");
            for (const auto& stat : stats.GetObject())
            {
                const std::optional<std::int32_t> value = readInt32(stat.value);
                if (!value)
                    return cfg::fail(error, "a statistic's value is not a 32-bit integer");
                // Assigning through the map means that if the parsed object holds a statistic name
                // twice, the later value wins.
                values.stats[std::string(stat.name.GetString(), stat.name.GetStringLength())] = *value;
            }
        }
        if (entry.HasMember("achieved"))
        {
            const rapidjson::Value& achieved = entry["achieved"];
            if (!achieved.IsArray())
                return cfg::fail(error, "a user's \"achieved\" is not a list");
            for (const rapidjson::Value& name : achieved.GetArray())
            {
                if (!name.IsString())
                    return cfg::fail(error, "an achieved name is not text");
                // Names are kept as given, including repeats and empty strings.
                values.achieved.emplace_back(name.GetString(), name.GetStringLength());
            }
        }
        out.values.push_back(std::move(values));
    }
    return true;
}

// Each answer keeps whatever it leaves out: a missing "user" or "game" stays nullopt and a missing
// "result" keeps 1. Unlike readUser, a present "user" of 0 is accepted here, as is a "game" of 0.
bool readAnswers(const rapidjson::Value& list, WorldUserStats& out, std::string* error)
{
    if (!list.IsArray())
        return cfg::fail(error, "\"answers\" is not a list");
    for (const rapidjson::Value& entry : list.GetArray())
    {
        if (!entry.IsObject())
            return cfg::fail(error, "a statistics answer is not an object");
        StatsAnswer answer;
        if (entry.HasMember("user"))
        {
            answer.user = cfg::readUnsigned(entry["user"]);
            if (!answer.user)
                return cfg::fail(error, "an answer's \"user\" is not a Steam id");
        }
        if (entry.HasMember("game"))
        {
            answer.game = cfg::readUnsigned(entry["game"]);
            if (!answer.game)
                return cfg::fail(error, "an answer's \"game\" is not a game id");
        }
        if (entry.HasMember("result"))
        {
            const std::optional<std::int32_t> result = readInt32(entry["result"]);
            if (!result)
                return cfg::fail(error, "an answer's \"result\" is not a 32-bit integer");
            answer.result = *result;
        }
        out.answers.push_back(answer);
    }
    return true;
}

// Fills one leaderboard entry. A nonzero user is required and "score" defaults to 0. Leaving
// "file" out keeps it nullopt, which is distinct from an empty string given as "file": "".
bool readEntry(const rapidjson::Value& entry, SeededEntry& out, std::string* error)
{
    if (!entry.IsObject())
        return cfg::fail(error, "a leaderboard entry is not an object");
    if (!readUser(entry, out.user, error))
        return false;
    if (entry.HasMember("score"))
    {
        const std::optional<std::int32_t> score = readInt32(entry["score"]);
        if (!score)
            return cfg::fail(error, "an entry's \"score\" is not a 32-bit integer");
        out.score = *score;
    }
    if (entry.HasMember("details"))
    {
        const rapidjson::Value& details = entry["details"];
        // The size is checked before any element is read, so 1001 details fail at once and nothing
        // is appended to `out.details`.
        if (!details.IsArray() || details.Size() > MaxSeededDetails)
            return cfg::fail(error, "an entry's \"details\" are not a list of at most 1000 numbers");
        for (const rapidjson::Value& detail : details.GetArray())
        {
            const std::optional<std::int32_t> value = readInt32(detail);
            if (!value)
                return cfg::fail(error, "an entry's detail is not a 32-bit integer");
            out.details.push_back(*value);
        }
    }
    if (entry.HasMember("file"))
    {
        const rapidjson::Value& file = entry["file"];
        if (!file.IsString())
            return cfg::fail(error, "an entry's \"file\" is not text");
        out.file = std::string(file.GetString(), file.GetStringLength());
    }
    return true;
}

// Names are not checked for repeats, so two boards with the same name and app are both kept. Any
// bad entry fails the whole section.
bool readLeaderboards(const rapidjson::Value& list, WorldUserStats& out, std::string* error)
{
    if (!list.IsArray())
        return cfg::fail(error, "\"leaderboards\" is not a list");
    for (const rapidjson::Value& entry : list.GetArray())
    {
        if (!entry.IsObject())
            return cfg::fail(error, "a leaderboard is not an object");
        SeededLeaderboard board;
        if (!readName(entry, board.name, "a leaderboard", error) || !readApp(entry, board.app, error))
            return false;
        if (entry.HasMember("sort"))
        {
            const std::optional<std::int32_t> sort = readInt32(entry["sort"]);
            // When given, "sort" must be 0 to 2 and "display" 0 to 3; -1 or 3 for "sort" is
            // refused. Absent members keep SeededLeaderboard's defaults of 2 and 1.
            if (!sort || *sort < 0 || *sort > 2)
                return cfg::fail(error, "a leaderboard's \"sort\" is not 0, 1 or 2");
            board.sortMethod = *sort;
        }
        if (entry.HasMember("display"))
        {
            const std::optional<std::int32_t> display = readInt32(entry["display"]);
            if (!display || *display < 0 || *display > 3)
                return cfg::fail(error, "a leaderboard's \"display\" is not 0 to 3");
            board.displayType = *display;
        }
        if (entry.HasMember("entries"))
        {
            const rapidjson::Value& entries = entry["entries"];
            if (!entries.IsArray())
                return cfg::fail(error, "a leaderboard's \"entries\" are not a list");
            for (const rapidjson::Value& item : entries.GetArray())
            {
                SeededEntry seeded;
                if (!readEntry(item, seeded, error))
                    return false;
                board.entries.push_back(std::move(seeded));
            }
        }
        out.leaderboards.push_back(std::move(board));
    }
    return true;
}

} // namespace

// Every list is optional, so an empty object succeeds and adds nothing. Lists are read in the
// order stats, achievements, values, answers, leaderboards. An error in an earlier list is the one
// reported, and the later lists are left unread.
bool readWorldUserStats(const rapidjson::Value& section, WorldUserStats& out, std::string* error)
{
    if (!section.IsObject())
        return cfg::fail(error, "\"userStats\" is not an object");
    if (section.HasMember("stats") && !readStats(section["stats"], out, error))
        return false;
    if (section.HasMember("achievements") && !readAchievements(section["achievements"], out, error))
        return false;
    if (section.HasMember("values") && !readValues(section["values"], out, error))
        return false;
    if (section.HasMember("answers") && !readAnswers(section["answers"], out, error))
        return false;
    if (section.HasMember("leaderboards") && !readLeaderboards(section["leaderboards"], out, error))
        return false;
    return true;
}

} // namespace kvn::steam::sdk
