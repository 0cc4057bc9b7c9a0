#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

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

    // The smallest free channel of the process (main thread only), emptied of the packets still
    // waiting there: they were meant for the client that held it before. Throws Error when all
    // 256 are held.
    std::shared_ptr<ChannelHolder> acquireChannel();

    // The peers (lobby and owner) of the process's last channel-0 client that ended, and until
    // when they may still be sending to it.
    struct EndedLobbyClient
    {
        std::vector<std::uint64_t> peers;
        sf::Time until;
    };
    // Replaces the process's record and answers the one that was (for simulated processes).
    EndedLobbyClient exchangeEndedLobbyClient(EndedLobbyClient record);

    class EntryListener;

    // The joining side of Galaxy lobby networking: talks to the lobby's owner over peer-to-peer
    // packets. The client on channel 0 enters the lobby; further clients of the process (made by
    // split) take the next free channel and announce it to the owner with a port request.
    // Packets name no client: what the owner still sends to a channel-0 client that has ended
    // cannot be told from what it sends to the next one there. So a channel-0 client made within
    // ten seconds of the end of one of the same owner takes the owner's packets as the earlier
    // client's until its own start is settled (its entry answered, then one update), and holds
    // what it sends until then.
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
        // Its lobby, and the lobby's owner as far as it is known.
        std::vector<std::uint64_t> peers() const;
        void settle();
        // Notes this channel-0 client's end, with its peers, for the next one.
        void recordEnd(const std::vector<std::uint64_t>& own);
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
        // The lobby's owner when the entry was answered.
        std::uint64_t enteredOwner = 0;
        // The peers of the channel's earlier client, which ended before this one took it: while
        // this client's start is not settled, their packets are that client's.
        std::vector<std::uint64_t> earlierPeers;
        // Messages and modes sent while the start is not settled.
        std::vector<std::pair<std::vector<char>, int>> held;
        std::deque<Event> events;
        Logger logger;
        // Channel 0: receives the answer to this client's entry request. Handed over to the
        // module when this client goes before the answer came (see the destructor).
        std::unique_ptr<EntryListener> entry;
    };
}
