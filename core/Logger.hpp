#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <spdlog/logger.h>

// A named logger over one shared root ("Root") holding a colour console sink and a file sink
// (a null sink while there is no log file). Loggers of the same name share one spdlog logger.
class Logger
{
public:
    enum Level : int
    {
        Trace = 0,
        Debug = 1,
        Info = 2,
        Warning = 3,
        Err = 4,
        Critical = 5,
        Off = 6
    };

    explicit Logger(std::string name);
    Logger(std::string name, int level);
    virtual ~Logger();

    // The format string is checked at compile time; the arguments are handed on type-erased to
    // one out-of-line function, so a call site costs no spdlog template instantiation. Nothing is
    // formatted when the logger's level drops the message.
    template <typename... Args> void trace(fmt::format_string<Args...> f, Args&&... args) { emit(Trace, f, fmt::make_format_args(args...)); }
    template <typename... Args> void debug(fmt::format_string<Args...> f, Args&&... args) { emit(Debug, f, fmt::make_format_args(args...)); }
    template <typename... Args> void info(fmt::format_string<Args...> f, Args&&... args) { emit(Info, f, fmt::make_format_args(args...)); }
    template <typename... Args> void warn(fmt::format_string<Args...> f, Args&&... args) { emit(Warning, f, fmt::make_format_args(args...)); }
    template <typename... Args> void error(fmt::format_string<Args...> f, Args&&... args) { emit(Err, f, fmt::make_format_args(args...)); }
    template <typename... Args> void critical(fmt::format_string<Args...> f, Args&&... args) { emit(Critical, f, fmt::make_format_args(args...)); }

    // Formats and logs at the given level (0..6) when the logger lets that level through.
    void emit(int level, fmt::string_view format, fmt::format_args args)
    {
        if (logger->should_log(static_cast<spdlog::level::level_enum>(level)))
            write(level, format, args);
    }

    // Logs a ready-made text at the given engine level (0..6; out of range counts as info).
    void log(int level, const std::string& text);

    const std::shared_ptr<spdlog::logger>& get() const { return logger; }

    static std::shared_ptr<spdlog::logger> getRootLogger();
    static int getConsoleLevel();
    static int getFileLevel();
    static void setConsoleLevel(int level);
    static void setFileLevel(int level);
    static std::string getLogFileName();
    // Opens (truncating) the new log file and swaps it in for every logger. The name is kept
    // only once the file opened, so a failed name is tried again on the next call.
    static void setLogFile(std::string name);
    static void flush();
    static const char* getLevelName(int level);
    // Any value outside 0..6 counts as info.
    static int sanitizeLevel(int level);

private:
    void write(int level, fmt::string_view format, fmt::format_args args);

    std::shared_ptr<spdlog::logger> logger;
};

// A logger that writes at most `limit` messages, counts the ones it holds back, and reports them
// as "... {count} more {word}" when destroyed or when reportSuppressed() is called; the allowance
// then starts again at the limit.
class LimitedLogger : public Logger
{
public:
    LimitedLogger(std::string name, int level, std::uint64_t limit, std::string word);
    ~LimitedLogger() override;

    template <typename... Args> void write(fmt::format_string<Args...> f, Args&&... args)
    {
        if (allowance == 0)
        {
            ++suppressed;
            return;
        }
        --allowance;
        emit(level, f, fmt::make_format_args(args...));
    }

    void reportSuppressed();
    std::uint64_t getSuppressedCount() const { return suppressed; }

private:
    int level;
    std::uint64_t limit;
    std::uint64_t allowance;
    std::uint64_t suppressed = 0;
    std::string word;
};

// Appends "[<microseconds since start-up>] <text><number><suffix>" to "debug-log.txt" in the
// working directory (truncated when first written in this process), flushing each line.
void writeDebugTrace(const std::string& text, std::int64_t number, const std::string& suffix);
