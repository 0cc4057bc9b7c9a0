#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "script/lua/Reference.hpp"

// Conversions between C++ values and the Lua stack, and the closures that wrap C++ callables.
//
// Parameters (read by position, no type or count checks; missing arguments read as nil):
//   bool                    Lua truth (nil and false are false, 0 is true)
//   integers (any width)    the value as a Lua number (numeric strings too) rounded to the nearest
//                           integer, halves away from zero, then narrowed modulo 2^bits
//                           (4294967295 as int32 is -1); anything else gives 0
//   enumerations            lua_tointeger (fraction cut off), 0 for non-numbers
//   float, double           the number, 0 for non-numbers
//   std::string             the value's text (numbers as Lua prints them, zero bytes kept), else ""
//   std::string_view        the same without a copy (valid during the call)
//   lua::Object, lua::Table a reference to whatever value is at the position
//   lua::ProtectedFunction  a reference with the state's default message handler
//   lua::ThisState, lua_State*  the calling thread; takes no position
//   std::optional<number>   present for numbers and numeric strings
//   std::optional<Table>    present for tables and userdata
//   std::optional<string>   present for strings and numbers
//   std::optional<T>        otherwise present when not nil
//   std::vector<T>          a list: length by lua::getLength (raises "attempt to get length of a
//                           %s value"), elements 1..n by indexed read; integer elements must be
//                           numbers or numeric strings (decimal strings are read exactly, so
//                           64-bit ids survive), anything else raises a Lua error
//   U&, const U&, U*, std::shared_ptr<U>, U (copy)  a usertype object of type U; any other value
//                           raises a Lua error (nil gives a null pointer for U* / shared_ptr<U>);
//                           shared_ptr<U> needs an object held by a shared pointer
//
// Results:
//   void (nothing), bool, numbers, enumerations, strings (zero bytes kept), lua::NilType,
//   Object/Table (the value; nil when empty), ProtectedFunction (the function),
//   std::optional<T> (nil when empty, else T's values), std::pair / std::tuple (their values in
//   order), std::shared_ptr<U> (a usertype object sharing ownership; nil for null),
//   std::vector<T> (a new table indexed from 1), std::map / std::unordered_map (a new table),
//   std::variant<...> (the held alternative's values),
//   callables (a closure), any other class U (a usertype object holding a copy; a type without a
//   registered usertype gets an opaque object with only "__gc" and "__name").

