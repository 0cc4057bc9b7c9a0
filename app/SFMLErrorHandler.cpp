/*
 * Turns SFML's error output into logged lines, one character per overflow call, building each line
 * per thread until a newline.
 */
#include "app/SFMLErrorHandler.hpp"

#include <string>

namespace
{
    thread_local std::string pendingLine;
    thread_local std::uint32_t threadLines = 0;
}

SFMLErrorHandler::SFMLErrorHandler() = default;

SFMLErrorHandler::~SFMLErrorHandler() = default;

std::uint32_t SFMLErrorHandler::getThreadLineCount()
{
    return threadLines;
}

SFMLErrorHandler::int_type SFMLErrorHandler::overflow(int_type character)
{
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return 0;
    const char c = traits_type::to_char_type(character);
    if (c != '\n')
    {
        pendingLine += c;
        return 0;
    }
    ++threadLines;
    // fetch_add returns the count before this line, so counts 0 to 499 are logged: the first 500
    // lines.
    if (lineCount.fetch_add(1) < MaxLines)
        logger.error("{}", pendingLine);
    pendingLine.clear();
    return 0;
}
