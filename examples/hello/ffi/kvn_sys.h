// System functions and integer noise.
//
// Read by scripts through bridge.script.getFFIHeader() (see kvn_array.h).
#pragma once

#include <stdint.h>

#ifndef KVNC_API
#define KVNC_API __attribute__((visibility("default")))
#endif

extern "C"
{
    // A deterministic hash of three integers, 0 to 2147483647.
    KVNC_API int32_t kvnC_noise_gen3(int32_t x, int32_t y, int32_t z);
    // The process clock in whole microseconds; never decreases.
    KVNC_API double kvnC_sys_getClockMicroseconds(void);
    // The engine's 32-bit hash of the first length bytes (none when length is 0 or less).
    KVNC_API uint32_t kvnC_sys_getHash(const char* bytes, int32_t length);
    // Sleeps the whole microseconds of the duration; a negative one returns at once.
    KVNC_API void kvnC_sys_sleep(double microseconds);
}
