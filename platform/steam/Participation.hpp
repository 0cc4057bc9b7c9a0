#pragma once

#include <cstdint>
#include <map>

namespace kvn::net::steam
{

// The process's count of live lobby participants per key: lobby clients count under their
// lobby (so only the first of a lobby joins it), the lobby server under key 0 (so a process
// hosts one lobby at a time). Game thread only.
using ParticipationTable = std::map<std::uint64_t, std::uint64_t>;

class Participation
{
public:
    // Counts itself in; its index is the count before.
    explicit Participation(std::uint64_t key);
    // Counts itself out unless released before.
    ~Participation();
    Participation(const Participation&) = delete;
    Participation& operator=(const Participation&) = delete;

    // Counts itself out now, once: a participant that has ended no longer counts while it lingers.
    void release();

    std::uint64_t getKey() const { return key; }
    std::uint64_t getIndex() const { return index; }

    static std::uint64_t count(std::uint64_t key);
    // Replaces the process's table and answers the one that was (for simulated processes).
    static ParticipationTable exchangeTable(ParticipationTable table);

private:
    std::uint64_t key;
    std::uint64_t index;
    bool released = false;
};

} // namespace kvn::net::steam
