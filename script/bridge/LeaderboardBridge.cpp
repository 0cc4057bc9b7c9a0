/*
 * Binds the game's leaderboard provider and the objects it returns to Lua. Four script types are
 * registered, then free functions that fetch the provider at each call and pass arguments on.
 * Script integers become int32 values cast straight to the enum types, statuses come back as
 * int32, and 64-bit user ids come back as decimal strings. Scripts build a submission either
 * empty, through the bound constructor, or filled, through createSubmission, and hand it to a
 * board's submit.
 */
#include "script/bridge/LeaderboardBridge.hpp"

#include <cstdint>

#include "core/AbstractGame.hpp"
#include "core/Error.hpp"
#include "core/leaderboards/Leaderboard.hpp"

namespace lua
{
    namespace
    {
        using kvn::leaderboards::AbstractLeaderboard;
        using kvn::leaderboards::AbstractLeaderboardAttachment;
        using kvn::leaderboards::AbstractLeaderboardRange;
        using kvn::leaderboards::LeaderboardAttributes;
        using kvn::leaderboards::LeaderboardSubmission;
        using RangePtr = std::shared_ptr<AbstractLeaderboardRange>;

        // Status values are narrowed to int32 here; the other getters return whatever the board
        // yields.
        void registerLeaderboard(StateHandle& state)
        {
            Usertype<AbstractLeaderboard>(state, "Leaderboard")
                .method("getStatus", [](AbstractLeaderboard& board) -> std::int32_t { return board.getStatus(); })
                .method("getAttributes", [](AbstractLeaderboard& board) { return board.getAttributes(); })
                .method("getEntryCount", [](AbstractLeaderboard& board) { return board.getEntryCount(); })
                .method("getEntriesAbsolute", [](AbstractLeaderboard& board, std::int32_t first, std::int32_t last) {
                    // first and last reach the board unchanged; this bridge checks neither their
                    // order nor their bounds.
                    return board.getEntriesAbsolute(first, last);
                })
                .method("getEntriesRelativeToSelf",
                        [](AbstractLeaderboard& board, std::int32_t start, std::int32_t end) {
                            // start and end are likewise passed through as given; their meaning
                            // relative to the player's own entry is the board's to define.
                            return board.getEntriesRelativeToSelf(start, end);
                        })
                .method("getEntriesForFriends", [](AbstractLeaderboard& board) { return board.getEntriesForFriends(); })
                // The list is read strictly: anything that is not a list of ids raises an error.
                .method("getEntriesForUsers", [](AbstractLeaderboard& board, std::vector<std::uint64_t> users) {
                    return board.getEntriesForUsers(users);
                })
                .method("submit", [](AbstractLeaderboard& board, std::shared_ptr<LeaderboardSubmission> submission) {
                    // Another type already raised while reading the argument; nil reads as null.
                    if (!submission)
                        throw Error("bad argument #2 to 'submit' (LeaderboardSubmission expected, got nil)");
                    // The check above means the board only ever sees a non-null submission; moving
                    // the pointer hands over this call's reference without an extra count.
                    return board.submit(std::move(submission));
                });
        }

