/*
 * Selects the server when the switch follows the program path, and removes it.
 */
#include "app/ModeSelection.hpp"

bool selectServerMode(std::vector<std::string>& arguments)
{
    if (arguments.size() < 2 || (arguments[1] != "-s" && arguments[1] != "--server"))
        return false;
    arguments.erase(arguments.begin() + 1);
    return true;
}
