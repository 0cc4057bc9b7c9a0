#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// String helpers on byte strings holding UTF-8, and the engine's two byte hashes.

// Splits at every byte of `delimiters`. Leading and inner empty pieces are kept unless
// skipEmpty is set; a trailing delimiter never yields an empty last piece; an empty text
// gives no pieces.
std::vector<std::string> split(std::string text, const std::string& delimiters, bool skipEmpty = false);

// The items with `separator` between neighbours; no items give the empty string.
std::string join(const std::vector<std::string>& items, const std::string& separator);

bool startsWith(const std::string& text, const std::string& prefix);
bool endsWith(const std::string& text, const std::string& suffix);

// ASCII case changes; every other byte stays.
std::string toLower(std::string text);
std::string toUpper(std::string text);
std::string firstToUpper(std::string text);
std::string firstToLower(std::string text);

// Replaces every occurrence of pattern; replaced text is never searched again. An empty
// pattern leaves the text unchanged.
std::string replaceAll(std::string text, const std::string& pattern, const std::string& replacement);

// Drops leading and trailing space, tab, line feed and carriage return (nothing else).
std::string trim(std::string text);

// How readDecimalId treats what comes before the digits and a number beyond 64 bits; the
// platforms' readers differ on both, and scripts rely on each one's rules.
struct DecimalIdForm
{
    bool skipBlanks = false; // pass over leading space, tab, line feed, vertical tab, form feed, return
    bool saturate = false; // a number beyond 64 bits is the largest value instead of 0
};

// An online platform's id (a user, lobby or item) from decimal text a script gave: the digits at
// the text's start, up to the first other byte; text that begins with no digit is 0. Digits
// followed by '.', 'e' or 'E' are 0 too: that is how a Lua number the script passed instead of
// text arrives when it is not whole or has more than 14 digits ("7.6561197960266e+16"), and
// its leading digits would name another, valid-looking id (7).
std::uint64_t readDecimalId(std::string_view text, DecimalIdForm form);

// Quotes for a POSIX shell: NUL bytes removed, ' becomes '\'' and the whole is put in '...'.
std::string shellQuote(std::string text);

// The bytes of buffer up to the first NUL, at most maxLength of them.
std::string stringFromBuffer(const char* buffer, std::uint64_t maxLength);

// The element at index, or a shared empty string when index is out of range.
const std::string& getStringAt(const std::vector<std::string>& items, std::size_t index);

// A string paired with a 32-bit integer.
class StringIntPair
{
public:
    void set(std::string text, std::int32_t number)
    {
        this->text = std::move(text);
        this->number = number;
    }
    const std::string& getString() const { return text; }
    std::int32_t getInt() const { return number; }

private:
    std::string text;
    std::int32_t number = 0;
};

// The engine's byte hashes. hashBytes32 is part of the asset package format (entry buckets):
// its values must never change. Bytes enter as signed values (0xFF counts as -1).
std::uint32_t hashBytes32(const void* data, std::uint32_t count);
std::uint64_t hashBytes64(const void* data, std::uint32_t count);

inline std::uint32_t hashBytes32(const std::string& text)
{
    return hashBytes32(text.data(), static_cast<std::uint32_t>(text.size()));
}

inline std::uint64_t hashBytes64(const std::string& text)
{
    return hashBytes64(text.data(), static_cast<std::uint32_t>(text.size()));
}
