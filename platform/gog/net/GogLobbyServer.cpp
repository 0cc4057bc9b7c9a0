/*
 * Hosts a Galaxy lobby and serves its members over peer-to-peer packets. Members enter as
 * channel-0 clients through the platform's member notices, while their further clients announce
 * other channels with port requests, which wait when they arrive before the platform lists the
 * sender. Each update drains every channel up to maxChannel, reassembles messages per client and
 * queues Connect, Message and Disconnect events for poll. The clients map keyed by ID and
 * clientIndex (member to per-channel IDs) are kept in step by admit and close. heldRequests and
 * closesOwed carry state between passes.
 */
#include "platform/gog/net/GogLobbyServer.hpp"

#include <algorithm>
#include <utility>

#include "platform/gog/GogClock.hpp"
#include "platform/gog/net/Packets.hpp"

namespace kvn::net::gog
{
    namespace
    {
        // A client whose packets have not been delivered for this long is closed by update;
        // lastActivity is set only by admit and deliver.
        const sf::Time Timeout = sf::seconds(30);
        // How long a port request waits for its sender to be listed as a member, and how many
        // of one sender's requests wait at once.
        const sf::Time PortRequestWait = sf::seconds(5);
        // Counts distinct channels of one sender; a repeated request for a channel already held is
        // ignored, not counted.
        constexpr std::size_t MaxHeldPerSender = 16;
        // What one held request keeps of its sender's packets: enough for a client that talks
        // every frame through the whole wait. A sender that sends more is refused.
        constexpr std::size_t MaxKeptPackets = 512;
        constexpr std::size_t MaxKeptBytes = 64 * 1024;
    }

    // Any other value, including 0 and negatives, gives a private lobby.
    galaxy::api::LobbyType GogLobbyServer::toGalaxyLobbyType(int type)
    {
        switch (type)
        {
        case 1:
            return galaxy::api::LOBBY_TYPE_FRIENDS_ONLY;
        case 2:
            return galaxy::api::LOBBY_TYPE_PUBLIC;
        case 3:
            return galaxy::api::LOBBY_TYPE_INVISIBLE_TO_FRIENDS;
        default:
            return galaxy::api::LOBBY_TYPE_PRIVATE;
        }
    }

    // Creation answers later: until OnLobbyCreated sets lobbyID, isLobbyMember answers false, so
    // every sender is treated as a non-member. Without matchmaking no lobby is asked for and no
    // event is queued.
    GogLobbyServer::GogLobbyServer(kvn::gog::GogAPI* api, int lobbyType, std::uint32_t maxMembers)
        : kvn::gog::Listener<galaxy::api::ILobbyMemberStateListener>(api, true),
          kvn::gog::Listener<galaxy::api::ILobbyCreatedListener>(api, false),
          kvn::gog::Listener<galaxy::api::ILobbyEnteredListener>(api, false),
          kvn::gog::Listener<galaxy::api::ILobbyLeftListener>(api, true), api(api), logger("GogLobbyServer")
    {
        if (galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking())
            matchmaking->CreateLobby(toGalaxyLobbyType(lobbyType), maxMembers, true,
                                     galaxy::api::LOBBY_TOPOLOGY_TYPE_STAR,
                                     kvn::gog::Listener<galaxy::api::ILobbyCreatedListener>::asListener(),
                                     kvn::gog::Listener<galaxy::api::ILobbyEnteredListener>::asListener());
    }

    // getClientIDs copies the IDs first, because close erases from clients.
    GogLobbyServer::~GogLobbyServer()
    {
        // Each client is sent a close notice before the lobby is left.
        logger.debug("Disconnecting clients...");
        for (int id : getClientIDs())
        {
            logger.debug("Closing connection to '{}'", clients.at(id).member);
            close(id, LocalRequest, true);
        }
        if (galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking())
            matchmaking->LeaveLobby(lobbyID, nullptr);
        logger.debug("Lobby shutdown complete.");
    }

