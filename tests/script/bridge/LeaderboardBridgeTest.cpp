// The leaderboard table over the null provider a game answers without a platform, and over a
// recording provider that shows what reaches the platform layer.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/leaderboards/Leaderboard.hpp"
#include "script/bridge/LeaderboardBridge.hpp"
#include "script/support/ScriptTestGame.hpp"

using namespace kvn::leaderboards;

namespace
{
    // One entry per user asked for, with the id given; remembers the last submission and request.
    class RecordingRange : public AbstractLeaderboardRange
    {
    public:
        // The ids passed in fix both the entry count and each entry's user id. getEntryUserID
        // reads them with at(), so an index outside the list throws std::out_of_range instead of
        // reading past the end.
        explicit RecordingRange(std::vector<std::uint64_t> ids) : ids(std::move(ids)) {}
        Status getStatus() const override { return Ready; }
        std::int32_t getEntryCount() const override { return static_cast<std::int32_t>(ids.size()); }
        // Rank is the index plus one, so entry 0 reports rank 1, as the recording test checks.
        std::int32_t getEntryRank(std::int32_t i) const override { return i + 1; }
        // Every entry shares the same name "ann" and the same details {4.0, 5.0}. The returned
        // references point into this range, so they stay valid only while the range object lives.
        const std::string& getEntryUserName(std::int32_t) const override { return name; }
        std::uint64_t getEntryUserID(std::int32_t i) const override { return ids.at(static_cast<std::size_t>(i)); }
        double getEntryScore(std::int32_t) const override { return 2.5; }
        const std::vector<double>& getEntryAuxiliaryData(std::int32_t) const override { return details; }
        bool isEntryWithAttachment(std::int32_t) const override { return false; }
        std::shared_ptr<AbstractLeaderboardAttachment> getEntryAttachment(std::int32_t) const override { return nullptr; }

        std::vector<std::uint64_t> ids;
        std::string name = "ann";
        std::vector<double> details{4.0, 5.0};
    };

    // Always reports Ready and seven entries, whatever was submitted. Absolute requests record the
    // bounds they were handed, user requests echo the given ids back as entries, and submit keeps
    // the submission for the test to inspect.
    class RecordingBoard : public AbstractLeaderboard
    {
    public:
        Status getStatus() const override { return Ready; }
        const LeaderboardAttributes& getAttributes() const override { return attributes; }
        std::int32_t getEntryCount() const override { return 7; }
        std::shared_ptr<AbstractLeaderboardRange> getEntriesAbsolute(std::int32_t first, std::int32_t last) const override
        {
            // request is mutable so this const override can store the bounds exactly as the bridge
            // converted them from script numbers.
            request = {first, last};
            // A one-entry range with user id 1 stands in for any absolute request.
            return std::make_shared<RecordingRange>(std::vector<std::uint64_t>{1});
        }
        // The relative and friends requests answer nullptr here; the recording test does not call
        // them.
        std::shared_ptr<AbstractLeaderboardRange> getEntriesRelativeToSelf(std::int32_t, std::int32_t) const override
        {
            return nullptr;
        }
        std::shared_ptr<AbstractLeaderboardRange> getEntriesForFriends() const override { return nullptr; }
        std::shared_ptr<AbstractLeaderboardRange> getEntriesForUsers(const std::vector<std::uint64_t>& ids) const override
        {
            return std::make_shared<RecordingRange>(ids);
        }
        std::shared_ptr<AbstractLeaderboardRange> submit(std::shared_ptr<LeaderboardSubmission> submission) override
        {
            // Holding the shared_ptr keeps the submission alive after the script returns, so its
            // fields can be checked in C++.
            submitted = std::move(submission);
            return std::make_shared<RecordingRange>(std::vector<std::uint64_t>{});
        }

        LeaderboardAttributes attributes;
        // Holds {first, last} from the most recent absolute request, or stays empty if none was
        // made.
        mutable std::vector<std::int32_t> request;
        std::shared_ptr<LeaderboardSubmission> submitted;
    };

    // Serves one shared RecordingBoard for every lookup. find answers nullptr only for the name
    // "missing". findOrCreate overwrites the board's attributes with what the bridge built from
    // the script arguments, then returns that same board.
    class RecordingProvider : public AbstractLeaderboardProvider
    {
    public:
        Status getStatus() override { return Ready; }
        std::shared_ptr<AbstractLeaderboard> find(const std::string& name) override
        {
            return name == "missing" ? nullptr : board;
        }
        std::shared_ptr<AbstractLeaderboard> findOrCreate(LeaderboardAttributes attributes) override
        {
            board->attributes = std::move(attributes);
            return board;
        }

        // The provider owns the board, and the test reads it through provider.board after the
        // script has run.
        std::shared_ptr<RecordingBoard> board = std::make_shared<RecordingBoard>();
    };

