/*
 * Binds libb2's BLAKE2s init, update and final functions at run time and forwards to them. A
 * failed load or init makes update() do nothing and finish() return false.
 */
#include "core/Blake2s.hpp"

#include <cstdint>

#include "core/RuntimeLibrary.hpp"

namespace kvn
{
namespace
{
#define KVN_B2_FUNCTIONS(X, P) X(P, init) X(P, update) X(P, final)
    KVN_RUNTIME_LIBRARY(Blake2sLibrary, "libb2.so.1", blake2s_, KVN_B2_FUNCTIONS)
#undef KVN_B2_FUNCTIONS

    const Blake2sLibrary& library()
    {
        // Opened once, on the first digest; a C++ function-local static is initialised only once,
        // even across threads.
        static const Blake2sLibrary loaded;
        return loaded;
    }
}

Blake2s::Blake2s()
{
    started = library().loaded && library().init(&state, DigestSize) == 0;
}

void Blake2s::update(const void* bytes, std::size_t size)
{
    if (started)
        library().update(&state, static_cast<const std::uint8_t*>(bytes), size);
}

bool Blake2s::finish(char* out)
{
    return started && library().final(&state, reinterpret_cast<std::uint8_t*>(out), DigestSize) == 0;
}
}
