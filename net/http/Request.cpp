/*
 * Maps method numbers to the names sent on the wire and checks header names and values, which the
 * HTTP client uses to refuse any request whose header could carry a line break onto the
 * connection.
 */
#include "net/http/Request.hpp"

#include <string_view>

namespace kvn::net::http
{
    const char* getMethodName(std::int32_t method)
    {
        switch (method)
        {
        case Get: return "GET";
        case Head: return "HEAD";
        case Post: return "POST";
        case Put: return "PUT";
        case Delete: return "DELETE";
        case Connect: return "CONNECT";
        case Options: return "OPTIONS";
        case Trace: return "TRACE";
        case Patch: return "PATCH";
        // Any number outside 1..9, such as 0 or 10, gives the empty name.
        default: return "";
        }
    }

    bool isValidHeaderName(const std::string& name)
    {
        if (name.empty())
            return false;
        for (char c : name)
        {
            const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            // Space and colon are not in the list, so "X Y" and "Name:" are rejected.
            if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos)
                return false;
        }
        return true;
    }

    bool isValidHeaderValue(const std::string& value)
    {
        // The explicit length 3 keeps the zero byte in the set; without it the literal would end
        // at the "\0" and only CR and LF would be searched.
        return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
    }
}
