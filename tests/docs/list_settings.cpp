// Prints the name of every setting the engine declares, sorted, one a line: the names that the
// engine's settings keys registered while its libraries started, before any game ran. A key of
// a colour, a pair of numbers or a list registers its parts ("name[length]", "name[0]", ...),
// each of which stands for the setting "name".

#include <cstdint>
#include <iostream>
#include <set>
#include <string>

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
        std::cout << name << '\n';
    return 0;
}
