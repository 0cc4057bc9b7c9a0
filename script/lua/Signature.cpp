/*
 * Formats bound-callable signatures as text and decides whether, and where, binding trace lines
 * are written.
 */
#include "script/lua/Signature.hpp"

#include "core/Logger.hpp"

namespace lua
{

std::string Signature::format() const
{
    std::string text = "(";
    for (std::size_t i = 0; i < params.size(); ++i)
        text += (i ? ", " : "") + params[i];
    text += ")";
    if (!results.empty())
    {
        text += " -> ";
        for (std::size_t i = 0; i < results.size(); ++i)
            text += (i ? ", " : "") + results[i];
    }
    // The marker is appended after any results; with no parameters and no results, the text is "()
    // [takes the Lua state]".
    if (readsStack)
        text += " [takes the Lua state]";
    return text;
}

namespace detail
{

std::string usertypeDescription(const std::type_info& type)
{
    return "userdata(" + demangle(type) + ")";
}

} // namespace detail

bool bindingTraceEnabled()
{
    // Either sink at trace level enables tracing, so both levels are checked.
    return Logger::getFileLevel() == Logger::Trace || Logger::getConsoleLevel() == Logger::Trace;
}

void traceBinding(const char* kind, const std::string& name, const std::string& text)
{
    // A logger of its own, made to let trace messages through; the sinks still decide.
    static Logger log("Bindings", Logger::Trace);
    // The signature text follows the name directly, so a function's parameter list reads as a
    // call.
    log.trace("Bound {} {}{}", kind, name, text);
}

} // namespace lua
