#include "platform/gog/net/GogLobbyClient.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "core/Error.hpp"
#include "platform/gog/GogClock.hpp"
#include "platform/gog/net/Packets.hpp"

namespace kvn::net::gog
{
    namespace
    {
        // Index = channel number. Main thread only.
        std::vector<std::weak_ptr<ChannelHolder>>& channelPool()
        {
            static std::vector<std::weak_ptr<ChannelHolder>> pool;
            return pool;
        }

        // What the owner sent to a client arrives within a round trip: far less than this after
        // the client ended, nothing of it can still come.
        const sf::Time EndedClientQuiet = sf::seconds(10);

        // Main thread only, like the channel pool.
        EndedLobbyClient& endedLobbyClient()
        {
            static EndedLobbyClient record;
            return record;
        }

        // Nobody listens on a channel that no client holds.
        void discardWaiting(std::uint8_t channel)
        {
            std::vector<char> packet;
            std::uint64_t sender = 0;
            while (readPacket(channel, packet, sender))
                continue;
        }

        bool isAmong(const std::vector<std::uint64_t>& ids, std::uint64_t id)
        {
            return id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end();
        }

        void sendPacket(std::uint64_t to, std::span<const char> packet, galaxy::api::P2PSendType type,
                        std::uint8_t channel, bool* sent = nullptr)
        {
            galaxy::api::INetworking* networking = galaxy::api::Networking();
            const bool result =
                networking &&
                networking->SendP2PPacket(to, packet.data(), static_cast<std::uint32_t>(packet.size()), type, channel);
            if (sent)
                *sent = result;
        }
    }

    // The answer to one channel-0 client's entry request. The platform enters the lobby whether
    // or not anyone still listens, so when the client goes before the answer comes, this object
    // stays with the module and ends the membership that nobody wants any more.
    class EntryListener : public kvn::gog::Listener<galaxy::api::ILobbyEnteredListener>
    {
    public:
        EntryListener(kvn::gog::GogAPI* api, GogLobbyClient* client, std::uint64_t lobbyID)
            : Listener(api, false), client(client), lobbyID(lobbyID)
        {
        }

        // The answer can still come: not yet answered, and not detached by the API object.
        bool isAwaited() const { return registered && !answered; }
        void releaseClient() { client = nullptr; }

    private:
        void OnLobbyEntered(galaxy::api::GalaxyID id, galaxy::api::LobbyEnterResult result) override;

        GogLobbyClient* client;
        std::uint64_t lobbyID;
        bool answered = false;
    };

    namespace
    {
        // Main thread only, like the channel pool.
        struct EntryKeeper
        {
            // The live client on channel 0, the only one of the process that enters lobbies.
            GogLobbyClient* channelZero = nullptr;
            // Memberships asked for so far: each channel-0 client numbers the one it asks for.
            std::uint64_t memberships = 0;
            // Entry requests whose clients were destroyed before the answer came.
            std::vector<std::unique_ptr<EntryListener>> orphans;

            void dropSettled()
            {
                std::erase_if(orphans,
                              [](const std::unique_ptr<EntryListener>& orphan) { return !orphan->isAwaited(); });
            }
        };

        EntryKeeper& entryKeeper()
        {
            static EntryKeeper keeper;
            return keeper;
        }
    }

    void EntryListener::OnLobbyEntered(galaxy::api::GalaxyID id, galaxy::api::LobbyEnterResult result)
    {
        answered = true;
        if (client)
        {
            client->OnLobbyEntered(id, result);
            return;
        }
        if (id != lobbyID || result != galaxy::api::LOBBY_ENTER_RESULT_SUCCESS)
            return;
        // A client of this process that has asked for the same lobby since owns the membership.
        GogLobbyClient* current = entryKeeper().channelZero;
        if (current && current->getLobbyID() == lobbyID && current->getState() != Disconnected)
            return;
        if (galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking())
            matchmaking->LeaveLobby(lobbyID, nullptr);
    }

    EndedLobbyClient exchangeEndedLobbyClient(EndedLobbyClient record)
    {
        return std::exchange(endedLobbyClient(), std::move(record));
    }

    std::shared_ptr<ChannelHolder> acquireChannel()
    {
        auto& pool = channelPool();
        std::size_t index = 0;
        while (index < pool.size() && !pool[index].expired())
            ++index;
        // Channel numbers are one byte on the wire.
        if (index > 255)
            throw ::Error("Every Galaxy channel is in use");
        if (index == pool.size())
            pool.emplace_back();
        auto holder = std::make_shared<ChannelHolder>(ChannelHolder{static_cast<std::uint8_t>(index)});
        pool[index] = holder;
        discardWaiting(holder->channel);
        return holder;
    }

    void sendMessage(std::uint64_t to, std::span<const char> message, int mode, std::uint8_t channel)
    {
        const PacketRun packets = PacketAssembler::split(message);
        const auto type =
            mode != 0 || packets.size() > 1 ? galaxy::api::P2P_SEND_RELIABLE : galaxy::api::P2P_SEND_UNRELIABLE;
        for (const PacketRun::Packet packet : packets)
            sendPacket(to, packet, type, channel);
    }

