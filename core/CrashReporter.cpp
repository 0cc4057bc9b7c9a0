#include "core/CrashReporter.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <new>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    // Everything the handlers read lives in fixed buffers filled outside of any handler, so
    // writing a report needs no allocation and no lock.
    constexpr std::size_t fieldCapacity = 4096;
    constexpr std::size_t pathCapacity = 4096;
    constexpr int maxFrames = 128;
    constexpr std::size_t altStackSize = 128 * 1024;

    struct FixedText
    {
        char text[fieldCapacity] = {};
        std::size_t length = 0;

        void set(const std::string& value)
        {
            length = value.size() < fieldCapacity ? value.size() : fieldCapacity - 1;
            std::memcpy(text, value.data(), length);
            text[length] = '\0';
        }
    };

    // The fields a report carries, in report order.
    enum ReportText
    {
        TextDatabase,
        TextApplication,
        TextVersion,
        TextNotes,
        TextUserName,
        TextUserEmail,
        TextUserDescription,
        TextCount
    };
    const char* const reportLabels[TextCount] = {"database", "application", "version", "notes",
                                                 "user name", "user e-mail", "user description"};

    FixedText reportTexts[TextCount];
    char reportFolder[pathCapacity] = {};

    std::mutex settingsMutex; // guards settings and the writes into reportTexts
    CrashReporterSettings settings;
    std::atomic<bool> reporterInstalled{false};
    std::atomic<bool> processCloseRequested{false};
    std::once_flag abortHandlerOnce;

    // Thread id of the thread writing the report; 0 while none is.
    std::atomic<long> reportingThread{0};

    // --- async-signal-safe helpers -------------------------------------------------------

    long currentThreadId()
    {
        return static_cast<long>(syscall(SYS_gettid));
    }

    void writeAll(int fd, const char* data, std::size_t length)
    {
        while (length > 0)
        {
            ssize_t written = write(fd, data, length);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            data += written;
            length -= static_cast<std::size_t>(written);
        }
    }

    void writeText(int fd, const char* text)
    {
        writeAll(fd, text, std::strlen(text));
    }

    // Formats into a caller's buffer of at least 24 bytes; returns the start of the digits.
    const char* formatUnsigned(unsigned long long value, char* buffer, std::size_t size, unsigned base)
    {
        char* end = buffer + size - 1;
        *end = '\0';
        char* p = end;
        do
        {
            unsigned digit = static_cast<unsigned>(value % base);
            *--p = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
            value /= base;
        } while (value != 0 && p > buffer);
        return p;
    }

    void writeDecimal(int fd, long long value)
    {
        char buffer[32];
        if (value < 0)
        {
            writeText(fd, "-");
            writeText(fd, formatUnsigned(0ULL - static_cast<unsigned long long>(value), buffer, sizeof buffer, 10));
        }
        else
            writeText(fd, formatUnsigned(static_cast<unsigned long long>(value), buffer, sizeof buffer, 10));
    }

    void writeHex(int fd, unsigned long long value)
    {
        char buffer[32];
        writeText(fd, "0x");
        writeText(fd, formatUnsigned(value, buffer, sizeof buffer, 16));
    }

    // Appends text to a fixed buffer, cutting what does not fit.
    void append(char* buffer, std::size_t capacity, const char* text)
    {
        std::size_t used = std::strlen(buffer);
        std::size_t length = std::strlen(text);
        if (used + length >= capacity)
            length = capacity - 1 - used;
        std::memcpy(buffer + used, text, length);
        buffer[used + length] = '\0';
    }

    // mkdir -p over a path in a writable copy.
    void makeFolders(const char* path)
    {
        char copy[pathCapacity];
        copy[0] = '\0';
        append(copy, sizeof copy, path);
        for (char* p = copy + 1; *p != '\0'; ++p)
        {
            if (*p != '/')
                continue;
            *p = '\0';
            mkdir(copy, 0700);
            *p = '/';
        }
        mkdir(copy, 0700);
    }

    const char* signalName(int signal)
    {
        switch (signal)
        {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
        }
    }

    // Opens a new report file in the crash folder; -1 when none can be made.
    int openReportFile(char* path, std::size_t capacity)
    {
        makeFolders(reportFolder);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        char number[32];
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            path[0] = '\0';
            append(path, capacity, reportFolder);
            append(path, capacity, "/crash-");
            append(path, capacity, formatUnsigned(static_cast<unsigned long long>(now.tv_sec), number, sizeof number, 10));
            append(path, capacity, "-");
            append(path, capacity, formatUnsigned(static_cast<unsigned long long>(getpid()), number, sizeof number, 10));
            if (attempt > 0)
            {
                append(path, capacity, "-");
                append(path, capacity, formatUnsigned(static_cast<unsigned long long>(attempt), number, sizeof number, 10));
            }
            append(path, capacity, ".txt");
            int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        return -1;
    }

    // Writes the report. signal is 0 for conditions that are not signals; info may be null;
    // detail (may be null) is one more line of text, such as an exception's message.
    void writeReport(const char* reason, int signal, const siginfo_t* info, const char* detail)
    {
        char path[pathCapacity];
        int fd = openReportFile(path, sizeof path);
        if (fd < 0)
        {
            writeText(STDERR_FILENO, "Crash: the crash report could not be written to ");
            writeText(STDERR_FILENO, reportFolder);
            writeText(STDERR_FILENO, "\n");
            return;
        }

        writeText(fd, "Crash report\n");
        for (int i = 0; i < TextCount; ++i)
        {
            writeText(fd, reportLabels[i]);
            writeText(fd, ": ");
            writeAll(fd, reportTexts[i].text, reportTexts[i].length);
            writeText(fd, "\n");
        }
        writeText(fd, "reason: ");
        writeText(fd, reason);
        if (signal != 0)
        {
            writeText(fd, " ");
            writeDecimal(fd, signal);
            writeText(fd, " (");
            writeText(fd, signalName(signal));
            writeText(fd, ")");
        }
        writeText(fd, "\n");
        if (info != nullptr && signal != SIGABRT)
        {
            writeText(fd, "address: ");
            writeHex(fd, reinterpret_cast<unsigned long long>(info->si_addr));
            writeText(fd, "\ncode: ");
            writeDecimal(fd, info->si_code);
            writeText(fd, "\n");
        }
        if (detail != nullptr)
        {
            writeText(fd, "detail: ");
            writeText(fd, detail);
            writeText(fd, "\n");
        }
        writeText(fd, "process: ");
        writeDecimal(fd, getpid());
        writeText(fd, "\nthread: ");
        writeDecimal(fd, currentThreadId());
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        writeText(fd, "\ntime: ");
        writeDecimal(fd, static_cast<long long>(now.tv_sec));
        writeText(fd, "\nbacktrace:\n");
        void* frames[maxFrames];
        int count = backtrace(frames, maxFrames);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);

        writeText(STDERR_FILENO, "Crash report written to ");
        writeText(STDERR_FILENO, path);
        writeText(STDERR_FILENO, "\n");
    }

    // Ends the process by the signal's default action.
    [[noreturn]] void dieBySignal(int signal)
    {
        struct sigaction action{};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
        sigset_t unblock;
        sigemptyset(&unblock);
        sigaddset(&unblock, signal);
        sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
        raise(signal);
        _exit(128 + signal);
    }

    // Decides who reports: true for the first fatal condition of the process. A second one on
    // the thread that is reporting (a fault inside the report) ends the process at once; one on
    // another thread waits until the reporting thread ends the process.
    bool beginReport(int signal)
    {
        long self = currentThreadId();
        long expected = 0;
        if (reportingThread.compare_exchange_strong(expected, self))
            return true;
        if (expected == self)
            dieBySignal(signal);
        for (;;)
            pause();
    }

    void onFatalSignal(int signal, siginfo_t* info, void*)
    {
        if (!reporterInstalled.load())
            dieBySignal(signal);
        beginReport(signal);
        writeReport("signal", signal, info, nullptr);
        dieBySignal(signal);
    }

    [[noreturn]] void onTerminate()
    {
        if (reporterInstalled.load() && beginReport(SIGABRT))
        {
            const char* detail = "no active exception";
            std::exception_ptr current = std::current_exception();
            if (current)
            {
                try
                {
                    std::rethrow_exception(current);
                }
                catch (const std::exception& e)
                {
                    writeReport("terminate", 0, nullptr, e.what());
                    dieBySignal(SIGABRT);
                }
                catch (...)
                {
                    detail = "exception of unknown type";
                }
            }
            writeReport("terminate", 0, nullptr, detail);
        }
        dieBySignal(SIGABRT);
    }

    [[noreturn]] void onAllocationFailure()
    {
        if (reporterInstalled.load() && beginReport(SIGABRT))
            writeReport("allocation failure", 0, nullptr, nullptr);
        dieBySignal(SIGABRT);
    }

    void installSignalHandler(int signal)
    {
        struct sigaction action{};
        action.sa_sigaction = &onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(signal, &action, nullptr);
    }

    // This thread's alternate signal stack. The one that was there before (a sanitizer's, for
    // instance) is put back when the thread ends, so its owner can free it. The clean-up is a
    // thread-specific key's destructor rather than a thread_local destructor: registering the
    // latter allocates, and the first allocation on a new thread sets up a malloc arena (a large
    // address-space reservation, trimmed at once), which every pool worker would otherwise pay
    // when it starts. The main thread's stack simply lives until the process ends.
    struct AltStack
    {
        void* memory = nullptr;
        stack_t previous{};
    };

    thread_local AltStack altStack;
    pthread_key_t altStackKey;
    bool altStackKeyMade = false;
    std::once_flag altStackKeyOnce;

    void releaseAltStack(void* data)
    {
        AltStack* stack = static_cast<AltStack*>(data);
        if (stack == nullptr || stack->memory == nullptr)
            return;
        stack_t restore{};
        if ((stack->previous.ss_flags & SS_DISABLE) != 0 || stack->previous.ss_sp == nullptr)
            restore.ss_flags = SS_DISABLE;
        else
        {
            restore.ss_sp = stack->previous.ss_sp;
            restore.ss_size = stack->previous.ss_size;
        }
        if (sigaltstack(&restore, nullptr) == 0)
            munmap(stack->memory, altStackSize);
        stack->memory = nullptr;
    }

    void installAltStack()
    {
        if (altStack.memory != nullptr)
            return;
        std::call_once(altStackKeyOnce, [] { altStackKeyMade = pthread_key_create(&altStackKey, &releaseAltStack) == 0; });
        void* block = mmap(nullptr, altStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return;
        stack_t stack{};
        stack.ss_sp = block;
        stack.ss_size = altStackSize;
        stack.ss_flags = 0;
        if (sigaltstack(&stack, &altStack.previous) != 0)
        {
            munmap(block, altStackSize);
            return;
        }
        altStack.memory = block;
        if (altStackKeyMade)
            pthread_setspecific(altStackKey, &altStack);
    }

    std::string resolveFolder()
    {
        std::string base;
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (dataHome != nullptr && dataHome[0] == '/')
            base = dataHome;
        else if (home != nullptr && home[0] != '\0')
            base = std::string(home) + "/.local/share";
        else
            return "crashes";
        return base + "/kvn/crashes";
    }

    void storeField(ReportText text, std::string& setting, std::string value)
    {
        reportTexts[text].set(value);
        setting = std::move(value);
    }
}

