#pragma once

#include <string>
#include <utility>

#include "core/Error.hpp"
#include "script/lua/GlobalPath.hpp"
#include "script/lua/Reference.hpp"
#include "script/lua/Signature.hpp"
#include "script/lua/Usertype.hpp"

// Base of every script bridge. A bridge binds its functions into a fresh state at every script
// reset:
//
//   void AudioBridge::registerFunctions(lua::StateHandle& state)
//   {
//       registerFunction(state, "audio.play", [this](int id, bool loop) -> bool { ... });
//       registerFunction(state, "audio.getName", [this](int id) -> std::optional<std::string> { ... });
//   }
//
// The signature is taken from the callable (lambda, std::function or function pointer; not a
// generic lambda). Each function becomes its own closure at "bridge." + name that owns the
// callable; argument and result conversions are listed in Stack.hpp. A standard exception (Error
// included) or a thrown `const char*` leaving the callable becomes a Lua error whose value is
// exactly the text. With trace logging on, each registration traces its signature as Lua sees it
// (Signature.hpp), which the script reference is checked against.

namespace lua
{

class AbstractBridge
{
public:
    virtual ~AbstractBridge() = default;

    virtual void registerFunctions(StateHandle& state) = 0;

    // Builds a handle for the holder and calls registerFunctions with it.
    void registerWith(StateHolder* holder)
    {
        StateHandle handle{holder};
        registerFunctions(handle);
    }

    // Throws Error "Function name cannot be empty!" for an empty name, and the errors of
    // setGlobalPath for a path that meets a non-table.
    template <class F> static void registerFunction(StateHandle& state, std::string name, F function)
    {
        if (name.empty())
            throw Error("Function name cannot be empty!");
        if (bindingTraceEnabled())
            traceBinding("function", "bridge." + name, describeFunction<F>().format());
        setGlobalPath(state.getHolder(), "bridge." + name, std::move(function));
    }
};

} // namespace lua
