#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "script/lua/GlobalPath.hpp"
#include "script/lua/Reference.hpp"
#include "script/lua/Signature.hpp"

// Script types over C++ classes.
//
//   lua::Usertype<kvn::ScriptWorker>(handle, "ScriptWorker")
//       .method("clearIO", &kvn::ScriptWorker::clearIO)
//       .method("start", &kvn::ScriptWorker::start)
//       .method("setFilterPatterns", [](FileChooser& self, const std::string& text) { ... })
//       .constructor<>();
//
// The constructor stores a global table under the name (replacing what was there) and gives the
// type's objects a metatable with "__index" (that table), "__gc" and "__name". Methods go into the
// table in call order and are called with the method syntax: obj:start(text). A method checks its
// receiver: a first argument that is not an object of this type (nil, another type, a table, an
// object already finalised) raises "bad argument #1 to '<method>' (<Type> expected, got <type>)"
// before anything is read.
//
// A method is a member function pointer, or a callable whose first parameter is the receiver as
// T&, const T&, T* or std::shared_ptr<T> (the last only for objects held by a shared pointer).
// Other parameters and results convert as for bound functions (Stack.hpp), from argument 2 on.
//
// Objects reach scripts held by a shared pointer (constructor "new", functions returning
// std::shared_ptr<T>) or by value (functions returning T); "__gc" destroys the held object or
// drops the share. Both kinds answer every method.
//
// "new" (constructor<Args...>) takes exactly its arguments, or the type table followed by them
// (the T:new(...) form); any other count raises "sol: no matching function call takes this
// number of arguments and the specified types". It makes the object with std::make_shared.

