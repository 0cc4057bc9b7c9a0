/*
 * Drives the Lua bridges under the global bridge table (core, debug, console, config, zstd and
 * perf) through a ScriptTestGame, checking both what scripts get back and what reaches the game.
 * Each test runs Lua source with game.run. The fixture's eval expects the run to succeed and
 * converts its first result, while errorOf expects it to fail and returns the error text. Effects
 * are read from the counters and lists the test game records, from LogCapture output of named
 * loggers, and from files written into a TempFolder. SetUp gives each test a game whose init
 * script only returns true, then resets it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>
#include <zdict.h>

#include "core/Globals.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::test::LogCapture;
using kvn::test::ScriptTestGame;

namespace
{

// Fixture holding one ScriptTestGame; its helpers wrap game.run so that an unexpected outcome
// reports the Lua error text or the offending chunk.
class GameBridgesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The init script has no effect beyond returning true, so the reset that follows starts
        // the game without any script side effects.
        game.setScript("init", "return true");
        game.reset();
    }

    template <class T> T eval(const std::string& code)
    {
        // Runs the chunk, records a test failure carrying the Lua error text if it did not
        // succeed, and converts result 0 to T.
        lua::CallResult result = game.run(code);
        EXPECT_TRUE(result.valid()) << result.getErrorText();
        return result.get<T>(0);
    }

    // The error text of code that must raise.
    std::string errorOf(const std::string& code)
    {
        lua::CallResult result = game.run(code);
        // The failing chunk itself goes into the failure message, so the source that unexpectedly
        // succeeded is visible.
        EXPECT_FALSE(result.valid()) << code;
        return result.getErrorText();
    }

    ScriptTestGame game;
};

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern lives in a
        // mutable std::string that is read back once the call succeeds.
        std::string pattern = (std::filesystem::temp_directory_path() / "kvn-bridges-XXXXXX").string();
        // A null return means no folder was created; throwing keeps path from naming a folder that
        // does not exist.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    // remove_all also deletes every file the test left inside the folder.
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// Reads the whole file in binary mode into one string; a file that cannot be opened gives an empty
// string.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------------------------
// core

TEST_F(GameBridgesTest, CommandLineArgumentsAreKeyedFromZero)
{
    // With no arguments set, the result is an empty table: its type is table, its length is 0 and
    // next finds no key.
    EXPECT_EQ(eval<std::string>("local t = bridge.core.getCommandLineArguments() return type(t) .. #t .. tostring(next(t))"),
              "table0nil");
    // The program path goes to key 0 and the options to keys 1 and 2, so # reports 2 while pairs
    // counts 3 entries.
    game.setArguments({"/usr/bin/kvn", "-c", "x=1"});
    EXPECT_EQ(eval<std::string>(R"(
        local t = bridge.core.getCommandLineArguments()
        local n = 0 for _ in pairs(t) do n = n + 1 end
        return #t .. " " .. n .. " " .. t[0] .. "|" .. t[1] .. "|" .. t[2])"),
              "2 3 /usr/bin/kvn|-c|x=1");
}

TEST_F(GameBridgesTest, CoreRequestsReachTheGame)
{
    // Each request is only recorded by the test game. The two resets count as 2, and both
    // showError paths append to one error list in call order.
    game.run(R"(
        bridge.core.deallocateUnusedResources()
        bridge.core.reset()
        bridge.core.reset()
        bridge.core.exit()
        bridge.core.showError("from core")
        bridge.debug.showError("from debug"))");
    EXPECT_EQ(game.deallocations, 1);
    EXPECT_EQ(game.resetRequests, 2);
    EXPECT_TRUE(game.exitRequested);
    EXPECT_EQ(game.errors, (std::vector<std::string>{"from core", "from debug"}));
}

TEST_F(GameBridgesTest, CoreLogWritesAtLevelsZeroToFive)
{
    LogCapture log({"ScriptLogTest"});
    // Levels -1, 6 and 7 lie outside 0..5, so they write no line. The expected text below confirms
    // this because they are absent from it.
    game.run(R"(
        for _, level in ipairs({-1, 6, 7, 2.6, 0}) do bridge.core.log(level, "ScriptLogTest", "level " .. level) end
        bridge.core.log(2, "ScriptLogTest", "info line")
        bridge.core.log(4, "ScriptLogTest", "error {} line"))");
    // 2.6 rounds to 3; level 0 is below a named logger's level.
    EXPECT_EQ(log.str(), "[warning] level 2.6\n[info] info line\n[error] error {} line\n");

    // Logging under a name that has no logger yet creates one, even when the level is out of range
    // and nothing is written.
    ASSERT_EQ(spdlog::get("FreshScriptLogger"), nullptr);
    game.run("bridge.core.log(9, 'FreshScriptLogger', 'nothing')");
    EXPECT_NE(spdlog::get("FreshScriptLogger"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// debug and console

TEST_F(GameBridgesTest, DebugWriteLogFileAndConsole)
{
    LogCapture log({"DebugBridge"});
    // debug.write logs at debug level on the DebugBridge logger, and the {} in its text is printed
    // literally.
    game.run("bridge.debug.write('a {} b')");
    EXPECT_EQ(log.str(), "[debug] a {} b\n");
    // The script sees the same log file name that the C++ Logger reports.
    EXPECT_EQ(eval<std::string>("return bridge.debug.getLogFileName()"), Logger::getLogFileName());
    // No console line is waiting in the test game, so the call returns nil.
    EXPECT_EQ(eval<std::string>("return type(bridge.console.getLineAsync())"), "nil");
}

TEST_F(GameBridgesTest, OpenScriptEditorRunsOnlyWhenEnabledAndForFiles)
{
    TempFolder temp;
    const auto marker = temp.path / "ran";
    // The template touches the marker file, so the marker existing proves the command ran. The
    // first {} receives the path and the second receives the line.
    game.setSetting("kvn.game.debug.editorCommandLine", "touch " + marker.string() + " {} {}");
    // Only scripts/on_disk.lua is mapped to a real path; scripts/in_package.lua has no system path
    // behind it.
    game.source().setSystemPath("scripts/on_disk.lua", (temp.path / "x.lua").string());
    LogCapture log({"DebugBridge"});

    // Absent, then false: nothing at all.
    game.run("bridge.debug.openScriptEditor('scripts/on_disk.lua', 1)");
    game.getConfig()->setBool("kvn.game.debug.openEditorOnError", false);
    game.run("bridge.debug.openScriptEditor('scripts/on_disk.lua', 1)");
    // Both runs leave no log line and no marker, so a missing setting behaves like false.
    EXPECT_EQ(log.str(), "");
    EXPECT_FALSE(std::filesystem::exists(marker));

    // No file behind the name (as for a package or zip source).
    game.getConfig()->setBool("kvn.game.debug.openEditorOnError", true);
    game.run("bridge.debug.openScriptEditor('scripts/in_package.lua', 1)");
    // With editing enabled, a name without a system path only logs a warning and runs nothing.
    EXPECT_EQ(log.str(), "[warning] Attempt to open script editor on non-existent script 'scripts/in_package.lua'\n");
    EXPECT_FALSE(std::filesystem::exists(marker));

    // The command runs only when the setting is true and the name maps to a file.
    game.run("bridge.debug.openScriptEditor('scripts/on_disk.lua', 1)");
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(GameBridgesTest, OpenScriptEditorQuotesThePath)
{
    TempFolder temp;
    const auto out = temp.path / "args";
    const auto pwned = temp.path / "pwned";
    game.getConfig()->setBool("kvn.game.debug.openEditorOnError", true);
    // printf prints each argument on its own line into out. The file therefore shows exactly how
    // the shell split the expanded command line.
    game.setSetting("kvn.game.debug.editorCommandLine", "printf '%s\\n' {} --line {} > " + out.string());
    LogCapture log({"DebugBridge"});

    // Whatever the path holds, the command line sees it as one word, exactly.
    const std::string paths[] = {
        (temp.path / "it's.lua").string(),
        (temp.path / "a'; touch pwned; '.lua").string(),
        temp.path.string() + "/$(touch " + pwned.string() + ")`touch " + pwned.string() + "`.lua",
        temp.path.string() + "/spaces  and\ttabs \"double\" \\back.lua",
    };
    // The paths contain a single quote, quoted text with an embedded command, $() and backtick
    // substitutions, and whitespace with double quotes and a backslash. Each path must come back
    // as one printf argument, and no pwned file may appear in the temp folder or in the working
    // directory.
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        game.source().setSystemPath("scripts/s.lua", path);
        // A negative line number is passed through as the text -3.
        game.run("bridge.debug.openScriptEditor('scripts/s.lua', -3)");
        EXPECT_EQ(readFile(out), path + "\n--line\n-3\n");
        EXPECT_FALSE(std::filesystem::exists(pwned));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
    }
    // The logged command shows the quoting scheme: the path is wrapped in single quotes, and each
    // embedded quote becomes '\'' (close the quote, add an escaped quote, reopen).
    EXPECT_TRUE(log.has("[debug] Opening script editor for 'scripts/s.lua' with command line 'printf '%s\\n' '" +
                        temp.path.string() + "/it'\\''s.lua' --line -3 > "))
        << log.str();
}

TEST_F(GameBridgesTest, OpenScriptEditorReportsFailuresAndBadTemplates)
{
    game.getConfig()->setBool("kvn.game.debug.openEditorOnError", true);
    game.source().setSystemPath("scripts/s.lua", "/tmp/s.lua");
    LogCapture log({"DebugBridge"});

    // {1} and {0} select arguments by index, so the line number 7 comes before the quoted path.
    // exit 3 makes the command fail, and the code 3 is logged as a warning.
    game.setSetting("kvn.game.debug.editorCommandLine", "exit 3 {1} {0}");
    game.run("bridge.debug.openScriptEditor('scripts/s.lua', 7)");
    EXPECT_TRUE(log.has("command line 'exit 3 7 '/tmp/s.lua''")) << log.str();
    EXPECT_TRUE(log.has("[warning] Error code 3 returned when opening script editor for 'scripts/s.lua'")) << log.str();

    // An unterminated brace makes the template malformed, which surfaces as a Lua error rather
    // than a log line.
    game.setSetting("kvn.game.debug.editorCommandLine", "edit {");
    EXPECT_FALSE(errorOf("bridge.debug.openScriptEditor('scripts/s.lua', 7)").empty());
}

// ---------------------------------------------------------------------------------------------
// config

TEST_F(GameBridgesTest, ConfigReadsConvertTheStoredText)
{
    // One stored text together with what getInt, getFloat and getBool are expected to make of it.
    struct Case
    {
        const char* stored;
        int asInt;
        double asFloat;
        bool asBool;
    };
    // Worked values: 3000000000 does not fit in 32 bits and comes back as 3000000000 - 4294967296
    // = -1294967296. 4294967296 is 2^32 and comes back as 0. 2.9 truncates to 2. getBool is true
    // for 'true', -5, 1 and 1.5, and false for 0.5, 'abc' and 'TRUE'.
    const Case cases[] = {
        {"-5", -5, -5.0, true},          {"4294967296", 0, 4294967296.0, true},
        {"3000000000", -1294967296, 3e9, true}, {"2.9", 2, 2.9, true},
        {"abc", 0, 0.0, false},          {"1", 1, 1.0, true},
        {"TRUE", 0, 0.0, false},         {"true", 0, 0.0, true},
        {"0.5", 0, 0.5, false},          {"1.5", 1, 1.5, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        game.setSetting("test.value", c.stored);
        // getString always returns the stored text unchanged, whatever the typed readers make of
        // it.
        EXPECT_EQ(eval<std::string>("return bridge.config.getString('test.value')"), c.stored);
        EXPECT_EQ(eval<double>("return bridge.config.getInt('test.value')"), c.asInt);
        EXPECT_DOUBLE_EQ(eval<double>("return bridge.config.getFloat('test.value')"), c.asFloat);
        EXPECT_EQ(eval<bool>("return bridge.config.getBool('test.value')"), c.asBool);
    }
    // A key that was never set reads as the empty string, 0 and false.
    EXPECT_EQ(eval<std::string>(R"(
        local c = bridge.config
        return c.getString('no.such') .. "|" .. c.getInt('no.such') .. "|" .. tostring(c.getBool('no.such')))"),
              "|0|false");
}

TEST_F(GameBridgesTest, ConfigWritesStoreTheirText)
{
    struct Case
    {
        const char* write;
        const char* text;
    };
    // Floats keep at least one decimal, and 1e-9 is stored as 0.0. setInt rounds half away from
    // zero, so 2.5 becomes 3 and -2.5 becomes -3. setBool follows Lua truthiness, so nil is false
    // and 0 is true. setString also accepts a number and stores its text.
    const Case cases[] = {
        {"setFloat('w', 0.1)", "0.1"}, {"setFloat('w', 2)", "2.0"},       {"setFloat('w', 1e-9)", "0.0"},
        {"setInt('w', 2.5)", "3"},     {"setInt('w', -2.5)", "-3"},       {"setInt('w', 3)", "3"},
        {"setBool('w', nil)", "false"}, {"setBool('w', 0)", "true"},      {"setString('w', 12)", "12"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.write);
        game.run(std::string("bridge.config.") + c.write);
        EXPECT_EQ(eval<std::string>("return bridge.config.getString('w')"), c.text);
    }
    game.run("bridge.config.setInt('w', 3)");
    // Text written by setInt reads back as a float.
    EXPECT_EQ(eval<double>("return bridge.config.getFloat('w')"), 3.0);

    // After unset, the key reads as empty again.
    game.run("bridge.config.unset('w')");
    EXPECT_EQ(eval<std::string>("return bridge.config.getString('w')"), "");

    // A malformed name raises the layer's error and writes nothing.
    EXPECT_NE(errorOf("bridge.config.setString('bad..name', 'x')").find("bad..name"), std::string::npos);
}

TEST_F(GameBridgesTest, ConfigWritesReachCachedKeyReads)
{
    // The Config reference is taken once, before the script writes. The second read through the
    // same settings key must still see 'main'.
    const cfg::Config& config = *game.getConfig();
    EXPECT_EQ(config.getString(kvn::settings::scriptsInit), "init");
    game.run("bridge.config.setString('kvn.game.assets.scripts.init', 'main')");
    EXPECT_EQ(config.getString(kvn::settings::scriptsInit), "main");
}

// ---------------------------------------------------------------------------------------------
// zstd

std::string makeDictionary(unsigned id)
{
    // The samples are concatenated into one buffer, with each sample's size kept separately, which
    // is the form ZDICT expects.
    std::string samples;
    std::vector<size_t> sizes;
    for (int i = 0; i < 400; ++i)
    {
        const std::string s = "{\"player\":\"name" + std::to_string(i) + "\",\"score\":" + std::to_string(i * 37 % 1000) + "}";
        samples += s;
        sizes.push_back(s.size());
    }
    // The output capacity is 4096 bytes. The first 512 bytes of the samples become the dictionary
    // content, and the given id is written into the dictionary so that frames compressed with it
    // record that id.
    std::string dictionary(4096, '\0');
    ZDICT_params_t params{};
    params.compressionLevel = 3;
    params.dictID = id;
    const size_t size = ZDICT_finalizeDictionary(dictionary.data(), dictionary.size(), samples.data(), 512,
                                                 samples.data(), sizes.data(), static_cast<unsigned>(sizes.size()), params);
    // ZDICT reports failure through the returned size. On success, resize trims the buffer to the
    // bytes actually written.
    if (ZDICT_isError(size))
        throw std::runtime_error(ZDICT_getErrorName(size));
    dictionary.resize(size);
    return dictionary;
}

TEST_F(GameBridgesTest, ZstdRoundTripsAndIds)
{
    // The second argument picks a dictionary id. Both 0 and 0.4 give the same frame as no
    // argument, and the embedded zero bytes survive the round trip.
    EXPECT_TRUE(eval<bool>(R"(
        local z = bridge.zstd
        local text = string.rep("some text with\0zero bytes ", 20)
        local plain = z.compress(text)
        return plain == z.compress(text, 0) and plain == z.compress(text, 0.4) and #plain < #text
            and z.decompress(plain) == text)"));

    LogCapture log({"CompressionBridge"});
    // 0.5 and -1 name no loaded dictionary, and empty input is not a frame. Each of the three
    // calls returns nil and logs one error line.
    EXPECT_EQ(eval<std::string>(R"(
        local z = bridge.zstd
        return type(z.compress("x", 0.5)) .. type(z.compress("x", -1)) .. type(z.decompress("")))"),
              "nilnilnil");
    EXPECT_EQ(log.count("[error] Error during compression: Failed to compress data"), 2u);
    EXPECT_EQ(log.count("[error] Error during decompression: Failed to decompress data"), 1u);
}

TEST_F(GameBridgesTest, ZstdWithADictionary)
{
    // The folder setting is set and the file placed under it before loadDictionaries reads both
    // from the config and the resource source.
    game.setSetting("kvn.game.assets.compression.dictionaryPath", "dictionaries");
    game.source().setFile("dictionaries/players.dict", makeDictionary(42));
    game.compressor.loadDictionaries(*game.getConfig(), *game.getResourceSource());

    // frame is a global so that the later chunk can decode it. A frame made with dictionary 42
    // must differ from a plain one.
    EXPECT_TRUE(eval<bool>(R"(
        local text = '{"player":"name7","score":259}'
        frame = bridge.zstd.compress(text, 42)
        return frame ~= nil and frame ~= bridge.zstd.compress(text) and bridge.zstd.decompress(frame) == text)"));

    // Without the dictionary (a reset whose folder no longer holds it) the frame does not decode.
    game.compressor.clearDictionaries();
    // The decompressor logs the failure itself, naming the id 42 that the frame records.
    LogCapture log({"ZstdDecompressor"});
    EXPECT_EQ(eval<std::string>("return type(bridge.zstd.decompress(frame))"), "nil");
    EXPECT_TRUE(log.has("Decompression failed: unknown dictionary ID 42")) << log.str();
}

// ---------------------------------------------------------------------------------------------
// perf

TEST_F(GameBridgesTest, PerfTimesInSeconds)
{
    // Every perf value reads as zero before the counter is set.
    EXPECT_EQ(eval<double>(R"(
        local p = bridge.perf
        return p.getFramerate() + p.getTickTime() + p.getRenderTime() + p.getTargetTime() + p.getSleepTime()
            + p.getTotalFrameTime())"),
              0.0);
    // Microseconds become seconds: 2500 gives 0.0025, 16666 gives 0.016666, 1 gives 1e-06, 3000000
    // gives 3 and 20000 gives 0.02, as Lua formats those numbers.
    game.counter.setTickTime(sf::microseconds(2500));
    game.counter.setTargetTime(sf::microseconds(16666));
    game.counter.setRenderTime(sf::microseconds(1));
    game.counter.setSleepTime(sf::microseconds(3000000));
    game.counter.setTotalFrameTime(sf::microseconds(20000));
    EXPECT_EQ(eval<std::string>(R"(
        local p = bridge.perf
        return table.concat({p.getTickTime(), p.getTargetTime(), p.getRenderTime(), p.getSleepTime(),
            p.getTotalFrameTime()}, " "))"),
              "0.0025 0.016666 1e-06 3 0.02");
}

TEST_F(GameBridgesTest, PerfMemoryUsage)
{
    // Arrays yields 1234, the value of its first, unnamed entry; the second entry adds nothing.
    game.counter.addMemoryUsageProvider("Arrays", [](std::uint64_t) {
        return std::vector<kvn::PerformanceCounter::MemoryUsageEntry>{{"", 1234}, {"ignored", 5}};
    });
    game.counter.addMemoryUsageProvider("Empty", [](std::uint64_t) {
        return std::vector<kvn::PerformanceCounter::MemoryUsageEntry>{};
    });
    game.counter.addMemoryUsageProvider("Broken", [](std::uint64_t) -> std::vector<kvn::PerformanceCounter::MemoryUsageEntry> {
        throw std::runtime_error("provider failed");
    });
    // A provider with no entries, an unknown name and a nil name each give nil.
    EXPECT_EQ(eval<std::string>(R"(
        local p = bridge.perf
        return p.getMemoryUsage("Arrays") .. tostring(p.getMemoryUsage("Empty")) .. tostring(p.getMemoryUsage("Nobody"))
            .. tostring(p.getMemoryUsage(nil)))"),
              "1234nilnilnil");
    // An exception thrown by a provider becomes a Lua error carrying its message.
    EXPECT_EQ(eval<std::string>("return select(2, pcall(bridge.perf.getMemoryUsage, 'Broken'))"), "provider failed");
}

TEST_F(GameBridgesTest, PerfSystemRAMInMebibytes)
{
    // The expected values come from the same getSystemRAM call. Dividing by 1048576 (2^20)
    // converts bytes to mebibytes.
    const auto memory = kvn::PerformanceCounter::getSystemRAM();
    ASSERT_GT(memory.totalPhysical, 0u);
    // The keys are collected and sorted into a global list so the full field set can be compared
    // as one string.
    game.run(R"(
        ram = bridge.perf.getSystemRAM()
        fields = {} for k in pairs(ram) do fields[#fields + 1] = k end table.sort(fields))");
    EXPECT_EQ(eval<std::string>("return table.concat(fields, ',')"),
              "bufferRAM,freeRAM,freeSwap,sharedRAM,totalRAM,totalSwap");
    EXPECT_DOUBLE_EQ(eval<double>("return ram.totalRAM"), static_cast<double>(memory.totalPhysical) / 1048576.0);
    EXPECT_DOUBLE_EQ(eval<double>("return ram.totalSwap"), static_cast<double>(memory.totalPageFile) / 1048576.0);
    // Buffer and shared RAM are both reported as zero.
    EXPECT_EQ(eval<double>("return ram.bufferRAM + ram.sharedRAM"), 0.0);
}

} // namespace
