#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "core/RichPresence.hpp"

// One game's presence, fanned out to any number of providers, and the requests they report,
// queued for the scripts until taken (a script reset keeps them). It starts cleared with an
// empty record. Used on the game's thread only.
class RichPresenceManager
{
public:
    // The same provider twice is kept once. A new provider receives the current record unless
    // the presence is cleared.
    void addProvider(std::shared_ptr<kvn::AbstractRichPresence> provider);
    // Leaves the cleared state and publishes the record to every provider.
    void update(RichPresenceState state);
    // Clears the presence on every provider, once until the next update; the record is kept.
    void clear();
    // Each provider's per-frame work, then its events, provider by provider.
    void poll();
    // The oldest queued event; false when there is none.
    bool pollEvent(RichPresenceEvent& event);

    bool isCleared() const { return cleared; }
    const RichPresenceState& getState() const { return state; }

private:
    std::vector<std::shared_ptr<kvn::AbstractRichPresence>> providers;
    std::deque<RichPresenceEvent> events;
    bool cleared = true;
    RichPresenceState state;
};