    class LeaderboardBridgeTest : public ::testing::Test
    {
    protected:
        // Binds a LeaderboardBridge to the game before each test, so scripts can reach the
        // bridge.leaderboard table.
        void SetUp() override { game.startWith(std::make_shared<lua::LeaderboardBridge>(&game)); }

        // Runs code that must not raise.
        lua::CallResult run(const std::string& code) { return game.runChecked(code); }

        // No provider is set by default, so the game falls back to its null provider.
        kvn::test::ScriptTestGame game;
    };
}

// With no provider set, every call still answers an object, never nil. Each object reports status
// 3 and no entries.
TEST_F(LeaderboardBridgeTest, WithoutAPlatformEveryObjectIsThereAndUnavailable)
{
    // Indices -1, 0 and 5 are all outside the empty range, yet each reads as neutral values
    // instead of raising. Each entry is printed as rank|name|id|score|aux length|attachment flag.
    lua::CallResult result = run(R"(
        local lb = bridge.leaderboard
        assert(lb.getStatus() == 3)
        local board = lb.find("scores")
        assert(board ~= nil and board:getStatus() == 3 and board:getEntryCount() == 0)
        assert(lb.findOrCreate("new", 2, 3):getStatus() == 3)
        local ranges = { board:getEntriesAbsolute(1, 10), board:getEntriesRelativeToSelf(-2, 2),
                         board:getEntriesForFriends(), board:getEntriesForUsers({ "76561198000000000" }),
                         board:submit(lb.createSubmission(10, 1, {}, "")) }
        for _, range in ipairs(ranges) do
            assert(range:getStatus() == 3 and range:getEntryCount() == 0)
        end
        local range = ranges[1]
        local out = {}
        for _, i in ipairs({ -1, 0, 5 }) do
            out[#out + 1] = range:getEntryRank(i) .. "|" .. range:getEntryUserName(i) .. "|" .. range:getEntryUserID(i)
                .. "|" .. range:getEntryScore(i) .. "|" .. #range:getEntryAuxiliaryData(i) .. "|"
                .. tostring(range:isEntryWithAttachment(i))
        end
        local attachment = range:getEntryAttachment(0)
        return table.concat(out, " "), attachment:getStatus(), attachment:getData(), type(board:getAttributes())
    )");
    // Each of the three indices gives rank 0, an empty name, id 0, score 0, no auxiliary data and
    // false for the attachment flag.
    EXPECT_EQ(result.get<std::string>(0), "0||0|0|0|false 0||0|0|0|false 0||0|0|0|false");
    // An empty range still hands out an attachment object, with status 3 and empty data.
    EXPECT_EQ(result.get<int>(1), 3);
    EXPECT_EQ(result.get<std::string>(2), "");
    // Attributes reach scripts as userdata, not as a plain Lua table.
    EXPECT_EQ(result.get<std::string>(3), "userdata");
}

TEST_F(LeaderboardBridgeTest, ValuesThatAreNotWhatAFunctionTakesRaiseErrors)
{
    struct Case
    {
        const char* code;
        const char* error; // a part of the error text
    };
    // The first three cases show that createSubmission takes the length of its third argument, so
    // a missing, numeric or boolean details value raises Lua's length error. For user id lists,
    // the error names the 1-based position of the first element that cannot be read as an id: the
    // number 1 is accepted, while a table or the text 'abc' is not.
    const Case cases[] = {
        {"bridge.leaderboard.createSubmission(1, 0)", "attempt to get length of a nil value"},
        {"bridge.leaderboard.createSubmission(1, 0, 5)", "attempt to get length of a number value"},
        {"bridge.leaderboard.createSubmission(1, 0, true)", "attempt to get length of a boolean value"},
        {"LeaderboardSubmission.new(1)",
         "sol: no matching function call takes this number of arguments and the specified types"},
        // Objects of another type, or plain values, are never read as leaderboards or submissions.
        {"Leaderboard.getStatus(bridge.leaderboard.createSubmission(1, 0, {}, ''))", "Leaderboard expected"},
        {"Leaderboard.getEntryCount({})", "Leaderboard expected"},
        {"LeaderboardRange.getEntryRank(bridge.leaderboard.find('x'), 0)", "LeaderboardRange expected"},
        {"LeaderboardAttachment.getData(nil)", "LeaderboardAttachment expected"},
        {"local b = bridge.leaderboard.find('x') b:submit(nil)", "LeaderboardSubmission expected, got nil"},
        {"local b = bridge.leaderboard.find('x') b:submit({ score = 1 })", "LeaderboardSubmission expected"},
        {"local b = bridge.leaderboard.find('x') b:submit(b)", "LeaderboardSubmission expected"},
        {"local b = bridge.leaderboard.find('x') b:getEntriesForUsers()", "attempt to get length of a nil value"},
        {"local b = bridge.leaderboard.find('x') b:getEntriesForUsers(5)", "attempt to get length of a number value"},
        {"local b = bridge.leaderboard.find('x') b:getEntriesForUsers({ {} })", "bad list element #1"},
        {"local b = bridge.leaderboard.find('x') b:getEntriesForUsers({ 1, 'abc' })", "bad list element #2"},
    };
    for (const Case& c : cases)
    {
        // game.run is used instead of runChecked because each of these calls is expected to raise.
        lua::CallResult result = game.run(c.code);
        EXPECT_FALSE(result.valid()) << c.code;
        // Only part of the error text must match. On failure the whole text is printed to show
        // what was raised instead.
        EXPECT_NE(result.getErrorText().find(c.error), std::string::npos) << c.code << ": " << result.getErrorText();
    }
}

TEST_F(LeaderboardBridgeTest, SubmissionsAndRequestsReachTheProviderAsScriptsMadeThem)
{
    // The provider is a local that outlives the script run, because the game keeps only its
    // address.
    RecordingProvider provider;
    game.setLeaderboardProvider(&provider);

    // Script arguments as they reach the platform: details {1, "x", 3} become {1, 0, 3}, data
    // "a\0b" keeps its embedded NUL, and the __len table yields three details. Ids passed as text
    // keep digits a double would lose, while 42 is passed as a number. Absolute bounds 1.5 and
    // -2.5 are non-integers.
    lua::CallResult result = run(R"(
        local lb = bridge.leaderboard
        local board = lb.findOrCreate("times", 2, 3)
        local counted = setmetatable({ 7, 8 }, { __len = function() return 3 end })
        board:submit(lb.createSubmission(1234.9, 1, { 1, "x", 3 }, "a\0b"))
        local second = lb.createSubmission(5, 0, counted, "")
        local range = board:getEntriesForUsers({ "18446744073709551615", 42, "9007199254740993" })
        board:getEntriesAbsolute(1.5, -2.5)
        return lb.getStatus(), lb.find("missing"), range:getEntryCount(), range:getEntryUserID(0),
               range:getEntryUserID(1), range:getEntryUserID(2), range:getEntryAuxiliaryData(0)[2],
               range:getEntryRank(0), range:getEntryUserName(0), second
    )");
    // The recording provider's Ready crosses into scripts as 1.
    EXPECT_EQ(result.get<int>(0), 1);
    // With this provider, nullptr from find reaches the script as nil. The null provider instead
    // answered an object.
    EXPECT_TRUE(result.get(1).isNil());
    EXPECT_EQ(provider.board->attributes.name, "times");
    // findOrCreate's second and third arguments, 2 and 3, arrive as Ascending and
    // TimeMilliseconds.
    EXPECT_EQ(provider.board->attributes.sortMode, LeaderboardAttributes::Ascending);
    EXPECT_EQ(provider.board->attributes.displayMode, LeaderboardAttributes::TimeMilliseconds);

    // ASSERT stops the test here so a missing submission is never dereferenced below.
    ASSERT_NE(provider.board->submitted, nullptr);
    const LeaderboardSubmission& submission = *provider.board->submitted;
    EXPECT_DOUBLE_EQ(submission.score, 1234.9);
    // The update-mode argument 1 arrives as ForceUpdate.
    EXPECT_EQ(submission.updateMode, LeaderboardSubmission::ForceUpdate);
    // The text "x" in the details reads as 0.0.
    EXPECT_EQ(submission.details, (std::vector<double>{1.0, 0.0, 3.0}));
    // The length-taking string constructor is needed; building from the literal alone would stop
    // at the NUL and compare only "a".
    EXPECT_EQ(submission.data, std::string("a\0b", 3));

    // "__len" gives the length; the element it does not hold reads as 0.
    auto second = result.get<std::shared_ptr<LeaderboardSubmission>>(9);
    // Index 9 is the second submission, returned to C++ as the shared LeaderboardSubmission object
    // itself.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->details, (std::vector<double>{7.0, 8.0, 0.0}));

    // Ids past 2^53 keep every digit in both directions.
    EXPECT_EQ(result.get<int>(2), 3);
    // 2^64 − 1, the largest uint64, comes back as the same text.
    EXPECT_EQ(result.get<std::string>(3), "18446744073709551615");
    EXPECT_EQ(result.get<std::string>(4), "42");
    // 2^53 + 1 is not representable as a double, so matching every digit shows ids never pass
    // through a Lua number.
    EXPECT_EQ(result.get<std::string>(5), "9007199254740993");
    // Lua index [2] is the second detail value, 5.0.
    EXPECT_EQ(result.get<double>(6), 5.0);
    EXPECT_EQ(result.get<int>(7), 1);
    EXPECT_EQ(result.get<std::string>(8), "ann");
    // Entry bounds are rounded half away from zero.
    EXPECT_EQ(provider.board->request, (std::vector<std::int32_t>{2, -3}));
}
