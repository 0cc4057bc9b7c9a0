/*
 * Reads a whole unsigned number from a JSON number or its decimal text, and stores an optional
 * failure reason for readers that return false.
 */
#include "core/cfg/JsonReaders.hpp"

#include <charconv>

namespace cfg
{

std::optional<std::uint64_t> readUnsigned(const rapidjson::Value& value)
{
    if (value.IsUint64())
        return value.GetUint64();
    if (!value.IsString())
        return std::nullopt;
    const char* begin = value.GetString();
    const char* end = begin + value.GetStringLength();
    std::uint64_t number = 0;
    const auto [at, ec] = std::from_chars(begin, end, number);
    // Empty text, a sign, overflow or trailing characters fail: "12x" stops at 'x', so at is not
    // end.
    if (ec != std::errc() || at != end || begin == end)
        return std::nullopt;
    return number;
}

bool fail(std::string* error, std::string reason)
{
    if (error)
        *error = std::move(reason);
    return false;
}

} // namespace cfg
