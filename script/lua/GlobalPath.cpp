/*
 * Loads Lua chunks and reads or writes values at dotted global paths such as "bridge.audio.play",
 * working on the holder's current thread. setGlobalPath (in the header) pushes a value and hands
 * it to assignGlobalPath, which walks the segments from the globals table, creating any missing
 * tables along the way. getGlobalPath walks the same way but never creates tables. The default
 * message handler lives in one plain global, and loadChunk and ProtectedFunction read it at the
 * moment they are built.
 */
#include "script/lua/GlobalPath.hpp"

#include "core/Strings.hpp"

namespace lua
{

ProtectedFunction loadChunk(StateHolder& holder, const char* data, std::size_t size, const std::string& name)
{
    lua_State* L = holder->thread();
    detail::StackGuard guard(L);
    // The "@" prefix makes Lua treat the name as a file name and show it unchanged in error
    // positions and tracebacks.
    const std::string chunkName = "@" + name;
    if (luaL_loadbufferx(L, data, size, chunkName.c_str(), "bt") != 0)
    {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        // On failure the message is on top of the stack, and it is copied with its length so that
        // embedded zeros survive.
        throw Error(text ? std::string(text, length) : std::string("unknown error while loading ") + name);
    }
    return guard.finish(ProtectedFunction::fromStack(L, -1));
}

ProtectedFunction loadChunk(StateHolder& holder, const std::string& data, const std::string& name)
{
    return loadChunk(holder, data.data(), data.size(), name);
}

std::vector<std::string> splitGlobalPath(const std::string& path)
{
    // Empty segments are dropped, so "a..b" gives {"a", "b"} and "." gives nothing, which is
    // rejected below.
    std::vector<std::string> segments = split(path, ".", true);
    if (segments.empty())
        throw Error("Path to global variable cannot be empty");
    return segments;
}

namespace
{

void pushKey(lua_State* L, const std::string& key)
{
    lua_pushlstring(L, key.data(), key.size());
}

} // namespace

void assignGlobalPath(StateHolder& holder, const std::vector<std::string>& segments, const Object& value)
{
    if (segments.empty())
        throw Error("Path to global variable cannot be empty");
    lua_State* L = holder->thread();
    detail::StackGuard guard(L);
    // Stack invariant in the loop: the table reached so far is the only value this function leaves
    // on top, because each step removes its parent.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (std::size_t i = 0; i + 1 < segments.size(); ++i)
    {
        pushKey(L, segments[i]);
        lua_gettable(L, -2);
        if (lua_isnil(L, -1))
        {
            // A missing table is created and stored into its parent; for "bridge.audio.play" on a
            // fresh state, this creates both bridge and bridge.audio before play is stored.
            lua_pop(L, 1);
            lua_newtable(L);
            pushKey(L, segments[i]);
            lua_pushvalue(L, -2);
            lua_settable(L, -4);
        }
        else if (!lua_istable(L, -1))
        {
            throw Error("Non-table encountered at '" + segments[i] + "' while attempting to assign global '" +
                        join(segments, ".") + "' (type = " + luaL_typename(L, -1) + ")");
        }
        lua_remove(L, -2);
    }
    pushKey(L, segments.back());
    value.push(L);
    // lua_settable is not raw, so a "__newindex" on an intermediate table takes part in the store.
    lua_settable(L, -3);
    guard.restore();
}

Object getGlobalPath(StateHolder& holder, const std::string& path)
{
    std::vector<std::string> segments = splitGlobalPath(path);
    lua_State* L = holder->thread();
    detail::StackGuard guard(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (std::size_t i = 0; i + 1 < segments.size(); ++i)
    {
        pushKey(L, segments[i]);
        lua_gettable(L, -2);
        if (lua_isnil(L, -1))
            throw Error("Missing table entry '" + segments[i] + "' while attempting to retrieve global '" + path + "'");
        if (!lua_istable(L, -1))
            throw Error("Non-table encountered at '" + segments[i] + "' while attempting to retrieve global '" + path +
                        "' (type = " + luaL_typename(L, -1) + ")");
        lua_remove(L, -2);
    }
    pushKey(L, segments.back());
    lua_gettable(L, -2);
    return guard.finish(Object::pop(L));
}

Object getDefaultMessageHandler(StateHolder& holder)
{
    lua_State* L = holder->thread();
    lua_getfield(L, LUA_GLOBALSINDEX, DefaultHandlerName);
    return Object::pop(L);
}

void setDefaultMessageHandler(StateHolder& holder, const Object& handler)
{
    lua_State* L = holder->thread();
    handler.push(L);
    lua_setfield(L, LUA_GLOBALSINDEX, DefaultHandlerName);
}

} // namespace lua
