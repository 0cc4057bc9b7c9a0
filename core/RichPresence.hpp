#pragma once

#include <cstdint>
#include <string>

// What a platform shows the player's friends about the running game, and the requests that come
// back from it. A game keeps one record and hands it to every provider (Discord, ...); providers
// turn the platform's join, spectate, join-request and invite notices into events. The interface
// lives here so that the game can hold providers that only the platform folders implement.
struct RichPresenceState
{
    std::int32_t playerCount = 0;
    std::int32_t playerLimit = 0;
    std::int64_t startTimestamp = 0; // passed on unchanged
    std::int64_t endTimestamp = 0;
    bool inGame = false;
    bool spectating = false;  // watching, not playing
    std::int32_t privacy = 2; // 2 is a public party, anything else private
    std::string sessionID;    // party identifier
    std::string matchID;      // match secret
    std::string connectString;          // join secret
    std::string connectSpectatorString; // spectate secret
    std::string statusMessage;
    std::string detailMessage;
    std::string largeImage;
    std::string largeText;
    std::string smallImage;
    std::string smallText;
};

struct RichPresenceEvent
{
    enum Type : std::int32_t
    {
        Accepted = 1,    // the player accepted a join or spectate; the secret is in connectString
        JoinRequest = 2, // another user asks to join
        Invite = 3       // another user invites the player
    };

    std::int32_t type = 0;
    bool spectate = false;
    std::string connectString; // empty for a join request
    std::string userName;      // the other user; empty for Accepted
    std::string platformID;    // the other user's id behind a platform prefix ("discord:123")
};

namespace kvn
{
    // A platform that shows rich presence. Used only on the thread of the game that holds it.
    class AbstractRichPresence
    {
    public:
        virtual ~AbstractRichPresence() = default;
        // Removes the presence from the platform.
        virtual void clear() = 0;
        // Publishes the record.
        virtual void update(const RichPresenceState& state) = 0;
        // Per-frame work, before events are taken.
        virtual void poll() = 0;
        // Moves the oldest pending event into `event`; false when there is none.
        virtual bool pollEvent(RichPresenceEvent& event) = 0;
    };
}
