/*
 * Backs reportOnce with one process-wide record of texts already logged, kept under a mutex. Each
 * new text is logged after the lock is released.
 */
#include "script/ffi/FFIGuard.hpp"

#include <mutex>
#include <unordered_set>

#include "core/Logger.hpp"

namespace kvn::ffi
{
    namespace
    {
        constexpr std::size_t MaxDistinctReports = 100;

        struct Reports
        {
            std::mutex mutex;
            std::unordered_set<std::string> seen;
            Logger logger{"FFI"};
        };

        Reports& reports()
        {
            // Built on first use; the language makes this initialisation run once even when first
            // calls race.
            static Reports instance;
            return instance;
        }
    }

    void reportOnce(const char* function, const std::string& message) noexcept
    {
        try
        {
            Reports& r = reports();
            std::string text = std::string(function) + ": " + message;
            bool last = false;
            {
                std::lock_guard<std::mutex> lock(r.mutex);
                // The cap is checked before inserting, so the set never holds more than 100 texts.
                // A repeated text fails to insert and also returns.
                if (r.seen.size() >= MaxDistinctReports || !r.seen.insert(text).second)
                    return;
                // True only for the call that stores the 100th text.
                last = r.seen.size() == MaxDistinctReports;
            }
            r.logger.error("{}", text);
            if (last)
                r.logger.error("Further errors of exported functions are not logged");
        }
        catch (...)
        {
            // Out of memory while reporting: the neutral result still goes back to the script.
        }
    }

}
