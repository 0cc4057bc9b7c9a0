/*
 * Tests lua::Usertype bindings for three small classes: constructors and methods called from
 * scripts, type checks on receivers and arguments, and how objects returned by value or by
 * shared_ptr are owned and finalised. liveCounters tracks how many Counter objects are alive,
 * copies included, and SetUp resets it, so tests can see exactly when finalisers destroy them. The
 * fixture keeps weak pointers to the counters it hands out and a shared Board, so C++ code can
 * inspect what scripts did.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/lua/Lua.hpp"
#include "script/support/LuaFixture.hpp"

namespace
{

// Raised by both constructors and lowered by the destructor, so it reads how many Counters exist
// at any moment.
int liveCounters = 0;

class Counter
{
public:
    Counter() { ++liveCounters; }
    Counter(const Counter& other) : count(other.count) { ++liveCounters; }
    ~Counter() { --liveCounters; }

    void add(int n) { count += n; }
    int get() const { return count; }
    std::string describe(const std::string& prefix) const { return prefix + std::to_string(count); }

private:
    int count = 0;
};

class Submission
{
public:
    double score = 0;
};

class Board
{
public:
    int submitted = 0;
    double last = 0;
    void submit(const Submission& s)
    {
        ++submitted;
        last = s.score;
    }
};

class LuaUsertype : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        liveCounters = 0;
        // The lambda captures this so that the registered functions can reach created and board.
        TestBridge bridge([this](lua::StateHandle& s) {
            lua::Usertype<Counter>(s, "Counter")
                .method("add", &Counter::add)
                .method("get", &Counter::get)
                .method("describe", &Counter::describe)
                .method("addTwice", [](Counter& c, int n) {
                    c.add(n);
                    c.add(n);
                })
                .method("share", [](std::shared_ptr<Counter> c) { return c; })
                .constructor<>();
            lua::Usertype<Submission>(s, "Submission")
                .method("setScore", [](Submission& sub, double v) { sub.score = v; })
                .constructor<>();
            lua::Usertype<Board>(s, "Board").method("submit", &Board::submit);
            lua::AbstractBridge::registerFunction(s, "counter.create", [this] {
                auto c = std::make_shared<Counter>();
                created.push_back(c);
                return c;
            });
            // Returns a Counter by value, so Lua holds its own copy rather than a shared pointer.
            lua::AbstractBridge::registerFunction(s, "counter.copy", [] { return Counter(); });
            lua::AbstractBridge::registerFunction(s, "board", [this] { return board; });
        });
        bridge.registerWith(&holder);
    }

    // Weak, so the fixture does not keep alive counters that scripts have dropped.
    std::vector<std::weak_ptr<Counter>> created;
    std::shared_ptr<Board> board = std::make_shared<Board>();
};

TEST_F(LuaUsertype, ConstructorAndMethods)
{
    // a gets 2 and then 4 twice, 10 in total. Counter:new passes the type table as a first
    // argument and must still construct.
    expectRuns(R"(
        local a = Counter.new()
        local b = Counter:new()
        a:add(2); a:addTwice(3.5)  -- 3.5 rounds to 4
        assert(a:get() == 10 and b:get() == 0)
        assert(a:describe('n=') == 'n=10')
        assert(getmetatable(a).__name == 'Counter')
        assert(a.get == Counter.get)
    )");
}

TEST_F(LuaUsertype, NewWithArgumentsItDoesNotTakeIsRefused)
{
    const char* expected = "sol: no matching function call takes this number of arguments and the specified types";
    // Any argument, nil included, makes the zero-argument constructor refuse; Counter:new(1)
    // passes the type table on top of it.
    for (const char* call : {"Counter.new(1)", "Counter.new(nil)", "Counter:new(1)", "Counter.new({})"})
        EXPECT_EQ(expectRuns(std::string("return select(2, pcall(function() return ") + call + " end))")
                      .get<std::string>(0),
                  expected)
            << call;
}

TEST_F(LuaUsertype, MethodsCheckTheirReceiver)
{
    // Counter.add called with each wrong receiver must name the type it got. Calling c.add with a
    // dot passes 5 as the receiver, and c stays at 0.
    expectRuns(R"(
        local c = Counter.new()
        local cases = {
            {nil, 'got nil'}, {5, 'got number'}, {{}, 'got table'}, {io.stdout, 'got userdata'},
            {Submission.new(), 'got Submission'}, {newproxy(true), 'got userdata'},
        }
        for i, case in ipairs(cases) do
            local ok, e = pcall(Counter.add, case[1], 1)
            assert(not ok and e:find("bad argument #1 to 'add' (Counter expected, " .. case[2], 1, true), i .. ': ' .. tostring(e))
        end
        local ok, e = pcall(function() c.add(5) end)
        assert(not ok and e:find('Counter expected, got number', 1, true), e)
        assert(c:get() == 0)
    )");
}

TEST_F(LuaUsertype, ObjectArgumentsAreChecked)
{
    expectRuns(R"(
        local board = bridge.board()
        local s = Submission.new(); s:setScore(12.5)
        board:submit(s)
        local ok, e = pcall(board.submit, board, Counter.new())
        assert(not ok and e:find('bad argument #2 (Submission expected, got Counter)', 1, true), e)
        ok, e = pcall(board.submit, board, nil)
        assert(not ok and e:find('Submission expected, got nil', 1, true), e)
    )");
    // Only the valid submission reached the board, with its score.
    EXPECT_EQ(board->submitted, 1);
    EXPECT_EQ(board->last, 12.5);
}

TEST_F(LuaUsertype, SharedObjectsShareOwnershipWithCpp)
{
    expectRuns("kept = bridge.counter.create(); kept:add(3); local dropped = bridge.counter.create()");
    ASSERT_EQ(created.size(), 2u);
    expectRuns("collectgarbage(); collectgarbage()");
    // dropped was local, so after collection no share of it remains.
    EXPECT_TRUE(created[1].expired()); // the script's share was the last one
    ASSERT_FALSE(created[0].expired());
    EXPECT_EQ(created[0].lock()->get(), 3);
    // A shared_ptr receiver hands out another share; nil results for a null pointer are covered by
    // the bridge tests.
    expectRuns("local again = kept:share(); again:add(1); assert(kept:get() == 4)");
}

TEST_F(LuaUsertype, ValueObjectsAnswerMethodsButNotSharedReceivers)
{
    // Methods work on the value-held object, but share needs a shared_ptr receiver and refuses it.
    expectRuns(R"(
        local v = bridge.counter.copy()
        v:add(2); assert(v:get() == 2)
        local ok, e = pcall(v.share, v)
        assert(not ok and e:find('held by a shared pointer expected', 1, true), e)
    )");
}

TEST_F(LuaUsertype, FinalisersRunOnCollectionAndWhenTheStateCloses)
{
    expectRuns("local a = Counter.new(); keep = Counter.new(); keep2 = bridge.counter.copy()");
    // The three are a, keep and keep2; the last is the copy returned by counter.copy.
    EXPECT_EQ(liveCounters, 3);
    expectRuns("collectgarbage(); collectgarbage()");
    // Only the local a became garbage.
    EXPECT_EQ(liveCounters, 2);
    // A finalised object is refused, not touched.
    expectRuns(R"(
        local mt = getmetatable(keep)
        mt.__gc(keep)
        local ok, e = pcall(keep.get, keep)
        assert(not ok and e:find('got a finalised object', 1, true), e)
    )");
    // Calling __gc by hand destroyed keep's Counter; the Lua object remains but is refused.
    EXPECT_EQ(liveCounters, 1);
    lua::closeState(holder);
    // Closing the state finalises keep2, the last one alive.
    EXPECT_EQ(liveCounters, 0);
}

TEST_F(LuaUsertype, RegisteringAgainReplacesTheTypeTableAndKeepsObjectsWorking)
{
    expectRuns("old = Counter.new(); old:add(1)");
    // A handle on the fixture's holder, used to register outside a bridge.
    lua::StateHandle handle{&holder};
    lua::Usertype<Counter>(handle, "Counter").method("get", &Counter::get).method("add", &Counter::add).constructor<>();
    // old, made under the first registration, still answers after the type table is replaced.
    expectRuns("assert(old:get() == 1 and Counter.new():get() == 0)");
}

} // namespace
