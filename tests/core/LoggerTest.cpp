/*
 * Tests the Logger wrapper and its shared file and console sinks: the line format, the per-sink
 * levels, sharing by name, switching log files, switching while other threads log, the
 * LimitedLogger's suppression count and recovery from bad format arguments. The fixture points
 * each test at a fresh log file at info level and releases it afterwards, because the levels and
 * the log file are global to all loggers. Reading the file goes through Logger::flush first, so
 * buffered writes are on disk. Log lines end in "\r\n", and the helpers split on that pair and
 * match the bracketed timestamp by its shape.
 */
#include <gtest/gtest.h>

#include "core/Error.hpp"
#include "core/Logger.hpp"
#include "core/Strings.hpp"
#include "support/TempDir.hpp"

#include <spdlog/sinks/sink.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
    namespace stdfs = std::filesystem;

    struct LoggerTempDir : kvntest::TempDir
    {
        LoggerTempDir() : kvntest::TempDir("kvn-logger") {}
    };

    using kvntest::readFile;

    std::size_t countLines(const std::string& text)
    {
        // Counts '\n' bytes, so a line ending in "\r\n" counts once, while a message holding its
        // own '\n' would count twice.
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    // True when `line` is "[YYYY-MM-DD HH:MM:SS.mmm] " followed by exactly `rest`.
    bool isLogLine(const std::string& line, const std::string& rest)
    {
        static const std::string shape = "[0000-00-00 00:00:00.000] ";
        if (line.size() != shape.size() + rest.size())
            return false;
        // Each '0' in the shape accepts any digit and every other character must match exactly, so
        // the timestamp's value itself is never checked.
        for (std::size_t i = 0; i < shape.size(); ++i)
            if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
                return false;
        // After the fixed-width stamp, the remainder must equal rest. The size check above already
        // ruled out any extra text.
        return line.compare(shape.size(), std::string::npos, rest) == 0;
    }

    // The lines of a log text, each without its "\r\n"; a text not ending in "\r\n" fails.
    std::vector<std::string> logLines(const std::string& text)
    {
        EXPECT_TRUE(text.empty() || endsWith(text, "\r\n")) << text;
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Splits only on the two-byte pair, so a lone '\n' inside a message stays in its line.
        // Text after the last pair is dropped, which the check above reports.
        for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start))
        {
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    // Each test gets its own log file and default levels; the file is let go afterwards.
    class LoggerTest : public ::testing::Test
    {
    protected:
        LoggerTempDir dir;
        stdfs::path logPath = dir / "kvn.log";

        void SetUp() override
        {
            Logger::setConsoleLevel(Logger::Info);
            Logger::setFileLevel(Logger::Info);
            Logger::setLogFile(logPath.string());
        }
        void TearDown() override
        {
            // An empty name closes the file so the temp folder can be removed, and the levels
            // return to info for the next test.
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
    const std::string text = logged();
    ASSERT_TRUE(endsWith(text, "\r\n")) << text;
    // Dropping the final two bytes leaves the stamp, the logger name in brackets, the level name
    // and the formatted text.
    EXPECT_TRUE(isLogLine(text.substr(0, text.size() - 2), "[Name] [warning] text 42")) << text;
    EXPECT_EQ(logLines(text).size(), 1u);
}

TEST_F(LoggerTest, ErrorTextKeepsItsLineFeedBeforeTheLineEnding)
{
    Logger logger("KVNClient");
    logger.error("Error during initialization: {}", Error("Invalid game directory specified").what());
    const std::string text = logged();
    // The message's trailing '\n' is kept, and "\r\n" is appended after it rather than replacing
    // it.
    ASSERT_TRUE(endsWith(text, ":\n\r\n")) << text;
    EXPECT_TRUE(isLogLine(text.substr(0, text.size() - 2),
                          "[KVNClient] [error] Error during initialization: Invalid game directory specified:\n"))
        << text;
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
        // Each case logs into its own file, so lines from an earlier level cannot leak into the
        // next comparison.
        const stdfs::path path = dir / ("levels-" + std::to_string(c.fileLevel) + ".log");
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
        for (const std::string& line : logLines(readFile(path)))
        {
            // Each message equals its level name, so the last word of a line names the level and
            // is checked against the bracketed level too.
            std::string name = line.substr(line.rfind(' ') + 1);
            EXPECT_TRUE(isLogLine(line, "[Levels] [" + name + "] " + name)) << line;
            names += name + " ";
        }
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
        // Out-of-range levels such as 7 and -1 are stored as info (2), and both sinks of the root
        // logger take the stored value.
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
    // Only the console drops to the error level; the file sink stays at info from SetUp.
    Logger::setConsoleLevel(Logger::Err);
    testing::internal::CaptureStdout();
    logger.warn("hidden");
    logger.error("shown");
    // Flushing stdout before collecting makes sure buffered console output is captured.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = logLines(out);
    ASSERT_EQ(lines.size(), 1u) << out;
    EXPECT_TRUE(isLogLine(lines[0], "[Console] [error] shown")) << out;
    // The file sink has its own level.
    EXPECT_NE(logged().find("hidden"), std::string::npos);
}

TEST_F(LoggerTest, RootIsAtInfoOtherLoggersAtDebug)
{
    // With the file sink open to every level, only each logger's own level filters: the root drops
    // debug, while another named logger passes it.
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
    // Destroying one wrapper must not remove the shared logger that the other still writes
    // through.
    first.reset();
    second.info("still here");
    EXPECT_NE(logged().find("[Shared] [info] still here"), std::string::npos);
}

TEST_F(LoggerTest, SettingTheSameFileAgainDoesNotTruncate)
{
    Logger logger("Files");
    logger.info("one");
    // Setting the current path again changes nothing, so "one" survives and the file holds 2
    // lines.
    Logger::setLogFile(logPath.string());
    logger.info("two");
    EXPECT_EQ(countLines(logged()), 2u);

    const stdfs::path other = dir / "other.log";
    std::ofstream(other, std::ios::binary) << "stale\n";
    Logger::setLogFile(other.string());
    EXPECT_EQ(Logger::getLogFileName(), other.string());
    logger.info("three");
    Logger::flush();
    EXPECT_EQ(readFile(other).find("stale"), std::string::npos); // the new file was truncated
    // Returning to the first path counts as a change, so that file is reopened and truncated,
    // leaving it empty.
    Logger::setLogFile(logPath.string());                         // back again: truncated again
    EXPECT_EQ(logged(), "");
}

TEST_F(LoggerTest, FailedFileKeepsTheOldOneAndIsTriedAgain)
{
    Logger logger("Retry");
    const stdfs::path blocker = dir / "blocker";
    // A regular file at this path makes its child path impossible to open.
    std::ofstream(blocker) << "a file where a folder should be";
    const std::string broken = (blocker / "kvn.log").string();

    // The failed open throws and leaves the previous file name and sink in place.
    EXPECT_ANY_THROW(Logger::setLogFile(broken));
    EXPECT_EQ(Logger::getLogFileName(), logPath.string());
    logger.info("to the old file");
    EXPECT_NE(logged().find("to the old file"), std::string::npos);

    // Once the path can be opened, the same name is taken (not skipped as already set).
    stdfs::remove(blocker);
    // Success here requires setLogFile to make the folder where the removed file stood, and to not
    // treat the name as already set.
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
    // SetUp already created this file. With no file set, the error goes nowhere and the file stays
    // empty.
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
                // The count rises only after info returns, so every counted line has already been
                // handed to some file's sink.
                ++written;
            }
        });
    std::vector<stdfs::path> files{logPath};
    for (int i = 0; i < 20; ++i)
    {
        files.push_back(dir / ("switch-" + std::to_string(i) + ".log"));
        Logger::setLogFile(files.back().string());
        // The short pause lets the workers write into each file before the next switch.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    // Clearing the file closes the last one, so its lines are on disk before it is read.
    Logger::setLogFile("");
    // Every line landed whole in exactly one of the files.
    std::size_t lines = 0;
    for (const auto& file : files)
    {
        std::string text = readFile(file);
        lines += countLines(text);
        for (const std::string& line : logLines(text))
            ASSERT_TRUE(isLogLine(line, "[Busy] [info] line")) << line;
    }
    // Equal totals show that no line was lost or duplicated across the switches, and the loop
    // above shows that none was split.
    EXPECT_EQ(lines, static_cast<std::size_t>(written.load()));
}

