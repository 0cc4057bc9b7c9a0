#pragma once

#include <cstdint>
#include <string_view>

namespace kvn::gog
{
    // A Galaxy identity from script text: the decimal digits up to the first other character;
    // none gives 0, and so do digits followed by '.', 'e' or 'E' (a Lua number's printed form, see
    // readDecimalId); a value beyond 64 bits gives the largest one. With `skipBlanks`, leading
    // blanks (space, tab, line breaks) are passed over first.
    std::uint64_t readIdentity(std::string_view text, bool skipBlanks = false);
}