        // Each entry getter takes the index i as an int32 and gives it to the range unchanged;
        // which indices are valid is the range's to decide.
        void registerRange(StateHandle& state)
        {
            Usertype<AbstractLeaderboardRange>(state, "LeaderboardRange")
                .method("getStatus", [](AbstractLeaderboardRange& range) -> std::int32_t { return range.getStatus(); })
                .method("getEntryCount", [](AbstractLeaderboardRange& range) { return range.getEntryCount(); })
                .method("getEntryRank",
                        [](AbstractLeaderboardRange& range, std::int32_t i) { return range.getEntryRank(i); })
                .method("getEntryUserName",
                        [](AbstractLeaderboardRange& range, std::int32_t i) { return range.getEntryUserName(i); })
                // Decimal text, so that ids above 2^53 survive the trip through a Lua number.
                .method("getEntryUserID",
                        [](AbstractLeaderboardRange& range, std::int32_t i) {
                            // Example: the id 9007199254740993 (2^53 + 1) arrives as that exact
                            // text, where a double would round it to 9007199254740992.
                            return std::to_string(range.getEntryUserID(i));
                        })
                .method("getEntryScore",
                        [](AbstractLeaderboardRange& range, std::int32_t i) { return range.getEntryScore(i); })
                .method("getEntryAuxiliaryData",
                        [](AbstractLeaderboardRange& range, std::int32_t i) { return range.getEntryAuxiliaryData(i); })
                .method("isEntryWithAttachment",
                        [](AbstractLeaderboardRange& range, std::int32_t i) { return range.isEntryWithAttachment(i); })
                .method("getEntryAttachment",
                        [](AbstractLeaderboardRange& range, std::int32_t i) { return range.getEntryAttachment(i); });
        }

        void registerAttachment(StateHandle& state)
        {
            // Only status and data are bound; getData returns whatever the attachment holds, with
            // no status check in this bridge.
            Usertype<AbstractLeaderboardAttachment>(state, "LeaderboardAttachment")
                .method("getStatus",
                        [](AbstractLeaderboardAttachment& attachment) -> std::int32_t { return attachment.getStatus(); })
                .method("getData", [](AbstractLeaderboardAttachment& attachment) { return attachment.getData(); });
        }

        void registerSubmission(StateHandle& state)
        {
            // Only the default constructor is bound and no fields are, so a submission built this
            // way keeps its default values.
            Usertype<LeaderboardSubmission>(state, "LeaderboardSubmission").constructor<>();
        }
    }

    LeaderboardBridge::LeaderboardBridge(kvn::AbstractGame* game) : game(game) {}

    // The four script types are registered before the table's functions that return objects of
    // those types.
    void LeaderboardBridge::registerFunctions(StateHandle& state)
    {
        registerLeaderboard(state);
        registerRange(state);
        registerAttachment(state);
        registerSubmission(state);

        registerFunction(state, "leaderboard.getStatus",
                         [this]() -> std::int32_t { return game->getLeaderboardProvider()->getStatus(); });
        registerFunction(state, "leaderboard.find",
                         [this](std::string name) { return game->getLeaderboardProvider()->find(name); });
        registerFunction(state, "leaderboard.findOrCreate",
                         [this](std::string name, std::int32_t sortMode, std::int32_t displayMode) {
                             // The braces fill the attributes as name, sort mode, display mode.
                             // Any int32 is cast to the enum as it is, so 7 becomes mode value 7
                             // whether or not an enumerator has it.
                             return game->getLeaderboardProvider()->findOrCreate(
                                 {std::move(name), static_cast<LeaderboardAttributes::SortMode>(sortMode),
                                  static_cast<LeaderboardAttributes::DisplayMode>(displayMode)});
                         });
        // The details list takes its length from "#" ("__len" honoured, anything without a length
        // raises); elements that do not read as numbers become 0.
        registerFunction(state, "leaderboard.createSubmission", &LeaderboardBridge::createSubmission);
    }

    // Starts from a default-constructed submission and fills it field by field; details and data
    // were taken by value and are moved in.
    std::shared_ptr<LeaderboardSubmission> LeaderboardBridge::createSubmission(double score, std::int32_t updateMode,
                                                                               std::vector<double> details,
                                                                               std::string data)
    {
        auto submission = std::make_shared<LeaderboardSubmission>();
        submission->score = score;
        // As with findOrCreate, any int32 is cast to UpdateMode unchecked, including values that
        // no enumerator names.
        submission->updateMode = static_cast<LeaderboardSubmission::UpdateMode>(updateMode);
        submission->details = std::move(details);
        submission->data = std::move(data);
        return submission;
    }
}
