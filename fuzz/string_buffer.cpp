// Re-encoding of string-buffer data (the bytes of LuaJIT's string.buffer.encode) into its
// deterministic order, over any bytes. (A second pass is not checked to change nothing: a
// hand-made encoding may hold one key twice, which the encoder never writes, and pairs with
// equal keys keep no particular order.)

#include <vector>

#include "fuzz/FuzzSupport.hpp"
#include "script/LuaStringUtils.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    std::vector<char> bytes(data, data + size);
    LuaStringUtils::determinizeStringBuffer(bytes.data(), bytes.size());
    return 0;
}
