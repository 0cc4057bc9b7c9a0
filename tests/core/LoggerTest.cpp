#include <gtest/gtest.h>

#include "core/Error.hpp"
#include "core/Logger.hpp"
#include "core/Strings.hpp"

#include <spdlog/sinks/sink.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
    namespace stdfs = std::filesystem;

    struct TempDir
    {
        stdfs::path path;
        TempDir()
        {
            std::string pattern = (stdfs::temp_directory_path() / "kvn-logger-XXXXXX").string();
            path = mkdtemp(pattern.data());
        }
        ~TempDir() { stdfs::remove_all(path); }
    };

    std::string readFile(const stdfs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::size_t countLines(const std::string& text)
    {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )";

    // Each test gets its own log file and default levels; the file is let go afterwards.
    class LoggerTest : public ::testing::Test
    {
    protected:
        TempDir dir;
        stdfs::path logPath = dir.path / "kvn.log";

        void SetUp() override
        {
            Logger::setConsoleLevel(Logger::Info);
            Logger::setFileLevel(Logger::Info);
            Logger::setLogFile(logPath.string());
        }
        void TearDown() override
        {
            Logger::setLogFile("");
            Logger::setConsoleLevel(Logger::Info);
            Logger::setFileLevel(Logger::Info);
        }
        std::string logged()
        {
            Logger::flush();
            return readFile(logPath);
        }
    };
}

TEST_F(LoggerTest, LineFormatInTheFile)
{
    Logger logger("Name");
    logger.warn("text {}", 42);
    EXPECT_TRUE(std::regex_match(logged(), std::regex(stamp + R"(\[Name\] \[warning\] text 42\r\n)")))
        << logged();
}

TEST_F(LoggerTest, ErrorTextKeepsItsLineFeedBeforeTheLineEnding)
{
    Logger logger("KVNClient");
    logger.error("Error during initialization: {}", Error("Invalid game directory specified").what());
    EXPECT_TRUE(std::regex_match(
        logged(), std::regex(stamp + "\\[KVNClient\\] \\[error\\] Error during initialization: "
                                     "Invalid game directory specified:\n\r\n")))
        << logged();
}

TEST_F(LoggerTest, FileLevelDecidesWhatReachesTheFile)
{
    struct Case { int fileLevel; const char* expected; };
    const Case cases[] = {
        {Logger::Trace, "debug info warning error critical "}, // trace never passes a logger
        {Logger::Debug, "debug info warning error critical "},
        {Logger::Warning, "warning error critical "},
        {Logger::Critical, "critical "},
        {Logger::Off, ""},
        {42, "info warning error critical "}, // out of range counts as info
    };
    Logger logger("Levels");
    for (const auto& c : cases)
    {
        const stdfs::path path = dir.path / ("levels-" + std::to_string(c.fileLevel) + ".log");
        Logger::setLogFile(path.string());
        Logger::setFileLevel(c.fileLevel);
        logger.trace("trace");
        logger.debug("debug");
        logger.info("info");
        logger.warn("warning");
        logger.error("error");
        logger.critical("critical");
        Logger::flush();
        std::string names;
        std::smatch match;
        std::string text = readFile(path);
        std::regex lineRegex(R"(\] ([a-z]+)\r\n)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), lineRegex); it != std::sregex_iterator(); ++it)
            names += (*it)[1].str() + " ";
        EXPECT_EQ(names, c.expected) << "file level " << c.fileLevel;
    }
}

TEST_F(LoggerTest, LevelSettersAndNames)
{
    struct Case { int level; const char* name; int stored; };
    const Case cases[] = {
        {0, "trace", 0}, {1, "debug", 1}, {2, "info", 2}, {3, "warning", 3}, {4, "error", 4},
        {5, "critical", 5}, {6, "off", 6}, {7, "info", 2}, {-1, "info", 2},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(Logger::getLevelName(c.level), c.name);
        Logger::setConsoleLevel(c.level);
        Logger::setFileLevel(c.level);
        EXPECT_EQ(Logger::getConsoleLevel(), c.stored);
        EXPECT_EQ(Logger::getFileLevel(), c.stored);
        EXPECT_EQ(Logger::getRootLogger()->sinks()[0]->level(), c.stored);
        EXPECT_EQ(Logger::getRootLogger()->sinks()[1]->level(), c.stored);
    }
}

TEST_F(LoggerTest, ConsoleSinkOnStandardOutput)
{
    Logger logger("Console");
    Logger::setConsoleLevel(Logger::Err);
    testing::internal::CaptureStdout();
    logger.warn("hidden");
    logger.error("shown");
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex(stamp + R"(\[Console\] \[error\] shown\r\n)"))) << out;
    // The file sink has its own level.
    EXPECT_NE(logged().find("hidden"), std::string::npos);
}

