/*
 * Holds Lua values from C++ through registry references tied to a shared state core, and builds
 * protected calls, lengths, usertype boxes and list-element conversions on top of them. A
 * Reference owns one registry slot (or the LUA_REFNIL marker) and releases it only while the core
 * still has a main state. ProtectedFunction pairs a function with the handler global read when it
 * is built, and beginCall places that handler below the function for lua_pcall. Usertype and
 * closure userdata are Box objects whose metatables are cached in the registry under a key address
 * per type, and the check functions compare metatables against those entries.
 */
#include "script/lua/Reference.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

namespace lua
{

// ---------------------------------------------------------------------------------------------
// Reference

Reference::Reference(lua_State* L, int index) : core(detail::getCore(L))
{
    // A state without a core gives an empty reference (LUA_NOREF), which reads as nil.
    if (!core)
        return;
    lua_pushvalue(L, index);
    // luaL_ref stores nothing for nil and returns LUA_REFNIL, so a nil value takes no registry
    // slot.
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

Reference::Reference(const Reference& other) : core(other.core)
{
    if (!other.isBound() || other.ref == LUA_NOREF)
        return;
    // LUA_REFNIL has no slot to duplicate, so the marker itself is copied; any other ref gets a
    // fresh slot holding the same value.
    if (other.ref == LUA_REFNIL)
    {
        ref = LUA_REFNIL;
        return;
    }
    lua_State* L = core->thread();
    lua_rawgeti(L, LUA_REGISTRYINDEX, other.ref);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

Reference::Reference(Reference&& other) noexcept : core(std::move(other.core)), ref(other.ref)
{
    other.ref = LUA_NOREF;
}

Reference& Reference::operator=(const Reference& other)
{
    if (this != &other)
    {
        // The copy is made first, so if it throws, *this is unchanged; the move then releases the
        // old slot.
        Reference copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Reference& Reference::operator=(Reference&& other) noexcept
{
    if (this != &other)
    {
        reset();
        core = std::move(other.core);
        ref = other.ref;
        other.ref = LUA_NOREF;
    }
    return *this;
}

Reference::~Reference()
{
    reset();
}

Reference Reference::pop(lua_State* L)
{
    Reference reference(L, -1);
    lua_pop(L, 1);
    return reference;
}

void Reference::reset() noexcept
{
    // Only non-negative refs are real slots (LUA_REFNIL and LUA_NOREF are negative). A closed
    // state has no main thread, so in that case the slot is skipped rather than unreferenced.
    if (ref >= 0 && core && core->main)
        luaL_unref(core->thread(), LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
    core.reset();
}

void Reference::push(lua_State* L) const
{
    if (ref >= 0 && isBound())
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    else
        lua_pushnil(L);
}

lua_State* Reference::push() const
{
    lua_State* L = getThread();
    if (L)
        push(L);
    return L;
}

bool Reference::isBound() const noexcept
{
    return core && core->main;
}

bool Reference::valid() const noexcept
{
    return ref >= 0 && isBound();
}

int Reference::getType() const
{
    if (!valid())
        return LUA_TNIL;
    lua_State* L = core->thread();
    push(L);
    int type = lua_type(L, -1);
    lua_pop(L, 1);
    return type;
}

std::string Reference::getTypeName() const
{
    lua_State* L = getThread();
    return L ? lua_typename(L, getType()) : "nil";
}

lua_State* Reference::getThread() const noexcept
{
    return isBound() ? core->thread() : nullptr;
}

bool Reference::operator==(const Reference& other) const
{
    lua_State* L = getThread();
    // References in different or closed states cannot be compared on one stack; they count as
    // equal only when both read as nil.
    if (!L || !other.isBound() || other.core != core)
        return !valid() && !other.valid();
    push(L);
    other.push(L);
    bool equal = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return equal;
}

// ---------------------------------------------------------------------------------------------
// Table

Table Table::create(lua_State* L, int arraySize, int hashSize)
{
    lua_createtable(L, arraySize, hashSize);
    return Table::pop(L);
}

std::int64_t Table::length() const
{
    lua_State* L = getThread();
    // With no live state, getLength(nullptr, ...) throws LuaError "attempt to get length of a nil
    // value".
    if (!L)
        return getLength(nullptr, 0);
    detail::StackGuard guard(L);
    push(L);
    return guard.finish(getLength(L, lua_gettop(L)));
}

std::int64_t getListLength(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TSTRING)
        return luaL_error(L, "attempt to use a string value as a list");
    return getLength(L, index);
}

std::int64_t getLength(lua_State* L, int index)
{
    if (!L)
        throw LuaError("attempt to get length of a nil value");
    // Relative indices are made absolute because luaL_getmetafield pushes a value. For example,
    // with a top of 5, index -2 becomes 4. Pseudo-indices (at or below LUA_REGISTRYINDEX) are left
    // alone.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    int type = lua_type(L, index);
    if (type == LUA_TSTRING)
        return static_cast<std::int64_t>(lua_objlen(L, index));
    if (type == LUA_TTABLE || type == LUA_TUSERDATA)
    {
        if (luaL_getmetafield(L, index, "__len"))
        {
            // The operand is passed twice, following the Lua 5.2 "__len" convention. The call is
            // unprotected, so an error inside "__len" propagates as a Lua error.
            lua_pushvalue(L, index);
            lua_pushvalue(L, index);
            lua_call(L, 2, 1);
            std::int64_t n = detail::roundToInteger<std::int64_t>(lua_tonumber(L, -1));
            lua_pop(L, 1);
            return n;
        }
        if (type == LUA_TTABLE)
            return static_cast<std::int64_t>(lua_objlen(L, index));
    }
    return luaL_error(L, "attempt to get length of a %s value", type == LUA_TNONE ? "nil" : lua_typename(L, type));
}

// ---------------------------------------------------------------------------------------------
// Protected calls

std::string CallResult::getErrorText() const
{
    if (values.empty())
        return std::string();
    lua_State* L = values[0].getThread();
    if (!L)
        return std::string();
    detail::StackGuard guard(L);
    // The error value is pushed as a copy because lua_tolstring turns a number into a string in
    // place; working on the copy leaves the stored value unchanged.
    values[0].push(L);
    int index = lua_gettop(L);
    std::size_t size = 0;
    const char* text = lua_tolstring(L, index, &size);
    if (text)
        return guard.finish(std::string(text, size));
    // __tostring runs unprotected here; an error from it ends the conversion as a plain description.
    if (luaL_getmetafield(L, index, "__tostring"))
        lua_pop(L, 1);
    else
        return guard.finish(std::string("(error object is a ") + luaL_typename(L, index) + " value)");
    lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
    lua_pushvalue(L, index);
    // Any failure of the global tostring, or a result that is not a string, falls through to the
    // plain description below.
    if (lua_pcall(L, 1, 1, 0) == 0 && lua_type(L, -1) == LUA_TSTRING)
    {
        text = lua_tolstring(L, -1, &size);
        return guard.finish(std::string(text, size));
    }
    return guard.finish(std::string("(error object is a ") + luaL_typename(L, index) + " value)");
}

ProtectedFunction ProtectedFunction::fromStack(lua_State* L, int index)
{
    Reference function(L, index);
    // The handler is whatever the global holds at this moment; when it is nil, the pair has no
    // valid handler and calls run without one.
    lua_getfield(L, LUA_GLOBALSINDEX, DefaultHandlerName);
    return ProtectedFunction(std::move(function), Reference::pop(L));
}

ProtectedFunction ProtectedFunction::withDefaultHandler(Reference function)
{
    lua_State* L = function.getThread();
    if (!L)
        return ProtectedFunction(std::move(function), Reference());
    lua_getfield(L, LUA_GLOBALSINDEX, DefaultHandlerName);
    return ProtectedFunction(std::move(function), Reference::pop(L));
}

namespace detail
{

lua_State* beginCall(const Object& function, const Object& handler, int& handlerIndex, int argumentCount)
{
    lua_State* L = function.getThread();
    if (!L)
        return nullptr;
    // The stack needs room for the handler, the function and the arguments, plus a spare slot. If
    // it cannot grow, the function reports failure with null, just as it does for a closed state.
    if (!lua_checkstack(L, argumentCount + 3))
        return nullptr;
    // 0 means "no handler", the lua_pcall errfunc convention. The handler is pushed below the
    // function so that its absolute index stays valid after the call consumes the function and its
    // arguments.
    handlerIndex = 0;
    if (handler.valid())
    {
        handler.push(L);
        handlerIndex = lua_gettop(L);
    }
    function.push(L);
    return L;
}

// ---------------------------------------------------------------------------------------------
// Userdata

namespace
{

// Only the address of this byte matters; it is the registry key of the metatable shared by all
// closure userdata.
const char functionMetatableKey = 0;

int collectBox(lua_State* L)
{
    auto* box = static_cast<Box*>(lua_touserdata(L, 1));
    if (box && box->storage && box->destroy)
    {
        void* storage = box->storage;
        // Both pointers are cleared before the storage is destroyed, so a second "__gc" does
        // nothing, toBox returns null, and checkSelf reports "a finalised object".
        box->storage = nullptr;
        box->object = nullptr;
        box->destroy(storage);
    }
    return 0;
}

// The name scripts see for a value: a usertype's "__name", else its Lua type name.
const char* describe(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TUSERDATA && luaL_getmetafield(L, index, "__name"))
    {
        const char* name = lua_tostring(L, -1);
        // lua_tostring returns a pointer into the string, which the metatable still references
        // after the pop.
        lua_pop(L, 1); // the name stays alive in the metatable
        if (name)
            return name;
    }
    return lua_isnone(L, index) ? "nil" : luaL_typename(L, index);
}

// The script name of the type with this key ("__name" of its metatable) or its C++ name.
std::string typeName(lua_State* L, const void* key, const std::type_info& type)
{
    lua_pushlightuserdata(L, const_cast<void*>(key));
    // The registry maps each type's key address to its metatable; a "__name" set there by
    // prepareUsertypeMetatable takes precedence over the C++ name.
    lua_rawget(L, LUA_REGISTRYINDEX);
    std::string name;
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "__name");
        if (lua_type(L, -1) == LUA_TSTRING)
            name = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return name.empty() ? demangle(type) : name;
}

} // namespace

std::string demangle(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle allocates the text with malloc, or returns null on failure; free(nullptr)
    // does nothing, and in that case the mangled name is used.
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = (status == 0 && name) ? name : type.name();
    std::free(name);
    return result;
}

void pushTypeMetatable(lua_State* L, const void* key, const std::type_info& type)
{
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    // The metatable is created once per key and then reused. Either way, it is left on top of the
    // stack for the caller.
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 3);
    lua_pushcfunction(L, &collectBox);
    lua_setfield(L, -2, "__gc");
    // The demangled C++ name is only the first "__name"; prepareUsertypeMetatable replaces it with
    // the script name.
    std::string name = demangle(type);
    lua_pushlstring(L, name.data(), name.size());
    lua_setfield(L, -2, "__name");
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void pushFunctionMetatable(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&functionMetatableKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, &collectBox);
    lua_setfield(L, -2, "__gc");
    lua_pushliteral(L, "kvn.function");
    lua_setfield(L, -2, "__name");
    lua_pushlightuserdata(L, const_cast<char*>(&functionMetatableKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void prepareUsertypeMetatable(lua_State* L, const void* key, const std::type_info& type, const std::string& name,
                              int indexTable)
{
    // The index is made absolute before pushTypeMetatable pushes the metatable, which would
    // otherwise shift a relative index by one.
    if (indexTable < 0 && indexTable > LUA_REGISTRYINDEX)
        indexTable = lua_gettop(L) + indexTable + 1;
    pushTypeMetatable(L, key, type);
    lua_pushlstring(L, name.data(), name.size());
    lua_setfield(L, -2, "__name");
    lua_pushvalue(L, indexTable);
    lua_setfield(L, -2, "__index");
}

Box* toBox(lua_State* L, int index, const void* key) noexcept
{
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return nullptr;
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    // An exact metatable match is required, so only a box made for this very key passes; userdata
    // of any other type yields null.
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    if (!same)
        return nullptr;
    auto* box = static_cast<Box*>(lua_touserdata(L, index));
    return box->object ? box : nullptr;
}

Box* checkBox(lua_State* L, int index, const void* key, const std::type_info& type, bool nilAllowed,
              bool needShared)
{
    // Nil or an absent argument yields null only when it is allowed; otherwise it fails the box
    // check below with "got nil".
    if (nilAllowed && lua_isnoneornil(L, index))
        return nullptr;
    Box* box = toBox(L, index, key);
    if (!box)
    {
        std::string expected = typeName(L, key, type);
        // luaL_error does not return, so box is non-null past this point.
        luaL_error(L, "bad argument #%d (%s expected, got %s)", index, expected.c_str(), describe(L, index));
    }
    if (needShared && !box->shared)
    {
        std::string expected = typeName(L, key, type);
        luaL_error(L, "bad argument #%d (%s held by a shared pointer expected, got one held by value)", index,
                   expected.c_str());
    }
    return box;
}

Box* checkSelf(lua_State* L, int metatableIndex, const std::string& typeName, const std::string& methodName,
               bool needShared)
{
    Box* box = nullptr;
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1))
    {
        // metatableIndex is a stack index of the type's metatable; argument 1 is the receiver of a
        // colon call.
        bool same = lua_rawequal(L, -1, metatableIndex) != 0;
        lua_pop(L, 1);
        if (same)
            box = static_cast<Box*>(lua_touserdata(L, 1));
    }
    if (!box || !box->object)
    {
        const char* got = box ? "a finalised object" : describe(L, 1);
        luaL_error(L, "bad argument #1 to '%s' (%s expected, got %s)", methodName.c_str(), typeName.c_str(), got);
    }
    if (needShared && !box->shared)
        luaL_error(L, "bad argument #1 to '%s' (%s held by a shared pointer expected, got one held by value)",
                   methodName.c_str(), typeName.c_str());
    return box;
}

void raiseNoMatchingConstructor(lua_State* L)
{
    luaL_error(L, "sol: no matching function call takes this number of arguments and the specified types");
    std::abort(); // not reached: luaL_error does not return
}

void raiseText(lua_State* L, const char* text)
{
    // The text itself is the error value; unlike luaL_error, it gets no position prefix.
    lua_pushstring(L, text);
    lua_error(L);
    std::abort();
}

// ---------------------------------------------------------------------------------------------
// Lists of integers

namespace
{

[[noreturn]] void raiseBadElement(lua_State* L, int index, std::int64_t position)
{
    luaL_error(L, "bad list element #%d (number expected, got %s)", static_cast<int>(position),
               lua_isnone(L, index) ? "nil" : luaL_typename(L, index));
    std::abort();
}

// Exact decimal text (optional sign, digits, surrounding blanks): 64-bit ids survive it.
template <class T, class Parse> bool parseDecimal(const char* text, Parse parse, T& out)
{
    errno = 0;
    char* end = nullptr;
    // strtoll and strtoull skip leading whitespace themselves; only trailing blanks need the loop
    // below. An overflow sets ERANGE and is rejected.
    T value = parse(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
        ++end;
    // Any other trailing character rejects the text, so "12abc" and "1e3" fail here and fall back
    // to Lua's number conversion.
    if (*end != '\0')
        return false;
    out = value;
    return true;
}

} // namespace

std::int64_t listInteger(lua_State* L, int index, std::int64_t position)
{
    if (lua_type(L, index) == LUA_TNUMBER)
        return roundToInteger<std::int64_t>(lua_tonumber(L, index));
    if (lua_type(L, index) == LUA_TSTRING)
    {
        long long value = 0;
        // Exact parsing keeps ids above 2^53. For example, "9007199254740993" returns
        // 9007199254740993, which a double cannot hold exactly.
        if (parseDecimal<long long>(lua_tostring(L, index), &std::strtoll, value))
            return value;
        // Text that Lua reads as a number but is not plain decimal, such as "1e3", goes through
        // the double, giving 1000.
        if (lua_isnumber(L, index))
            return roundToInteger<std::int64_t>(lua_tonumber(L, index));
    }
    raiseBadElement(L, index, position);
}

std::uint64_t listUnsigned(lua_State* L, int index, std::int64_t position)
{
    if (lua_type(L, index) == LUA_TNUMBER)
        return roundToInteger<std::uint64_t>(lua_tonumber(L, index));
    if (lua_type(L, index) == LUA_TSTRING)
    {
        const char* text = lua_tostring(L, index);
        const char* p = text;
        while (*p == ' ' || *p == '\t')
            ++p;
        unsigned long long value = 0;
        // A leading '-' is refused because strtoull accepts it and wraps, so "-1" would become
        // 18446744073709551615.
        if (*p != '-' && parseDecimal<unsigned long long>(text, &std::strtoull, value))
            return value;
        if (lua_isnumber(L, index))
            return roundToInteger<std::uint64_t>(lua_tonumber(L, index));
    }
    raiseBadElement(L, index, position);
}

} // namespace detail

} // namespace lua
