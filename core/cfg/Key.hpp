#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace cfg
{

// The id that means "no id": find() answers it for names no key was made for, and the cache
// operations of Config ignore it.
inline constexpr std::uint32_t NoKeyId = 0xFFFFFFFFu;

// Process-wide interning of setting names to small dense ids (0, 1, 2, ... in order of first
// use). Names are never removed. The storage is created on first use, so keys constructed during
// static initialisation of any translation unit find it ready; one mutex guards it.
class KeyRegistry
{
public:
    // The id of the name, registering it first when it is new.
    static std::uint32_t intern(const std::string& name);
    // The id of the name without registering it; NoKeyId when it was never registered.
    static std::uint32_t find(const std::string& name);
    // The name registered under the id, or empty text when there is no such id.
    static std::string nameOf(std::uint32_t id);
    // Number of names registered so far.
    static std::uint32_t size();

    // Records that the setting `name` is read as `type`: "string", "boolean", "number" (double),
    // "integer" (std::uint64_t), "colour", "[x, y]" or "list". Typed and composite keys declare
    // it as they are made, so that the settings reference can be checked against what the
    // engine reads. A name read as two types collects both.
    static void declareType(const std::string& name, const char* type);
    // The types declared for the name, in order of first declaration (none for a name only
    // plain keys and parts of composite keys use).
    static std::vector<std::string> typesOf(const std::string& name);
};

// A setting's dotted name together with its registry id. Immutable after construction and safe
// to share between threads. Keys made from the same name share one id, and therefore share the
// cached values of every Config.
class Key
{
public:
    explicit Key(std::string name);
    Key(const Key&) = default;
    Key& operator=(const Key&) = default;
    Key(Key&&) noexcept = default;
    Key& operator=(Key&&) noexcept = default;
    virtual ~Key();

    std::uint32_t getId() const { return id; }
    const std::string& getName() const { return name; }

private:
    std::uint32_t id;
    std::string name;
};

// A Key that records the type its setting is read as: std::string (Config::getString), bool
// (getBool), double (getDouble) or std::uint64_t (getUInt64). It adds nothing else.
template <typename T> class TypedKey : public Key
{
public:
    using ValueType = T;
    explicit TypedKey(std::string name) : Key(std::move(name)) { KeyRegistry::declareType(getName(), typeName()); }

private:
    static constexpr const char* typeName()
    {
        if constexpr (std::is_same_v<T, bool>)
            return "boolean";
        else if constexpr (std::is_same_v<T, std::uint64_t>)
            return "integer";
        else if constexpr (std::is_same_v<T, double>)
            return "number";
        else
        {
            static_assert(std::is_same_v<T, std::string>, "settings are read as text, booleans, doubles or uint64");
            return "string";
        }
    }
};

} // namespace cfg
