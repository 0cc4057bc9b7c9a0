#include "gui3/Key.hpp"

#include <array>
#include <unordered_map>

#include "core/Strings.hpp"

namespace gui3
{

namespace
{

constexpr std::size_t TableSize = 102;

std::array<std::string, TableSize> buildKeyNames()
{
    std::array<std::string, TableSize> names;
    std::size_t i = 0;
    names[i++] = "unknown";
    for (char c = 'a'; c <= 'z'; ++c)
        names[i++] = std::string(1, c);
    for (char c = '0'; c <= '9'; ++c)
        names[i++] = std::string(1, c);
    for (const char* name : {"escape", "lcontrol", "lshift", "lalt", "lsystem", "rcontrol", "rshift", "ralt", "rsystem",
                             "menu", "lbracket", "rbracket", "semicolon", "comma", "period", "quote", "slash",
                             "backslash", "tilde", "equal", "dash", "space", "enter", "backspace", "tab", "pageup",
                             "pagedown", "end", "home", "insert", "delete", "add", "subtract", "multiply", "divide",
                             "left", "right", "up", "down"})
        names[i++] = name;
    // Appended rather than "numpad" + std::to_string(n): GCC 12 warns (-Wrestrict) about its own
    // inlined insert in that form, a false alarm.
    for (int n = 0; n <= 9; ++n)
        names[i++] = std::string("numpad").append(std::to_string(n));
    for (int n = 1; n <= 15; ++n)
        names[i++] = std::string("f").append(std::to_string(n));
    names[i++] = "pause";
    return names;
}

// Entry c + 1 names code c, from -1 ("unknown") to 100 ("pause"). Made on first use, at the
// latest during static initialisation (below), and only read afterwards.
const std::array<std::string, TableSize>& getKeyNames()
{
    static const std::array<std::string, TableSize> names = buildKeyNames();
    return names;
}

[[maybe_unused]] const bool keyNamesReady = !getKeyNames().empty();

// The one empty name of every code outside the table; lives until the program ends.
const std::string& getNoName()
{
    static const std::string none;
    return none;
}

// Built once, on the first lookup (thread-safe static initialisation: extra game instances
// may look names up from their own threads).
const std::unordered_map<std::string, std::int32_t>& getLookupMap()
{
    static const std::unordered_map<std::string, std::int32_t> map = [] {
        std::unordered_map<std::string, std::int32_t> result;
        const auto& keyNames = getKeyNames();
        for (std::size_t i = 0; i < keyNames.size(); ++i)
            result[toLower(keyNames[i])] = static_cast<std::int32_t>(i) - 1;
        return result;
    }();
    return map;
}

} // namespace

Key Key::fromName(const std::string& name)
{
    const auto& map = getLookupMap();
    auto it = map.find(toLower(name));
    return it == map.end() ? none() : Key(it->second);
}

const std::string& Key::getName() const
{
    if (code < -1 || code > 100)
        return getNoName();
    return getKeyNames()[static_cast<std::size_t>(code + 1)];
}

} // namespace gui3
