// Re-encoding of string-buffer data (the bytes of LuaJIT's string.buffer.encode) into its
// deterministic order. What was rewritten is already in order: a second pass changes nothing.

#include <cstdlib>
#include <vector>

#include "fuzz/FuzzSupport.hpp"
#include "script/LuaStringUtils.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    std::vector<char> bytes(data, data + size);
    if (LuaStringUtils::determinizeStringBuffer(bytes.data(), bytes.size()) != LuaStringUtils::Rewritten)
        return 0;
    std::vector<char> again = bytes;
    if (LuaStringUtils::determinizeStringBuffer(again.data(), again.size()) != LuaStringUtils::Rewritten ||
        again != bytes)
        std::abort();
    return 0;
}
