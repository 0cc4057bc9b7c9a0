/*
 * Keeps one process-wide table from key to live participant count, made on first use; construction
 * counts in, and release or destruction counts out once. A key whose count drops to zero is
 * erased.
 */
#include "platform/steam/Participation.hpp"

#include <utility>

namespace kvn::net::steam
{

namespace
{

ParticipationTable& table()
{
    static ParticipationTable participants;
    return participants;
}

} // namespace

// operator[] starts a missing key at 0 and the postfix increment returns the old value: the first
// participant of a key gets index 0, the second 1.
Participation::Participation(std::uint64_t key) : key(key), index(table()[key]++) {}

Participation::~Participation()
{
    release();
}

void Participation::release()
{
    if (released)
        return;
    released = true;
    auto it = table().find(key);
    if (it != table().end() && --it->second == 0)
        table().erase(it);
}

std::uint64_t Participation::count(std::uint64_t key)
{
    const auto it = table().find(key);
    return it == table().end() ? 0 : it->second;
}

ParticipationTable Participation::exchangeTable(ParticipationTable replacement)
{
    return std::exchange(table(), std::move(replacement));
}

} // namespace kvn::net::steam