namespace lua
{

template <class T, class Enable = void> struct Getter;
template <class T, class Enable = void> struct Pusher;

// Pushes a value; returns the number of Lua values pushed.
template <class T> int pushValue(lua_State* L, T&& value);
// Reads the value at index as a parameter of type T would be read.
template <class T> T getValue(lua_State* L, int index);

namespace detail
{

// Header of every userdata this binding makes: usertype objects and function holders.
struct Box
{
    void* object = nullptr;  // the C++ object; null once finalised
    void* storage = nullptr; // what the userdata holds (the object, or a shared pointer to it)
    void (*destroy)(void* storage) noexcept = nullptr;
    StateCore* core = nullptr; // function holders only
    bool shared = false;       // storage is a std::shared_ptr to the object
};

template <class T> const void* typeKey() noexcept
{
    static const char key = 0;
    return &key;
}

std::string demangle(const std::type_info& type);

// Allocates a userdata holding a Box followed by a T constructed from args (suitably aligned).
template <class T, class... A> Box* newBox(lua_State* L, A&&... args)
{
    constexpr std::size_t extra = alignof(T) > alignof(Box) ? alignof(T) - 1 : 0;
    constexpr std::size_t offset = (sizeof(Box) + alignof(T) - 1) / alignof(T) * alignof(T);
    void* memory = lua_newuserdata(L, offset + sizeof(T) + extra);
    Box* box = new (memory) Box();
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(memory) + offset;
    address = (address + alignof(T) - 1) / alignof(T) * alignof(T);
    T* storage = new (reinterpret_cast<void*>(address)) T(std::forward<A>(args)...);
    box->storage = storage;
    box->object = storage;
    box->destroy = [](void* p) noexcept { static_cast<T*>(p)->~T(); };
    return box;
}

// Pushes the metatable of the usertype with this key, creating an opaque one ("__gc", "__name")
// the first time a state meets the type.
void pushTypeMetatable(lua_State* L, const void* key, const std::type_info& type);
// Pushes the shared metatable of function holders.
void pushFunctionMetatable(lua_State* L);
// The usertype object at index when it is of the type with this key, else null.
Box* toBox(lua_State* L, int index, const void* key) noexcept;
// The same, raising "bad argument #n (X expected, got Y)" when it is not; nil gives null when
// nilAllowed. needShared also refuses objects not held by a shared pointer.
Box* checkBox(lua_State* L, int index, const void* key, const std::type_info& type, bool nilAllowed,
              bool needShared);

// Integer conversion shared by all integer parameters: nearest, halves away from zero, then
// modulo 2^bits; NaN gives 0, values beyond the 64-bit ranges saturate.
template <class T> inline T roundToInteger(lua_Number d) noexcept
{
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
    {
        // Truncate, then round the fraction half away from zero (no libm call on this path).
        std::int64_t t = static_cast<std::int64_t>(d);
        lua_Number fraction = d - static_cast<lua_Number>(t);
        if (fraction >= 0.5)
            ++t;
        else if (fraction <= -0.5)
            --t;
        return static_cast<T>(t);
    }
    if (!(d == d))
        return 0;
    if (d >= 0)
        return d < 18446744073709551616.0 ? static_cast<T>(static_cast<std::uint64_t>(d))
                                           : static_cast<T>(std::numeric_limits<std::uint64_t>::max());
    return static_cast<T>(std::numeric_limits<std::int64_t>::min());
}

// Reads an element of a list of integers strictly (see std::vector<T> parameters).
std::int64_t listInteger(lua_State* L, int index, std::int64_t position);
std::uint64_t listUnsigned(lua_State* L, int index, std::int64_t position);

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T> struct IsPairOrTuple : std::false_type {};
template <class A, class B> struct IsPairOrTuple<std::pair<A, B>> : std::true_type {};
template <class... A> struct IsPairOrTuple<std::tuple<A...>> : std::true_type {};
template <class T> struct IsVariant : std::false_type {};
template <class... A> struct IsVariant<std::variant<A...>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V, class C, class A> struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class T, class = void> struct HasCallOperator : std::false_type {};
template <class T> struct HasCallOperator<T, std::void_t<decltype(&T::operator())>> : std::true_type {};

template <class T>
inline constexpr bool IsBuiltinClass =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> || std::is_base_of_v<Reference, T> ||
    std::is_same_v<T, ProtectedFunction> || std::is_same_v<T, ThisState> || std::is_same_v<T, NilType> ||
    IsOptional<T>::value || IsVector<T>::value || IsSharedPtr<T>::value || IsPairOrTuple<T>::value ||
    IsMap<T>::value || IsVariant<T>::value;

// A class handed to scripts as a usertype object.
template <class T>
inline constexpr bool IsUsertypeClass = std::is_class_v<T> && !IsBuiltinClass<T> && !HasCallOperator<T>::value;

// The type a parameter is read as: references to usertype classes stay references, everything
// else is read as a value.
template <class A>
using ParamType = std::conditional_t<std::is_reference_v<A> && IsUsertypeClass<std::remove_cvref_t<A>>,
                                     std::remove_reference_t<A>&, std::remove_cvref_t<A>>;

// Signature of a callable.
template <class... A> struct TypeList
{
};

template <class F> struct FunctionTraits : FunctionTraits<decltype(&F::operator())>
{
};
template <class R, class... A> struct FunctionTraits<R(A...)>
{
    using Result = R;
    using Args = TypeList<A...>;
    using Class = void;
};
template <class R, class... A> struct FunctionTraits<R(A...) noexcept> : FunctionTraits<R(A...)> {};
template <class R, class... A> struct FunctionTraits<R (*)(A...)> : FunctionTraits<R(A...)> {};
template <class R, class... A> struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R(A...)> {};
#define KVN_LUA_MEMBER_TRAITS(QUALIFIERS)                                                             \
    template <class R, class C, class... A> struct FunctionTraits<R (C::*)(A...) QUALIFIERS>           \
        : FunctionTraits<R(A...)>                                                                     \
    {                                                                                                 \
        using Class = C;                                                                              \
    };
KVN_LUA_MEMBER_TRAITS()
KVN_LUA_MEMBER_TRAITS(const)
KVN_LUA_MEMBER_TRAITS(&)
KVN_LUA_MEMBER_TRAITS(const&)
KVN_LUA_MEMBER_TRAITS(noexcept)
KVN_LUA_MEMBER_TRAITS(const noexcept)
KVN_LUA_MEMBER_TRAITS(& noexcept)
KVN_LUA_MEMBER_TRAITS(const& noexcept)
#undef KVN_LUA_MEMBER_TRAITS

// Puts the stack top back after C++ code that pushed temporaries. On a normal exit call restore()
// (or return finish(value)); the destructor restores only while a C++ exception unwinds. It must
// leave the stack alone while a Lua error unwinds through it: the error value sits on top of the
// stack then, and LuaJIT takes it from there when the unwinding ends.
class StackGuard
{
public:
    explicit StackGuard(lua_State* L) noexcept : StackGuard(L, L ? lua_gettop(L) : 0) {}
    StackGuard(lua_State* L, int top) noexcept : L(L), top(top), exceptions(std::uncaught_exceptions()) {}
    ~StackGuard()
    {
        if (L && std::uncaught_exceptions() > exceptions)
            lua_settop(L, top);
    }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

