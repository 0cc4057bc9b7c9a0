// The world's lobbies and the bots the stand-in plays: users without a process that own or
// enter lobbies, echo the game's lobby messages and act on a schedule of frames.
//
// Bots speak the lobby framing from its wire description (one type byte after each payload: 1 port
// request, 2 close notice, 5 whole message, 6 fragment, 7 last fragment; 500-byte payloads), not
// through the engine's own framing code, so a round trip through a bot checks that code.

#include <algorithm>
#include <utility>

#include "platform/gog/sdk/ContextState.hpp"

using namespace galaxy::api;

namespace kvn::gog::sdk
{

namespace
{

constexpr unsigned char PortRequest = 1;
constexpr unsigned char CloseNotice = 2;
constexpr unsigned char WholeMessage = 5;
constexpr unsigned char Fragment = 6;
constexpr unsigned char LastFragment = 7;
// A message of up to this many bytes goes back as one whole packet; a longer one is cut into
// pieces of this size, so 1201 bytes go as fragments of bytes 0–500 and 500–1000 and a last
// fragment of 201 bytes.
constexpr std::size_t Payload = 500;

// True when the user is in the lobby's member list, found by a linear scan.
bool isBotLobbyMember(const LobbyInfo& lobby, GalaxyID user)
{
    return std::find(lobby.members.begin(), lobby.members.end(), user) != lobby.members.end();
}

// Matches the user against every placed bot; receive uses it to drop bot packets, so two bots
// cannot echo each other without end.
bool isBot(GalaxyID user)
{
    const auto& bots = lobbySpace().bots;
    return std::any_of(bots.begin(), bots.end(), [&](const BotState& bot) { return bot.info.id == user; });
}

// A user counts as having a process while contextsOf lists at least one active, signed-in process
// of theirs.
bool hasProcess(GalaxyID user) { return !contextsOf(user).empty(); }

// Finds the bot's peer for this user and channel, or appends one with an empty partial message.
// The returned reference lives inside bot.peers, so a later append can move it.
BotPeer& peerOf(BotState& bot, GalaxyID user, std::uint8_t channel)
{
    for (BotPeer& peer : bot.peers)
        if (peer.user == user && peer.channel == channel)
            return peer;
    return bot.peers.emplace_back(BotPeer{user, channel, {}});
}

// Sends the message back to `to` on the same channel, with the bot as sender, framed as the
// stand-alone wire description lays it out.
void echo(GalaxyID bot, GalaxyID to, std::uint8_t channel, const std::vector<unsigned char>& message)
{
    if (message.size() <= Payload)
    {
        std::vector<unsigned char> packet = message;
        packet.push_back(WholeMessage);
        deliverPacket(bot, to, channel, std::move(packet));
        return;
    }
    // Every full 500 bytes is a fragment, so a length that is a multiple of 500 ends with a last
    // fragment of no payload.
    std::size_t at = 0;
    for (; message.size() - at >= Payload; at += Payload)
    {
        std::vector<unsigned char> packet(message.begin() + at, message.begin() + at + Payload);
        packet.push_back(Fragment);
        deliverPacket(bot, to, channel, std::move(packet));
    }
    std::vector<unsigned char> last(message.begin() + at, message.end());
    last.push_back(LastFragment);
    deliverPacket(bot, to, channel, std::move(last));
}

// The type byte is taken off the end first, so `packet` holds only the payload in what follows.
void receive(BotState& bot, GalaxyID sender, std::uint8_t channel, std::vector<unsigned char> packet)
{
    if (packet.empty() || isBot(sender))
        return;
    const unsigned char type = packet.back();
    packet.pop_back();
    // A port request's payload is the requested channel, so the peer is made for that channel, not
    // the one the request came on. A request of any other length falls through and only ensures a
    // peer on the arrival channel.
    if (type == PortRequest && packet.size() == 1)
    {
        peerOf(bot, sender, packet[0]);
        return;
    }
    if (type == CloseNotice)
    {
        // A close notice forgets the peer on the arrival channel, along with any half-joined
        // message it had.
        bot.peers.erase(std::remove_if(bot.peers.begin(), bot.peers.end(), [&](const BotPeer& peer)
                                       { return peer.user == sender && peer.channel == channel; }),
                        bot.peers.end());
        return;
    }
    // Every other packet makes a peer on its channel if none exists; types the bot does not know
    // do nothing beyond that.
    BotPeer& peer = peerOf(bot, sender, channel);
    if (type == WholeMessage)
        echo(bot.info.id, sender, channel, packet);
    else if (type == Fragment)
        peer.partial.insert(peer.partial.end(), packet.begin(), packet.end());
    else if (type == LastFragment)
    {
        peer.partial.insert(peer.partial.end(), packet.begin(), packet.end());
        echo(bot.info.id, sender, channel, peer.partial);
        peer.partial.clear();
    }
}

// Drains every channel of the bot's inbox completely, channels in ascending order and each oldest
// first.
void readPackets(BotState& bot)
{
    auto& inboxes = lobbySpace().inboxes;
    const auto inbox = inboxes.find(bot.info.id);
    if (inbox == inboxes.end())
        return;
    for (auto& [channel, queue] : inbox->second)
        while (!queue.empty())
        {
            ReceivedPacket packet = std::move(queue.front());
            queue.pop_front();
            receive(bot, packet.sender, channel, std::move(packet.bytes));
        }
}

// Each lobby is entered at most once per bot, since it stays in enteredLobbies even after the bot
// leaves, and only while its owner has a process, it is joinable and it has room.
void enterHostedLobbies(BotState& bot)
{
    std::vector<GalaxyID> entering;
    for (const auto& [id, lobby] : lobbySpace().lobbies)
        if (!bot.enteredLobbies.count(id) && hasProcess(lobby.owner) && !isBotLobbyMember(lobby, bot.info.id) &&
            lobby.joinable && lobby.members.size() < lobby.maxMembers)
            entering.push_back(id);
    // Entering happens in a second pass over the gathered ids.
    for (GalaxyID id : entering)
    {
        bot.enteredLobbies.insert(id);
        lobbySpace().lobbies[id].members.push_back(bot.info.id);
        announceMemberState(id, bot.info.id, LOBBY_MEMBER_STATE_CHANGED_ENTERED, bot.info.id);
    }
}

std::vector<GalaxyID> lobbiesOf(GalaxyID user)
{
    std::vector<GalaxyID> found;
    for (const auto& [id, lobby] : lobbySpace().lobbies)
        if (isBotLobbyMember(lobby, user))
            found.push_back(id);
    return found;
}

// True once another member of any lobby the user is in has a process.
bool meetsAProcess(GalaxyID user)
{
    for (GalaxyID id : lobbiesOf(user))
        for (GalaxyID member : lobbySpace().lobbies[id].members)
            if (member != user && hasProcess(member))
                return true;
    return false;
}

// Each peer gets a notice on its own channel and each other member of the bot's lobbies one on
// channel 0; sorting and removing duplicates sends one notice per (user, channel) pair.
void sendCloseNotices(BotState& bot)
{
    std::vector<std::pair<GalaxyID, std::uint8_t>> targets;
    for (const BotPeer& peer : bot.peers)
        targets.emplace_back(peer.user, peer.channel);
    for (GalaxyID id : lobbiesOf(bot.info.id))
        for (GalaxyID member : lobbySpace().lobbies[id].members)
            if (member != bot.info.id)
                targets.emplace_back(member, 0);
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    for (const auto& [user, channel] : targets)
        deliverPacket(bot.info.id, user, channel, {CloseNotice});
    bot.peers.clear();
}

void act(BotState& bot, const BotAction& action)
{
    switch (action.kind)
    {
    // Close ends the bot's connections but keeps it in its lobbies; Leave removes it from each
    // lobby with a "left" change.
    case BotAction::Kind::Close:
        sendCloseNotices(bot);
        break;
    case BotAction::Kind::Leave:
        for (GalaxyID id : lobbiesOf(bot.info.id))
            dropMember(id, bot.info.id, LOBBY_MEMBER_STATE_CHANGED_LEFT);
        break;
    case BotAction::Kind::JoinRequest:
        // The join request is queued on every active process with a null listener, so every
        // listener registered for that type receives it.
        for (ContextState* context : liveContexts())
            if (context->isActive())
                context->answer<IGameJoinRequestedListener>(
                    nullptr, [from = bot.info.id, text = action.text](IGameJoinRequestedListener* target)
                    { target->OnGameJoinRequested(from, text.c_str()); });
        break;
    }
}

} // namespace

// Runs once per lobby space: the first call places everything and later calls return at once.
void placeWorld(const WorldDescription& world)
{
    LobbySpace& space = lobbySpace();
    if (space.worldPlaced)
        return;
    space.worldPlaced = true;
    for (const WorldLobby& declared : world.lobbies)
    {
        LobbyInfo& lobby = space.lobbies[declared.id];
        lobby.owner = declared.owner;
        // The owner is always the first member; declared members are appended in order, skipping
        // duplicates.
        lobby.members = {declared.owner};
        for (GalaxyID member : declared.members)
            if (!isBotLobbyMember(lobby, member))
                lobby.members.push_back(member);
        lobby.type = declared.type;
        lobby.maxMembers = declared.maxMembers;
        lobby.joinable = declared.joinable;
        lobby.topology = LOBBY_TOPOLOGY_TYPE_STAR;
        lobby.data = declared.data;
        if (declared.ping)
            space.pings[declared.id] = *declared.ping;
    }
    for (const BotInfo& info : world.bots)
    {
        BotState& bot = space.bots.emplace_back();
        bot.info = info;
        bot.startFrame = space.frame;
        bot.done.assign(info.actions.size(), false);
        // A bot that owns a declared lobby or enters hosted ones waits to meet a process's user
        // before acting; any other bot counts as met on its first frame.
        bot.waitsForMeeting = info.entersHosted || std::any_of(world.lobbies.begin(), world.lobbies.end(),
                                                               [&](const WorldLobby& lobby)
                                                               { return lobby.owner == info.id; });
    }
}

// Each call is one frame: every bot enters lobbies, reads its packets, checks whether it has met a
// process, then runs its due actions.
void runBots()
{
    LobbySpace& space = lobbySpace();
    ++space.frame;
    for (std::size_t index = 0; index < space.bots.size(); ++index)
    {
        BotState& bot = space.bots[index];
        if (bot.info.entersHosted)
            enterHostedLobbies(bot);
        readPackets(bot);
        if (!bot.metAt && (!bot.waitsForMeeting || meetsAProcess(bot.info.id)))
            bot.metAt = space.frame;
        if (!bot.metAt)
            continue;
        for (std::size_t action = 0; action < bot.info.actions.size(); ++action)
            if (!bot.done[action] && space.frame - *bot.metAt >= bot.info.actions[action].after)
            {
                bot.done[action] = true;
                act(bot, bot.info.actions[action]);
            }
    }
}

} // namespace kvn::gog::sdk
