// Settings files as the JSON layer reads them: the text is loaded (any depth), read at a dotted
// path, written at it, and saved. Parse errors must read exactly as the recursive parser words
// them; a saved document must load back the same.

#include <cstdlib>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "core/Error.hpp"
#include "core/cfg/JSONConfig.hpp"
#include "core/cfg/Value.hpp"
#include "fuzz/FuzzSupport.hpp"

namespace
{

// The recursive parser's message for the text, as the layer would word it; empty when it parses.
// Only for shallow texts: the recursive parser is what overflows the stack on deep ones.
std::string recursiveParserMessage(const char* text, std::size_t size)
{
    std::size_t skipped = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (skipped < size && bytes[skipped] == 0xEF)
        ++skipped;
    if (skipped < size && bytes[skipped] == 0xBB)
        ++skipped;
    if (skipped < size && bytes[skipped] == 0xBF)
        ++skipped;
    rapidjson::Document document;
    document.Parse<rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag>(text + skipped, size - skipped);
    if (!document.HasParseError())
        return std::string();
    return std::string("Error parsing JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) +
           " [Error location: character " + std::to_string(document.GetErrorOffset() + skipped) + "]";
}

std::size_t openings(const char* text, std::size_t size)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i)
        n += text[i] == '[' || text[i] == '{';
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    // The first bytes name a setting (kept short: each index part of a write may add a million
    // elements, which a script may ask for but a settings file cannot); the rest is the text.
    fuzz::Split input = fuzz::splitInput(data, size);
    if (input.head.size() > 48)
        input.head.resize(48);
    const char* text = reinterpret_cast<const char*>(input.data);

    cfg::JSONConfig layer;
    std::string error;
    try
    {
        layer.loadText(text, input.size);
    }
    catch (const Error& e)
    {
        error = e.getMessage();
    }
    if (openings(text, input.size) < 2000 && recursiveParserMessage(text, input.size) != error)
        std::abort();
    if (!error.empty())
        return 0;

    // What is saved loads back as the same settings, compact or indented.
    const std::string saved = layer.toText(true);
    cfg::JSONConfig fromCompact;
    fromCompact.loadText(saved);
    cfg::JSONConfig fromIndented;
    fromIndented.loadText(layer.toText(false));
    if (fromCompact.toText(true) != saved || fromIndented.toText(true) != saved)
        std::abort();

    for (const std::string& name : {input.head, input.head + "[length]", input.head + "[keys][0]", std::string("[type]")})
    {
        try
        {
            layer.get(name);
        }
        catch (const Error&)
        {
        }
    }
    try
    {
        layer.set(input.head, cfg::Value(cfg::Value::String, "written"));
        if (layer.get(input.head).text != "written" && !input.head.empty() && input.head.find('[') == std::string::npos)
            std::abort();
        layer.set(input.head + "[length]", cfg::Value(cfg::Value::Integer, "3"));
    }
    catch (const Error&)
    {
    }
    layer.toText(false);
    return 0;
}