    void GogLobbyServer::queueEvent(int type, int clientID, int disconnectType, std::vector<char> bytes)
    {
        Event& event = events.emplace_back();
        event.type = type;
        event.clientID = clientID;
        event.disconnectType = disconnectType;
        event.timestamp = kvn::gog::now();
        event.message = std::move(bytes);
    }

    // Answers -1 for an unknown member, a channel past its list, or a slot emptied by close while
    // later channels are still held.
    int GogLobbyServer::findClient(std::uint64_t member, std::uint8_t channel) const
    {
        const auto it = clientIndex.find(member);
        if (it == clientIndex.end() || channel >= it->second.size())
            return -1;
        return it->second[channel];
    }

    // Scans the platform's member list on every call, once per packet received.
    bool GogLobbyServer::isLobbyMember(std::uint64_t user) const
    {
        galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
        if (lobbyID == 0 || !matchmaking)
            return false;
        const std::uint32_t count = matchmaking->GetNumLobbyMembers(lobbyID);
        for (std::uint32_t index = 0; index < count; ++index)
            if (matchmaking->GetLobbyMemberByIndex(lobbyID, index) == user)
                return true;
        return false;
    }

    // Idempotent per member and channel: an existing client's ID comes back without a second
    // Connect event.
    int GogLobbyServer::admit(std::uint64_t member, std::uint8_t channel)
    {
        if (const int existing = findClient(member, channel); existing >= 0)
            return existing;
        // Widening maxChannel makes the next update read the new channel; it never shrinks.
        maxChannel = std::max(maxChannel, channel);
        // IDs come from the counter reserveClientID also uses, so none is reused.
        const int id = static_cast<int>(nextClientID++);
        std::vector<int>& entries = clientIndex[member];
        // A member first seen on channel 3 gets entries [-1, -1, -1, id].
        if (entries.size() <= channel)
            entries.resize(channel + 1u, -1);
        entries[channel] = id;
        clients[id] = Client{member, channel, PacketAssembler(), kvn::gog::now()};
        queueEvent(Connect, id, 0);
        return id;
    }

    // Unknown IDs, including -1 from findClient, are ignored, so callers may pass a lookup result
    // unchecked.
    void GogLobbyServer::close(int clientID, int reason, bool notify)
    {
        const auto it = clients.find(clientID);
        if (it == clients.end())
            return;
        const std::uint64_t member = it->second.member;
        const std::uint8_t channel = it->second.channel;
        if (notify)
            sendControlPacket(member, PacketAssembler::makeClosePacket(), channel);
        queueEvent(Disconnect, clientID, reason);
        const auto entries = clientIndex.find(member);
        if (entries != clientIndex.end())
        {
            std::vector<int>& list = entries->second;
            if (channel < list.size())
                list[channel] = -1;
            // Trailing empty slots are trimmed: [5, -1, 7] with 7 closed becomes [5]; an empty
            // list removes the member.
            while (!list.empty() && list.back() == -1)
                list.pop_back();
            if (list.empty())
                clientIndex.erase(entries);
        }
        clients.erase(it);
    }

    void GogLobbyServer::update()
    {
        // A port request seen in this pass widens it.
        for (unsigned channel = 0; channel <= maxChannel; ++channel)
            receive(static_cast<std::uint8_t>(channel));
        // Run after the channels are read, so packets kept for a held request in this pass are
        // delivered right after its admission.
        settleHeldRequests();

        const sf::Time now = kvn::gog::now();
        // Collected first and closed after the loop, since close erases from clients.
        std::vector<int> silent;
        for (const auto& [id, client] : clients)
            if (now - client.lastActivity > Timeout)
            {
                silent.push_back(id);
                // The 30 logged here matches Timeout.
                logger.info("Client {} timed out after {} s", client.member, 30);
            }
        for (int id : silent)
            close(id, TimedOut, true);
    }

