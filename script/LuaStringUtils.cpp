/*
 * Walks one serialized object from the buffer's start with an offset cursor, recursing into
 * tables. For each table's hash part it copies every key and value out, sorts the pairs by key
 * bytes and copies them back over the same span. Tables nested inside keys and values are
 * rewritten in place before their pair is copied, so the copies already hold sorted inner tables.
 * Reads throw std::runtime_error on running out of data, and run() turns the first throw into a
 * logged Malformed result.
 */
#include "script/LuaStringUtils.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "core/Logger.hpp"

namespace
{
    const char* const endOfData = "Unexpected end of data in Lua string buffer";

    Logger& getLogger()
    {
        static Logger logger("LuaStringUtils");
        return logger;
    }

    struct HashPair
    {
        std::vector<char> key;
        std::vector<char> value;
    };

    // Byte order with each byte taken as signed; a prefix sorts first.
    bool keyLess(const HashPair& a, const HashPair& b)
    {
        // Bytes compare as signed, so a key starting with 0x80 (-128) sorts before one starting
        // with 0x41.
        return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end(),
                                            [](char x, char y) {
                                                return static_cast<signed char>(x) < static_cast<signed char>(y);
                                            });
    }
}

LuaStringUtils::Result LuaStringUtils::determinizeStringBuffer(char* data, std::size_t size)
{
    LuaStringUtils cursor(data, size);
    return cursor.run();
}

LuaStringUtils::Result LuaStringUtils::run()
{
    try
    {
        if (position >= size)
            throw std::runtime_error(endOfData);
        const unsigned char first = static_cast<unsigned char>(begin[position]);
        // With one-byte tags, 9 to 13 are the table tags handled below; any other first byte,
        // including one that starts a longer number, leaves the buffer untouched.
        if (first < 9 || first > 13)
            return NotATable;
        determinizeObject(0);
        // Skipped payloads are not checked as they are passed; one that ran past the end means
        // the input was cut short.
        if (position > size)
            throw std::runtime_error(endOfData);
        return Rewritten;
    }
    catch (const std::exception& e)
    {
        getLogger().error("Failed to determinize string buffer: {}", e.what());
        return Malformed;
    }
}

// A byte below 0xE0 is the value itself; 0xFF is followed by four little-endian bytes; any other
// byte combines its low 5 bits with the next byte plus 0xE0, so 0xE1 0x05 gives (1<<8)+5+224 =
// 485.
std::uint32_t LuaStringUtils::readPrefixedU32()
{
    if (position >= size)
        throw std::runtime_error(endOfData);
    const unsigned char first = static_cast<unsigned char>(begin[position++]);
    if (first < 0xE0)
        return first;
    if (first == 0xFF)
    {
        if (size - position < 4)
            throw std::runtime_error(endOfData);
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(begin[position + i])) << (8 * i);
        position += 4;
        return value;
    }
    if (position >= size)
        throw std::runtime_error(endOfData);
    const unsigned char second = static_cast<unsigned char>(begin[position++]);
    return ((first & 0x1Fu) << 8) + second + 0xE0u;
}

void LuaStringUtils::determinizeObject(int depth)
{
    if (depth > MaximumDepth)
        throw std::runtime_error("Lua string buffer nested too deeply");
    const std::uint32_t tag = readPrefixedU32();
    std::uint32_t arrayCount = 0;
    std::uint32_t hashCount = 0;
    // Tags either carry a fixed-length payload, skipped without reading, or are table tags
    // followed by an array count, a hash count or both.
    switch (tag)
    {
    case 0:
    case 1:
    case 2:
    case 3:
    case 8:
        return;
    case 4:
    case 6:
        position += 4;
        return;
    case 5:
    case 7:
    case 16:
    case 17:
        position += 8;
        return;
    case 18:
        position += 16;
        return;
    case 9:
        hashCount = readPrefixedU32();
        break;
    case 10:
    case 12:
        arrayCount = readPrefixedU32();
        break;
    case 11:
    case 13:
        arrayCount = readPrefixedU32();
        hashCount = readPrefixedU32();
        break;
    default:
        // Tags from 32 up carry tag-32 bytes of payload, so tag 37 skips 5 bytes.
        if (tag >= 32)
        {
            position += tag - 32;
            return;
        }
        throw std::runtime_error("Unexpected object type in Lua String Buffer");
    }
    // Arrays from index 1 count the absent slot 0; a count of 0 there wraps around and the data
    // runs out long before.
    if (tag == 12 || tag == 13)
        arrayCount -= 1;
    for (std::uint32_t i = 0; i < arrayCount; ++i)
        determinizeObject(depth + 1);
    if (hashCount != 0)
        determinizeHashPart(hashCount, depth + 1);
}

void LuaStringUtils::determinizeHashPart(std::uint32_t count, int depth)
{
    // All pairs are read first, then written back sorted from start; the span keeps its length, so
    // the cursor ends where reading ended.
    const std::uint64_t start = position;
    std::vector<HashPair> pairs;
    // The count is outside data: reserve no more than the bytes left could hold (two per pair),
    // and not much at once, since every enclosing hash part holds its own reservation.
    const std::uint64_t left = position < size ? size - position : 0;
    // A claimed count of 1000000 with 100 bytes left reserves only 50 pairs.
    pairs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({count, left / 2, 1024})));
    for (std::uint32_t i = 0; i < count; ++i)
    {
        HashPair pair;
        pair.key = readObjectBytes(depth);
        pair.value = readObjectBytes(depth);
        pairs.push_back(std::move(pair));
    }
    std::sort(pairs.begin(), pairs.end(), keyLess);
    position = start;
    for (const HashPair& pair : pairs)
    {
        for (const std::vector<char>* part : {&pair.key, &pair.value})
        {
            if (position > size || part->size() > size - position)
                throw std::runtime_error(endOfData);
            if (!part->empty())
                std::memcpy(begin + position, part->data(), part->size());
            position += part->size();
        }
    }
}

std::vector<char> LuaStringUtils::readObjectBytes(int depth)
{
    const std::uint64_t start = position;
    determinizeObject(depth);
    // A skip may have moved past the end unnoticed, and the copy below needs its whole span inside
    // the buffer.
    if (position > size)
        throw std::runtime_error(endOfData);
    return std::vector<char>(begin + start, begin + position);
}
