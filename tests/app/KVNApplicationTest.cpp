/*
 * Tests KVNApplication's handling of settings files, the command line, logging, crash-report
 * settings, mounted asset sources and SIGTERM, plus SFMLErrorHandler's line logging. Each fixture
 * test runs inside a WorkingFolder, writes config.json and the user file with writeText, and
 * builds an application from a command line and a flag. A true flag gives the main instance, which
 * saves the user layer when it is destroyed, so many checks read files after the application's
 * scope ends. Reload tests poll update() until a callback counter reaches a target. Tests that
 * change the global logger levels put them back at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <SFML/System/Err.hpp>

#include "app/KVNApplication.hpp"
#include "app/SFMLErrorHandler.hpp"
#include "app/support/AppTestSupport.hpp"
#include "core/CrashReporter.hpp"
#include "core/Error.hpp"
#include "core/Logger.hpp"
#include "core/cfg/Config.hpp"
#include "res/DirectorySource.hpp"
#include "res/SourceAggregator.hpp"
#include "res/package/PackageCompiler.hpp"
#include "script/support/ScriptTestGame.hpp"

using apptest::readText;
using apptest::WorkingFolder;
using apptest::writeText;
using kvn::test::LogCapture;

namespace
{

using CommandLine = std::vector<std::string>;

// A name that is set in no layer reads as an empty string, so several checks use "" to mean not
// set.
std::string get(KVNApplication& app, const std::string& name) { return app.getConfig().getString(name); }

// Runs update() until the reload callbacks ran `count` times in all; false after 20 s.
bool updateUntilReloaded(KVNApplication& app, const int& reloads, int count)
{
    // The 20 s deadline stops a reload that never comes from hanging the test; reloads is a
    // reference, so increments made by the callback are seen on each pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reloads < count && std::chrono::steady_clock::now() < deadline)
    {
        // Reloads are only observed across update() calls, so the loop drives update() every 5 ms.
        app.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return reloads >= count;
}

class KVNApplicationTest : public testing::Test
{
protected:
    WorkingFolder folder;
    // The path that a main instance reads and saves the user layer at, unless --userconfig names
    // another file.
    std::string userFile = WorkingFolder::userConfigFile();
};

TEST_F(KVNApplicationTest, CommandLineBeatsTheUserFileWhichBeatsConfigJson)
{
    writeText("config.json", R"({"game": {"a": "base", "b": "base", "c": "base"}})");
    writeText(userFile, R"({"game": {"a": "user", "b": "user"}})");
    {
        // true makes this the main instance, so the user layer is saved when app leaves this
        // block, before the file checks below.
        KVNApplication app({"kvn", "-cgame.a=command line"}, true);
        EXPECT_EQ(get(app, "game.a"), "command line");
        EXPECT_EQ(get(app, "game.b"), "user");
        EXPECT_EQ(get(app, "game.c"), "base");
        EXPECT_EQ(get(app, "game.d"), "");

        // Writes go to the user layer: above config.json, below the command line.
        app.getConfig().setString("game.c", "written");
        // The write reaches the user layer, but a read still returns the command-line value; only
        // the saved file shows "written".
        app.getConfig().setString("game.a", "written");
        EXPECT_EQ(get(app, "game.c"), "written");
        EXPECT_EQ(get(app, "game.a"), "command line");
    }
    // The user layer is saved as JSON indented by four blanks; the command line never reaches it.
    const std::string saved = readText(userFile);
    // Matches the indentation: four spaces before the top-level key and eight before keys nested
    // one level down.
    EXPECT_NE(saved.find("\n    \"game\": {\n        \"a\": \"written\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"c\": \"written\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("command line"), std::string::npos) << saved;
    // config.json is only read and never written back.
    EXPECT_EQ(readText("config.json"), R"({"game": {"a": "base", "b": "base", "c": "base"}})");
}

TEST_F(KVNApplicationTest, CommandLineOverridesSplitAtTheFirstEqualsSign)
{
    writeText("config.json", "{}");
    LogCapture log({"KVNApplication"});
    // Traced: "-cgame.equation=a=b=c" splits at the first '=' into key game.equation and value
    // a=b=c; "-config=x" gives key "onfig"; "-c=orphan" has an empty key and "-cgame..x=1" an
    // empty path part, so both are ignored with a warning; "game.plain=1" lacks the prefix. false
    // makes a secondary instance.
    KVNApplication app({"kvn", "-cgame.equation=a=b=c", "-cgame.flag", "-c", "-cgame.number=0042", "-config=x",
                        "-c=orphan", "-cgame..x=1", "-cgame.empty=", "game.plain=1"},
                       false);
    EXPECT_EQ(get(app, "game.equation"), "a=b=c");
    EXPECT_EQ(get(app, "game.flag"), "");
    // Kept as text, converted by the typed getters.
    EXPECT_EQ(get(app, "game.number"), "0042");
    // The text "0042" parses to 42 through the typed getter.
    EXPECT_EQ(app.getConfig().getUInt64("game.number"), 42u);
    // Every argument beginning with "-c" counts, whatever follows.
    EXPECT_EQ(get(app, "onfig"), "x");
    EXPECT_EQ(get(app, "game.empty"), "");
    // Without the -c prefix the argument sets nothing.
    EXPECT_EQ(get(app, "game.plain"), "");
    // A key that is no setting name is skipped with a warning instead of stopping the start.
    EXPECT_EQ(log.count("Ignoring command-line setting '-c=orphan'"), 1u);
    EXPECT_EQ(log.count("Ignoring command-line setting '-cgame..x=1'"), 1u);
}

TEST_F(KVNApplicationTest, TheLastUserconfigArgumentWinsAndAnEmptyOneMeansTheDefault)
{
    writeText("config.json", "{}");
    writeText("first.json", R"({"game": {"file": "first"}})");
    writeText("second.json", R"({"game": {"file": "second"}})");
    writeText(userFile, R"({"game": {"file": "default"}})");
    {
        // The later --userconfig wins; the plain "x" between the two has no visible effect.
        KVNApplication app({"kvn", "--userconfig=first.json", "x", "--userconfig=second.json"}, true);
        EXPECT_EQ(app.getUserConfigPath(), "second.json");
        EXPECT_EQ(get(app, "game.file"), "second");
        app.getConfig().setString("game.saved", "yes");
    }
    // The save went to second.json, and first.json keeps its exact bytes.
    EXPECT_NE(readText("second.json").find("\"saved\": \"yes\""), std::string::npos);
    EXPECT_EQ(readText("first.json"), R"({"game": {"file": "first"}})");

    // An empty --userconfig= after a named one resets the path to the default user file.
    KVNApplication app({"kvn", "--userconfig=first.json", "--userconfig="}, false);
    EXPECT_EQ(app.getUserConfigPath(), userFile);
    EXPECT_EQ(get(app, "game.file"), "default");
}

TEST_F(KVNApplicationTest, ConfigCfgIsReadWhenThereIsNoUserFileAndSavedAsTheUserFile)
{
    writeText("config.json", "{}");
    const std::string legacy = R"({"game": {"legacy": "yes"}})";
    // With no user file present, config.cfg supplies the user layer.
    writeText("config.cfg", legacy);
    {
        KVNApplication app({"kvn"}, true);
        EXPECT_EQ(get(app, "game.legacy"), "yes");
    }
    // The legacy content comes back as the user file in the four-space indented save form, while
    // config.cfg itself is left unchanged.
    EXPECT_EQ(readText(userFile), "{\n    \"game\": {\n        \"legacy\": \"yes\"\n    }\n}");
    EXPECT_EQ(readText("config.cfg"), legacy);

    // With both present only the user file is read.
    writeText(userFile, R"({"game": {"other": "user"}})");
    KVNApplication app({"kvn"}, false);
    EXPECT_EQ(get(app, "game.other"), "user");
    EXPECT_EQ(get(app, "game.legacy"), "");
}

TEST_F(KVNApplicationTest, ReloadRereadsBothFilesAndKeepsTheCommandLineOnTop)
{
    writeText("config.json", R"({"game": {"a": "base", "b": "base"}})");
    writeText(userFile, R"({"game": {"u": "user"}})");
    LogCapture log({"KVNApplication"});
    KVNApplication app({"kvn", "-cgame.a=command line"}, false);
    // The constructor already loads the layers, as the tests that never call init show; init()
    // comes first here before any reload is expected.
    app.init();
    int reloads = 0;
    // The log-line count is compared with this counter later, so each reload must log exactly one
    // line.
    app.addConfigReloadCallback([&] { ++reloads; });
    // This secondary instance never saves the write, so the reload below brings back the file's
    // value.
    app.getConfig().setString("game.u", "set by a script");
    EXPECT_EQ(get(app, "game.b"), "base");

    writeText("config.json", R"({"game": {"a": "new base", "b": "new base"}})");
    // Rewriting config.json is the only trigger; the helper waits for the first reload.
    ASSERT_TRUE(updateUntilReloaded(app, reloads, 1));
    EXPECT_EQ(get(app, "game.a"), "command line");
    EXPECT_EQ(get(app, "game.b"), "new base");
    // The user layer takes the file's content again: unsaved writes are gone.
    EXPECT_EQ(get(app, "game.u"), "user");
    EXPECT_EQ(log.count("Reloading application configuration..."), static_cast<std::size_t>(reloads));

    // A config.json caught half-written is logged, and the base layer keeps what it last loaded
    // until the next good one (an emptied layer would read frame rate 0 and no script path).
    writeText("config.json", R"({"game": {"b": )");
    // reloads + 1 is computed before the call, so the wait is for exactly one further reload.
    ASSERT_TRUE(updateUntilReloaded(app, reloads, reloads + 1));
    // The full message, error location included, must appear exactly once.
    EXPECT_EQ(log.count("Error loading config file 'config.json': Error parsing JSON: Invalid value. "
                        "[Error location: character 15]"),
              1u)
        << log.str();
    EXPECT_EQ(get(app, "game.b"), "new base");
    EXPECT_EQ(get(app, "game.a"), "command line");
    writeText("config.json", R"({"game": {"b": "fixed"}})");
    ASSERT_TRUE(updateUntilReloaded(app, reloads, reloads + 1));
    EXPECT_EQ(get(app, "game.b"), "fixed");
}

TEST_F(KVNApplicationTest, ASyntaxErrorInConfigJsonIsLoggedOnceAndTheOtherLayersStay)
{
    // The doubled comma makes config.json fail to parse.
    writeText("config.json", "{\"game\": {\"a\": 1,, }");
    writeText(userFile, R"({"game": {"u": "user"}})");
    LogCapture log({"KVNApplication"});
    KVNApplication app({"kvn", "-cgame.c=1"}, false);
    EXPECT_EQ(log.count("Error loading config file 'config.json': Error parsing JSON: "), 1u) << log.str();
    // Together with the line above, this shows a single load error and that it concerns
    // config.json, since the user file parses.
    EXPECT_EQ(log.count("Error loading config file"), 1u) << log.str();
    // The base layer is empty after the failed parse, while the user and command-line layers stay.
    EXPECT_EQ(get(app, "game.a"), "");
    EXPECT_EQ(get(app, "game.u"), "user");
    EXPECT_EQ(get(app, "game.c"), "1");
}

TEST_F(KVNApplicationTest, MissingConfigJsonIsLogged)
{
    LogCapture log({"KVNApplication"});
    KVNApplication app({"kvn"}, false);
    // With no config.json the start goes on after logging the open failure; the constructor must
    // not throw.
    EXPECT_EQ(log.count("Error loading config file 'config.json': Failed to open config.json"), 1u) << log.str();
}

TEST_F(KVNApplicationTest, AUserFileThatCannotBeReadIsNeverOverwritten)
{
    writeText("config.json", "{}");
    // Two user-file contents that cannot be parsed.
    for (const std::string& broken : {std::string("{\"game\": {\"a\": "), std::string("\xEF\xBB\xBFnot json at all")})
    {
        writeText(userFile, broken);
        {
            LogCapture log({"KVNApplication"});
            KVNApplication app({"kvn"}, true);
            EXPECT_EQ(log.count("Error loading config file '" + userFile + "'"), 1u) << log.str();
            // A main instance that also received a run-time write must still leave the broken file
            // byte-for-byte as it was.
            app.getConfig().setString("game.a", "set at run time");
        }
        EXPECT_EQ(readText(userFile), broken);
    }

    // The same for a file that is there but cannot be opened.
    std::filesystem::remove(userFile);
    // A directory at the user file's path exists but cannot be read as a file.
    std::filesystem::create_directory(userFile);
    {
        KVNApplication app({"kvn"}, true);
    }
    // It is still a directory after a main instance ended, so nothing was saved over it.
    EXPECT_TRUE(std::filesystem::is_directory(userFile));
    std::filesystem::remove(userFile);

    // A user file that reads fine is saved as usual.
    writeText(userFile, "{}");
    {
        KVNApplication app({"kvn"}, true);
        app.getConfig().setString("game.a", "saved");
    }
    EXPECT_NE(readText(userFile).find("\"a\": \"saved\""), std::string::npos);
}

TEST_F(KVNApplicationTest, TheUserFileIsReplacedNotRewrittenInPlace)
{
    writeText("config.json", "{}");
    writeText(userFile, R"({"game": {"a": "old"}})");
    // A second name for the old file: a write in place would change what it shows.
    const std::string keep = folder.path + "/old-user-file";
    // A hard link gives the old file a second name; writing into the same file would change what
    // keep shows too.
    ASSERT_EQ(::link(userFile.c_str(), keep.c_str()), 0);
    {
        KVNApplication app({"kvn"}, true);
        app.getConfig().setString("game.a", "new");
    }
    // The old content under the link proves a new file took over the user-file name.
    EXPECT_EQ(readText(keep), R"({"game": {"a": "old"}})");
    EXPECT_NE(readText(userFile).find("\"a\": \"new\""), std::string::npos);
    const std::string settingsFolder = std::filesystem::path(userFile).parent_path();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(settingsFolder))
        names.push_back(entry.path().filename());
    // The settings folder must hold only userconfig.json afterward, so the replace leaves no
    // temporary or backup file behind.
    EXPECT_EQ(names, std::vector<std::string>{"userconfig.json"});
}


TEST_F(KVNApplicationTest, AUserFileHoldingExactlyTheSettingsIsLeftAlone)
{
    writeText("config.json", "{}");
    // The exact bytes a save produces for this setting.
    const std::string saved = "{\n    \"game\": {\n        \"a\": \"same\"\n    }\n}";
    struct Case
    {
        std::string before;
        bool replaced;
    };
    // Same settings in other bytes (spacing, a longer file) still get the saved form.
    for (const Case& c : {Case{saved, false}, Case{R"({"game": {"a": "same"}})", true}, Case{saved + "\n\n", true}})
    {
        writeText(userFile, c.before);
        struct stat before{};
        ASSERT_EQ(::stat(userFile.c_str(), &before), 0);
        {
            KVNApplication app({"kvn"}, true);
        }
        struct stat after{};
        ASSERT_EQ(::stat(userFile.c_str(), &after), 0);
        // A new inode number means the file was replaced rather than left alone.
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced) << c.before;
        EXPECT_EQ(readText(userFile), saved);
    }
}
// A user layer holding nothing is written as an empty object, where someone editing the file
// can add a setting.
TEST_F(KVNApplicationTest, AnEmptyUserLayerIsSavedAsAnEmptyObject)
{
    writeText("config.json", R"({"game": {"a": "base"}})");
    // The empty string stands for no file at all, because writing is skipped for it; "null" and
    // "{}" are files holding no settings.
    for (const char* before : {"", "null", "{}"})
    {
        SCOPED_TRACE(before);
        std::filesystem::remove(userFile);
        if (*before)
            writeText(userFile, before);
        {
            // The command-line setting must not leak into the saved file, which ends as "{}".
            KVNApplication app({"kvn", "-cgame.b=command line"}, true);
            EXPECT_EQ(get(app, "game.a"), "base");
        }
        EXPECT_EQ(readText(userFile), "{}");
    }
}

TEST_F(KVNApplicationTest, ASecondaryInstanceWritesNoFileAndLeavesTheLoggingAlone)
{
    // Verbosity 6 would move the console level if a secondary instance applied logging settings.
    writeText("config.json", R"({"kvn": {"game": {"debug": {"logging": {"console": {"verbosity": 6}}}}}})");
    const int consoleLevel = Logger::getConsoleLevel();
    LogCapture log({"KVNApplication"});
    {
        KVNApplication app({"kvn"}, false);
        app.getConfig().setString("game.a", "b");
        EXPECT_FALSE(app.isMainInstance());
    }
    EXPECT_FALSE(std::filesystem::exists(userFile));
    EXPECT_EQ(Logger::getConsoleLevel(), consoleLevel);
    // No warning about unsaved settings is logged either.
    EXPECT_EQ(log.count("will not be saved"), 0u);
}

TEST_F(KVNApplicationTest, VerbositySettingsBecomeSinkLevels)
{
    writeText("config.json", "{}");
    const int consoleBefore = Logger::getConsoleLevel();
    const int fileBefore = Logger::getFileLevel();
    struct Case
    {
        const char* verbosity;
        int level;
    };
    // Absent and 0 give Off, 1 Critical, 3 Warning, 4 Info and 6 Trace; 9 still gives Trace and -3
    // gives Off.
    for (const Case& c : {Case{nullptr, Logger::Off}, Case{"0", Logger::Off}, Case{"1", Logger::Critical},
                          Case{"3", Logger::Warning}, Case{"4", Logger::Info}, Case{"6", Logger::Trace},
                          Case{"9", Logger::Trace}, Case{"-3", Logger::Off}})
    {
        CommandLine arguments = {"kvn"};
        if (c.verbosity)
        {
            arguments.push_back(std::string("-ckvn.game.debug.logging.console.verbosity=") + c.verbosity);
            arguments.push_back(std::string("-ckvn.game.debug.logging.file.verbosity=") + c.verbosity);
        }
        // The levels are global, so each main instance overwrites them; they are restored after
        // the loop.
        KVNApplication app(arguments, true);
        EXPECT_EQ(Logger::getConsoleLevel(), c.level) << (c.verbosity ? c.verbosity : "absent");
        EXPECT_EQ(Logger::getFileLevel(), c.level) << (c.verbosity ? c.verbosity : "absent");
    }
    Logger::setConsoleLevel(consoleBefore);
    Logger::setFileLevel(fileBefore);
}

TEST_F(KVNApplicationTest, LogFileAndCrashReportVersionComeFromTheSettings)
{
    writeText("config.json", R"({"kvn": {"game": {"version": "vv2.1", "debug": {"logging": {
        "file": {"name": "run.log", "verbosity": 4}}}}}})");
    const int fileBefore = Logger::getFileLevel();
    {
        KVNApplication app({"kvn"}, true);
        EXPECT_EQ(Logger::getLogFileName(), "run.log");
        // The configured "vv2.1" is expected as "v2.1" in the crash-report settings.
        EXPECT_EQ(getCrashReporterSettings().version, "v2.1");
        Logger("KVNApplicationTest").info("into the file");
        // Flushed first, so the line is in the file before it is read.
        Logger::flush();
        EXPECT_NE(readText("run.log").find("into the file"), std::string::npos);
        // The start installs an SFMLErrorHandler as the buffer behind sf::err().
        EXPECT_NE(dynamic_cast<SFMLErrorHandler*>(sf::err().rdbuf()), nullptr);
    }
    // A log file that cannot be opened is reported and does not stop the start.
    writeText("config.json", R"({"kvn": {"game": {"debug": {"logging": {"file": {"name": "config.json/x.log"}}}}}})");
    {
        LogCapture log({"KVNApplication"});
        KVNApplication app({"kvn"}, true);
        // config.json is a regular file, so a path below it cannot be opened and the global log
        // file name stays "run.log" from the previous start.
        EXPECT_EQ(Logger::getLogFileName(), "run.log");
        EXPECT_EQ(log.count("Failed to open log file 'config.json/x.log'"), 1u);
    }
    Logger::setFileLevel(fileBefore);
}

TEST_F(KVNApplicationTest, InitMountsTheGameDirectoryAndTheReadablePackages)
{
    writeText("game/hello.txt", "from the game directory");
    writeText("pack/b.txt", "from b");
    writeText("pack/c.txt", "from c");
    // Builds two real packages; a.kvp is written as plain text and missing.kvp never exists.
    for (const std::string name : {"b", "c"})
    {
        PackageCompiler compiler;
        compiler.setSourcePath("pack");
        compiler.setFiles({name + ".txt"});
        compiler.setOutputPath(name + ".kvp");
        ASSERT_TRUE(compiler.compile());
    }
    writeText("a.kvp", "not a package");
    writeText("config.json", R"({"kvn": {"game": {"assets": {
        "path": "game", "packages": ["a.kvp", "missing.kvp", "b.kvp", "c.kvp"],
        "autoReload": {"enabled": true, "delay": {"enabled": true, "force": false, "interval": 0.25, "maximum": 2}}}}}})");
    KVNApplication app({"kvn"}, false);
    app.init();

    std::vector<char> bytes;
    ASSERT_TRUE(app.getRootSources()->load("hello.txt", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "from the game directory");
    auto sources = app.getGameSources()->getSources();
    // Three sources: the game directory at priority 0 and the two packages that could be read at
    // 100 and 101.
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(app.getGameSources()->getSourcePriority(sources[0].get()), 0);
    EXPECT_EQ(app.getGameSources()->getSourcePriority(sources[1].get()), 100);
    EXPECT_EQ(app.getGameSources()->getSourcePriority(sources[2].get()), 101);
    ASSERT_TRUE(sources[2]->load("c.txt", bytes));

    auto* directory = dynamic_cast<res::DirectorySource*>(sources[0].get());
    ASSERT_NE(directory, nullptr);
    EXPECT_TRUE(directory->isWatching());
    const auto settings = directory->getCoalescenceSettings();
    EXPECT_TRUE(settings.enabled);
    EXPECT_FALSE(settings.force);
    // The 0.25 s interval and 2 s maximum from the settings arrive as microseconds.
    EXPECT_EQ(settings.interval, std::chrono::microseconds(250000));
    EXPECT_EQ(settings.maximum, std::chrono::microseconds(2000000));
}

TEST_F(KVNApplicationTest, AMissingGameDirectoryStaysUnmounted)
{
    writeText("config.json", R"({"kvn": {"game": {"assets": {"path": "nowhere"}}}})");
    KVNApplication app({"kvn"}, false);
    app.init();
    EXPECT_TRUE(app.getGameSources()->getSources().empty());
    // The game-sources group is still attached to the root even though it holds nothing.
    EXPECT_TRUE(app.getRootSources()->hasSource(app.getGameSources().get()));
}

TEST_F(KVNApplicationTest, ExternalMountPointsOnlyWhenRequired)
{
    writeText("external/data/x.txt", "external x");
    writeText("external/more/y.txt", "external y");
    const std::string mounts = R"("mountPoints": [{"source": "data", "target": "ext", "liveReload": true},
                                                  {"source": "more", "target": "more/", "liveReload": false}])";
    writeText("config.json", R"({"kvn": {"game": {"assets": {"external": {"required": false, "path": "external", )" +
                                 mounts + "}}}}}");
    {
        KVNApplication app({"kvn"}, true);
        app.init();
        // With required false, no external mount is added.
        EXPECT_TRUE(app.getGameSources()->getSources().empty());
    }
    writeText("config.json", R"({"kvn": {"game": {"assets": {"autoReload": {"enabled": true},
        "external": {"required": true, "path": "external", )" + mounts + "}}}}}");
    KVNApplication app({"kvn"}, true);
    app.init();
    auto sources = app.getGameSources()->getSources();
    ASSERT_EQ(sources.size(), 2u);
    // The two mount points get priorities 50 and 51.
    EXPECT_EQ(app.getGameSources()->getSourcePriority(sources[0].get()), 50);
    EXPECT_EQ(app.getGameSources()->getSourcePriority(sources[1].get()), 51);
    std::vector<char> bytes;
    // Files are reached under the target prefix: source data mounted at ext gives ext/x.txt.
    ASSERT_TRUE(app.getRootSources()->load("ext/x.txt", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "external x");
    // The target written "more/" is reached as more/y.txt.
    EXPECT_TRUE(app.getRootSources()->load("more/y.txt", bytes));
}

TEST_F(KVNApplicationTest, RequiredExternalAssetsThatCannotBeFoundStopTheStart)
{
    writeText("config.json", R"({"kvn": {"game": {"assets": {"external": {"required": true}}}}})");
    KVNApplication app({"kvn"}, true);
    try
    {
        app.init();
        FAIL() << "init() must throw";
    }
    catch (const Error& e)
    {
        // The expected message has nothing after the colon and the newline.
        EXPECT_EQ(std::string(e.what()), "Invalid game directory specified:\n");
    }
}

TEST_F(KVNApplicationTest, SIGTERMAsksTheMainInstanceToClose)
{
    writeText("config.json", "{}");
    // A secondary instance exists alongside the main one, so the test can check that SIGTERM
    // reaches only the main instance.
    KVNApplication secondary({"kvn"}, false);
    KVNApplication app({"kvn"}, true);
    EXPECT_FALSE(app.isCloseRequested());
    // raise returns only after the handler has run, so the flag can be checked right away.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(app.isCloseRequested());
    EXPECT_FALSE(secondary.isCloseRequested());
    // requestClose also works on a secondary instance.
    secondary.requestClose();
    EXPECT_TRUE(secondary.isCloseRequested());
}

TEST(SFMLErrorHandlerTest, LogsEachLineOfAnyThreadUpToFiveHundred)
{
    LogCapture log({"SFML"});
    SFMLErrorHandler handler;
    std::ostream stream(&handler);

    // Lines are kept per thread, so writers do not mix.
    stream << "first half";
    // The other thread's whole line is logged before this thread's line is finished, which shows
    // that lines are kept per thread.
    std::thread([&] { std::ostream(&handler) << "other thread\n"; }).join();
    stream << " of a line\n";
    const std::string text = log.str();
    EXPECT_LT(text.find("[error] other thread\n"), text.find("[error] first half of a line\n")) << text;

    for (int i = 3; i <= 501; ++i)
        stream << "line " << i << "\n";
    EXPECT_EQ(log.count("[error] "), 500u);
    EXPECT_EQ(log.count("line 500\n"), 1u);
    EXPECT_EQ(log.count("line 501"), 0u);
    EXPECT_EQ(handler.getLineCount(), 501u);
}

} // namespace