    void GogLobbyServer::receive(std::uint8_t channel)
    {
        std::vector<char> packet;
        std::uint64_t sender = 0;
        // Drains the channel fully each pass; readPacket sizes the buffer from the arrived packet.
        while (readPacket(channel, packet, sender))
        {
            // Only members of this lobby are heard: anyone else could otherwise take up
            // clients (and their reassembly buffers) at will.
            const bool member = isLobbyMember(sender);
            // A port request is two bytes, the requested channel then the PortRequest marker, and
            // is handled before the membership check so non-members' requests can wait.
            if (packet.size() == 2 && packet[1] == PortRequest)
            {
                const auto requested = static_cast<std::uint8_t>(packet[0]);
                logger.info("Client connecting on port {}", static_cast<int>(requested));
                if (member)
                    requestChannel(sender, requested);
                else
                    holdPortRequest(sender, requested);
                continue;
            }
            // Also once the sender is listed: its request is settled after this pass, and what
            // it keeps goes first.
            if (keepForHeldRequest(sender, channel, packet))
                continue;
            // A close notice is recognised by its last byte.
            const bool closeNotice = !packet.empty() && static_cast<unsigned char>(packet.back()) == CloseNotice;
            // A member that leaves a lobby and enters it again at once has its new client admitted
            // by the notices, which can be handled before the old client's close notice is read.
            if (closeNotice && channel == 0 && closesOwed.erase(sender) > 0)
                continue;
            // Packets of non-members or unknown clients are dropped. A known client's close notice
            // read after its member is no longer listed sets closeArrived, so the later LEFT
            // notice owes no close.
            const int id = findClient(sender, channel);
            if (id < 0 || !member)
            {
                if (id >= 0 && closeNotice)
                    clients.at(id).closeArrived = true;
                continue;
            }
            deliver(id, packet);
        }
    }

    void GogLobbyServer::deliver(int clientID, const std::vector<char>& packet)
    {
        // at() is used because callers only pass IDs present in clients.
        Client& client = clients.at(clientID);
        client.assembler.push(packet);
        // Any delivered packet, even an incomplete fragment, keeps the client from timing out.
        client.lastActivity = kvn::gog::now();
        std::vector<char> message;
        while (client.assembler.pop(message))
            queueEvent(Message, clientID, 0, std::move(message));
        if (client.assembler.isClosed())
        {
            const std::uint64_t member = client.member;
            const std::uint8_t channel = client.channel;
            const bool handedOn = client.handedOn;
            // Not echoed back: the peer already closed.
            close(clientID, PeerDisconnected, false);
            // What follows on the channel is the member's next client's.
            if (handedOn)
                admit(member, channel);
        }
    }

    // For channel 0 an existing client just comes back from admit unchanged.
    void GogLobbyServer::requestChannel(std::uint64_t member, std::uint8_t channel)
    {
        // A member's client asks for a channel only when it is made, and a channel is free for
        // it only once the client before it there ended. So a request for a channel still held
        // here comes from the member's next client, sent before the close notice of the client
        // before (which the split ended and replaced at once) was read: that notice hands the
        // channel over.
        if (const int existing = findClient(member, channel); existing >= 0 && channel != 0)
        {
            // The next client is admitted by deliver when the old client's close notice arrives.
            clients.at(existing).handedOn = true;
            return;
        }
        admit(member, channel);
    }

    // A member's extra clients ask for their channels as soon as they are made, which can be
    // before the platform lists the member here: their requests wait for the member's entry.
    void GogLobbyServer::holdPortRequest(std::uint64_t sender, std::uint8_t channel)
    {
        // Counts this sender's held requests for other channels.
        std::size_t held = 0;
        for (const HeldRequest& request : heldRequests)
            if (request.sender == sender)
            {
                if (request.channel == channel)
                    return;
                ++held;
            }
        if (held >= MaxHeldPerSender)
        {
            refusePortRequest(sender, channel);
            return;
        }
        // Starts with no kept packets and zero kept bytes.
        heldRequests.push_back({sender, channel, kvn::gog::now(), {}, 0});
    }

