/*
 * Formats doubles as trimmed fixed-point text and parses value text back with the C library
 * converters.
 */
#include "core/cfg/Value.hpp"

#include <cstdio>
#include <cstdlib>

namespace cfg
{

Value::Value(double d) : type(Double), text(formatDouble(d)) {}

std::string formatDouble(double d)
{
    char buffer[512];
    int n = std::snprintf(buffer, sizeof(buffer), "%f", d);
    std::string text(buffer, n > 0 ? std::size_t(n) : 0);
    // snprintf answers the full length it needed, so a second pass prints into a string of exactly
    // that length.
    if (n >= int(sizeof(buffer)))
    {
        // Doubles near the maximum need about 316 characters; never truncate.
        text.resize(std::size_t(n));
        std::snprintf(text.data(), text.size() + 1, "%f", d);
    }
    std::size_t point = text.find('.');
    if (point == std::string::npos)
        return text;
    // "2.500000" cuts after '5' to "2.5"; for "2.000000" the last non-zero is the point itself,
    // which keeps "2.0".
    std::size_t last = text.find_last_not_of('0');
    // Keep one digit after the point.
    if (last == point)
        last = point + 1;
    text.erase(last + 1);
    return text;
}

bool textToBool(const std::string& text)
{
    if (text == "true")
        return true;
    if (text.empty() || text == "false")
        return false;
    // "abc" gives 0 and so false; "2.5" gives 2 and so true.
    return std::strtol(text.c_str(), nullptr, 10) != 0;
}

std::uint64_t textToUInt64(const std::string& text)
{
    return std::strtoull(text.c_str(), nullptr, 10);
}

double textToDouble(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}

} // namespace cfg
