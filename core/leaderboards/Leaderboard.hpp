#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The leaderboard interfaces a platform (Steam, GOG Galaxy) implements; without one, the null
// objects of core/leaderboards/NullLeaderboard.hpp answer.
namespace kvn::leaderboards
{
    // The state of a provider, leaderboard, range or attachment.
    enum Status : std::int32_t
    {
        Pending = 0,      // the platform has not answered yet
        Ready = 1,        // the platform answered and the data is there
        Failed = 2,       // the platform reported an error
        NotAvailable = 3  // nothing to answer: no platform, no such leaderboard, nothing changed
    };

    struct LeaderboardAttributes
    {
        enum SortMode : std::int32_t
        {
            SortNone = 0,
            Descending = 1, // the highest score ranks first
            Ascending = 2
        };
        enum DisplayMode : std::int32_t
        {
            DisplayNone = 0,
            Numeric = 1,
            TimeSeconds = 2,
            TimeMilliseconds = 3
        };

        std::string name;
        SortMode sortMode = Descending;
        DisplayMode displayMode = Numeric;
    };

    struct LeaderboardSubmission
    {
        enum UpdateMode : std::int32_t
        {
            KeepBest = 0,     // keep the better of the stored and the new score
            ForceUpdate = 1   // always replace the stored score
        };

        UpdateMode updateMode = KeepBest;
        double score = 0.0;
        std::vector<double> details; // extra numbers stored with the entry
        std::string data;            // bytes to attach to the entry; empty for none
    };

    class AbstractLeaderboardAttachment
    {
    public:
        virtual ~AbstractLeaderboardAttachment() = default;
        virtual Status getStatus() const = 0;
        virtual const std::string& getData() const = 0;
    };

    // A list of entries that fills in as the platform answers. Entry operations take the entry
    // index from 0.
    class AbstractLeaderboardRange
    {
    public:
        virtual ~AbstractLeaderboardRange() = default;
        virtual Status getStatus() const = 0;
        virtual std::int32_t getEntryCount() const = 0;
        virtual std::int32_t getEntryRank(std::int32_t index) const = 0;
        virtual const std::string& getEntryUserName(std::int32_t index) const = 0;
        virtual std::uint64_t getEntryUserID(std::int32_t index) const = 0;
        virtual double getEntryScore(std::int32_t index) const = 0;
        virtual const std::vector<double>& getEntryAuxiliaryData(std::int32_t index) const = 0;
        virtual bool isEntryWithAttachment(std::int32_t index) const = 0;
        virtual std::shared_ptr<AbstractLeaderboardAttachment> getEntryAttachment(std::int32_t index) const = 0;
    };

    class AbstractLeaderboard
    {
    public:
        virtual ~AbstractLeaderboard() = default;
        virtual Status getStatus() const = 0;
        virtual const LeaderboardAttributes& getAttributes() const = 0;
        virtual std::int32_t getEntryCount() const = 0;
        // Ranks from start to end.
        virtual std::shared_ptr<AbstractLeaderboardRange> getEntriesAbsolute(std::int32_t start, std::int32_t end) const = 0;
        // Offsets from the current user's own entry.
        virtual std::shared_ptr<AbstractLeaderboardRange> getEntriesRelativeToSelf(std::int32_t start, std::int32_t end) const = 0;
        virtual std::shared_ptr<AbstractLeaderboardRange> getEntriesForFriends() const = 0;
        virtual std::shared_ptr<AbstractLeaderboardRange> getEntriesForUsers(const std::vector<std::uint64_t>& userIDs) const = 0;
        // A range that reports the submission's outcome through its status and then holds the
        // user's resulting entry.
        virtual std::shared_ptr<AbstractLeaderboardRange> submit(std::shared_ptr<LeaderboardSubmission> submission) = 0;
    };

    class AbstractLeaderboardProvider
    {
    public:
        virtual ~AbstractLeaderboardProvider() = default;
        virtual Status getStatus() = 0;
        // The leaderboard of that name, as far as it exists.
        virtual std::shared_ptr<AbstractLeaderboard> find(const std::string& name) = 0;
        // The platform creates the leaderboard with these attributes when it does not exist.
        virtual std::shared_ptr<AbstractLeaderboard> findOrCreate(LeaderboardAttributes attributes) = 0;
    };
}