TEST_F(LoggerTest, LimitedLoggerReportsSuppressedMessages)
{
    {
        // With a limit of 2, two of the five writes pass and three are counted as suppressed.
        LimitedLogger limited("Limited", Logger::Warning, 2, "warnings");
        for (int i = 0; i < 5; ++i)
            limited.write("warning {}", i);
        EXPECT_EQ(limited.getSuppressedCount(), 3u);
        // The report writes "... 3 more warnings" and resets the count, so the next two writes
        // pass and the third is suppressed again.
        limited.reportSuppressed();
        limited.write("after report");
        limited.write("again");
        limited.write("suppressed");
    }
    const std::string prefix = "[Limited] [warning] ";
    std::vector<std::string> messages;
    for (const std::string& line : logLines(logged()))
    {
        std::size_t at = line.find(prefix);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_TRUE(isLogLine(line, line.substr(at))) << line;
        messages.push_back(line.substr(at + prefix.size()));
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"warning 0", "warning 1", "... 3 more warnings", "after report",
                                                  "again", "... 1 more warnings"}));
}

TEST_F(LoggerTest, RunTimeFormatFaultIsLoggedNotThrown)
{
    Logger logger("Format");
    // A width of -1 is only caught when formatting runs. The logger then writes the raw format
    // string with a format error note instead of throwing.
    EXPECT_NO_THROW(logger.info("width {:{}}", "x", -1));
    const std::vector<std::string> lines = logLines(logged());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[Format] [info] width {:{}} [format error: "), std::string::npos) << lines[0];
}
