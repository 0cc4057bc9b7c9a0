/*
 * Empty members: the menu itself paints nothing.
 */
#include "gui3/Menu.hpp"

namespace gui3
{

Menu::Menu() = default;

Menu::~Menu() = default;

void Menu::paint(Canvas&) {}

} // namespace gui3
