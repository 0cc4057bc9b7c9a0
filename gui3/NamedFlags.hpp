#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace gui3
{

// A flag with a process-wide bit position given to its name the first time the name is seen.
class NamedFlag
{
public:
    static constexpr std::uint64_t NoBit = std::numeric_limits<std::uint64_t>::max();

    // The no-flag value: no position, no name.
    NamedFlag() = default;
    explicit NamedFlag(std::string name);
    NamedFlag(std::uint64_t bit, std::string name) : bit(bit), name(std::move(name)) {}

    std::uint64_t getBit() const { return bit; }
    const std::string& getName() const { return name; }

private:
    std::uint64_t bit = NoBit;
    std::string name;
};

// Hands out bit positions to names (exact bytes) in the order they are first seen. Positions
// are never reused; only 0 to 63 fit into a NamedFlags set. One thread at a time.
class NamedFlagRegistry
{
public:
    static std::uint64_t intern(const std::string& name);
    // The flag registered at bit, or the no-flag value.
    static NamedFlag lookup(std::uint64_t bit);

private:
    // Made on first use, so flags built during other static initialisation find it ready.
    static NamedFlagRegistry& get();

    std::unordered_map<std::string, std::uint64_t> bits;
    std::vector<NamedFlag> flags;
};

// A set of the flags at positions 0 to 63. Placing a flag of any other position (the no-flag
// value included) throws std::out_of_range "invalid bitset position".
class NamedFlags
{
public:
    class Iterator
    {
    public:
        Iterator() = default;

        const NamedFlag& operator*() const { return current; }
        const NamedFlag* operator->() const { return &current; }
        Iterator& operator++();
        Iterator operator++(int);
        bool operator==(const Iterator& other) const
        {
            return set == other.set && current.getBit() == other.current.getBit();
        }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        friend class NamedFlags;
        explicit Iterator(const NamedFlags* set);

        const NamedFlags* set = nullptr;
        NamedFlag current;
    };

    NamedFlags() = default;
    NamedFlags(const NamedFlag& flag);
    NamedFlags(std::initializer_list<NamedFlag> flags);

    NamedFlags& add(const NamedFlag& flag);
    NamedFlags& operator|=(const NamedFlag& flag) { return add(flag); }
    NamedFlags& operator|=(const NamedFlags& other)
    {
        word |= other.word;
        return *this;
    }

    bool test(std::uint64_t bit) const { return bit < 64 && ((word >> bit) & 1u) != 0; }
    std::uint64_t getWord() const { return word; }

    // Walks the set positions in ascending order, each as its registered flag.
    Iterator begin() const { return Iterator(this); }
    Iterator end() const { return Iterator(); }

private:
    std::uint64_t word = 0;
};

NamedFlags operator|(NamedFlags a, const NamedFlags& b);
NamedFlags operator|(NamedFlags set, const NamedFlag& flag);
NamedFlags operator|(const NamedFlag& flag, NamedFlags set);
NamedFlags operator|(const NamedFlag& a, const NamedFlag& b);

} // namespace gui3