    void restore() noexcept
    {
        if (L)
            lua_settop(L, top);
    }
    template <class T> T finish(T value)
    {
        restore();
        return value;
    }
    int getTop() const noexcept { return top; }

private:
    lua_State* L;
    int top;
    int exceptions;
};

// Offsets of the parameters from the first argument position (ThisState takes none).
template <class... A> constexpr std::array<int, sizeof...(A) + 1> paramOffsets()
{
    constexpr int slots[] = {Getter<ParamType<A>>::slots..., 0};
    std::array<int, sizeof...(A) + 1> offsets{};
    int sum = 0;
    for (std::size_t i = 0; i < sizeof...(A); ++i)
    {
        offsets[i] = sum;
        sum += slots[i];
    }
    offsets[sizeof...(A)] = sum;
    return offsets;
}

// Pushes what a call returned.
template <class R, class V> inline int pushResult(lua_State* L, V&& value)
{
    return Pusher<std::remove_cvref_t<R>>::push(L, std::forward<V>(value));
}

// Reads the parameters from position `first` on, calls f (with `self...` in front) and pushes
// the result; returns the number of results.
template <class R, class... A, class F, class... Self, std::size_t... I>
inline int callWithStack(lua_State* L, F& f, int first, TypeList<A...>, std::index_sequence<I...>, Self&&... self)
{
    constexpr auto offsets = paramOffsets<A...>();
    (void)offsets;
    if constexpr (std::is_void_v<R>)
    {
        std::invoke(f, std::forward<Self>(self)..., Getter<ParamType<A>>::get(L, first + offsets[I])...);
        return 0;
    }
    else
    {
        return pushResult<R>(L, std::invoke(f, std::forward<Self>(self)...,
                                            Getter<ParamType<A>>::get(L, first + offsets[I])...));
    }
}

template <class R, class... A, class F, class... Self>
inline int callWithStack(lua_State* L, F& f, int first, TypeList<A...> args, Self&&... self)
{
    return callWithStack<R>(L, f, first, args, std::index_sequence_for<A...>(), std::forward<Self>(self)...);
}

// Raises the Lua error for a caught exception's text (never returns).
[[noreturn]] void raiseText(lua_State* L, const char* text);

// Runs body; a standard exception or a thrown `const char*` becomes a Lua error with its text.
// The error is raised after the handler has finished, and nothing here owns memory, so the
// common path costs nothing beyond the call.
template <class Body> inline int guarded(lua_State* L, Body&& body)
{
    try
    {
        return body();
    }
    catch (const std::exception& e)
    {
        lua_pushstring(L, e.what());
    }
    catch (const char* s)
    {
        lua_pushstring(L, s ? s : "");
    }
    return lua_error(L);
}

// Entry of a closure made by pushFunction.
template <class Fn, class R, class... A> int functionEntry(lua_State* L)
{
    Box* box = static_cast<Box*>(lua_touserdata(L, lua_upvalueindex(1)));
    ThreadScope scope(box->core, L);
    return guarded(L, [&] { return callWithStack<R>(L, *static_cast<Fn*>(box->object), 1, TypeList<A...>()); });
}

template <class Fn, class R, class... A> constexpr lua_CFunction functionEntryFor(TypeList<A...>)
{
    return &functionEntry<Fn, R, A...>;
}

} // namespace detail

// Pushes a C++ callable (lambda, std::function, function pointer) as a Lua closure that owns it.
template <class F> void pushFunction(lua_State* L, F&& function)
{
    using Fn = std::decay_t<F>;
    using Traits = detail::FunctionTraits<Fn>;
    detail::Box* box = detail::newBox<Fn>(L, std::forward<F>(function));
    box->core = detail::findCore(L);
    detail::pushFunctionMetatable(L);
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, detail::functionEntryFor<Fn, typename Traits::Result>(typename Traits::Args()), 1);
}

