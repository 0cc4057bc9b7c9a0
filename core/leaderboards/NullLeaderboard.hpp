#pragma once

#include "core/leaderboards/Leaderboard.hpp"

// What answers where no platform is present: status 3 (not available), zero, false and empty
// results, whatever the arguments. The objects hold no state and may be used from any thread.
namespace kvn::leaderboards
{
    class NullLeaderboardAttachment : public AbstractLeaderboardAttachment
    {
    public:
        Status getStatus() const override;
        const std::string& getData() const override;
    };

    class NullLeaderboardRange : public AbstractLeaderboardRange
    {
    public:
        Status getStatus() const override;
        std::int32_t getEntryCount() const override;
        std::int32_t getEntryRank(std::int32_t index) const override;
        const std::string& getEntryUserName(std::int32_t index) const override;
        std::uint64_t getEntryUserID(std::int32_t index) const override;
        double getEntryScore(std::int32_t index) const override;
        const std::vector<double>& getEntryAuxiliaryData(std::int32_t index) const override;
        bool isEntryWithAttachment(std::int32_t index) const override;
        std::shared_ptr<AbstractLeaderboardAttachment> getEntryAttachment(std::int32_t index) const override;
    };

    class NullLeaderboard : public AbstractLeaderboard
    {
    public:
        Status getStatus() const override;
        // Empty name, sortMode 1, displayMode 1, whatever name was asked for.
        const LeaderboardAttributes& getAttributes() const override;
        std::int32_t getEntryCount() const override;
        std::shared_ptr<AbstractLeaderboardRange> getEntriesAbsolute(std::int32_t start, std::int32_t end) const override;
        std::shared_ptr<AbstractLeaderboardRange> getEntriesRelativeToSelf(std::int32_t start, std::int32_t end) const override;
        std::shared_ptr<AbstractLeaderboardRange> getEntriesForFriends() const override;
        std::shared_ptr<AbstractLeaderboardRange> getEntriesForUsers(const std::vector<std::uint64_t>& userIDs) const override;
        // The submission is dropped.
        std::shared_ptr<AbstractLeaderboardRange> submit(std::shared_ptr<LeaderboardSubmission> submission) override;
    };

    class NullLeaderboardProvider : public AbstractLeaderboardProvider
    {
    public:
        Status getStatus() override;
        // The shared null leaderboard, whatever the name or attributes.
        std::shared_ptr<AbstractLeaderboard> find(const std::string& name) override;
        std::shared_ptr<AbstractLeaderboard> findOrCreate(LeaderboardAttributes attributes) override;
    };

    // Shared instances, made on first use and kept until the process ends; every caller gets
    // the same object.
    std::shared_ptr<AbstractLeaderboard> getNullLeaderboard();
    std::shared_ptr<AbstractLeaderboardRange> getNullLeaderboardRange();
    std::shared_ptr<AbstractLeaderboardAttachment> getNullLeaderboardAttachment();
    NullLeaderboardProvider* getNullLeaderboardProvider();
}
