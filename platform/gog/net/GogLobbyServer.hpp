#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <SFML/System/Time.hpp>

#include "core/Logger.hpp"
#include "net/AbstractServer.hpp"
#include "platform/gog/GogAPI.hpp"
#include "platform/gog/net/PacketAssembler.hpp"

namespace kvn::net::gog
{
    // The hosting side of Galaxy lobby networking: creates a lobby owned by the local user and
    // serves every (member, channel) pair as a client. A member's channel-0 client is admitted
    // when it enters the lobby, its other clients by their port requests; a port request that
    // arrives before the platform lists its sender as a member waits a few seconds for that, and
    // what the sender sends on that channel meanwhile waits with it (up to a limit). Clients
    // silent for more than 30 seconds are dropped.
    class GogLobbyServer : public AbstractServer,
                           public kvn::gog::Listener<galaxy::api::ILobbyMemberStateListener>,
                           public kvn::gog::Listener<galaxy::api::ILobbyCreatedListener>,
                           public kvn::gog::Listener<galaxy::api::ILobbyEnteredListener>,
                           public kvn::gog::Listener<galaxy::api::ILobbyLeftListener>
    {
    public:
        // Lobby types: 1 friends only, 2 public, 3 invisible to friends, anything else private.
        GogLobbyServer(kvn::gog::GogAPI* api, int lobbyType, std::uint32_t maxMembers);
        ~GogLobbyServer() override;

        void update() override;
        void flush(int clientID) override;
        bool poll(Event& event) override;
        void send(int clientID, std::vector<char> message, int mode) override;
        std::vector<int> getClientIDs() override;
        bool isClientConnected(int clientID) override;
        sf::Time getClientLatency(int clientID) override;
        void disconnectClient(int clientID) override;
        std::string getClientIdentity(int clientID) override;
        int reserveClientID() override;
        bool isMessageModeSupported(int, int mode) override { return mode != 4; }
        std::string getDebugInfo(int, int) override { return {}; }

        // 0 until the lobby was created.
        std::uint64_t getLobbyID() const { return lobbyID; }
        std::uint8_t getMaxChannel() const { return maxChannel; }

        static galaxy::api::LobbyType toGalaxyLobbyType(int type);

    private:
        struct Client
        {
            std::uint64_t member = 0;
            std::uint8_t channel = 0;
            PacketAssembler assembler;
            sf::Time lastActivity;
            // Its close notice came once its member was no longer listed, so it was not acted on.
            bool closeArrived = false;
            // The member asked for its channel again: its close notice admits the next client.
            bool handedOn = false;
        };

        // A port request of a sender not (yet) listed as a member of the lobby.
        struct HeldRequest
        {
            std::uint64_t sender = 0;
            std::uint8_t channel = 0;
            sf::Time received;
            // What the sender sent on the channel since, oldest first, and its size in bytes:
            // its client already counts itself connected, so this is delivered on admission.
            std::vector<std::vector<char>> packets;
            std::size_t keptBytes = 0;
        };

        void OnLobbyMemberStateChanged(galaxy::api::GalaxyID lobbyID, galaxy::api::GalaxyID memberID,
                                       galaxy::api::LobbyMemberStateChange change) override;
        void OnLobbyCreated(galaxy::api::GalaxyID lobbyID, galaxy::api::LobbyCreateResult result) override;
        void OnLobbyEntered(galaxy::api::GalaxyID lobbyID, galaxy::api::LobbyEnterResult result) override;
        void OnLobbyLeft(galaxy::api::GalaxyID lobbyID, galaxy::api::LobbyLeaveReason reason) override;

        int admit(std::uint64_t member, std::uint8_t channel);
        void requestChannel(std::uint64_t member, std::uint8_t channel);
        void close(int clientID, int reason, bool notify);
        int findClient(std::uint64_t member, std::uint8_t channel) const;
        bool isLobbyMember(std::uint64_t user) const;
        void receive(std::uint8_t channel);
        // Feeds one packet to an admitted client: its messages, then its close notice.
        void deliver(int clientID, const std::vector<char>& packet);
        void holdPortRequest(std::uint64_t sender, std::uint8_t channel);
        // False when the sender has no request held for the channel.
        bool keepForHeldRequest(std::uint64_t sender, std::uint8_t channel, std::vector<char>& packet);
        void settleHeldRequests();
        void refusePortRequest(std::uint64_t sender, std::uint8_t channel);
        void queueEvent(int type, int clientID, int disconnectType, std::vector<char> bytes = {});

        kvn::gog::GogAPI* api;
        std::uint8_t maxChannel = 0;
        std::uint64_t lobbyID = 0;
        std::unordered_map<int, Client> clients;
        std::unordered_map<std::uint64_t, std::vector<int>> clientIndex;
        std::vector<HeldRequest> heldRequests;
        // Members whose channel-0 client the lobby's "member left" notice ended before its close
        // notice came: that notice is still on its way and is not the member's next client's.
        std::unordered_set<std::uint64_t> closesOwed;
        std::uint32_t nextClientID = 0;
        std::deque<Event> events;
        Logger logger;
    };
}
