#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/Error.hpp"
#include "script/lua/Reference.hpp"

// Chunk loading and values at dotted global paths ("debug.traceback", "bridge.script.load").
// Every failure is an Error; the stack is left as it was and references taken are released.

namespace lua
{

// Loads source text or LuaJIT bytecode (mode "bt") under the chunk name "@" + name, without
// running it. The result's handler is the default message handler of this moment. Throws Error
// with Lua's message when the chunk does not load.
ProtectedFunction loadChunk(StateHolder& holder, const char* data, std::size_t size, const std::string& name);
ProtectedFunction loadChunk(StateHolder& holder, const std::string& data, const std::string& name);

// Splits at every "." and drops empty segments; throws Error "Path to global variable cannot be
// empty" when none remains.
std::vector<std::string> splitGlobalPath(const std::string& path);

// Stores the value at the segments, starting from the globals and creating missing tables;
// throws Error "Non-table encountered at '<segment>' while attempting to assign global
// '<joined>' (type = <type>)" when a segment before the last holds something else.
void assignGlobalPath(StateHolder& holder, const std::vector<std::string>& segments, const Object& value);

// The value at the path (nil when the last entry is missing). Throws Error "Missing table entry
// '<segment>' while attempting to retrieve global '<path>'" or "Non-table encountered at
// '<segment>' while attempting to retrieve global '<path>' (type = <type>)".
Object getGlobalPath(StateHolder& holder, const std::string& path);

// The default message handler of protected functions: the global named DefaultHandlerName (a
// single global whose name holds a dot, so not reachable through a dotted path). Setting nil
// leaves protected functions built afterwards without a handler.
Object getDefaultMessageHandler(StateHolder& holder);
void setDefaultMessageHandler(StateHolder& holder, const Object& handler);

// Stores any pushable value (a callable becomes a closure owning it) at the path.
template <class T> void setGlobalPath(StateHolder& holder, const std::string& path, T&& value)
{
    std::vector<std::string> segments = splitGlobalPath(path);
    lua_State* L = holder->thread();
    detail::StackGuard guard(L);
    pushValue(L, std::forward<T>(value));
    Object object = Object::pop(L);
    assignGlobalPath(holder, segments, object);
    guard.restore();
}

} // namespace lua
