/*
 * Creates and closes the engine's LuaJIT states and opens their libraries. Each State owns a
 * StateCore through a shared pointer and stores a raw pointer to it in the registry, under the
 * address of coreKey, so findCore can reach it from any thread of the state. The constructor
 * installs a panic handler that throws LuaError, turns on LuaJIT's C-function wrapping with
 * exceptionWrapper, and stores tracebackHandler in the default handler global.
 */
#include "script/lua/State.hpp"

#include <new>
#include <utility>

#include "script/lua/Utf8.hpp"

namespace lua
{

namespace
{

// Registry key under which a state keeps a pointer to its core.
const char coreKey = 0;

// Reached only for errors outside protected calls. The error value is on top; a value with no
// string form gives "unknown error".
int panicHandler(lua_State* L)
{
    std::size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    throw LuaError(text ? std::string(text, size) : std::string("unknown error"));
}

// LuaJIT calls every C function through this wrapper: the exceptions a bound function may
// throw become Lua errors carrying their text; other exception types pass on.
int exceptionWrapper(lua_State* L, lua_CFunction function)
{
    try
    {
        return function(L);
    }
    catch (const std::exception& e)
    {
        lua_pushstring(L, e.what());
    }
    catch (const char* text)
    {
        lua_pushstring(L, text ? text : "");
    }
    // Raises the text pushed by whichever catch ran. lua_error does not return, so this return
    // only satisfies the signature.
    return lua_error(L);
}

// Default message handler of protected calls: the message with a stack traceback.
int tracebackHandler(lua_State* L)
{
    const char* message = lua_tostring(L, 1);
    if (!message)
    {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
            message = lua_tostring(L, -1);
        else
            message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // Level 1 skips this handler's own frame. The result is one string holding the message and the
    // traceback.
    luaL_traceback(L, L, message, 1);
    return 1;
}

void requireLibrary(lua_State* L, const char* name, lua_CFunction opener, bool setGlobal)
{
    // Leaves _LOADED, created if missing, below the module, so the final pop of two restores the
    // stack. A name already loaded is reused rather than opened again.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_type(L, -1) != LUA_TTABLE)
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "_LOADED");
    }
    lua_getfield(L, -1, name);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        lua_pushcfunction(L, opener);
        lua_pushstring(L, name);
        lua_call(L, 1, 1);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, name);
    }
    if (setGlobal)
    {
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    lua_pop(L, 2);
}

} // namespace

namespace detail
{

StateCore* findCore(lua_State* L) noexcept
{
    if (!L)
        return nullptr;
    // The address of coreKey is unique in the process, so it cannot clash with other registry
    // keys. The registry is shared by all threads of a state, so coroutines find the same core.
    lua_pushlightuserdata(L, const_cast<char*>(&coreKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* core = static_cast<StateCore*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return core;
}

std::shared_ptr<StateCore> getCore(lua_State* L)
{
    StateCore* core = findCore(L);
    // shared_from_this works here because every core comes from make_shared in State's
    // constructor.
    return core ? core->shared_from_this() : nullptr;
}

} // namespace detail

State::State() : core(std::make_shared<detail::StateCore>())
{
    lua_State* L = luaL_newstate();
    if (!L)
        throw std::bad_alloc();
    core->main = L;
    lua_atpanic(L, &panicHandler);

    lua_pushlightuserdata(L, reinterpret_cast<void*>(&exceptionWrapper));
    // With index -1 LuaJIT takes the wrapper from the light userdata just pushed. From then on
    // every C function call runs through exceptionWrapper.
    luaJIT_setmode(L, -1, LUAJIT_MODE_WRAPCFUNC | LUAJIT_MODE_ON);
    lua_pop(L, 1);

    lua_pushlightuserdata(L, const_cast<char*>(&coreKey));
    lua_pushlightuserdata(L, core.get());
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushcfunction(L, &tracebackHandler);
    lua_setfield(L, LUA_GLOBALSINDEX, DefaultHandlerName);
}

State::~State()
{
    // Finalisers run inside lua_close and may still release references, so the core stays
    // usable until the state is gone.
    core->current = nullptr;
    lua_close(core->main);
    core->main = nullptr;
}

void newState(StateHolder& holder)
{
    auto fresh = std::make_unique<State>();
    // The holder already points at the new state while the old one closes and its finalisers run.
    StateHolder old = std::exchange(holder, std::move(fresh));
    old.reset();
}

void closeState(StateHolder& holder)
{
    holder.reset();
}

void openLibraries(StateHolder& holder)
{
    lua_State* L = holder->thread();
    requireLibrary(L, "base", luaopen_base, true);
    requireLibrary(L, "package", luaopen_package, true);
    requireLibrary(L, "base", luaopen_base, true);
    requireLibrary(L, "string", luaopen_string, true);
    requireLibrary(L, "os", luaopen_os, true);
    requireLibrary(L, "math", luaopen_math, true);
    requireLibrary(L, "table", luaopen_table, true);
    requireLibrary(L, "debug", luaopen_debug, true);
    requireLibrary(L, "bit32", luaopen_bit, true);
    requireLibrary(L, "io", luaopen_io, true);
    requireLibrary(L, "ffi", luaopen_ffi, true);
    requireLibrary(L, "jit", luaopen_jit, false);
    requireLibrary(L, "utf8", openUtf8, true);
}

} // namespace lua