namespace lua
{

namespace detail
{

template <class F> struct MethodHolder
{
    F function;
    std::string typeName;
    std::string methodName;
};

// Checks the receiver at index 1 against the metatable at metatableIndex; raises the bad-argument
// error otherwise. needShared also refuses objects held by value.
Box* checkSelf(lua_State* L, int metatableIndex, const std::string& typeName, const std::string& methodName,
               bool needShared);

// Pushes the usertype metatable for `key` with the given name and __index, creating it if needed;
// leaves it on the stack.
void prepareUsertypeMetatable(lua_State* L, const void* key, const std::type_info& type, const std::string& name,
                              int indexTable);

[[noreturn]] void raiseNoMatchingConstructor(lua_State* L);

template <class T, class P> struct ReceiverKind
{
    static constexpr bool valid = false;
};
template <class T> struct ReceiverKind<T, T&>
{
    static constexpr bool valid = true, shared = false;
    static T& get(Box* box) { return *static_cast<T*>(box->object); }
};
template <class T> struct ReceiverKind<T, const T&> : ReceiverKind<T, T&>
{
};
template <class T> struct ReceiverKind<T, T*>
{
    static constexpr bool valid = true, shared = false;
    static T* get(Box* box) { return static_cast<T*>(box->object); }
};
template <class T> struct ReceiverKind<T, const T*> : ReceiverKind<T, T*>
{
};
template <class T> struct ReceiverKind<T, std::shared_ptr<T>>
{
    static constexpr bool valid = true, shared = true;
    static std::shared_ptr<T> get(Box* box) { return *static_cast<std::shared_ptr<T>*>(box->storage); }
};
template <class T> struct ReceiverKind<T, std::shared_ptr<const T>> : ReceiverKind<T, std::shared_ptr<T>>
{
};
template <class T> struct ReceiverKind<T, const std::shared_ptr<T>&> : ReceiverKind<T, std::shared_ptr<T>>
{
};
template <class T> struct ReceiverKind<T, const std::shared_ptr<const T>&> : ReceiverKind<T, std::shared_ptr<T>>
{
};

// Entry of a member-function-pointer method.
template <class T, class F, class R, class... A> int memberEntry(lua_State* L)
{
    Box* box = static_cast<Box*>(lua_touserdata(L, lua_upvalueindex(1)));
    auto& holder = *static_cast<MethodHolder<F>*>(box->object);
    ThreadScope scope(box->core, L);
    Box* self = checkSelf(L, lua_upvalueindex(2), holder.typeName, holder.methodName, false);
    return guarded(L, [&] {
        return callWithStack<R>(L, holder.function, 2, TypeList<A...>(), *static_cast<T*>(self->object));
    });
}

// Entry of a callable method whose first parameter P is the receiver.
template <class T, class F, class R, class P, class... A> int callableEntry(lua_State* L)
{
    using Kind = ReceiverKind<T, P>;
    Box* box = static_cast<Box*>(lua_touserdata(L, lua_upvalueindex(1)));
    auto& holder = *static_cast<MethodHolder<F>*>(box->object);
    ThreadScope scope(box->core, L);
    Box* self = checkSelf(L, lua_upvalueindex(2), holder.typeName, holder.methodName, Kind::shared);
    return guarded(L, [&] { return callWithStack<R>(L, holder.function, 2, TypeList<A...>(), Kind::get(self)); });
}

template <class T, class F, class R, class... A> constexpr lua_CFunction memberEntryFor(TypeList<A...>)
{
    return &memberEntry<T, F, R, A...>;
}

template <class T, class F, class R, class P, class... A> constexpr lua_CFunction callableEntryFor(TypeList<P, A...>)
{
    static_assert(ReceiverKind<T, P>::valid,
                  "the first parameter of a usertype method must be the receiver (T&, const T&, T* or shared_ptr<T>)");
    return &callableEntry<T, F, R, P, A...>;
}

template <class T, class... A> int constructorEntry(lua_State* L)
{
    constexpr int count = paramOffsets<A...>()[sizeof...(A)];
    const int n = lua_gettop(L);
    int first = 1;
    if (n == count + 1 && lua_rawequal(L, 1, lua_upvalueindex(1)))
        first = 2;
    else if (n != count)
        raiseNoMatchingConstructor(L);
    return guarded(L, [&] {
        auto make = [](auto&&... args) { return std::make_shared<T>(std::forward<decltype(args)>(args)...); };
        return callWithStack<std::shared_ptr<T>>(L, make, first, TypeList<A...>());
    });
}

} // namespace detail

template <class T> class Usertype
{
    static_assert(std::is_class_v<T>, "usertypes are classes");

public:
    Usertype(StateHolder& holder, std::string name) : L(holder->thread()), name(std::move(name))
    {
        detail::StackGuard guard(L);
        lua_newtable(L);
        int tableIndex = lua_gettop(L);
        detail::prepareUsertypeMetatable(L, detail::typeKey<T>(), typeid(T), this->name, tableIndex);
        metatable = Table::pop(L);
        lua_pushvalue(L, tableIndex);
        table = Table::pop(L);
        lua_pushvalue(L, tableIndex);
        lua_setfield(L, LUA_GLOBALSINDEX, this->name.c_str());
        guard.restore();
        if (bindingTraceEnabled())
            traceBinding("type", this->name, " = " + detail::usertypeDescription(typeid(T)));
    }
    Usertype(StateHandle& handle, std::string name) : Usertype(handle.getHolder(), std::move(name)) {}

    // "new": constructs T from the arguments with std::make_shared.
    template <class... Args> Usertype& constructor()
    {
        if (bindingTraceEnabled())
            traceBinding("function", name + ".new", describeFunction<std::shared_ptr<T> (*)(Args...)>().format());
        detail::StackGuard guard(L);
        table.push(L);
        lua_pushvalue(L, -1);
        lua_pushcclosure(L, &detail::constructorEntry<T, Args...>, 1);
        lua_setfield(L, -2, "new");
        guard.restore();
        return *this;
    }

    template <class F> Usertype& method(const std::string& methodName, F&& function)
    {
        using Fn = std::decay_t<F>;
        using Traits = detail::FunctionTraits<Fn>;
        if (bindingTraceEnabled())
            traceBinding("method", name + ":" + methodName, describeMethod<Fn>().format());
        detail::StackGuard guard(L);
        table.push(L);
        detail::Box* box =
            detail::newBox<detail::MethodHolder<Fn>>(L, detail::MethodHolder<Fn>{std::forward<F>(function), name, methodName});
        box->core = detail::findCore(L);
        detail::pushFunctionMetatable(L);
        lua_setmetatable(L, -2);
        metatable.push(L);
        if constexpr (std::is_member_function_pointer_v<Fn>)
        {
            static_assert(std::is_base_of_v<typename Traits::Class, T>, "a method of another class");
            lua_pushcclosure(L, detail::memberEntryFor<T, Fn, typename Traits::Result>(typename Traits::Args()), 2);
        }
        else
        {
            lua_pushcclosure(L, detail::callableEntryFor<T, Fn, typename Traits::Result>(typename Traits::Args()), 2);
        }
        lua_setfield(L, -2, methodName.c_str());
        guard.restore();
        return *this;
    }

    // A plain function in the type table (no receiver).
    template <class F> Usertype& function(const std::string& functionName, F&& function)
    {
        if (bindingTraceEnabled())
            traceBinding("function", name + "." + functionName, describeFunction<F>().format());
        detail::StackGuard guard(L);
        table.push(L);
        pushFunction(L, std::forward<F>(function));
        lua_setfield(L, -2, functionName.c_str());
        guard.restore();
        return *this;
    }

    const Table& getTable() const noexcept { return table; }
    const Table& getMetatable() const noexcept { return metatable; }
    const std::string& getName() const noexcept { return name; }

private:
    lua_State* L;
    std::string name;
    Table table;
    Table metatable;
};

} // namespace lua