void installCrashReporter()
{
    {
        std::lock_guard lock(settingsMutex);
        if (reporterInstalled.load())
            return;
        reportFolder[0] = '\0';
        append(reportFolder, sizeof reportFolder, resolveFolder().c_str());
        storeField(TextDatabase, settings.database, "tidewell");
        storeField(TextApplication, settings.application, "Lanternwright");
        storeField(TextVersion, settings.version, "3.0.0");
        settings.flags = 0x2014;

        // glibc's backtrace() loads the unwinder on its first call, which allocates: do that now.
        void* frames[4];
        backtrace(frames, 4);

        std::set_terminate(&onTerminate);
        // Pure-virtual calls end in terminate here; invalid-parameter handlers and the abort
        // message switch have no counterpart on this platform.
        std::set_new_handler(&onAllocationFailure);
        for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
            installSignalHandler(signal);
        settings.guardByteBufferSize = 0x1400000;
        storeField(TextNotes, settings.notes, "Crash handled automatically.");
        reporterInstalled.store(true);
    }
    installSignalHandlers();
}

void installSignalHandlers()
{
    installAltStack();
    std::call_once(abortHandlerOnce, [] { installSignalHandler(SIGABRT); });
}

void setCrashReportField(int field, std::string value)
{
    std::lock_guard lock(settingsMutex);
    if (!reporterInstalled.load())
        return;
    switch (field)
    {
    case CrashReportVersion: storeField(TextVersion, settings.version, std::move(value)); break;
    case CrashReportNotes: storeField(TextNotes, settings.notes, std::move(value)); break;
    case CrashReportUserName: storeField(TextUserName, settings.userName, std::move(value)); break;
    case CrashReportUserEmail: storeField(TextUserEmail, settings.userEmail, std::move(value)); break;
    case CrashReportUserDescription: storeField(TextUserDescription, settings.userDescription, std::move(value)); break;
    default: break;
    }
}

std::string crashReportVersionFromSetting(std::string configuredVersion)
{
    if (!configuredVersion.empty() && configuredVersion[0] == 'v')
        configuredVersion.erase(0, 1);
    return configuredVersion;
}

bool isCrashReporterInstalled()
{
    return reporterInstalled.load();
}

CrashReporterSettings getCrashReporterSettings()
{
    std::lock_guard lock(settingsMutex);
    return settings;
}

std::string getCrashReportFolder()
{
    std::lock_guard lock(settingsMutex);
    if (reporterInstalled.load())
        return reportFolder;
    return resolveFolder();
}

bool isProcessCloseRequested()
{
    return processCloseRequested.load();
}
