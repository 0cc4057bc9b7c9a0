#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <lua.hpp>

// The engine's Lua state object and the holder/handle types every script component passes around.
//
//   lua::StateHolder holder;          // exclusively owned pointer to a lua::State
//   lua::newState(holder);            // new state first, then the old one is closed
//   lua::openLibraries(holder);
//
// A new state has a panic handler that throws lua::LuaError ("lua: error: " + message),
// LuaJIT's C-function wrapper switched on (a `const char*` or standard exception leaving any C
// function becomes a Lua error whose value is exactly the text), and the default message handler
// of protected functions in the global named by lua::DefaultHandlerName.

namespace lua
{

// Thrown by the panic handler: a Lua error raised outside any protected call.
class LuaError : public std::runtime_error
{
public:
    explicit LuaError(const std::string& message) : std::runtime_error("lua: error: " + message) {}
};

// The global that holds the default message handler of protected functions; read whenever a
// protected function is built (loaded chunks, protected-function parameters).
inline constexpr const char* DefaultHandlerName = "sol.\xF0\x9F\x94\xA9";

namespace detail
{

// Shared bookkeeping of one state. References keep it alive through a shared pointer, so a
// reference released after its state has closed does nothing instead of touching freed memory.
struct StateCore : std::enable_shared_from_this<StateCore>
{
    lua_State* main = nullptr;    // null once the state is closed
    lua_State* current = nullptr; // the Lua thread running a bound C++ function, if any

    // The thread to use for work on this state right now: the coroutine that called into C++
    // while a bound function runs, the main thread otherwise.
    lua_State* thread() const noexcept { return current ? current : main; }
};

// The core of the state L belongs to (any of its threads); null for a state not made by State.
StateCore* findCore(lua_State* L) noexcept;
std::shared_ptr<StateCore> getCore(lua_State* L);

// Marks L as the running thread while a bound function runs (restored on exit or unwind).
class ThreadScope
{
public:
    ThreadScope(StateCore* core, lua_State* L) noexcept : core(core)
    {
        if (core)
        {
            previous = core->current;
            core->current = L;
        }
    }
    ~ThreadScope()
    {
        if (core)
            core->current = previous;
    }
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

private:
    StateCore* core;
    lua_State* previous = nullptr;
};

} // namespace detail

// One LuaJIT state. Not copyable or movable; closing it runs the finalisers of its objects.
class State
{
public:
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // The main thread.
    lua_State* get() const noexcept { return core->main; }
    // The thread to push values onto now (see StateCore::thread).
    lua_State* thread() const noexcept { return core->thread(); }
    const std::shared_ptr<detail::StateCore>& getCore() const noexcept { return core; }

private:
    std::shared_ptr<detail::StateCore> core;
};

// Exclusive owner of a state; components keep the holder (not the state) so that they follow a
// replacement by newState.
using StateHolder = std::unique_ptr<State>;

// A plain, non-owning pointer to an owner's holder; handed to bridges while they register.
struct StateHandle
{
    StateHolder* holder = nullptr;

    StateHolder& getHolder() const { return *holder; }
    State& getState() const { return **holder; }
    lua_State* get() const { return (*holder)->thread(); }
};

// Installs a new state in the holder, then closes the one it held before (if any).
void newState(StateHolder& holder);

// Closes the held state (finalisers run) and empties the holder.
void closeState(StateHolder& holder);

// Opens base, package, string, os, math, table, debug, bit (as "bit32"), io, ffi, jit and utf8,
// and sets the global "base".
void openLibraries(StateHolder& holder);

} // namespace lua
