/*
 * Checks a manager that passes rich presence updates, clears, polls and events on to a list of
 * providers, and a Lua bridge that builds a RichPresenceState from a script table and hands it to
 * that manager. Each RecordingProvider appends to one shared call list, so the expected vectors
 * show the order across all providers, not just within one. The manager tests cover when clears
 * are passed on, duplicate and late providers, and the order in which queued events come out. The
 * bridge tests cover how script values of each kind become state fields.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "game/RichPresenceManager.hpp"
#include "game/bridge/RichPresenceBridge.hpp"
#include "script/support/LuaFixture.hpp"

namespace
{

// Notes every call in a list shared between providers, and hands out the events it was given.
class RecordingProvider : public kvn::AbstractRichPresence
{
public:
    // The call list is borrowed, not owned, so it must outlive the provider; in the bridge fixture
    // it is declared before the provider and so exists when the provider is built.
    RecordingProvider(std::string name, std::vector<std::string>* calls) : name(std::move(name)), calls(calls) {}

    void clear() override { calls->push_back(name + " clear"); }
    void update(const RichPresenceState& state) override
    {
        calls->push_back(name + " update " + state.statusMessage);
    }
    void poll() override { calls->push_back(name + " poll"); }
    // Hands out pending events first in, first out; on an empty queue it returns false and leaves
    // the caller's event as it was.
    bool pollEvent(RichPresenceEvent& event) override
    {
        if (pending.empty())
            return false;
        event = pending.front();
        pending.pop_front();
        return true;
    }

    std::string name;
    std::vector<std::string>* calls;
    std::deque<RichPresenceEvent> pending;
};

// Only statusMessage is set because it is the one field RecordingProvider writes into its log
// line.
RichPresenceState withStatus(const std::string& status)
{
    RichPresenceState state;
    state.statusMessage = status;
    return state;
}

// Traced: seven manager calls yield four provider calls, because a clear is dropped while the
// manager is already cleared, and a new provider is added to a cleared manager without being sent
// anything.
TEST(RichPresenceManagerTest, ClearsReachProvidersOnlyAfterAnUpdate)
{
    std::vector<std::string> calls;
    RichPresenceManager manager;
    auto provider = std::make_shared<RecordingProvider>("a", &calls);

    manager.addProvider(provider); // cleared at first: nothing sent
    manager.clear();               // already cleared: nothing
    manager.update(withStatus("lobby"));
    manager.clear();
    manager.clear();
    manager.update(withStatus("match"));
    manager.clear();

    EXPECT_EQ(calls, (std::vector<std::string>{"a update lobby", "a clear", "a update match", "a clear"}));
    // The record outlives the clear.
    EXPECT_TRUE(manager.isCleared());
    // Clearing hides the presence from providers but keeps the last state, so getState still
    // reports "match".
    EXPECT_EQ(manager.getState().statusMessage, "match");
}

// Adding the same shared pointer again adds no second entry, so "a" is updated once per update; a
// provider added after an update is sent the stored state at once, which is why "b update menu"
// appears before any second update.
TEST(RichPresenceManagerTest, AProviderAddedTwiceIsKeptOnceAndLateProvidersGetTheRecord)
{
    std::vector<std::string> calls;
    RichPresenceManager manager;
    auto first = std::make_shared<RecordingProvider>("a", &calls);
    auto late = std::make_shared<RecordingProvider>("b", &calls);

    manager.addProvider(first);
    manager.update(withStatus("menu"));
    manager.addProvider(first);
    manager.addProvider(late);
    manager.addProvider(late);
    manager.update(withStatus("game"));

    EXPECT_EQ(calls, (std::vector<std::string>{"a update menu", "b update menu", "a update game", "b update game"}));
}

TEST(RichPresenceManagerTest, EventsComeOutGroupedByProviderInListOrder)
{
    std::vector<std::string> calls;
    RichPresenceManager manager;
    auto a = std::make_shared<RecordingProvider>("a", &calls);
    auto b = std::make_shared<RecordingProvider>("b", &calls);
    manager.addProvider(a);
    manager.addProvider(b);
    // Event fields in order are type, spectate, connectString, userName and platformID, as the Lua
    // test further down reads them back.
    a->pending = {{1, false, "a1", "", ""}, {3, false, "a2", "ann", "discord:1"}};
    b->pending = {{2, true, "", "bob", "discord:2"}};

    RichPresenceEvent event;
    // Events still waiting in providers are not visible until manager.poll has run and collected
    // them.
    EXPECT_FALSE(manager.pollEvent(event));
    manager.poll();
    EXPECT_EQ(calls, (std::vector<std::string>{"a poll", "b poll"}));

    std::vector<std::string> order;
    while (manager.pollEvent(event))
        order.push_back(std::to_string(event.type) + event.connectString + event.userName);
    // All of a's events come before b's even though b's type 2 lies between a's 1 and 3: events
    // are grouped by provider in the order the providers were added, not sorted by type.
    EXPECT_EQ(order, (std::vector<std::string>{"1a1", "3a2ann", "2bob"}));
}

class RichPresenceBridgeTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        manager.addProvider(provider);
        // Registering exposes the bridge to scripts as bridge.richPresence.
        bridge.registerWith(&holder);
    }

    std::vector<std::string> calls;
    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>("p", &calls);
    RichPresenceManager manager;
    // Member order matters: manager is built before the bridge that keeps a pointer to it.
    lua::RichPresenceBridge bridge{&manager};
};

TEST_F(RichPresenceBridgeTest, AnEmptyTablePublishesZerosWithPrivacyZero)
{
    // An empty table, nil and a non-table string are each expected to publish an all-default
    // state.
    for (const char* argument : {"{}", "nil", "'not a table'"})
    {
        // The state is reset to "old" on each pass, so an empty statusMessage afterwards proves
        // the bridge replaced it rather than leaving it untouched.
        manager.update(withStatus("old"));
        expectRuns(std::string("bridge.richPresence.update(") + argument + ")");
        const RichPresenceState& state = manager.getState();
        EXPECT_EQ(state.privacy, 0) << argument;
        EXPECT_EQ(state.playerCount, 0) << argument;
        EXPECT_EQ(state.startTimestamp, 0) << argument;
        EXPECT_FALSE(state.spectating) << argument;
        EXPECT_EQ(state.statusMessage, "") << argument;
        // Even a non-table argument counts as an update, so the manager leaves the cleared state.
        EXPECT_FALSE(manager.isCleared());
    }
}

TEST_F(RichPresenceBridgeTest, FieldsTakeOnlyValuesOfTheirKind)
{
    // Mixed value kinds: a numeric string "4" is read as a number, a boolean playerLimit and a
    // numeric sessionID are ignored, and fractional numbers are truncated toward zero (2.9 gives
    // 2, -2.7 gives -2).
    expectRuns(R"(bridge.richPresence.update({
        playerCount = "4", playerLimit = true, privacy = 2.9, startTimestamp = 1700000000123,
        endTimestamp = -2.7, inGame = 1, spectating = true, sessionID = 5, matchID = "m",
        connectString = "join", connectSpectatorString = "watch", statusMessage = "In a match",
        detailMessage = "Level 3", largeImage = "big", largeText = "Big", smallImage = "small",
        smallText = "Small"}))");
    const RichPresenceState& s = manager.getState();
    EXPECT_EQ(s.playerCount, 4);
    EXPECT_EQ(s.playerLimit, 0);
    EXPECT_EQ(s.privacy, 2);
    // The value is beyond the 32-bit range, so startTimestamp keeps 64 bits.
    EXPECT_EQ(s.startTimestamp, 1700000000123);
    EXPECT_EQ(s.endTimestamp, -2);
    // inGame = 1 is a number, not a boolean, so it is not taken and the field stays false.
    EXPECT_FALSE(s.inGame);
    EXPECT_TRUE(s.spectating);
    EXPECT_EQ(s.sessionID, "");
    EXPECT_EQ(s.matchID, "m");
    EXPECT_EQ(s.connectString, "join");
    EXPECT_EQ(s.connectSpectatorString, "watch");
    EXPECT_EQ(s.statusMessage, "In a match");
    EXPECT_EQ(s.detailMessage, "Level 3");
    EXPECT_EQ(s.largeImage, "big");
    EXPECT_EQ(s.largeText, "Big");
    EXPECT_EQ(s.smallImage, "small");
    EXPECT_EQ(s.smallText, "Small");
    // The bridge's update reaches providers through the manager.
    EXPECT_EQ(calls.back(), "p update In a match");
}

TEST_F(RichPresenceBridgeTest, NumbersOutOfRangeSaturateAndNaNReadsAsZero)
{
    // NaN becomes 0, the three int fields clamp to the 32-bit limits (1e12 gives 2147483647, -1e12
    // the minimum), and the 64-bit timestamps clamp to INT64_MAX for 1e300 and INT64_MIN for
    // -math.huge.
    expectRuns("bridge.richPresence.update({playerCount = 0/0, playerLimit = 1e12, privacy = -1e12,"
               " startTimestamp = 1e300, endTimestamp = -math.huge})");
    const RichPresenceState& s = manager.getState();
    EXPECT_EQ(s.playerCount, 0);
    EXPECT_EQ(s.playerLimit, 2147483647);
    EXPECT_EQ(s.privacy, -2147483647 - 1);
    EXPECT_EQ(s.startTimestamp, INT64_MAX);
    EXPECT_EQ(s.endTimestamp, INT64_MIN);
}

TEST_F(RichPresenceBridgeTest, ClearAndPollEventThroughTheTable)
{
    expectRuns("bridge.richPresence.update({statusMessage = 'x'}) bridge.richPresence.clear()");
    EXPECT_EQ(calls, (std::vector<std::string>{"p update x", "p clear"}));

    provider->pending = {{3, true, "secret", "ann", "discord:42"}};
    // The manager must poll its providers first; otherwise the script's pollEvent finds nothing.
    manager.poll();
    lua::CallResult result = expectRuns(R"(
        local e = bridge.richPresence.pollEvent()
        return e.type, e.spectate, e.connectString, e.userName, e.platformID, bridge.richPresence.pollEvent()
    )");
    EXPECT_EQ(result.get<int>(0), 3);
    EXPECT_TRUE(result.get<bool>(1));
    EXPECT_EQ(result.get<std::string>(2), "secret");
    EXPECT_EQ(result.get<std::string>(3), "ann");
    EXPECT_EQ(result.get<std::string>(4), "discord:42");
    // A second pollEvent on an empty queue returns nil, not an empty table.
    EXPECT_TRUE(result.get<lua::Object>(5).isNil());
}

} // namespace