    void sendControlPacket(std::uint64_t to, const std::vector<char>& packet, std::uint8_t channel, bool* sent)
    {
        sendPacket(to, packet, galaxy::api::P2P_SEND_RELIABLE_IMMEDIATE, channel, sent);
    }

    bool readPacket(std::uint8_t channel, std::vector<char>& packet, std::uint64_t& sender)
    {
        galaxy::api::INetworking* networking = galaxy::api::Networking();
        std::uint32_t size = 0;
        if (!networking || !networking->IsP2PPacketAvailable(&size, channel))
            return false;
        // Sized from a packet that already arrived, never from a claim inside one.
        packet.assign(size, 0);
        std::uint32_t actual = 0;
        galaxy::api::GalaxyID from = 0;
        if (!networking->ReadP2PPacket(packet.data(), size, &actual, from, channel))
            return false;
        packet.resize(std::min<std::uint32_t>(actual, size));
        sender = from;
        return true;
    }

    GogLobbyClient::GogLobbyClient(kvn::gog::GogAPI* api, std::uint64_t lobbyID)
        : kvn::gog::Listener<galaxy::api::ILobbyLeftListener>(api, true), api(api), lobbyID(lobbyID),
          channel(acquireChannel()), logger("GogLobbyClient")
    {
        logger.trace("Creating lobby client for lobby ID {}", lobbyID);
        if (channel->channel == 0)
        {
            if (EndedLobbyClient ended = exchangeEndedLobbyClient({}); kvn::gog::now() < ended.until)
            {
                const std::vector<std::uint64_t> own = peers();
                if (std::any_of(own.begin(), own.end(), [&](std::uint64_t peer) { return isAmong(ended.peers, peer); }))
                    earlierPeers = std::move(ended.peers);
            }
            EntryKeeper& keeper = entryKeeper();
            keeper.channelZero = this;
            membership = ++keeper.memberships;
            keeper.dropSettled();
            if (galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking())
            {
                entry = std::make_unique<EntryListener>(api, this, lobbyID);
                matchmaking->JoinLobby(lobbyID, entry->asListener());
            }
            return;
        }
        // A further client of the lobby rides on the membership of the process's channel-0 client.
        if (const GogLobbyClient* zero = entryKeeper().channelZero; zero && zero->lobbyID == lobbyID)
            membership = zero->membership;
        bool sent = false;
        sendControlPacket(lobbyID, PacketAssembler::makePortRequest(channel->channel), 0, &sent);
        if (!sent)
        {
            logger.warn("Failed to send port request");
            return;
        }
        logger.info("Sending port request {}", static_cast<int>(channel->channel));
        // The owner admits this client as soon as the request has arrived and the platform lists
        // this user as a member of the lobby (a request that comes first waits a few seconds for
        // that, keeping what this client sends meanwhile, else it is refused with a close
        // notice); nothing else answers it.
        state = Connected;
        queueEvent(Connect, 0);
    }

    GogLobbyClient::~GogLobbyClient()
    {
        logger.trace("Destroying lobby client for lobby ID {}", lobbyID);
        if (channel->channel != 0)
            return;
        // Ended here: the owner may still be sending to it. Nothing is asked of the platform
        // here, which may be on its way down.
        if (state != Disconnected)
            recordEnd(enteredOwner != 0 ? std::vector<std::uint64_t>{lobbyID, enteredOwner}
                                        : std::vector<std::uint64_t>{lobbyID});
        EntryKeeper& keeper = entryKeeper();
        if (keeper.channelZero == this)
            keeper.channelZero = nullptr;
        keeper.dropSettled();
        // A membership the answer brings after this client is gone must still be ended.
        if (entry && entry->isAwaited())
        {
            entry->releaseClient();
            keeper.orphans.push_back(std::move(entry));
        }
    }

    void GogLobbyClient::queueEvent(int type, int disconnectType, std::vector<char> bytes)
    {
        Event& event = events.emplace_back();
        event.type = type;
        event.clientID = -1;
        event.disconnectType = disconnectType;
        event.timestamp = kvn::gog::now();
        event.message = std::move(bytes);
    }

    std::uint64_t GogLobbyClient::getLobbyOwner() const
    {
        galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
        return matchmaking ? matchmaking->GetLobbyOwner(lobbyID) : 0;
    }

    std::vector<std::uint64_t> GogLobbyClient::peers() const
    {
        std::vector<std::uint64_t> found{lobbyID};
        if (const std::uint64_t owner = getLobbyOwner(); owner != 0 && owner != lobbyID)
            found.push_back(owner);
        return found;
    }

    void GogLobbyClient::update()
    {
        std::vector<char> packet;
        std::uint64_t sender = 0;
        while (readPacket(channel->channel, packet, sender))
        {
            if (sender != lobbyID && sender != getLobbyOwner())
                continue;
            if (isAmong(earlierPeers, sender))
            {
                logger.trace("Dropping a packet meant for the client before this one on channel {}",
                             static_cast<int>(channel->channel));
                continue;
            }
            assembler.push(packet);
            if (state == Connected)
            {
                std::vector<char> message;
                while (assembler.pop(message))
                    queueEvent(Message, 0, std::move(message));
            }
            if (assembler.isClosed())
                disconnect(PeerDisconnected);
        }
        // The owner has sent what it had for the earlier client by the time this client's entry
        // was answered and the packets that came with the answer were read.
        if (!earlierPeers.empty() && state != Connecting)
            settle();
    }

