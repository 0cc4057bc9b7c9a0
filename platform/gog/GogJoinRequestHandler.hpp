#pragma once

#include <cstdint>
#include <string>

#include "core/Logger.hpp"
#include "platform/gog/GogAPI.hpp"

namespace kvn::gog
{
    // Keeps the latest of Galaxy's game-join requests until a script takes it; a new request
    // replaces one not yet taken.
    class GogJoinRequestHandler : public Listener<galaxy::api::IGameJoinRequestedListener>
    {
    public:
        enum Type : std::int32_t
        {
            NoRequest = 0,
            Lobby = 1,
            OtherText = 2
        };

        struct Request
        {
            std::int32_t type = NoRequest;
            std::uint64_t lobbyID = 0;
            std::string text;
        };

        explicit GogJoinRequestHandler(GogAPI* api);

        // Moves the pending request out; false when there is none.
        bool poll(Request& request);

    private:
        void OnGameJoinRequested(galaxy::api::GalaxyID userID, const char* connectionString) override;

        Request pending;
        Logger logger;
    };
}
