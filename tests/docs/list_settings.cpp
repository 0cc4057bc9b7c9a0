// Prints every setting the engine declares, sorted, one a line as "<name> <type>": the names that
// the engine's settings keys registered while its libraries started, before any game ran, and the
// type each is read as ("string", "boolean", "number", "integer", "colour", "[x, y]", "list"; see
// cfg::KeyRegistry::declareType). A key of a colour, a pair of numbers or a list registers its
// parts ("name[length]", "name[0]", ...), each of which stands for the setting "name". A name read
// as several types lists them joined by "|"; one no typed key declares shows "?".

#include <cstdint>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "core/cfg/Key.hpp"

int main()
{
    std::set<std::string> names;
    const std::uint32_t count = cfg::KeyRegistry::size();
    for (std::uint32_t id = 0; id < count; ++id)
    {
        std::string name = cfg::KeyRegistry::nameOf(id);
        const std::size_t part = name.find('[');
        if (part != std::string::npos)
            name.erase(part);
        names.insert(name);
    }
    for (const std::string& name : names)
    {
        std::string types;
        for (const std::string& type : cfg::KeyRegistry::typesOf(name))
            types += (types.empty() ? "" : "|") + type;
        std::cout << name << ' ' << (types.empty() ? "?" : types) << '\n';
    }
    return 0;
}
