#pragma once

#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "script/lua/Stack.hpp"

// What a bound callable looks like from Lua, derived from its C++ signature with the same rules
// the conversions in Stack.hpp follow: the Lua type of each parameter position and of each
// result. The script reference is checked against it (the engine traces one line per bound
// function, see traceBinding).
//
// Parameter types: boolean; integer (integral and enumeration types, which round or cut off a
// fraction); number (floating point); string; table (lua::Table); function (ProtectedFunction);
// any (lua::Object: the callable looks at the value itself); T[] (std::vector<T>); a usertype
// object as "userdata(<C++ class>)". std::optional<T> is T with `?`. lua::ThisState and
// lua_State* take no position: such a callable has the calling thread and may read arguments
// beyond its parameters itself, which the description marks (readsStack).
//
// Result types: none for void; T|nil for std::optional<T>; the usertype for std::shared_ptr<T>
// (a null pointer gives nil, but the type does not say whether a callable returns one); one entry per
// value of std::pair and std::tuple; A|B for std::variant<A, B>; table<K, V> for maps; nil for
// NilType; function for callables.

namespace lua
{

struct Signature
{
    std::vector<std::string> params; // "integer", "string?", ...
    std::vector<std::string> results;
    bool readsStack = false; // takes the calling thread (ThisState or lua_State*)

    // "(integer, string?) -> boolean|nil", with " [takes the Lua state]" when readsStack.
    std::string format() const;
};

namespace detail
{

template <class T> struct IsStateParam : std::bool_constant<std::is_same_v<T, ThisState> || std::is_same_v<T, lua_State*>>
{
};

std::string usertypeDescription(const std::type_info& type);

// The Lua type of a parameter read as T (T as ParamType gives it, references to usertypes kept).
template <class T> std::string paramType()
{
    using D = std::remove_cvref_t<T>;
    if constexpr (IsOptional<D>::value)
        return paramType<ParamType<typename D::value_type>>() + "?";
    else if constexpr (std::is_same_v<D, bool>)
        return "boolean";
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>)
        return "integer";
    else if constexpr (std::is_floating_point_v<D>)
        return "number";
    else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>)
        return "string";
    else if constexpr (std::is_same_v<D, Table>)
        return "table";
    else if constexpr (std::is_same_v<D, ProtectedFunction>)
        return "function";
    else if constexpr (std::is_base_of_v<Reference, D>)
        return "any";
    else if constexpr (IsVector<D>::value)
        return paramType<ParamType<typename D::value_type>>() + "[]";
    else if constexpr (IsSharedPtr<D>::value)
        return usertypeDescription(typeid(std::remove_cv_t<typename D::element_type>));
    else if constexpr (std::is_pointer_v<D>)
        return usertypeDescription(typeid(std::remove_cv_t<std::remove_pointer_t<D>>));
    else
        return usertypeDescription(typeid(D));
}

template <class T> std::vector<std::string> resultTypes();

template <class... T> std::vector<std::string> concatResults()
{
    std::vector<std::string> all;
    (
        [&] {
            for (std::string& one : resultTypes<T>())
                all.push_back(std::move(one));
        }(),
        ...);
    return all;
}

template <class... T> std::string unionResult()
{
    std::string joined;
    (
        [&] {
            std::vector<std::string> one = resultTypes<T>();
            const std::string text = one.empty() ? "nil" : one.front();
            joined += (joined.empty() ? "" : "|") + text;
        }(),
        ...);
    return joined;
}

template <class T> struct ResultSplit;
template <class A, class B> struct ResultSplit<std::pair<A, B>>
{
    static std::vector<std::string> get() { return concatResults<A, B>(); }
};
template <class... A> struct ResultSplit<std::tuple<A...>>
{
    static std::vector<std::string> get() { return concatResults<A...>(); }
};
template <class... A> struct ResultSplit<std::variant<A...>>
{
    static std::vector<std::string> get() { return {unionResult<A...>()}; }
};

