// The process clock, the engine's byte hash and sleeping, for scripts through the FFI.

#include <cmath>
#include <cstdint>

#include <SFML/System/Sleep.hpp>
#include <SFML/System/Time.hpp>

#include "core/Clock.hpp"
#include "core/Strings.hpp"
#include "ffi/kvn_sys.h"
#include "script/ffi/FFIGuard.hpp"

extern "C" KVNC_API double kvnC_sys_getClockMicroseconds(void)
{
    return kvn::ffi::guarded("kvnC_sys_getClockMicroseconds", 0.0,
                             [] { return static_cast<double>(getProcessTime().asMicroseconds()); });
}

extern "C" KVNC_API std::uint32_t kvnC_sys_getHash(const char* bytes, std::int32_t length)
{
    return kvn::ffi::guarded("kvnC_sys_getHash", std::uint32_t{0}, [&] {
        if (length <= 0)
            return hashBytes32(nullptr, 0);
        if (bytes == nullptr)
            throw Error("Null string pointer");
        return hashBytes32(bytes, static_cast<std::uint32_t>(length));
    });
}

extern "C" KVNC_API void kvnC_sys_sleep(double microseconds)
{
    kvn::ffi::guardedVoid("kvnC_sys_sleep", [&] {
        // NaN and negative durations return at once; absurdly long ones are capped so the
        // conversion stays defined.
        if (!(microseconds >= 1.0))
            return;
        const double capped = std::fmin(microseconds, 9.0e18);
        sf::sleep(sf::microseconds(static_cast<sf::Int64>(capped)));
    });
}
