#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Logger.hpp"
#include "core/res/AbstractSource.hpp"
#include "script/lua/Reference.hpp"

class ArrayContext;

namespace res
{

// A source whose content a script produces. Every request becomes one call of the handler with
// a fresh request table; the answer is read back from fields of that table:
//
//   list   {event = "list", path = p, flags = f}   -> resources: array of strings
//   load   {event = "load", name = p}              -> data: string, or the id of an array in
//                                                     the game's ArrayContext
//   exists {event = "check", name = p}             -> exists: boolean
//   poll   {event = "poll"} (one table per poll)   -> type: event kind (0/nil: no more), name
//
// The handler's return values are ignored, and so is a script error inside it for list, load
// and exists (the fields are read as the handler left them). Paths reach the handler unchanged.
//
// A poll always ends: at a script error in the handler (logged once per distinct text), and
// after MaxEventsPerPoll events (logged once per source); a handler that drains a queue reports
// the rest at the next poll.
//
// The handler belongs to one Lua state. Once that state has closed every request fails quietly,
// and releasing the handler then touches no state at all.
class LuaSource : public AbstractSource
{
public:
    static constexpr int MaxEventsPerPoll = 10000;

    // The array context may be null (then array ids are refused with a warning).
    LuaSource(ArrayContext* arrayContext, lua::ProtectedFunction handler);
    ~LuaSource() override;

    bool load(const std::string& path, std::vector<char>& out) override;
    bool exists(const std::string& path) override;
    std::vector<std::string> list(std::string path, std::uint32_t flags) override;
    void poll() override;

private:
    lua::ProtectedFunction handler;
    ArrayContext* arrayContext;
    Logger logger{"LuaSource"};
    std::string lastPollError;
    bool pollCapLogged = false;
};

} // namespace res
