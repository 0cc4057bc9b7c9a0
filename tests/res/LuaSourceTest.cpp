/*
 * Tests a resource source whose answers come from a Lua handler function. For each operation, the
 * source passes the handler a request table, and the handler answers by setting fields on it:
 * data, exists, resources, or type and name for poll. The fixture creates a fresh Lua state with
 * the standard libraries. handler() evaluates an expression into a protected function, run()
 * executes code, and global() reads a global back. The tests cover how each value type is read,
 * errors raised after fields were set, the per-poll event cap, and a source outliving the state
 * its handler came from.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/LuaSource.hpp"
#include "res/support/TreeFixture.hpp"
#include "script/ffi/ArrayContext.hpp"
#include "script/lua/Lua.hpp"

namespace
{

class LuaSourceTest : public testing::Test
{
protected:
    LuaSourceTest()
    {
        // The state must exist before handler() or run() can load chunks into it.
        lua::newState(state);
        lua::openLibraries(state);
    }

    // The function the Lua expression evaluates to, as a handler.
    lua::ProtectedFunction handler(const std::string& expression)
    {
        // Prefixing "return" makes the chunk yield the expression's value, and get(0) takes that
        // first result.
        lua::CallResult result = lua::loadChunk(state, "return " + expression, "handler").call();
        EXPECT_TRUE(result.valid()) << result.getErrorText();
        return lua::ProtectedFunction::withDefaultHandler(result.get(0));
    }

    void run(const std::string& code)
    {
        lua::CallResult result = lua::loadChunk(state, code, "test").call();
        ASSERT_TRUE(result.valid()) << result.getErrorText();
    }

    template <class T> T global(const std::string& name) { return lua::getGlobalPath(state, name).as<T>(); }

    static std::string text(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    lua::StateHolder state;
};

TEST_F(LuaSourceTest, LoadReadsTheDataFieldTheHandlerLeft)
{
    struct Case
    {
        const char* handler;
        bool found;
        std::string bytes;
    };
    const Case cases[] = {
        {"function(r) r.data = 'abc' end", true, "abc"},
        {"function(r) r.data = 'a\\0b' end", true, std::string("a\0b", 3)},
        {"function(r) r.data = '' end", true, ""},
        {"function(r) return 'abc' end", false, ""},           // the return value is not the answer
        {"function(r) r.data = 'late'; error('boom') end", true, "late"}, // fields as the handler left them
        {"function(r) error('boom') end", false, ""},
        {"nil", false, ""},                                     // not a function: every call fails
    };
    for (const Case& c : cases)
    {
        res::LuaSource source(nullptr, handler(c.handler));
        // The one-byte prefill shows that a successful load replaces the buffer's content; the
        // empty-data case ends with an empty buffer.
        std::vector<char> out{'x'};
        EXPECT_EQ(source.load("a.txt", out), c.found) << c.handler;
        if (c.found)
        {
            EXPECT_EQ(text(out), c.bytes) << c.handler;
        }
    }
}

TEST_F(LuaSourceTest, RequestsCarryTheirFieldsUnchanged)
{
    res::LuaSource source(nullptr, handler("function(r) seen = seen or {}; seen[#seen + 1] = "
                                           "tostring(r.event) .. '|' .. tostring(r.name or r.path) .. '|' .. "
                                           "tostring(r.flags) end"));
    std::vector<char> out;
    source.load("Dir//A.txt", out);
    source.exists("./b");
    source.list("sub\\dir/", res::FILES | res::SORTED);
    run("result = table.concat(seen, ';')");
    // Each request carries an event name ("load", "check", "list") and the path exactly as given,
    // unnormalised. Only list sets flags, printed as 9 for FILES | SORTED.
    EXPECT_EQ(global<std::string>("result"), "load|Dir//A.txt|nil;check|./b|nil;list|sub\\dir/|9");
}

TEST_F(LuaSourceTest, ArrayIdsAreServedFromTheArrayContext)
{
    ArrayContext context;
    std::int32_t id = 0;
    // The loop creates seven arrays; the assertion below pins the last id at 7, and only that
    // array holds 1000 bytes.
    for (int i = 0; i < 7; ++i)
        id = context.createArray(i == 6 ? 1000 : 1);
    ASSERT_EQ(id, 7);
    // Marking the last byte shows the whole array was copied.
    context.getArray(7).data[999] = 42;

    treetest::LogCapture log;
    // A number in data is taken as an array id and cut toward zero, so 7.9 serves array 7. Id 8
    // does not exist, so that load fails with a warning.
    res::LuaSource withContext(&context, handler("function(r) r.data = (r.name == 'seven') and 7.9 or 8 end"));
    std::vector<char> out;
    ASSERT_TRUE(withContext.load("seven", out)); // 7.9 is cut toward zero
    ASSERT_EQ(out.size(), 1000u);
    EXPECT_EQ(out[999], 42);
    EXPECT_FALSE(withContext.load("eight", out));
    EXPECT_TRUE(log.contains("Invalid array returned for virtual Lua resource 'eight'"));

    // Without an array context, numeric data cannot be served.
    res::LuaSource withoutContext(nullptr, handler("function(r) r.data = 7 end"));
    EXPECT_FALSE(withoutContext.load("seven", out));
    EXPECT_TRUE(log.contains("Attempt to load virtual Lua resource 'seven' via array without a valid array context"));

    // A table is rejected, and the warning names its Lua type.
    res::LuaSource wrongType(nullptr, handler("function(r) r.data = {} end"));
    EXPECT_FALSE(wrongType.load("t", out));
    EXPECT_TRUE(log.contains("Invalid data type 'table' returned for virtual Lua resource 't'"));
}

TEST_F(LuaSourceTest, ExistsNeedsABoolean)
{
    // Only a real boolean true counts; 1 and 'yes' are truthy in Lua but still give false.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"false", false}, {"1", false}, {"'yes'", false}, {"nil", false}};
    for (const auto& [value, expected] : cases)
    {
        res::LuaSource source(nullptr, handler(std::string("function(r) r.exists = ") + value + " end"));
        EXPECT_EQ(source.exists("x"), expected) << value;
    }
}

TEST_F(LuaSourceTest, ListTakesTheArrayPartAndBlanksNonStrings)
{
    // Only the array part is taken: the number 5 becomes an empty string, and the keyed entry 'c'
    // is ignored.
    res::LuaSource source(nullptr, handler("function(r) r.resources = {'a', 5, 'b', key = 'c'} end"));
    EXPECT_EQ(source.list("", res::FILES), (std::vector<std::string>{"a", "", "b"}));

    res::LuaSource notTable(nullptr, handler("function(r) r.resources = 'a' end"));
    EXPECT_TRUE(notTable.list("", res::FILES).empty());

    res::LuaSource failing(nullptr, handler("function(r) r.resources = {'a'}; error('late') end"));
    // As with data, a list set before the error is still returned.
    EXPECT_EQ(failing.list("", res::FILES), (std::vector<std::string>{"a"}));
}

TEST_F(LuaSourceTest, PollFiresWhatTheHandlerReportsUntilTypeIsCleared)
{
    // Reports "a" (MODIFIED) and "b" (a kind outside the four, passed on as given), then stops.
    res::LuaSource source(nullptr, handler(R"(function(r)
        r.step = (r.step or 0) + 1
        if r.step == 1 then r.type = 1; r.name = 'a'
        elseif r.step == 2 then r.type = 64.7; r.name = 'b'
        else r.type = nil end
    end)"));
    treetest::EventRecorder events(source);
    source.poll();
    source.poll(); // a fresh request table: the same two again
    EXPECT_EQ(events.events, (std::vector<treetest::Event>{{1, "a"}, {64, "b"}, {1, "a"}, {64, "b"}}));
}

TEST_F(LuaSourceTest, PollEndsWhenTheHandlerNeverClearsTypeOrFails)
{
    treetest::LogCapture log;
    {
        res::LuaSource stuck(nullptr, handler("function(r) r.type = 1; r.name = 'x' end"));
        treetest::EventRecorder events(stuck);
        stuck.poll();
        // The poll stops after MaxEventsPerPoll events, and the cap applies per poll, so a second
        // poll delivers the same number again.
        EXPECT_EQ(events.events.size(), static_cast<std::size_t>(res::LuaSource::MaxEventsPerPoll));
        stuck.poll();
        EXPECT_EQ(events.events.size(), 2u * res::LuaSource::MaxEventsPerPoll);
    }
    // The first and last matches coincide, so the cap warning appears at most once across both
    // polls.
    EXPECT_EQ(log.text().find("changes in one poll"), log.text().rfind("changes in one poll")); // logged once

    // Fails after setting type: the poll ends instead of repeating the event.
    res::LuaSource failing(nullptr, handler("function(r) r.type = 1; r.name = 'x'; error('poll broke') end"));
    treetest::EventRecorder events(failing);
    failing.poll();
    failing.poll();
    // The error ends each poll before the event is fired, so nothing is recorded.
    EXPECT_TRUE(events.events.empty());
    const std::string text = log.text();
    ASSERT_NE(text.find("Error while polling virtual Lua resource"), std::string::npos);
    EXPECT_NE(text.find("poll broke"), std::string::npos);
    // The error is logged once although both polls hit it.
    EXPECT_EQ(text.find("poll broke"), text.rfind("poll broke")); // the same error is logged once

    // A handler that is not a function ends at once, quietly.
    res::LuaSource notFunction(nullptr, handler("42"));
    notFunction.poll();
    EXPECT_EQ(log.text().find("attempt to call"), std::string::npos);
}

TEST_F(LuaSourceTest, ACappedPollLosesNoQueuedChange)
{
    const int queued = res::LuaSource::MaxEventsPerPoll + 5;
    // A Lua global queue holds five more names than one poll may deliver.
    run("queue = {} for i = 1, " + std::to_string(queued) + " do queue[i] = 'f' .. i end");
    res::LuaSource source(nullptr, handler(R"(function(r)
        local name = table.remove(queue, 1)
        r.type = name and 1 or nil
        r.name = name
    end)"));
    treetest::EventRecorder events(source);
    source.poll();
    EXPECT_EQ(events.events.size(), static_cast<std::size_t>(res::LuaSource::MaxEventsPerPoll));
    source.poll();
    // The second poll delivers exactly the rest, ending with the last queued name, so the cap
    // neither drops nor repeats a change.
    ASSERT_EQ(events.events.size(), static_cast<std::size_t>(queued));
    EXPECT_EQ(events.events.back().second, "f" + std::to_string(queued));
}

TEST_F(LuaSourceTest, ASourceOutlivingItsStateFailsQuietlyAndLeavesTheNewStateAlone)
{
    // Held by shared_ptr so that it can be destroyed at a chosen point, after the state is
    // replaced.
    auto source = std::make_shared<res::LuaSource>(nullptr, handler("function(r) r.data = 'x'; r.exists = true end"));
    std::vector<char> out;
    ASSERT_TRUE(source->load("a", out));

    lua::newState(state); // the old state closes here
    lua::openLibraries(state);
    // Each operation fails once the handler's state is gone.
    EXPECT_FALSE(source->load("a", out));
    EXPECT_FALSE(source->exists("a"));
    EXPECT_TRUE(source->list("", res::FILES).empty());
    source->poll();

    // Registry slots of the new state that the old handler's slots could be mistaken for.
    lua_State* L = state->get();
    // Objects holding known integers occupy registry slots of the new state.
    std::vector<lua::Object> held;
    for (int i = 0; i < 32; ++i)
    {
        lua_pushinteger(L, i);
        held.push_back(lua::Object::pop(L));
    }
    source.reset();
    // If destroying the source had released any held slot, these new objects could take it over,
    // and the check below would then read a wrong value.
    std::vector<lua::Object> later;
    for (int i = 0; i < 32; ++i)
    {
        lua_pushinteger(L, 100 + i);
        later.push_back(lua::Object::pop(L));
    }
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(held[i].as<int>(), i);
}

} // namespace
