/*
 * These helpers work on raw bytes, so UTF-8 passes through untouched: only ASCII letters change
 * case, and only the listed bytes delimit or trim. Other code relies on the values that the id
 * reader and both hashes produce. Their arithmetic is therefore fixed, including how signed bytes
 * are widened and how 32-bit values wrap.
 */
#include "core/Strings.hpp"

#include <cstring>
#include <limits>

std::vector<std::string> split(std::string text, const std::string& delimiters, bool skipEmpty)
{
    std::vector<std::string> pieces;
    if (!delimiters.empty())
    {
        std::size_t start = 0;
        for (std::size_t p = text.find_first_of(delimiters); p != std::string::npos;
             p = text.find_first_of(delimiters, start))
        {
            // With skipEmpty false, "a,,b" gives "a", "", "b": the piece between two adjacent
            // delimiters is empty because p equals start.
            if (p > start)
                pieces.emplace_back(text, start, p - start);
            else if (!skipEmpty)
                pieces.emplace_back();
            start = p + 1;
        }
        // Whatever follows the last delimiter becomes the final piece only when it is not empty,
        // so "a," gives just "a". Text without any delimiter stays one piece.
        text.erase(0, start);
    }
    if (!text.empty())
        pieces.push_back(std::move(text));
    return pieces;
}

std::string join(const std::vector<std::string>& items, const std::string& separator)
{
    std::string result;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (i > 0)
            result += separator;
        result += items[i];
    }
    return result;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace
{
    char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
    char upperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}

std::string toLower(std::string text)
{
    for (char& c : text)
        c = lowerByte(c);
    return text;
}

std::string toUpper(std::string text)
{
    for (char& c : text)
        c = upperByte(c);
    return text;
}

std::string firstToUpper(std::string text)
{
    if (!text.empty())
        text[0] = upperByte(text[0]);
    return text;
}

std::string firstToLower(std::string text)
{
    if (!text.empty())
        text[0] = lowerByte(text[0]);
    return text;
}

std::string replaceAll(std::string text, const std::string& pattern, const std::string& replacement)
{
    if (pattern.empty())
        return text;
    // Searching resumes after the inserted replacement. Replacing "a" with "aa" in "aa" gives
    // "aaaa" and stops, rather than looping forever.
    for (std::size_t p = text.find(pattern); p != std::string::npos; p = text.find(pattern, p + replacement.size()))
        text.replace(p, pattern.size(), replacement);
    return text;
}

std::uint64_t readDecimalId(std::string_view text, DecimalIdForm form)
{
    std::size_t at = 0;
    if (form.skipBlanks)
        while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
            ++at;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t id = 0;
    bool tooLarge = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    {
        // Every digit is passed over even once the value is too large: what follows them decides.
        const std::uint64_t digit = static_cast<std::uint64_t>(text[at] - '0');
        // Tests whether id*10+digit would exceed the largest value without overflowing. With digit
        // 6, (18446744073709551615-6)/10 is 1844674407370955160, so any larger id is too large.
        tooLarge = tooLarge || id > (largest - digit) / 10;
        if (!tooLarge)
            id = id * 10 + digit;
    }
    // This is checked before the overflow case, so "99999999999999999999.5" gives 0 even when
    // saturating.
    if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E'))
        return 0;
    if (tooLarge)
        return form.saturate ? largest : 0;
    return id;
}

std::string trim(std::string text)
{
    static const char* const blanks = " \t\n\r";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(blanks);
    // last is always found once first is, and the substring includes both ends: " ab " gives first
    // 1, last 2 and length 2.
    return text.substr(first, last - first + 1);
}

std::string shellQuote(std::string text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        // NUL bytes are dropped because a command-line argument cannot carry them.
        if (c == '\0')
            continue;
        // A quote closes the quoted run, adds an escaped quote and reopens the run, so it's
        // becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string stringFromBuffer(const char* buffer, std::uint64_t maxLength)
{
    if (!buffer)
        return {};
    // strnlen stops at maxLength, so a buffer without a NUL is read only up to that many bytes.
    return std::string(buffer, strnlen(buffer, static_cast<std::size_t>(maxLength)));
}

const std::string& getStringAt(const std::vector<std::string>& items, std::size_t index)
{
    // A function-local static gives a reference that stays valid after the call returns.
    static const std::string empty;
    return index < items.size() ? items[index] : empty;
}

std::uint32_t hashBytes32(const void* data, std::uint32_t count)
{
    const auto* bytes = static_cast<const signed char*>(data);
    std::uint32_t h = 0x9E3779B9u;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // The byte enters as a signed value widened to 32 bits.
        std::uint32_t c = static_cast<std::uint32_t>(static_cast<std::int32_t>(bytes[i]));
        // XORing in the number of bytes after this one makes position matter, and the last byte
        // mixes with 0. A byte 0xFF widens to 0xFFFFFFFF, and times 31 it wraps to 0xFFFFFFE1.
        std::uint32_t t = (c * 31u) ^ (count - 1u - i);
        h += t;
        h += (h << 6) ^ (h >> 2);
    }
    return h;
}

std::uint64_t hashBytes64(const void* data, std::uint32_t count)
{
    const auto* bytes = static_cast<const signed char*>(data);
    std::uint64_t h = 0x79B9128C9E3786B3ull;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t c = static_cast<std::uint32_t>(static_cast<std::int32_t>(bytes[i]));
        // Computed on 32 bits and zero-extended: a negative product is not sign-extended.
        std::uint32_t t = (c * 63u) ^ (count - 1u - i);
        h += static_cast<std::uint64_t>(t);
        h += (h << 6) ^ (h >> 2);
    }
    return h;
}
