#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Logger.hpp"
#include "core/leaderboards/Leaderboard.hpp"
#include "platform/gog/GogAPI.hpp"

// Leaderboards over Galaxy's statistics interface. Every request is answered later, inside the
// Galaxy API object's pump: objects come back with status Pending and each is the listener of its
// own requests. Destroying one unregisters its listeners, so a pending answer never reaches it.
// A request that cannot be sent (no statistics interface) ends with status NotAvailable at once.
namespace kvn::leaderboards
{
    class GogLeaderboardRange : public AbstractLeaderboardRange,
                                public gog::Listener<galaxy::api::ILeaderboardEntriesRetrieveListener>,
                                public gog::Listener<galaxy::api::ILeaderboardScoreUpdateListener>
    {
    public:
        struct Entry
        {
            std::uint32_t rank = 0;
            std::int32_t score = 0;
            std::uint64_t user = 0;
            std::string userName;
            std::vector<double> details;
        };

        explicit GogLeaderboardRange(gog::GogAPI* api);

        // Ranks from first to last, counted from 0.
        void requestGlobal(const std::string& name, std::uint32_t first, std::uint32_t last);
        void requestAroundUser(const std::string& name, std::uint32_t before, std::uint32_t after);
        void requestUsers(const std::string& name, std::vector<std::uint64_t> users);
        // Uploads the score with the details blob; the outcome becomes this range's status.
        void upload(const std::string& name, const LeaderboardSubmission& submission);

        Status getStatus() const override { return status; }
        std::int32_t getEntryCount() const override { return static_cast<std::int32_t>(entries.size()); }
        std::int32_t getEntryRank(std::int32_t index) const override;
        const std::string& getEntryUserName(std::int32_t index) const override;
        std::uint64_t getEntryUserID(std::int32_t index) const override;
        double getEntryScore(std::int32_t index) const override;
        const std::vector<double>& getEntryAuxiliaryData(std::int32_t index) const override;
        // Galaxy entries carry no attachments.
        bool isEntryWithAttachment(std::int32_t) const override { return false; }
        std::shared_ptr<AbstractLeaderboardAttachment> getEntryAttachment(std::int32_t) const override { return nullptr; }

        // The details blob: two reserved zero words, then each detail as a signed 32-bit
        // little-endian word, truncated toward zero and held to the 32-bit range.
        static std::vector<unsigned char> encodeDetails(const std::vector<double>& details);

    private:
        const Entry& entryAt(std::int32_t index) const;

        void OnLeaderboardEntriesRetrieveSuccess(const char* name, std::uint32_t entryCount) override;
        void OnLeaderboardEntriesRetrieveFailure(const char* name, int reason) override;
        void OnLeaderboardScoreUpdateSuccess(const char* name, std::int32_t score, std::uint32_t oldRank,
                                             std::uint32_t newRank) override;
        void OnLeaderboardScoreUpdateFailure(const char* name, std::int32_t score, int reason) override;

        gog::GogAPI* api;
        Status status = Pending;
        std::vector<Entry> entries;
        Logger logger{"GogLeaderboardRange"};
    };

    class GogLeaderboard : public AbstractLeaderboard,
                           public gog::Listener<galaxy::api::ILeaderboardsRetrieveListener>,
                           public gog::Listener<galaxy::api::ILeaderboardRetrieveListener>
    {
    public:
        // Starts at once: a refresh of the leaderboard list (always when creating, else only once
        // the list is no longer fresh), then the find (or find-or-create) of the leaderboard.
        GogLeaderboard(gog::GogAPI* api, LeaderboardAttributes attributes, bool create);

        Status getStatus() const override { return status; }
        const LeaderboardAttributes& getAttributes() const override { return attributes; }
        std::int32_t getEntryCount() const override;
        std::shared_ptr<AbstractLeaderboardRange> getEntriesAbsolute(std::int32_t first, std::int32_t last) const override;
        std::shared_ptr<AbstractLeaderboardRange> getEntriesRelativeToSelf(std::int32_t start, std::int32_t end) const override;
        // The signed-in user and every friend.
        std::shared_ptr<AbstractLeaderboardRange> getEntriesForFriends() const override;
        std::shared_ptr<AbstractLeaderboardRange> getEntriesForUsers(const std::vector<std::uint64_t>& userIDs) const override;
        std::shared_ptr<AbstractLeaderboardRange> submit(std::shared_ptr<LeaderboardSubmission> submission) override;

        // The time up to which the leaderboard list counts as fresh (microseconds of the Galaxy
        // clock), shared by every leaderboard of the process; 300 seconds after a refresh.
        static std::int64_t getListValidUntil();
        static void setListValidUntil(std::int64_t microseconds);

    private:
        void fetch();

        void OnLeaderboardsRetrieveSuccess() override;
        void OnLeaderboardsRetrieveFailure(int reason) override;
        void OnLeaderboardRetrieveSuccess(const char* name) override;
        void OnLeaderboardRetrieveFailure(const char* name, int reason) override;

        gog::GogAPI* api;
        Status status = Pending;
        bool create;
        LeaderboardAttributes attributes;
        Logger logger{"GogLeaderboard"};
    };

    // Finds and creates Galaxy leaderboards and keeps the first one made for each name.
    class GogLeaderboardProvider : public AbstractLeaderboardProvider
    {
    public:
        explicit GogLeaderboardProvider(gog::GogAPI* api) : api(api) {}

        Status getStatus() override { return Ready; }
        // The cached leaderboard unless it failed or was not found; then a new one, which the
        // cache does not keep.
        std::shared_ptr<AbstractLeaderboard> find(const std::string& name) override;
        std::shared_ptr<AbstractLeaderboard> findOrCreate(LeaderboardAttributes attributes) override;

    private:
        gog::GogAPI* api;
        std::unordered_map<std::string, std::shared_ptr<GogLeaderboard>> cache;
    };
}
