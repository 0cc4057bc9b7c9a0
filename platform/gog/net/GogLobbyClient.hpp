#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "core/Logger.hpp"
#include "net/AbstractClient.hpp"
#include "platform/gog/GogAPI.hpp"
#include "platform/gog/net/PacketAssembler.hpp"

namespace kvn::net::gog
{
    // A Galaxy channel held by one client; the channel is free again once the holder is gone.
    struct ChannelHolder
    {
        std::uint8_t channel = 0;
    };

    // The smallest free channel of the process (main thread only). Throws Error when all
    // 256 are held.
    std::shared_ptr<ChannelHolder> acquireChannel();

    class EntryListener;

    // The joining side of Galaxy lobby networking: talks to the lobby's owner over peer-to-peer
    // packets. The client on channel 0 enters the lobby; further clients of the process (made by
    // split) take the next free channel and announce it to the owner with a port request.
    class GogLobbyClient : public AbstractClient, public kvn::gog::Listener<galaxy::api::ILobbyLeftListener>
    {
    public:
        // Throws Error when no channel is free.
        GogLobbyClient(kvn::gog::GogAPI* api, std::uint64_t lobbyID);
        ~GogLobbyClient() override;

        void update() override;
        void flush() override;
        bool poll(Event& event) override;
        bool isFinished() override;
        void send(std::vector<char> message, int mode) override;
        void disconnect(int reason) override;
        std::unique_ptr<AbstractClient> split() override;
        int getState() override { return state; }
        sf::Time getLatency() override;
        bool isMessageModeSupported(int mode) override { return mode != 4; }
        std::string getDebugInfo(int) override { return {}; }

        std::uint64_t getLobbyID() const { return lobbyID; }
        // Matchmaking's current owner of the lobby; 0 without matchmaking.
        std::uint64_t getLobbyOwner() const;
        std::uint8_t getChannel() const { return channel->channel; }

    private:
        friend class EntryListener;

        void OnLobbyEntered(galaxy::api::GalaxyID lobbyID, galaxy::api::LobbyEnterResult result);
        void OnLobbyLeft(galaxy::api::GalaxyID lobbyID, galaxy::api::LobbyLeaveReason reason) override;

        // The membership this client rides on is still being entered: its channel-0 client has
        // no answer to its entry request yet.
        bool awaitsEntry() const;
        void queueEvent(int type, int disconnectType, std::vector<char> bytes = {});
        void sendControl(std::vector<char> packet, std::uint8_t onChannel);

        kvn::gog::GogAPI* api;
        std::uint64_t lobbyID;
        std::shared_ptr<ChannelHolder> channel;
        // The process's lobby membership this client belongs to, numbered by the channel-0 client
        // that asked for it; 0 for a client made while no channel-0 client of its lobby lived.
        std::uint64_t membership = 0;
        PacketAssembler assembler;
        int state = Connecting;
        std::deque<Event> events;
        Logger logger;
        // Channel 0: receives the answer to this client's entry request. Handed over to the
        // module when this client goes before the answer came (see the destructor).
        std::unique_ptr<EntryListener> entry;
    };
}