TEST_F(LoggerTest, RootIsAtInfoOtherLoggersAtDebug)
{
    Logger::setFileLevel(Logger::Trace);
    Logger root("Root");
    EXPECT_EQ(root.get(), Logger::getRootLogger());
    root.debug("root debug");
    root.info("root info");
    Logger other("Other");
    other.debug("other debug");
    std::string text = logged();
    EXPECT_EQ(text.find("root debug"), std::string::npos);
    EXPECT_NE(text.find("root info"), std::string::npos);
    EXPECT_NE(text.find("other debug"), std::string::npos);
}

TEST_F(LoggerTest, SameNameSharesOneLogger)
{
    auto first = std::make_unique<Logger>("Shared");
    Logger second("Shared");
    EXPECT_EQ(first->get(), second.get());
    first.reset();
    second.info("still here");
    EXPECT_NE(logged().find("[Shared] [info] still here"), std::string::npos);
}

TEST_F(LoggerTest, SettingTheSameFileAgainDoesNotTruncate)
{
    Logger logger("Files");
    logger.info("one");
    Logger::setLogFile(logPath.string());
    logger.info("two");
    EXPECT_EQ(countLines(logged()), 2u);

    const stdfs::path other = dir.path / "other.log";
    std::ofstream(other, std::ios::binary) << "stale\n";
    Logger::setLogFile(other.string());
    EXPECT_EQ(Logger::getLogFileName(), other.string());
    logger.info("three");
    Logger::flush();
    EXPECT_EQ(readFile(other).find("stale"), std::string::npos); // the new file was truncated
    Logger::setLogFile(logPath.string());                         // back again: truncated again
    EXPECT_EQ(logged(), "");
}

TEST_F(LoggerTest, FailedFileKeepsTheOldOneAndIsTriedAgain)
{
    Logger logger("Retry");
    const stdfs::path blocker = dir.path / "blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    const std::string broken = (blocker / "kvn.log").string();

    EXPECT_ANY_THROW(Logger::setLogFile(broken));
    EXPECT_EQ(Logger::getLogFileName(), logPath.string());
    logger.info("to the old file");
    EXPECT_NE(logged().find("to the old file"), std::string::npos);

    // Once the path can be opened, the same name is taken (not skipped as already set).
    stdfs::remove(blocker);
    Logger::setLogFile(broken);
    EXPECT_EQ(Logger::getLogFileName(), broken);
    logger.info("to the new file");
    Logger::flush();
    EXPECT_NE(readFile(broken).find("to the new file"), std::string::npos);
}

TEST_F(LoggerTest, NoFileMeansNothingIsWritten)
{
    Logger::setLogFile("");
    EXPECT_EQ(Logger::getLogFileName(), "");
    Logger logger("Nowhere");
    logger.error("dropped");
    Logger::flush();
    EXPECT_EQ(readFile(logPath), "");
}

TEST_F(LoggerTest, SwitchingFilesWhileOtherThreadsLog)
{
    Logger logger("Busy");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!stop.load())
            {
                logger.info("line");
                ++written;
            }
        });
    std::vector<stdfs::path> files{logPath};
    for (int i = 0; i < 20; ++i)
    {
        files.push_back(dir.path / ("switch-" + std::to_string(i) + ".log"));
        Logger::setLogFile(files.back().string());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    Logger::setLogFile("");
    // Every line landed whole in exactly one of the files.
    std::size_t lines = 0;
    const std::regex lineRegex(stamp + R"(\[Busy\] \[info\] line)");
    for (const auto& file : files)
    {
        std::string text = readFile(file);
        lines += countLines(text);
        ASSERT_TRUE(text.empty() || endsWith(text, "\r\n")) << file;
        for (const std::string& line : split(replaceAll(text, "\r\n", "\n"), "\n"))
            ASSERT_TRUE(std::regex_match(line, lineRegex)) << line;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(written.load()));
}

TEST_F(LoggerTest, LimitedLoggerReportsSuppressedMessages)
{
    {
        LimitedLogger limited("Limited", Logger::Warning, 2, "warnings");
        for (int i = 0; i < 5; ++i)
            limited.write("warning {}", i);
        EXPECT_EQ(limited.getSuppressedCount(), 3u);
        limited.reportSuppressed();
        limited.write("after report");
        limited.write("again");
        limited.write("suppressed");
    }
    std::string text = logged();
    std::regex lineRegex(R"(\[Limited\] \[warning\] ([^\r]*)\r\n)");
    std::vector<std::string> messages;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), lineRegex); it != std::sregex_iterator(); ++it)
        messages.push_back((*it)[1].str());
    EXPECT_EQ(messages, (std::vector<std::string>{"warning 0", "warning 1", "... 3 more warnings", "after report",
                                                  "again", "... 1 more warnings"}));
}
