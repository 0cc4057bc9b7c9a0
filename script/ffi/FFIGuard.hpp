#pragma once

#include <exception>
#include <string>
#include <utility>

#include "core/Error.hpp"

// LuaJIT cannot unwind through a call into C that it has compiled: an exception leaving a kvnC_
// function there ends the process. Every exported function therefore runs its body through
// guarded(), which turns any exception into a logged message and a neutral result.
namespace kvn::ffi
{
    // Logs "<function>: <message>" at error level to the logger "FFI", once per distinct text
    // for the life of the process. After 100 distinct texts one last line says that further
    // ones are not logged, so a script looping over bad ids neither floods the log nor grows
    // the record without bound. Thread-safe; never throws.
    void reportOnce(const char* function, const std::string& message) noexcept;

    // Runs body(); on an exception reports it and returns the neutral value instead.
    template <class R, class F> R guarded(const char* function, R neutral, F&& body) noexcept
    {
        try
        {
            return std::forward<F>(body)();
        }
        catch (const Error& e)
        {
            reportOnce(function, e.getMessage());
        }
        catch (const std::exception& e)
        {
            reportOnce(function, e.what());
        }
        catch (...)
        {
            reportOnce(function, "unknown exception");
        }
        return neutral;
    }

    // The same for functions without a result.
    template <class F> void guardedVoid(const char* function, F&& body) noexcept
    {
        try
        {
            std::forward<F>(body)();
        }
        catch (const Error& e)
        {
            reportOnce(function, e.getMessage());
        }
        catch (const std::exception& e)
        {
            reportOnce(function, e.what());
        }
        catch (...)
        {
            reportOnce(function, "unknown exception");
        }
    }
}
