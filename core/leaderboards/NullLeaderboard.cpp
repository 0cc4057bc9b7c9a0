/*
 * Implements null-object leaderboard types whose queries return a fixed NotAvailable status, zero,
 * false or an empty value, whatever arguments they get. The provider hands out one shared
 * leaderboard. That leaderboard's range queries and submit return one shared range, and the
 * range's attachment lookup returns one shared attachment. So callers can walk from provider to
 * leaderboard to range to attachment without null checks. Returned references point at
 * function-local statics, so they stay valid after the call.
 */
#include "core/leaderboards/NullLeaderboard.hpp"

namespace kvn::leaderboards
{
    namespace
    {
        // A function-local static lets getData and getEntryUserName return a reference that
        // outlives the call; C++11 makes its first initialisation thread-safe.
        const std::string& emptyString()
        {
            static const std::string empty;
            return empty;
        }
    }

    Status NullLeaderboardAttachment::getStatus() const { return NotAvailable; }
    const std::string& NullLeaderboardAttachment::getData() const { return emptyString(); }

    Status NullLeaderboardRange::getStatus() const { return NotAvailable; }
    std::int32_t NullLeaderboardRange::getEntryCount() const { return 0; }
    // The index is never checked: any index, in range or not, gets 0.
    std::int32_t NullLeaderboardRange::getEntryRank(std::int32_t) const { return 0; }
    const std::string& NullLeaderboardRange::getEntryUserName(std::int32_t) const { return emptyString(); }
    std::uint64_t NullLeaderboardRange::getEntryUserID(std::int32_t) const { return 0; }
    double NullLeaderboardRange::getEntryScore(std::int32_t) const { return 0.0; }

    const std::vector<double>& NullLeaderboardRange::getEntryAuxiliaryData(std::int32_t) const
    {
        // Static for the same reason as emptyString: the returned reference must not dangle.
        static const std::vector<double> none;
        return none;
    }

    bool NullLeaderboardRange::isEntryWithAttachment(std::int32_t) const { return false; }

    std::shared_ptr<AbstractLeaderboardAttachment> NullLeaderboardRange::getEntryAttachment(std::int32_t) const
    {
        // Even though isEntryWithAttachment answers false, a caller that skips that check still
        // gets a non-null attachment reporting NotAvailable.
        return getNullLeaderboardAttachment();
    }

    Status NullLeaderboard::getStatus() const { return NotAvailable; }

    const LeaderboardAttributes& NullLeaderboard::getAttributes() const
    {
        // Default-constructed once and shared, so every lookup sees identical attributes.
        static const LeaderboardAttributes attributes;
        return attributes;
    }

    std::int32_t NullLeaderboard::getEntryCount() const { return 0; }

    std::shared_ptr<AbstractLeaderboardRange> NullLeaderboard::getEntriesAbsolute(std::int32_t, std::int32_t) const
    {
        return getNullLeaderboardRange();
    }

    std::shared_ptr<AbstractLeaderboardRange> NullLeaderboard::getEntriesRelativeToSelf(std::int32_t, std::int32_t) const
    {
        return getNullLeaderboardRange();
    }

    std::shared_ptr<AbstractLeaderboardRange> NullLeaderboard::getEntriesForFriends() const
    {
        return getNullLeaderboardRange();
    }

    std::shared_ptr<AbstractLeaderboardRange> NullLeaderboard::getEntriesForUsers(const std::vector<std::uint64_t>&) const
    {
        return getNullLeaderboardRange();
    }

    std::shared_ptr<AbstractLeaderboardRange> NullLeaderboard::submit(std::shared_ptr<LeaderboardSubmission>)
    {
        // Returning the empty range means a caller reading the submit result sees zero entries.
        return getNullLeaderboardRange();
    }

    Status NullLeaderboardProvider::getStatus() { return NotAvailable; }

    std::shared_ptr<AbstractLeaderboard> NullLeaderboardProvider::find(const std::string&)
    {
        return getNullLeaderboard();
    }

    std::shared_ptr<AbstractLeaderboard> NullLeaderboardProvider::findOrCreate(LeaderboardAttributes)
    {
        return getNullLeaderboard();
    }

    std::shared_ptr<AbstractLeaderboard> getNullLeaderboard()
    {
        // Each call copies the static shared_ptr; the static's own copy keeps the object alive
        // until static destruction.
        static const std::shared_ptr<AbstractLeaderboard> instance = std::make_shared<NullLeaderboard>();
        return instance;
    }

    std::shared_ptr<AbstractLeaderboardRange> getNullLeaderboardRange()
    {
        static const std::shared_ptr<AbstractLeaderboardRange> instance = std::make_shared<NullLeaderboardRange>();
        return instance;
    }

    std::shared_ptr<AbstractLeaderboardAttachment> getNullLeaderboardAttachment()
    {
        static const std::shared_ptr<AbstractLeaderboardAttachment> instance = std::make_shared<NullLeaderboardAttachment>();
        return instance;
    }

    NullLeaderboardProvider* getNullLeaderboardProvider()
    {
        // A raw pointer to a static object; callers must not delete it.
        static NullLeaderboardProvider instance;
        return &instance;
    }
}
