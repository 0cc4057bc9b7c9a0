#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Rewrites an encoding made by LuaJIT's string-buffer serializer (string.buffer.encode) in place
// so that the hash part of every table, at every nesting level, lists its pairs sorted by the
// encoded bytes of their keys (bytes compared as signed 8-bit values, a prefix first). The same
// pairs then give the same bytes whatever order the encoder met them in. The length and the
// split between array and hash parts stay as they were. Encodings that use dictionaries or
// metatables are refused.
class LuaStringUtils
{
public:
    enum Result : int
    {
        NotATable = 0, // the top object is not a table with content: nothing changed
        Rewritten = 1,
        Malformed = 2 // malformed or unsupported; the bytes may be partly rewritten
    };

    // Tables nested deeper than this answer Malformed (LuaJIT's own encoder stops at 100).
    static constexpr int MaximumDepth = 256;

    // Rewrites data[0, size); bytes after the first object are not touched. Failures are logged
    // ("Failed to determinize string buffer: {}") through the logger "LuaStringUtils".
    static Result determinizeStringBuffer(char* data, std::size_t size);

private:
    LuaStringUtils(char* begin, std::size_t size) : begin(begin), size(size) {}

    Result run();
    void determinizeObject(int depth);
    void determinizeHashPart(std::uint32_t count, int depth);
    std::vector<char> readObjectBytes(int depth);
    std::uint32_t readPrefixedU32();

    // The cursor works on offsets so that skipping a claimed payload never forms a pointer
    // outside the buffer; an overrun is found by the next read or copy.
    char* begin;
    std::size_t size;
    std::uint64_t position = 0;
};