// ---------------------------------------------------------------------------------------------
// Getters

template <> struct Getter<bool>
{
    static constexpr int slots = 1;
    static bool get(lua_State* L, int i) noexcept { return lua_toboolean(L, i) != 0; }
};

template <class T> struct Getter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
{
    static constexpr int slots = 1;
    static T get(lua_State* L, int i) noexcept { return detail::roundToInteger<T>(lua_tonumber(L, i)); }
};

template <class T> struct Getter<T, std::enable_if_t<std::is_enum_v<T>>>
{
    static constexpr int slots = 1;
    static T get(lua_State* L, int i) noexcept
    {
        return static_cast<T>(static_cast<std::underlying_type_t<T>>(lua_tointeger(L, i)));
    }
};

template <class T> struct Getter<T, std::enable_if_t<std::is_floating_point_v<T>>>
{
    static constexpr int slots = 1;
    static T get(lua_State* L, int i) noexcept { return static_cast<T>(lua_tonumber(L, i)); }
};

template <> struct Getter<std::string>
{
    static constexpr int slots = 1;
    static std::string get(lua_State* L, int i)
    {
        std::size_t size = 0;
        const char* text = lua_tolstring(L, i, &size);
        return text ? std::string(text, size) : std::string();
    }
};

template <> struct Getter<std::string_view>
{
    static constexpr int slots = 1;
    static std::string_view get(lua_State* L, int i) noexcept
    {
        std::size_t size = 0;
        const char* text = lua_tolstring(L, i, &size);
        return text ? std::string_view(text, size) : std::string_view();
    }
};

template <class T> struct Getter<T, std::enable_if_t<std::is_base_of_v<Reference, T>>>
{
    static constexpr int slots = 1;
    static T get(lua_State* L, int i) { return T(Reference(L, i)); }
};

template <> struct Getter<ProtectedFunction>
{
    static constexpr int slots = 1;
    static ProtectedFunction get(lua_State* L, int i) { return ProtectedFunction::fromStack(L, i); }
};

template <> struct Getter<ThisState>
{
    static constexpr int slots = 0;
    static ThisState get(lua_State* L, int) noexcept { return ThisState{L}; }
};

template <> struct Getter<lua_State*>
{
    static constexpr int slots = 0;
    static lua_State* get(lua_State* L, int) noexcept { return L; }
};

template <class T> struct Getter<std::optional<T>>
{
    static constexpr int slots = 1;
    static std::optional<T> get(lua_State* L, int i)
    {
        bool present;
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
            present = lua_isnumber(L, i) != 0;
        else if constexpr (std::is_enum_v<T>)
            present = lua_isnumber(L, i) != 0;
        else if constexpr (std::is_same_v<T, Table>)
            present = lua_type(L, i) == LUA_TTABLE || lua_type(L, i) == LUA_TUSERDATA;
        else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>)
            present = lua_isstring(L, i) != 0;
        else
            present = !lua_isnoneornil(L, i);
        if (!present)
            return std::nullopt;
        return Getter<T>::get(L, i);
    }
};

