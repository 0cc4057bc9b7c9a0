#include "core/Logger.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/details/registry.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace
{
    std::atomic<int> consoleLevel{Logger::Info};
    std::atomic<int> fileLevel{Logger::Info};
    std::mutex stateMutex; // guards the file name, logger creation and the file-sink swap
    std::string logFileName;

    const char* const levelNames[] = {"trace", "debug", "info", "warning", "error", "critical", "off"};

    std::unique_ptr<spdlog::formatter> makeFormatter()
    {
        // spdlog's default pattern, local time, lines ending in CR LF.
        return std::make_unique<spdlog::pattern_formatter>(
            "%+", spdlog::pattern_time_type::local, std::string("\r\n"));
    }

    spdlog::sink_ptr makeFileSink(const std::string& name)
    {
        spdlog::sink_ptr sink;
        if (name.empty())
            sink = std::make_shared<spdlog::sinks::null_sink_st>();
        else
            sink = std::make_shared<spdlog::sinks::basic_file_sink_st>(name, true);
        sink->set_formatter(makeFormatter());
        return sink;
    }

    // The file destination every logger shares. Loggers keep this one sink object for good and
    // only its target changes, under the sink's own lock, so switching files never races with
    // threads that are logging at that moment.
    class FileSink final : public spdlog::sinks::base_sink<std::mutex>
    {
    public:
        explicit FileSink(spdlog::sink_ptr target) : target(std::move(target)) {}

        void setTarget(spdlog::sink_ptr next)
        {
            std::lock_guard lock(mutex_);
            target = std::move(next);
        }

        // Flushes only when something was written since the last flush: the frame loop asks
        // every frame, and most frames log nothing. A message written while this runs is
        // flushed now or by the next call.
        void flushWritten()
        {
            if (!unflushed.load(std::memory_order_relaxed))
                return;
            unflushed.store(false, std::memory_order_relaxed);
            flush();
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override
        {
            target->log(msg);
            unflushed.store(true, std::memory_order_relaxed);
        }
        void flush_() override { target->flush(); }
        void set_pattern_(const std::string&) override {}
        void set_formatter_(std::unique_ptr<spdlog::formatter>) override {}

    private:
        spdlog::sink_ptr target;
        std::atomic<bool> unflushed{false};
    };

    std::shared_ptr<FileSink> sharedFileSink;

    std::shared_ptr<spdlog::logger> createRoot()
    {
        if (auto existing = spdlog::get("Root"))
        {
            // Only a root made here has our shared file sink in second place.
            auto& sinks = existing->sinks();
            if (sinks.size() == 2)
                sharedFileSink = std::dynamic_pointer_cast<FileSink>(sinks[1]);
            if (sharedFileSink)
                return existing;
            spdlog::drop("Root");
        }
        auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
        console->set_formatter(makeFormatter());
        console->set_level(static_cast<spdlog::level::level_enum>(consoleLevel.load()));
        sharedFileSink = std::make_shared<FileSink>(makeFileSink(logFileName));
        sharedFileSink->set_level(static_cast<spdlog::level::level_enum>(fileLevel.load()));
        auto root = std::make_shared<spdlog::logger>("Root", spdlog::sinks_init_list{console, sharedFileSink});
        root->flush_on(spdlog::level::off);
        spdlog::register_logger(root);
        return root;
    }
}

Logger::Logger(std::string name) : Logger(std::move(name), Debug) {}

Logger::Logger(std::string name, int level)
{
    auto root = getRootLogger();
    std::lock_guard lock(stateMutex);
    logger = spdlog::get(name);
    if (!logger)
    {
        logger = root->clone(name);
        logger->set_level(static_cast<spdlog::level::level_enum>(sanitizeLevel(level)));
        spdlog::register_logger(logger);
    }
}

Logger::~Logger() = default;

void Logger::write(int level, fmt::string_view format, fmt::format_args args)
{
    fmt::memory_buffer text;
    try
    {
        fmt::vformat_to(fmt::appender(text), format, args);
    }
    catch (const std::exception& e)
    {
        // The format string was checked at compile time; what is left are run-time faults such
        // as a bad dynamic width. Log the bare format string and say so, like spdlog would.
        logger->log(static_cast<spdlog::level::level_enum>(level), "{} [format error: {}]",
                    std::string_view(format.data(), format.size()), e.what());
        return;
    }
    logger->log(static_cast<spdlog::level::level_enum>(level), spdlog::string_view_t(text.data(), text.size()));
}

void Logger::log(int level, const std::string& text)
{
    logger->log(static_cast<spdlog::level::level_enum>(sanitizeLevel(level)), spdlog::string_view_t(text));
}

std::shared_ptr<spdlog::logger> Logger::getRootLogger()
{
    static std::shared_ptr<spdlog::logger> root = [] {
        std::lock_guard lock(stateMutex);
        return createRoot();
    }();
    return root;
}

int Logger::getConsoleLevel() { return consoleLevel.load(); }
int Logger::getFileLevel() { return fileLevel.load(); }

void Logger::setConsoleLevel(int level)
{
    level = sanitizeLevel(level);
    if (consoleLevel.exchange(level) == level)
        return;
    getRootLogger()->sinks()[0]->set_level(static_cast<spdlog::level::level_enum>(level));
}

void Logger::setFileLevel(int level)
{
    level = sanitizeLevel(level);
    if (fileLevel.exchange(level) == level)
        return;
    getRootLogger()->sinks()[1]->set_level(static_cast<spdlog::level::level_enum>(level));
}

std::string Logger::getLogFileName()
{
    std::lock_guard lock(stateMutex);
    return logFileName;
}

void Logger::setLogFile(std::string name)
{
    getRootLogger();
    std::lock_guard lock(stateMutex);
    if (name == logFileName)
        return;
    // Throws when the file cannot be opened; the old sink and name stay in place.
    spdlog::sink_ptr sink = makeFileSink(name);
    logFileName = std::move(name);
    sharedFileSink->setTarget(std::move(sink));
}

void Logger::flush()
{
    // Made once; asking getRootLogger() every time would copy its shared pointer.
    static const bool rootMade = getRootLogger() != nullptr;
    if (rootMade)
        sharedFileSink->flushWritten();
}

const char* Logger::getLevelName(int level)
{
    return levelNames[sanitizeLevel(level)];
}

int Logger::sanitizeLevel(int level)
{
    return level < 0 || level > 6 ? Info : level;
}

LimitedLogger::LimitedLogger(std::string name, int level, std::uint64_t limit, std::string word)
    : Logger(std::move(name)), level(sanitizeLevel(level)), limit(limit), allowance(limit), word(std::move(word))
{
}

LimitedLogger::~LimitedLogger()
{
    try
    {
        reportSuppressed();
    }
    catch (...)
    {
    }
}

void LimitedLogger::reportSuppressed()
{
    if (suppressed > 0)
        get()->log(static_cast<spdlog::level::level_enum>(level), "... {} more {}", suppressed, word);
    suppressed = 0;
    allowance = limit;
}

namespace
{
    // Started during static initialisation, so the trace measures from start-up.
    const auto traceStart = std::chrono::steady_clock::now();
}

void writeDebugTrace(const std::string& text, std::int64_t number, const std::string& suffix)
{
    static std::mutex traceMutex;
    std::lock_guard lock(traceMutex);
    // Opened on first use, so processes that never trace leave no file behind.
    static std::ofstream out("debug-log.txt", std::ios::binary | std::ios::trunc);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - traceStart);
    out << '[' << micros.count() << "] " << text << number << suffix << '\n';
    out.flush();
}
