#include "platform/gog/Identity.hpp"

#include <limits>

namespace kvn::gog
{
    std::uint64_t readIdentity(std::string_view text, bool skipBlanks)
    {
        std::size_t at = 0;
        if (skipBlanks)
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                        text[at] == '\v' || text[at] == '\f'))
                ++at;
        constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        {
            const std::uint64_t digit = static_cast<std::uint64_t>(text[at] - '0');
            if (value > (largest - digit) / 10)
                return largest;
            value = value * 10 + digit;
        }
        return value;
    }
}