template <class T, class A> struct Getter<std::vector<T, A>>
{
    static_assert(!std::is_same_v<T, std::string_view>, "a list of string views would dangle");
    static constexpr int slots = 1;
    static std::vector<T, A> get(lua_State* L, int i)
    {
        if (i < 0 && i > LUA_REGISTRYINDEX)
            i = lua_gettop(L) + i + 1;
        std::int64_t n = getListLength(L, i);
        std::vector<T, A> list;
        if (n <= 0)
            return list;
        for (std::int64_t k = 1; k <= n; ++k)
        {
            lua_pushnumber(L, static_cast<lua_Number>(k));
            lua_gettable(L, i);
            if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
            {
                if constexpr (std::is_unsigned_v<T>)
                    list.push_back(static_cast<T>(detail::listUnsigned(L, -1, k)));
                else
                    list.push_back(static_cast<T>(detail::listInteger(L, -1, k)));
            }
            else
                list.push_back(Getter<detail::ParamType<T>>::get(L, lua_gettop(L)));
            lua_pop(L, 1);
        }
        return list;
    }
};

// Usertype objects by reference, pointer, shared pointer or copy.
template <class T> struct Getter<T&, std::enable_if_t<detail::IsUsertypeClass<std::remove_cv_t<T>>>>
{
    static constexpr int slots = 1;
    static T& get(lua_State* L, int i)
    {
        using U = std::remove_cv_t<T>;
        return *static_cast<T*>(detail::checkBox(L, i, detail::typeKey<U>(), typeid(U), false, false)->object);
    }
};

template <class T> struct Getter<T*, std::enable_if_t<detail::IsUsertypeClass<std::remove_cv_t<T>>>>
{
    static constexpr int slots = 1;
    static T* get(lua_State* L, int i)
    {
        using U = std::remove_cv_t<T>;
        detail::Box* box = detail::checkBox(L, i, detail::typeKey<U>(), typeid(U), true, false);
        return box ? static_cast<T*>(box->object) : nullptr;
    }
};

template <class T> struct Getter<std::shared_ptr<T>>
{
    static constexpr int slots = 1;
    static std::shared_ptr<T> get(lua_State* L, int i)
    {
        using U = std::remove_cv_t<T>;
        detail::Box* box = detail::checkBox(L, i, detail::typeKey<U>(), typeid(U), true, true);
        return box ? *static_cast<std::shared_ptr<U>*>(box->storage) : std::shared_ptr<T>();
    }
};

template <class T> struct Getter<T, std::enable_if_t<detail::IsUsertypeClass<T>>>
{
    static constexpr int slots = 1;
    static T get(lua_State* L, int i) { return Getter<T&>::get(L, i); }
};

// ---------------------------------------------------------------------------------------------
// Pushers

template <> struct Pusher<bool>
{
    static int push(lua_State* L, bool value) noexcept
    {
        lua_pushboolean(L, value ? 1 : 0);
        return 1;
    }
};

template <class T> struct Pusher<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>>
{
    static int push(lua_State* L, T value) noexcept
    {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        return 1;
    }
};

template <class T> struct Pusher<T, std::enable_if_t<std::is_enum_v<T>>>
{
    static int push(lua_State* L, T value) noexcept
    {
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::underlying_type_t<T>>(value)));
        return 1;
    }
};

template <> struct Pusher<NilType>
{
    static int push(lua_State* L, NilType) noexcept
    {
        lua_pushnil(L);
        return 1;
    }
};

template <> struct Pusher<std::string>
{
    static int push(lua_State* L, const std::string& value)
    {
        lua_pushlstring(L, value.data(), value.size());
        return 1;
    }
};

template <> struct Pusher<std::string_view>
{
    static int push(lua_State* L, std::string_view value)
    {
        lua_pushlstring(L, value.data(), value.size());
        return 1;
    }
};

template <> struct Pusher<const char*>
{
    static int push(lua_State* L, const char* value)
    {
        if (value)
            lua_pushstring(L, value);
        else
            lua_pushnil(L);
        return 1;
    }
};
template <> struct Pusher<char*> : Pusher<const char*>
{
};
template <std::size_t N> struct Pusher<char[N]>
{
    static int push(lua_State* L, const char* value)
    {
        lua_pushstring(L, value);
        return 1;
    }
};

template <class T> struct Pusher<T, std::enable_if_t<std::is_base_of_v<Reference, T>>>
{
    static int push(lua_State* L, const Reference& value)
    {
        value.push(L);
        return 1;
    }
};

template <> struct Pusher<ProtectedFunction>
{
    static int push(lua_State* L, const ProtectedFunction& value)
    {
        value.getFunction().push(L);
        return 1;
    }
};

