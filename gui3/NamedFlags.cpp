/*
 * Hands out bit positions to names through one registry made on first use, in the order the names
 * are first seen. NamedFlag asks the registry for its position when it is built. NamedFlags packs
 * positions 0 to 63 into one word. Its iterator turns set bits back into flags through lookup.
 */
#include "gui3/NamedFlags.hpp"

#include <stdexcept>

namespace gui3
{

namespace
{
// Created before the program's entry runs, like any flag a static initialiser makes.
[[maybe_unused]] const bool registryReady = (NamedFlagRegistry::lookup(0), true);
} // namespace

NamedFlagRegistry& NamedFlagRegistry::get()
{
    static NamedFlagRegistry registry;
    return registry;
}

// bit is declared before name, so it is initialised from the name before the name is moved.
NamedFlag::NamedFlag(std::string name) : bit(NamedFlagRegistry::intern(name)), name(std::move(name)) {}

std::uint64_t NamedFlagRegistry::intern(const std::string& name)
{
    NamedFlagRegistry& instance = get();
    // A new name gets the current count as its position: the first name gets 0 and the next 1. A
    // repeated name keeps its position and adds nothing, so flags[n] always holds position n.
    auto [it, added] = instance.bits.try_emplace(name, instance.flags.size());
    if (added)
        instance.flags.emplace_back(it->second, name);
    return it->second;
}

NamedFlag NamedFlagRegistry::lookup(std::uint64_t bit)
{
    const NamedFlagRegistry& instance = get();
    // This covers NoBit and any position never handed out.
    if (bit >= instance.flags.size())
        return NamedFlag();
    return instance.flags[bit];
}

NamedFlags::NamedFlags(const NamedFlag& flag)
{
    add(flag);
}

NamedFlags::NamedFlags(std::initializer_list<NamedFlag> flags)
{
    for (const NamedFlag& flag : flags)
        add(flag);
}

NamedFlags& NamedFlags::add(const NamedFlag& flag)
{
    if (flag.getBit() >= 64)
        throw std::out_of_range("invalid bitset position");
    word |= std::uint64_t(1) << flag.getBit();
    return *this;
}

// The first set bit, or the end when none: a set with word 0b1010 yields bits 1 and 3, then stops
// on the search from 4.
NamedFlags::Iterator::Iterator(const NamedFlags* set) : set(set), current(NamedFlagRegistry::lookup(0))
{
    if (!set->test(0))
        ++*this;
}

NamedFlags::Iterator& NamedFlags::Iterator::operator++()
{
    // From the position after the current one; a walk past 63 (or from the no-flag value) ends.
    const std::uint64_t from = current.getBit() + 1;
    for (std::uint64_t bit = from; set && from != 0 && bit < 64; ++bit)
    {
        if (set->test(bit))
        {
            current = NamedFlagRegistry::lookup(bit);
            return *this;
        }
    }
    // The ended state equals a default Iterator, so it compares equal to end().
    set = nullptr;
    current = NamedFlag();
    return *this;
}

NamedFlags::Iterator NamedFlags::Iterator::operator++(int)
{
    Iterator before = *this;
    ++*this;
    return before;
}

NamedFlags operator|(NamedFlags a, const NamedFlags& b)
{
    return a |= b;
}

NamedFlags operator|(NamedFlags set, const NamedFlag& flag)
{
    return set.add(flag);
}

NamedFlags operator|(const NamedFlag& flag, NamedFlags set)
{
    return set.add(flag);
}

NamedFlags operator|(const NamedFlag& a, const NamedFlag& b)
{
    NamedFlags set(a);
    return set.add(b);
}

} // namespace gui3
