#pragma once

#include <lua.hpp>

namespace lua
{

// Opener of the "utf8" module: the Lua 5.3 utf8 functions plus byte, sub, reverse, upper, lower,
// title, fold, ncasecmp, insert, remove, charpos, next, width, widthindex, find, match, gsub,
// gmatch, escape, isvalid, invalidoffset and clean. Pushes the module table (and, as openers
// do, leaves it as its one result).
int openUtf8(lua_State* L);

} // namespace lua
