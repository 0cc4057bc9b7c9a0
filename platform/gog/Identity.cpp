/*
 * Wraps readDecimalId with saturation always on and the caller choosing whether blanks are
 * skipped.
 */
#include "platform/gog/Identity.hpp"

#include "core/Strings.hpp"

namespace kvn::gog
{
    std::uint64_t readIdentity(std::string_view text, bool skipBlanks)
    {
        return readDecimalId(text, {.skipBlanks = skipBlanks, .saturate = true});
    }
}
