#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// What the player's friends see of the running game on a platform, and the requests that come
// back from there.
struct RichPresenceState
{
    std::int32_t playerCount = 0;
    std::int32_t playerLimit = 0;
    // Passed on unchanged.
    std::int64_t startTimestamp = 0;
    std::int64_t endTimestamp = 0;
    bool inGame = false;
    // Watching, not playing.
    bool spectating = false;
    // 2 is public.
    std::int32_t privacy = 2;
    std::string sessionID;
    // Match, join and spectate secrets.
    std::string matchID;
    std::string connectString;
    std::string connectSpectatorString;
    // The two status lines.
    std::string statusMessage;
    std::string detailMessage;
    std::string largeImage;
    std::string largeText;
    std::string smallImage;
    std::string smallText;
};

// One request from a platform.
struct RichPresenceEvent
{
    enum Type : std::int32_t
    {
        // The player accepted a join or spectate: the secret is in connectString.
        Accepted = 1,
        // Another user asks to join.
        JoinRequest = 2,
        // Another user invites the player.
        Invite = 3
    };

    std::int32_t type = 0;
    bool spectate = false;
    // Empty for a join request.
    std::string connectString;
    // The other user; empty for an accepted join or spectate.
    std::string userName;
    // The other user's identity, prefixed with the platform ("discord:123").
    std::string platformID;
};

namespace kvn
{
    // A platform that shows the presence and reports requests.
    class AbstractRichPresence
    {
    public:
        virtual ~AbstractRichPresence() = default;
        // Removes the presence from the platform.
        virtual void clear() = 0;
        virtual void update(const RichPresenceState& state) = 0;
        // Per-frame work before events are taken.
        virtual void poll() = 0;
        // Moves the oldest pending event into the argument; false when there is none.
        virtual bool pollEvent(RichPresenceEvent& event) = 0;
    };
}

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