    bool GogLobbyServer::keepForHeldRequest(std::uint64_t sender, std::uint8_t channel, std::vector<char>& packet)
    {
        const auto held = std::find_if(heldRequests.begin(), heldRequests.end(), [&](const HeldRequest& request)
                                       { return request.sender == sender && request.channel == channel; });
        if (held == heldRequests.end())
            return false;
        // Example: with 65,000 bytes kept, a 600-byte packet makes 65,600, over 65,536, so the
        // request and all it kept are dropped and the sender is refused.
        if (held->packets.size() >= MaxKeptPackets || held->keptBytes + packet.size() > MaxKeptBytes)
        {
            // Dropping some of it would lose messages unseen; a refused client learns it.
            heldRequests.erase(held);
            refusePortRequest(sender, channel);
            return true;
        }
        held->keptBytes += packet.size();
        held->packets.push_back(std::move(packet));
        return true;
    }

    // Admits the held requests whose senders are members now and refuses those that waited too long.
    void GogLobbyServer::settleHeldRequests()
    {
        // Most updates end here.
        if (heldRequests.empty())
            return;
        const sf::Time now = kvn::gog::now();
        std::vector<HeldRequest> waiting;
        // The list is taken out whole; each request is admitted, refused, or put back into
        // waiting.
        for (HeldRequest& request : std::exchange(heldRequests, {}))
        {
            if (isLobbyMember(request.sender))
            {
                // May return a client already admitted by requestChannel, which then receives the
                // kept packets.
                const int id = admit(request.sender, request.channel);
                for (const std::vector<char>& packet : request.packets)
                {
                    // A close notice among them ends the client.
                    if (!clients.count(id))
                        break;
                    deliver(id, packet);
                }
            }
            else if (now - request.received > PortRequestWait)
                refusePortRequest(request.sender, request.channel);
            else
                waiting.push_back(std::move(request));
        }
        heldRequests = std::move(waiting);
    }

    void GogLobbyServer::refusePortRequest(std::uint64_t sender, std::uint8_t channel)
    {
        // The refused client reads this close packet on its channel and ends as PeerDisconnected.
        sendControlPacket(sender, PacketAssembler::makeClosePacket(), channel);
    }

    // The frame argument is unused; Galaxy's pending work is processed.
    void GogLobbyServer::flush(int) { galaxy::api::ProcessData(); }

    bool GogLobbyServer::poll(Event& event)
    {
        if (events.empty())
            return false;
        event = std::move(events.front());
        events.pop_front();
        return true;
    }

    // Messages to unknown IDs are dropped silently; sendMessage sends reliably for any mode other
    // than 0 or when the message spans several packets.
    void GogLobbyServer::send(int clientID, std::vector<char> message, int mode)
    {
        const auto it = clients.find(clientID);
        if (it == clients.end())
            return;
        sendMessage(it->second.member, message, mode, it->second.channel);
    }

    std::vector<int> GogLobbyServer::getClientIDs()
    {
        std::vector<int> ids;
        ids.reserve(clients.size());
        for (const auto& entry : clients)
            ids.push_back(entry.first);
        return ids;
    }

    bool GogLobbyServer::isClientConnected(int clientID) { return clients.count(clientID) > 0; }

    sf::Time GogLobbyServer::getClientLatency(int clientID)
    {
        const auto it = clients.find(clientID);
        galaxy::api::INetworking* networking = galaxy::api::Networking();
        if (it == clients.end() || !networking)
            return sf::Time::Zero;
        return sf::milliseconds(networking->GetPingWith(it->second.member));
    }