template <class T> struct Pusher<std::optional<T>>
{
    template <class V> static int push(lua_State* L, V&& value)
    {
        if (!value)
        {
            lua_pushnil(L);
            return 1;
        }
        return pushValue(L, *std::forward<V>(value));
    }
};

template <class A, class B> struct Pusher<std::pair<A, B>>
{
    template <class V> static int push(lua_State* L, V&& value)
    {
        int n = pushValue(L, std::forward<V>(value).first);
        return n + pushValue(L, std::forward<V>(value).second);
    }
};

template <class... T> struct Pusher<std::tuple<T...>>
{
    template <class V> static int push(lua_State* L, V&& value)
    {
        return std::apply([L](auto&&... items) { return (0 + ... + pushValue(L, std::forward<decltype(items)>(items))); },
                          std::forward<V>(value));
    }
};

template <class T> struct Pusher<std::shared_ptr<T>>
{
    static int push(lua_State* L, std::shared_ptr<T> value)
    {
        using U = std::remove_cv_t<T>;
        if (!value)
        {
            lua_pushnil(L);
            return 1;
        }
        void* object = const_cast<U*>(value.get());
        detail::Box* box = detail::newBox<std::shared_ptr<T>>(L, std::move(value));
        box->object = object;
        box->shared = true;
        detail::pushTypeMetatable(L, detail::typeKey<U>(), typeid(U));
        lua_setmetatable(L, -2);
        return 1;
    }
};

template <class... T> struct Pusher<std::variant<T...>>
{
    template <class V> static int push(lua_State* L, V&& value)
    {
        return std::visit([L](auto&& item) { return pushValue(L, std::forward<decltype(item)>(item)); },
                          std::forward<V>(value));
    }
};

template <class T, class A> struct Pusher<std::vector<T, A>>
{
    template <class V> static int push(lua_State* L, V&& list)
    {
        lua_createtable(L, static_cast<int>(list.size()), 0);
        int index = 1;
        for (auto&& item : list)
        {
            if constexpr (std::is_rvalue_reference_v<V&&>)
                pushValue(L, std::move(item));
            else
                pushValue(L, item);
            lua_rawseti(L, -2, index++);
        }
        return 1;
    }
};

template <class T> struct Pusher<T, std::enable_if_t<detail::IsMap<T>::value>>
{
    template <class V> static int push(lua_State* L, V&& map)
    {
        lua_createtable(L, 0, static_cast<int>(map.size()));
        for (auto&& [key, value] : map)
        {
            pushValue(L, key);
            pushValue(L, value);
            lua_rawset(L, -3);
        }
        return 1;
    }
};

template <class T> struct Pusher<T, std::enable_if_t<std::is_class_v<T> && detail::HasCallOperator<T>::value>>
{
    template <class V> static int push(lua_State* L, V&& function)
    {
        pushFunction(L, std::forward<V>(function));
        return 1;
    }
};

template <class T> struct Pusher<T, std::enable_if_t<std::is_function_v<std::remove_pointer_t<T>> && std::is_pointer_v<T>>>
{
    static int push(lua_State* L, T function)
    {
        pushFunction(L, function);
        return 1;
    }
};

template <class T> struct Pusher<T, std::enable_if_t<detail::IsUsertypeClass<T>>>
{
    template <class V> static int push(lua_State* L, V&& value)
    {
        detail::newBox<T>(L, std::forward<V>(value));
        detail::pushTypeMetatable(L, detail::typeKey<T>(), typeid(T));
        lua_setmetatable(L, -2);
        return 1;
    }
};

template <class T> int pushValue(lua_State* L, T&& value)
{
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_array_v<D>)
        return Pusher<const char*>::push(L, value);
    else
        return Pusher<D>::push(L, std::forward<T>(value));
}

template <class T> T getValue(lua_State* L, int index)
{
    return Getter<T>::get(L, index);
}

// ---------------------------------------------------------------------------------------------
// Template members of the reference types

template <class T> T Object::as() const
{
    static_assert(!std::is_same_v<T, std::string_view>, "a string view of a popped value would dangle");
    lua_State* L = getThread();
    if (!L)
        return T();
    detail::StackGuard guard(L);
    push(L);
    return guard.finish<T>(Getter<detail::ParamType<T>>::get(L, lua_gettop(L)));
}

