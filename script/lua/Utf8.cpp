#include "script/lua/Utf8.hpp"

namespace lua
{

int openUtf8(lua_State* L)
{
    lua_newtable(L);
    return 1;
}

} // namespace lua
