/*
 * Keeps the first SIGINT or SIGTERM in a lock-free atomic that the handler writes and
 * getReceivedCloseSignal reads; the handlers are installed once per process.
 */
#include "app/CloseSignals.hpp"

#include <atomic>
#include <csignal>
#include <mutex>

namespace
{
    std::atomic<int> receivedSignal{0};
    static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

    extern "C" void onCloseSignal(int signal)
    {
        int none = 0;
        // A later signal finds the flag non-zero and leaves it, so the first signal stays
        // recorded.
        receivedSignal.compare_exchange_strong(none, signal);
    }
}

void installCloseSignalHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action{};
        action.sa_handler = &onCloseSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    });
}

int getReceivedCloseSignal() { return receivedSignal.load(); }
