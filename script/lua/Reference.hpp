#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/lua/State.hpp"

// Registry references to Lua values, held from C++.
//
//   lua::Object    any value, nil included
//   lua::Table     the same, used where a table is expected (no check that it holds one)
//   lua::ProtectedFunction  a function plus its message handler; calling it never raises
//
// A reference keeps its state's core alive, not the state: once the state has closed, a
// reference reads as nil and releasing it does nothing. Push, copy and call on the thread the
// state is running now (the calling coroutine inside a bound function, the main thread outside).

namespace lua
{

// Pushes nil / stands for nil in results and arguments.
struct NilType
{
};
inline constexpr NilType Nil{};

// The calling Lua thread, as a parameter of a bound function (takes no argument position).
struct ThisState
{
    lua_State* L = nullptr;
    operator lua_State*() const noexcept { return L; }
    lua_State* get() const noexcept { return L; }
};

class Reference
{
public:
    Reference() noexcept = default;
    // A reference to the value at the given stack index of L (a state made by lua::State).
    Reference(lua_State* L, int index);
    Reference(const Reference& other);
    Reference(Reference&& other) noexcept;
    Reference& operator=(const Reference& other);
    Reference& operator=(Reference&& other) noexcept;
    ~Reference();

    // Takes a reference to the value on top of L's stack and pops it.
    static Reference pop(lua_State* L);

    // Releases the reference (nothing happens when the state is already closed).
    void reset() noexcept;

    // Pushes the value (nil when empty or the state has closed) onto L, a thread of the same state.
    void push(lua_State* L) const;
    // Pushes onto the state's current thread and returns that thread; null when the state is gone.
    lua_State* push() const;

    // True when the reference leads to a live state (the value may be nil).
    bool isBound() const noexcept;
    // True when it holds a value other than nil in a live state.
    bool valid() const noexcept;
    // LUA_TNIL, LUA_TNUMBER, ...; LUA_TNIL when empty.
    int getType() const;
    std::string getTypeName() const;

    // The state's current thread, or null.
    lua_State* getThread() const noexcept;
    const std::shared_ptr<detail::StateCore>& getCore() const noexcept { return core; }
    int getRegistryIndex() const noexcept { return ref; }

    bool operator==(const Reference& other) const; // raw equality of the values

private:
    std::shared_ptr<detail::StateCore> core;
    int ref = LUA_NOREF;
};

class Object : public Reference
{
public:
    using Reference::Reference;
    Object() noexcept = default;
    Object(Reference reference) noexcept : Reference(std::move(reference)) {}

    static Object pop(lua_State* L) { return Object(Reference::pop(L)); }

    bool isNil() const { return getType() == LUA_TNIL; }

    // The value converted as a bound function's parameter of type T would be.
    template <class T> T as() const;
};

// Builds an Object holding the given C++ value in the state L belongs to.
template <class T> Object makeObject(lua_State* L, T&& value);

class Table : public Object
{
public:
    using Object::Object;
    Table() noexcept = default;
    Table(Reference reference) noexcept : Object(std::move(reference)) {}

    // A new empty table in the state L belongs to.
    static Table create(lua_State* L, int arraySize = 0, int hashSize = 0);
    static Table pop(lua_State* L) { return Table(Reference::pop(L)); }

    // Ordinary indexed read / write (metamethods apply). Keys and values are any pushable value.
    template <class V = Object, class K> V get(K&& key) const;
    template <class K, class V> void set(K&& key, V&& value) const;
    // Raw access (no metamethods).
    template <class V = Object, class K> V rawGet(K&& key) const;
    template <class K, class V> void rawSet(K&& key, V&& value) const;

    // The length operator with "__len" honoured on tables and userdata (see lua::getLength).
    std::int64_t length() const;

    // Calls f(Object key, Object value) for every pair (lua_next order).
    template <class F> void forEach(F&& f) const;
};

// Result of a protected call.
class CallResult
{
public:
    int status = LUA_OK;
    // The returned values; after a failure, one value: the error (as the handler left it).
    std::vector<Object> values;

    bool valid() const noexcept { return status == LUA_OK || status == LUA_YIELD; }
    std::size_t size() const noexcept { return values.size(); }
    // Value i (0-based), nil when there is none.
    Object get(std::size_t i = 0) const { return i < values.size() ? values[i] : Object(); }
    template <class T> T get(std::size_t i) const;
    // The error value as text: its string, a number's text, "__tostring" output, or
    // "(error object is a X value)".
    std::string getErrorText() const;
};

class ProtectedFunction
{
public:
    ProtectedFunction() noexcept = default;
    ProtectedFunction(Reference function, Reference handler) noexcept
        : function(std::move(function)), handler(std::move(handler))
    {
    }

    // The value at the index with the state's default message handler of this moment.
    static ProtectedFunction fromStack(lua_State* L, int index);
    // The same, for a value already referenced.
    static ProtectedFunction withDefaultHandler(Reference function);

    const Object& getFunction() const noexcept { return function; }
    // The thread calls run on (the calling coroutine inside a bound function), null once closed.
    lua_State* getThread() const noexcept { return function.getThread(); }
    const Object& getHandler() const noexcept { return handler; }
    bool valid() const noexcept { return function.valid(); }
    void reset() noexcept
    {
        function.reset();
        handler.reset();
    }

    // Calls in protected mode with the handler (none when the handler is empty or nil),
    // collecting every result. Never raises: a Lua error shows in the status.
    template <class... Args> CallResult call(Args&&... args) const;
    template <class... Args> CallResult operator()(Args&&... args) const { return call(std::forward<Args>(args)...); }
    // The same without collecting results (cheaper for per-frame events); returns the status.
    template <class... Args> int callDiscard(Args&&... args) const;

private:
    Object function;
    Object handler;
};

// The length of the value at index, as scripts see "#" with Lua 5.2 rules: a string's byte
// length, a table's "__len" when it has one (else the border), a userdata only through
// "__len"; any other value raises the Lua error "attempt to get length of a %s value".
// A "__len" result is converted like an integer argument.
std::int64_t getLength(lua_State* L, int index);

// The length of a list argument: as getLength, but a string raises the Lua error "attempt to use
// a string value as a list". A string has a length and no elements, so read as a list it would
// pass as that many empty elements.
std::int64_t getListLength(lua_State* L, int index);

} // namespace lua

#include "script/lua/Stack.hpp"