template <class T> Object makeObject(lua_State* L, T&& value)
{
    pushValue(L, std::forward<T>(value));
    return Object::pop(L);
}

template <class V, class K> V Table::get(K&& key) const
{
    lua_State* L = getThread();
    if (!L)
        return V();
    detail::StackGuard guard(L);
    Reference::push(L);
    pushValue(L, std::forward<K>(key));
    lua_gettable(L, -2);
    return guard.finish<V>(Getter<detail::ParamType<V>>::get(L, lua_gettop(L)));
}

template <class K, class V> void Table::set(K&& key, V&& value) const
{
    lua_State* L = getThread();
    if (!L)
        return;
    detail::StackGuard guard(L);
    Reference::push(L);
    pushValue(L, std::forward<K>(key));
    pushValue(L, std::forward<V>(value));
    lua_settable(L, -3);
    guard.restore();
}

template <class V, class K> V Table::rawGet(K&& key) const
{
    lua_State* L = getThread();
    if (!L)
        return V();
    detail::StackGuard guard(L);
    Reference::push(L);
    if (lua_type(L, -1) != LUA_TTABLE)
    {
        guard.restore();
        return V();
    }
    pushValue(L, std::forward<K>(key));
    lua_rawget(L, -2);
    return guard.finish<V>(Getter<detail::ParamType<V>>::get(L, lua_gettop(L)));
}

template <class K, class V> void Table::rawSet(K&& key, V&& value) const
{
    lua_State* L = getThread();
    if (!L)
        return;
    detail::StackGuard guard(L);
    Reference::push(L);
    if (lua_type(L, -1) != LUA_TTABLE)
    {
        guard.restore();
        return;
    }
    pushValue(L, std::forward<K>(key));
    pushValue(L, std::forward<V>(value));
    lua_rawset(L, -3);
    guard.restore();
}

template <class F> void Table::forEach(F&& f) const
{
    lua_State* L = getThread();
    if (!L)
        return;
    detail::StackGuard guard(L);
    Reference::push(L);
    if (lua_type(L, -1) != LUA_TTABLE)
    {
        guard.restore();
        return;
    }
    int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0)
    {
        Object value = Object::pop(L);
        lua_pushvalue(L, -1);
        Object key = Object::pop(L);
        f(std::move(key), std::move(value));
    }
    guard.restore();
}

template <class T> T CallResult::get(std::size_t i) const
{
    if (i >= values.size())
        return T();
    return values[i].as<T>();
}

namespace detail
{
// Shared part of protected calls: pushes handler and function, leaving the handler's index (0
// when none) in handlerIndex; returns the thread or null.
lua_State* beginCall(const Object& function, const Object& handler, int& handlerIndex, int argumentCount);
} // namespace detail

template <class... Args> CallResult ProtectedFunction::call(Args&&... args) const
{
    CallResult result;
    int handlerIndex = 0;
    lua_State* L = detail::beginCall(function, handler, handlerIndex, static_cast<int>(sizeof...(Args)) * 2);
    if (!L)
    {
        result.status = LUA_ERRRUN;
        return result;
    }
    const int base = handlerIndex ? handlerIndex - 1 : lua_gettop(L) - 1;
    detail::StackGuard guard(L, base);
    int n = (0 + ... + pushValue(L, std::forward<Args>(args)));
    result.status = lua_pcall(L, n, LUA_MULTRET, handlerIndex);
    const int first = base + 1 + (handlerIndex ? 1 : 0);
    const int last = lua_gettop(L);
    if (last >= first)
    {
        result.values.reserve(static_cast<std::size_t>(last - first + 1));
        for (int i = first; i <= last; ++i)
            result.values.emplace_back(Reference(L, i));
    }
    guard.restore();
    return result;
}

template <class... Args> int ProtectedFunction::callDiscard(Args&&... args) const
{
    int handlerIndex = 0;
    lua_State* L = detail::beginCall(function, handler, handlerIndex, static_cast<int>(sizeof...(Args)) * 2);
    if (!L)
        return LUA_ERRRUN;
    const int base = handlerIndex ? handlerIndex - 1 : lua_gettop(L) - 1;
    detail::StackGuard guard(L, base);
    int n = (0 + ... + pushValue(L, std::forward<Args>(args)));
    return guard.finish(lua_pcall(L, n, 0, handlerIndex));
}

} // namespace lua