// The Lua types of the values a result of type T pushes.
template <class T> std::vector<std::string> resultTypes()
{
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<D>)
        return {};
    else if constexpr (IsOptional<D>::value)
    {
        std::vector<std::string> inner = resultTypes<typename D::value_type>();
        if (inner.empty())
            return {"nil"};
        inner.front() += "|nil";
        return inner;
    }
    else if constexpr (IsPairOrTuple<D>::value || IsVariant<D>::value)
        return ResultSplit<D>::get();
    else if constexpr (std::is_same_v<D, NilType>)
        return {"nil"};
    else if constexpr (std::is_same_v<D, bool>)
        return {"boolean"};
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>)
        return {"integer"};
    else if constexpr (std::is_floating_point_v<D>)
        return {"number"};
    else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view> ||
                       std::is_same_v<D, const char*> || std::is_same_v<D, char*> || std::is_array_v<D>)
        return {"string"};
    else if constexpr (std::is_same_v<D, Table>)
        return {"table"};
    else if constexpr (std::is_same_v<D, ProtectedFunction>)
        return {"function"};
    else if constexpr (std::is_base_of_v<Reference, D>)
        return {"any"};
    else if constexpr (IsSharedPtr<D>::value)
        return {usertypeDescription(typeid(std::remove_cv_t<typename D::element_type>))};
    else if constexpr (IsVector<D>::value)
    {
        std::vector<std::string> element = resultTypes<typename D::value_type>();
        return {(element.empty() ? std::string("nil") : element.front()) + "[]"};
    }
    else if constexpr (IsMap<D>::value)
    {
        std::vector<std::string> key = resultTypes<typename D::key_type>();
        std::vector<std::string> value = resultTypes<typename D::mapped_type>();
        return {"table<" + key.front() + ", " + value.front() + ">"};
    }
    else if constexpr ((std::is_class_v<D> && HasCallOperator<D>::value) ||
                       (std::is_pointer_v<D> && std::is_function_v<std::remove_pointer_t<D>>))
        return {"function"};
    else
        return {usertypeDescription(typeid(D))};
}

template <class... A> void describeParams(Signature& signature, TypeList<A...>)
{
    (
        [&] {
            if constexpr (IsStateParam<std::remove_cvref_t<A>>::value)
                signature.readsStack = true;
            else
                signature.params.push_back(paramType<ParamType<A>>());
        }(),
        ...);
}

template <class P, class... A> void describeMethodParams(Signature& signature, TypeList<P, A...>)
{
    describeParams(signature, TypeList<A...>());
}

} // namespace detail

// The signature of a callable bound with registerFunction, pushFunction or Usertype::function.
template <class F> Signature describeFunction()
{
    using Traits = detail::FunctionTraits<std::decay_t<F>>;
    Signature signature;
    detail::describeParams(signature, typename Traits::Args());
    signature.results = detail::resultTypes<typename Traits::Result>();
    return signature;
}

// The signature of a usertype method (a member function pointer, or a callable whose first
// parameter is the receiver), without the receiver.
template <class F> Signature describeMethod()
{
    using Fn = std::decay_t<F>;
    using Traits = detail::FunctionTraits<Fn>;
    Signature signature;
    if constexpr (std::is_member_function_pointer_v<Fn>)
        detail::describeParams(signature, typename Traits::Args());
    else
        detail::describeMethodParams(signature, typename Traits::Args());
    signature.results = detail::resultTypes<typename Traits::Result>();
    return signature;
}

// Whether binding lines are traced (the console or the log file is at trace level): the
// descriptions are built only then, so normal runs pay nothing for them.
bool bindingTraceEnabled();
// Traces "Bound <kind> <name><signature>", e.g. "Bound function bridge.audio.play(integer,
// number?)", and "Bound type <name> = <C++ class>" for usertypes (kind "type", text the class).
void traceBinding(const char* kind, const std::string& name, const std::string& text);

} // namespace lua