    void GogLobbyServer::disconnectClient(int clientID)
    {
        const auto it = clients.find(clientID);
        if (it == clients.end())
            return;
        logger.debug("Closing connection to '{}'", it->second.member);
        close(clientID, LocalRequest, true);
    }

    // Member 42 on channel 0 gives "gog:42"; on channel 3, "gog:42.3".
    std::string GogLobbyServer::getClientIdentity(int clientID)
    {
        const auto it = clients.find(clientID);
        if (it == clients.end())
            return {};
        std::string identity = "gog:" + std::to_string(it->second.member);
        if (it->second.channel != 0)
            identity += "." + std::to_string(it->second.channel);
        return identity;
    }

    int GogLobbyServer::reserveClientID() { return static_cast<int>(nextClientID++); }

    // Only channel-0 clients are touched here; clients on other channels end by their own close
    // notices or by timing out.
    void GogLobbyServer::OnLobbyMemberStateChanged(galaxy::api::GalaxyID lobby, galaxy::api::GalaxyID memberID,
                                                   galaxy::api::LobbyMemberStateChange change)
    {
        // The host's own entry into its lobby is not a client.
        if (lobby != lobbyID || memberID == api->getUserID())
            return;
        const int first = findClient(memberID, 0);
        switch (change)
        {
        case galaxy::api::LOBBY_MEMBER_STATE_CHANGED_ENTERED:
            // Extra channels come only through port requests.
            if (first < 0)
                admit(memberID, 0);
            break;
        case galaxy::api::LOBBY_MEMBER_STATE_CHANGED_LEFT:
            // When the close notice has not been read yet, closesOwed makes receive swallow it
            // later on channel 0, so it cannot close the member's next client.
            if (first >= 0 && !clients.at(first).closeArrived)
                closesOwed.insert(memberID);
            // A member without a client passes -1, which close ignores.
            close(first, PeerDisconnected, false);
            break;
        case galaxy::api::LOBBY_MEMBER_STATE_CHANGED_DISCONNECTED:
            // Only this case sends a close notice; kicked and banned members are closed silently.
            close(first, ConnectionError, true);
            break;
        case galaxy::api::LOBBY_MEMBER_STATE_CHANGED_KICKED:
        case galaxy::api::LOBBY_MEMBER_STATE_CHANGED_BANNED:
            close(first, LocalRequest, false);
            break;
        default:
            break;
        }
    }

    void GogLobbyServer::OnLobbyCreated(galaxy::api::GalaxyID lobby, galaxy::api::LobbyCreateResult result)
    {
        if (result == galaxy::api::LOBBY_CREATE_RESULT_SUCCESS)
        {
            lobbyID = lobby;
            logger.info("Galaxy lobby creation successful! LobbyID: {}", lobbyID);
            return;
        }
        logger.error("Failed to create Galaxy lobby");
        // Failure, whatever event type 4 carries, is reported with no client ID, as in the two
        // callbacks below.
        queueEvent(4, -1, 0);
    }

    void GogLobbyServer::OnLobbyEntered(galaxy::api::GalaxyID lobby, galaxy::api::LobbyEnterResult result)
    {
        // Only a failed entry into this server's own lobby is reported.
        if (lobby != lobbyID || result == galaxy::api::LOBBY_ENTER_RESULT_SUCCESS)
            return;
        logger.error("Failed to join own Galaxy lobby");
        queueEvent(4, -1, 0);
    }

    void GogLobbyServer::OnLobbyLeft(galaxy::api::GalaxyID lobby, galaxy::api::LobbyLeaveReason reason)
    {
        // Leaves this server asks for, such as the destructor's, are not reported; only a lost
        // connection is.
        if (lobby != lobbyID || reason != galaxy::api::LOBBY_LEAVE_REASON_CONNECTION_LOST)
            return;
        logger.warn("Left own Galaxy lobby");
        queueEvent(4, -1, 0);
    }
}
