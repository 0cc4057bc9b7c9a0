#include "app/SFMLErrorHandler.hpp"

#include <string>

namespace
{
    thread_local std::string pendingLine;
}

SFMLErrorHandler::SFMLErrorHandler() = default;

SFMLErrorHandler::~SFMLErrorHandler() = default;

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
    if (lineCount.fetch_add(1) < MaxLines)
        logger.error("{}", pendingLine);
    pendingLine.clear();
    return 0;
}
