/*
 * Exercises the Lua `util` table that lua::UtilityBridge registers: compression, zip building, hex
 * text, handle parsing, child processes, the working directory, the system handler and
 * string-buffer determinizing. Before each test, the fixture registers the bridge with the Lua
 * state and binds `bridge.util` to the global `util`. The helpers `text` and `raised` run a chunk
 * and hand back its first result or the error a call raises. The child-process test starts this
 * same test program again. There, UtilityChild.WaitForRelease runs only because the two
 * environment variables are set, and it talks to the parent through files in the test's temporary
 * directory. ScopedEnv sets those variables for the parent's scope and restores them afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "res/bridge/UtilityBridge.hpp"
#include "res/zip/support/ZipTestSupport.hpp"
#include "script/lua/Lua.hpp"
#include "script/support/LuaFixture.hpp"
#include "support/Wait.hpp"

using namespace ziptest;

namespace
{
    // The parent sets these variables before spawning, and the child inherits them: the first
    // names the file the child's command line is written to, the second names the file whose
    // appearance lets the child end.
    const char* const childOutputVariable = "KVN_UTIL_TEST_CHILD_OUT";
    const char* const childReleaseVariable = "KVN_UTIL_TEST_CHILD_RELEASE";

    class UtilityBridgeTest : public LuaFixture
    {
    protected:
        void SetUp() override
        {
            LuaFixture::SetUp();
            // Registration has to come before the next line, which copies `bridge.util` into the
            // global `util` that every test's Lua code uses.
            bridge.registerWith(&holder);
            expectRuns("util = bridge.util");
        }

        // Runs the code and returns its first result as a string.
        std::string text(const std::string& code)
        {
            lua::CallResult result = expectRuns(code);
            return result.get<std::string>(0);
        }

        // The error value a call raises, without position or traceback: "util.zip, 5" runs
        // pcall(util.zip, 5).
        std::string raised(const std::string& functionAndArguments)
        {
            // The function is handed to pcall uncalled, so the error comes from the call itself;
            // `assert(not ok)` makes the chunk fail when the call succeeds instead of raising.
            return text("local ok, e = pcall(" + functionAndArguments + "); assert(not ok); return e");
        }

        lua::UtilityBridge bridge;
        // Per-test temporary directory; `dir / "name"` yields a path string that is used directly
        // as a std::string.
        TempDir dir;
    };

    // Sets an environment variable for the scope and restores the previous value.
    class ScopedEnv
    {
    public:
        ScopedEnv(const char* name, const std::string& value) : name(name)
        {
            // The old value is copied into `previous` at once, because the string getenv returns
            // may be overwritten by the setenv that follows.
            const char* old = std::getenv(name);
            had = old != nullptr;
            if (had)
                previous = old;
            setenv(name, value.c_str(), 1);
        }
        // Nested ScopedEnv objects for the same variable restore correctly only because they are
        // destroyed in reverse order, as the inner blocks of the system-handler test rely on.
        ~ScopedEnv()
        {
            if (had)
                setenv(name, previous.c_str(), 1);
            else
                unsetenv(name);
        }

    private:
        // Only the pointer is kept, so the name must outlive the object; every use here passes a
        // string literal.
        const char* name;
        std::string previous;
        bool had = false;
    };

    bool waitFor(const std::function<bool()>& condition)
    {
        // Polls every 10 ms for up to 120 s and returns waitUntil's answer, which callers check
        // with ASSERT_TRUE.
        return kvntest::waitUntil(condition, std::chrono::seconds(120), std::chrono::milliseconds(10));
    }
}

// Runs inside the copy that util.spawnChildProcess starts (this test program stands in for the
// engine): records its command line, then stays until the parent lets it go.
TEST(UtilityChild, WaitForRelease)
{
    const char* out = std::getenv(childOutputVariable);
    const char* release = std::getenv(childReleaseVariable);
    if (!out || !release)
        GTEST_SKIP() << "only runs as a spawned child";
    // Writing to a .tmp name and then renaming means the parent, which only waits for the final
    // name to exist, never reads a half-written command line. /proc/self/cmdline holds each
    // argument followed by a NUL byte.
    writeFile(std::string(out) + ".tmp", readFile("/proc/self/cmdline"));
    std::filesystem::rename(std::string(out) + ".tmp", out);
    // Blocks until the parent creates the release file, so the parent can see the child running in
    // the meantime.
    ASSERT_TRUE(waitFor([&] { return ::access(release, F_OK) == 0; }));
}

TEST_F(UtilityBridgeTest, CompressedBuffersRoundTrip)
{
    // The data is 200 repeats of a phrase with an embedded NUL, so it compresses well and checks
    // that binary bytes survive. Levels -1 through 9 round-trip, level 10 gives nil, and input
    // that is not a valid compressed buffer also gives nil rather than raising.
    expectRuns(R"LUA(
        local data = string.rep("some bytes \0 to squeeze ", 200)
        for level = -1, 9 do
            local packed = util.compress(data, level)
            assert(type(packed) == "string", level)
            assert(util.decompress(packed) == data, level)
        end
        assert(util.compress(data, 10) == nil)
        assert(util.decompress(util.compress("", 6)) == "")
        assert(util.decompress("abc") == nil)
        -- A stored size that differs from what the stream holds.
        local packed = util.compress(data, 6)
        local wrong = string.char(packed:byte(1) + 1) .. packed:sub(2)
        assert(util.decompress(wrong) == nil)
        assert(util.decompress(packed:sub(1, 4) .. "not zlib") == nil)
    )LUA");
}

TEST_F(UtilityBridgeTest, ZipBuildsArchivesOtherToolsRead)
{
    // The two paths reach Lua as globals: one names a real file on disk and the other a file that
    // does not exist.
    writeFile(dir / "disk.txt", "from the disk");
    lua_pushstring(L(), (dir / "disk.txt").c_str());
    lua_setglobal(L(), "diskPath");
    lua_pushstring(L(), (dir / "missing.txt").c_str());
    lua_setglobal(L(), "missingPath");

    // Of the sixteen items, only eight become entries. Items are dropped when the path is empty,
    // missing or a number, when the file is missing, when `directory` is not `true`, when the data
    // is a number, or when the item is not a table. `both.txt` takes its content from `file`
    // rather than `data`, both `dup` entries are kept, and an entry read through `__index` counts
    // like a plain table.
    const std::string archive = text(R"LUA(
        return util.zip({
            {path = "data.txt", data = "hello hello hello hello"},
            {path = "folder", directory = true},
            {path = "both.txt", file = diskPath, data = "not this"},
            {path = "nofile.txt", file = missingPath},
            {path = "one", directory = 1},
            {path = "", data = "no name"},
            {path = 5, data = "number name"},
            {data = "no path"},
            "not a table",
            42,
            {path = "dup", data = "1"},
            {path = "dup", data = "2"},
            {path = "emptydata", data = ""},
            {path = "number", data = 7},
            {path = "dir2/", directory = true},
            setmetatable({}, {__index = function(_, k) if k == "path" then return "proxy" elseif k == "data" then return "via __index" end end}),
        })
    )LUA");
    writeFile(dir / "a.zip", archive);
    std::string output;
    ASSERT_EQ(runPython(dir, inspectScript, {dir / "a.zip"}, output), 0) << output;
    // One line per entry, in list order, with `|`-separated fields ending in the content as hex.
    // `folder` gains a trailing slash and `dir2/` keeps its single one.
    EXPECT_EQ(output, "data.txt|8|2056|0|23|68656c6c6f2068656c6c6f2068656c6c6f2068656c6c6f\n"
                      "folder/|0|2056|1|0|\n"
                      "both.txt|8|2056|0|13|66726f6d20746865206469736b\n"
                      "dup|0|2056|0|1|31\n"
                      "dup|0|2056|0|1|32\n"
                      "emptydata|0|2056|0|0|\n"
                      "dir2/|0|2056|1|0|\n"
                      "proxy|8|2056|0|11|766961205f5f696e646578\n");
    // The archive must also pass the integrity tests of unzip and of Python's zipfile; on failure
    // their output is printed.
    EXPECT_EQ(ziptest::run({"unzip", "-t", dir / "a.zip"}, dir / "unzip.out"), 0) << readFile(dir / "unzip.out");
    EXPECT_EQ(ziptest::run({python(), "-m", "zipfile", "-t", dir / "a.zip"}, dir / "t.out"), 0) << readFile(dir / "t.out");

    // A list that is a proxy: its length and elements come from metamethods.
    const std::string proxied = text(R"LUA(
        return util.zip(setmetatable({}, {
            __len = function() return 2 end,
            __index = function(_, i) return {path = "p" .. i, data = "d" .. i} end,
        }))
    )LUA");
    writeFile(dir / "proxy.zip", proxied);
    ASSERT_EQ(runPython(dir, inspectScript, {dir / "proxy.zip"}, output), 0) << output;
    // `__len` returning 2 yields exactly p1 and p2, so the list is walked from index 1 up to its
    // metamethod-reported length.
    EXPECT_EQ(output, "p1|0|2056|0|2|6431\np2|0|2056|0|2|6432\n");
}

TEST_F(UtilityBridgeTest, ZipOfNothing)
{
    const std::string empty = text("return util.zip({})");
    // An empty list still gives a valid archive of 22 bytes: the 4-byte signature followed by 18
    // zero bytes.
    EXPECT_EQ(empty, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    writeFile(dir / "empty.zip", empty);
    EXPECT_EQ(ziptest::run({python(), "-m", "zipfile", "-t", dir / "empty.zip"}, dir / "out"), 0) << readFile(dir / "out");

    // No argument or nil gives nil. Any other non-table value has its length taken like Lua's `#`
    // operator, so Lua's own length error is raised.
    expectRuns("assert(util.zip() == nil and util.zip(nil) == nil)");
    EXPECT_EQ(raised("util.zip, 5"), "attempt to get length of a number value");
    EXPECT_EQ(raised("util.zip, true"), "attempt to get length of a boolean value");
}

TEST_F(UtilityBridgeTest, HexText)
{
    // Each byte becomes two lowercase hex digits, including NUL and bytes above 127. For example,
    // decimal 171 and 255 give "ab" and "ff".
    expectRuns(R"LUA(
        assert(util.stringToHex("\0\171\255") == "00abff")
        assert(util.stringToHex("") == "")
        assert(util.stringToHex("Az\127\128") == "417a7f80")
    )LUA");
}

TEST_F(UtilityBridgeTest, HandlesAreReadLikeStoll)
{
    struct Case
    {
        const char* text;
        std::int64_t value;
    };
    // parseHandle reads like std::stoll: it skips leading whitespace, takes an optional sign and
    // then digits, and stops at the first other character. So " \t\n+42x" gives 42, and both int64
    // limits are accepted.
    const Case numbers[] = {{"0", 0}, {"12abc", 12}, {" \t\n+42x", 42}, {"-7", -7},
                            {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
    for (const Case& c : numbers)
        EXPECT_EQ(lua::UtilityBridge::parseHandle(c.text), c.value) << c.text;
    // No digits at all, including a doubled sign or a leading letter, throws invalid_argument.
    for (const char* bad : {"", "abc", "-", "+", " ", "--1", "x12"})
        EXPECT_THROW(lua::UtilityBridge::parseHandle(bad), std::invalid_argument) << bad;
    // Values past the int64 range throw out_of_range, even when trailing text follows the digits.
    for (const char* far : {"9223372036854775808", "-9223372036854775809", "99999999999999999999999abc"})
        EXPECT_THROW(lua::UtilityBridge::parseHandle(far), std::out_of_range) << far;

    // A handle is parsed the same way, so "12abc" asks about pid 12. Asking about a process that
    // is not a child of this one gives false rather than an error.
    expectRuns(R"LUA(
        assert(util.isChildProcessRunning("0") == false)
        assert(util.isChildProcessRunning("12abc") == false)
        assert(util.isChildProcessRunning(" 1") == false) -- alive, but not a child of ours
    )LUA");
    EXPECT_EQ(raised("util.isChildProcessRunning, 'abc'"), "invalid stoll argument");
    // A call with no argument raises the same error as text with no digits.
    EXPECT_EQ(raised("util.isChildProcessRunning"), "invalid stoll argument");
    EXPECT_EQ(raised("util.isChildProcessRunning, '99999999999999999999'"), "stoll argument out of range");
}

// A copy of the engine: this test program, started from /proc/self/exe.
TEST_F(UtilityBridgeTest, SpawnedChildIsSeenRunningThenEnded)
{
    ScopedEnv out(childOutputVariable, dir / "cmdline");
    ScopedEnv release(childReleaseVariable, dir / "release");
    // The list mixes a number and a table in with the strings; the handle comes back as a string.
    const std::string handle =
        text("return util.spawnChildProcess({'engine', 5, '--gtest_filter=UtilityChild.WaitForRelease', {}})");
    // The handle "0" would mean nothing was started.
    ASSERT_NE(handle, "0");
    lua_pushstring(L(), handle.c_str());
    lua_setglobal(L(), "handle");

    ASSERT_TRUE(waitFor([&] { return ::access((dir / "cmdline").c_str(), F_OK) == 0; }));
    // Numbers and other values are empty words, which the command line drops.
    const char expected[] = "engine\0--gtest_filter=UtilityChild.WaitForRelease";
    // `sizeof expected` includes the literal's closing NUL, matching the NUL that
    // /proc/self/cmdline puts after the last argument.
    EXPECT_EQ(readFile(dir / "cmdline"), std::string(expected, sizeof expected));
    expectRuns("assert(util.isChildProcessRunning(handle) == true)");

    writeFile(dir / "release", "");
    // The child ends only after the release file exists, so the answer turns false once it has
    // exited; `compare` returns 0 on a match, which `!` turns into true.
    ASSERT_TRUE(waitFor([&] { return !text("return tostring(util.isChildProcessRunning(handle))").compare("false"); }));
    // Asking again after the child has ended still answers false.
    expectRuns("assert(util.isChildProcessRunning(handle) == false)");

    // A nil list raises Lua's length error, and a single string is refused as a list, so a command
    // line cannot be passed as one string.
    EXPECT_EQ(raised("util.spawnChildProcess, nil"), "attempt to get length of a nil value");
    // A command line given as one string starts nothing (it would be a child with empty words).
    EXPECT_EQ(raised("util.spawnChildProcess, 'engine --gtest_filter=UtilityChild.WaitForRelease'"),
              "attempt to use a string value as a list");
}

TEST_F(UtilityBridgeTest, WorkingDirectoryInUtf8)
{
    const std::string previous = std::filesystem::current_path().string();
    // The folder name holds non-ASCII characters, so the answer has to carry them through as UTF-8
    // bytes.
    const std::string named = dir / "ünï 目录";
    std::filesystem::create_directory(named);
    ASSERT_EQ(::chdir(named.c_str()), 0);
    const std::string seen = text("return util.getWorkingDirectory()");

    // Deeper than the 4095 characters the answer can hold: empty.
    const std::string part(200, 'd');
    // Twenty-two levels of 200-character names make a path of more than 4400 characters. Each
    // mkdir and chdir is relative, so no single call gets a long path.
    for (int i = 0; i < 22; ++i)
    {
        ASSERT_EQ(::mkdir(part.c_str(), 0755), 0);
        ASSERT_EQ(::chdir(part.c_str()), 0);
    }
    const std::string tooLong = text("return util.getWorkingDirectory()");
    // The original directory is restored before the checks, so a failing expectation does not
    // leave the process deep inside the temporary tree.
    ASSERT_EQ(::chdir(previous.c_str()), 0);

    // The comparison uses the canonical form of the folder, which has any symlinks in the
    // temporary path resolved.
    EXPECT_EQ(seen, std::filesystem::canonical(named).string());
    EXPECT_EQ(tooLong, "");
}

// The target reaches xdg-open as one argument, shell characters and all; the answer is its exit.
TEST_F(UtilityBridgeTest, SystemHandlerGetsTheTargetUnchanged)
{
    std::filesystem::create_directory(dir / "bin");
    // The fake handler writes its first argument byte for byte to the file named by
    // KVN_FAKE_OPEN_OUT, then exits with KVN_FAKE_OPEN_STATUS.
    writeFile(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$KVN_FAKE_OPEN_OUT\"\nexit \"$KVN_FAKE_OPEN_STATUS\"\n");
    ASSERT_EQ(::chmod((dir / "bin/xdg-open").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    // The fake's folder is put first on PATH, so it is found before any real xdg-open.
    ScopedEnv searchPath("PATH", dir / "bin" + ":" + (path ? path : ""));
    ScopedEnv output("KVN_FAKE_OPEN_OUT", dir / "opened");
    {
        ScopedEnv status("KVN_FAKE_OPEN_STATUS", "0");
        // The space, `;` and `$(...)` arrive unchanged as a single argument, which shows the
        // target is not run through a shell. Exit status 0 answers true.
        expectRuns("assert(util.openWithSystemHandler('https://example.invalid/a b;$(touch x)') == true)");
        EXPECT_EQ(readFile(dir / "opened"), "https://example.invalid/a b;$(touch x)");
    }
    {
        ScopedEnv status("KVN_FAKE_OPEN_STATUS", "3");
        // A nonzero exit, 3 here, answers false.
        expectRuns("assert(util.openWithSystemHandler('/some/file.txt') == false)");
        EXPECT_EQ(readFile(dir / "opened"), "/some/file.txt");
    }
}

TEST_F(UtilityBridgeTest, DeterminizeAnswersStringFalseOrNil)
{
    // The call has three outcomes. A table encoding gives a string of the same length, and
    // determinizing that string again returns it unchanged. An encoding of a non-table or an empty
    // string gives nil. A truncated encoding gives false.
    expectRuns(R"LUA(
        local buffer = require("string.buffer")
        local e1 = buffer.encode({b = 1, a = 2, c = {z = 1, y = 2}})
        local d = util.determinizeStringBuffer(e1)
        assert(type(d) == "string" and #d == #e1)
        assert(util.determinizeStringBuffer(d) == d)
        assert(util.determinizeStringBuffer(buffer.encode(5)) == nil)
        assert(util.determinizeStringBuffer("") == nil)
        assert(util.determinizeStringBuffer(e1:sub(1, 4)) == false)
    )LUA");
}