    void GogLobbyClient::recordEnd(const std::vector<std::uint64_t>& own)
    {
        EndedLobbyClient& ended = endedLobbyClient();
        if (kvn::gog::now() >= ended.until)
            ended.peers.clear();
        // Peers of an earlier client this one was still telling apart stay with it.
        for (const std::vector<std::uint64_t>& list : {own, earlierPeers})
            for (std::uint64_t peer : list)
                if (!isAmong(ended.peers, peer))
                    ended.peers.push_back(peer);
        ended.until = kvn::gog::now() + EndedClientQuiet;
    }

    void GogLobbyClient::settle()
    {
        earlierPeers.clear();
        if (state == Connected)
            for (const auto& [message, mode] : held)
                sendMessage(lobbyID, message, mode, channel->channel);
        held.clear();
    }

    void GogLobbyClient::flush() { galaxy::api::ProcessData(); }

    bool GogLobbyClient::poll(Event& event)
    {
        if (events.empty())
            return false;
        event = std::move(events.front());
        events.pop_front();
        return true;
    }

    bool GogLobbyClient::isFinished() { return events.empty() && state == Disconnected; }

    void GogLobbyClient::send(std::vector<char> message, int mode)
    {
        if (mode == 4)
            return;
        // Its answers must come after the earlier client's traffic has been told apart.
        if (!earlierPeers.empty())
        {
            held.emplace_back(std::move(message), mode);
            return;
        }
        sendMessage(lobbyID, message, mode, channel->channel);
    }

    void GogLobbyClient::disconnect(int reason)
    {
        if (state == Disconnected)
            return;
        // The owner is known while this client is a member: before the leave.
        if (channel->channel == 0)
            recordEnd(peers());
        earlierPeers.clear();
        held.clear();
        state = Disconnected;
        sendControlPacket(lobbyID, PacketAssembler::makeClosePacket(), channel->channel, nullptr);
        if (channel->channel == 0)
            if (galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking())
                matchmaking->LeaveLobby(lobbyID, nullptr);
        queueEvent(Disconnect, reason);
    }

    std::unique_ptr<AbstractClient> GogLobbyClient::split()
    {
        try
        {
            return std::make_unique<GogLobbyClient>(api, lobbyID);
        }
        catch (const Error&)
        {
            // Every channel is held.
            return nullptr;
        }
    }

    sf::Time GogLobbyClient::getLatency()
    {
        galaxy::api::INetworking* networking = galaxy::api::Networking();
        return sf::milliseconds(networking ? networking->GetPingWith(lobbyID) : 0);
    }

    void GogLobbyClient::OnLobbyEntered(galaxy::api::GalaxyID id, galaxy::api::LobbyEnterResult result)
    {
        if (id != lobbyID || channel->channel != 0)
            return;
        // A client already closed stays closed, whatever the late answer says. Its leave found
        // no membership to end then, so the one this entry has just made is ended now.
        if (state == Disconnected)
        {
            if (result == galaxy::api::LOBBY_ENTER_RESULT_SUCCESS)
                if (galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking())
                    matchmaking->LeaveLobby(lobbyID, nullptr);
            return;
        }
        if (result != galaxy::api::LOBBY_ENTER_RESULT_SUCCESS)
        {
            logger.error("Failed to join Galaxy lobby {}: {}", lobbyID, static_cast<int>(result));
            disconnect(ConnectionError);
            return;
        }
        state = Connected;
        enteredOwner = getLobbyOwner();
        queueEvent(Connect, 0);
        logger.info("Joined Galaxy lobby {}", lobbyID);
    }

    bool GogLobbyClient::awaitsEntry() const
    {
        const GogLobbyClient* zero = entryKeeper().channelZero;
        return membership != 0 && zero && zero->membership == membership && zero->state == Connecting;
    }

    void GogLobbyClient::OnLobbyLeft(galaxy::api::GalaxyID id, galaxy::api::LobbyLeaveReason reason)
    {
        if (id != lobbyID)
            return;
        // Every client hears every notice of its lobby. A leave the user asked for cannot end a
        // membership not entered yet: it is the end of an earlier one (a script that left the
        // lobby and joined it again in one frame), whose notice comes before this entry's answer.
        if (reason == galaxy::api::LOBBY_LEAVE_REASON_USER_LEFT && awaitsEntry())
            return;
        if (reason == galaxy::api::LOBBY_LEAVE_REASON_USER_LEFT)
            disconnect(LocalRequest);
        else if (reason == galaxy::api::LOBBY_LEAVE_REASON_LOBBY_CLOSED)
            disconnect(PeerDisconnected);
        else
        {
            disconnect(ConnectionError);
            logger.error("Disconnected from Galaxy lobby {}: {}", lobbyID, static_cast<int>(reason));
        }
    }
}
