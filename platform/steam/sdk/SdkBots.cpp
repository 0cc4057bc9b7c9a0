/*
 * Runs the simulated users ("bots") of a world and its scheduled persona changes, and reads both
 * from the world's JSON. A single process-wide Simulation holds one ContextState per bot. It is
 * rebuilt whenever a non-bot process runs a frame under a different world. Each such frame
 * advances that process's own frame count, raises the persona changes scheduled for that count,
 * and lets every bot echo back whatever reached it. Renamed names live in the shared Simulation,
 * and renamedPersona reports them only to contexts of the same world.
 */
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "platform/steam/sdk/BotsState.hpp"
#include "platform/steam/sdk/ContextState.hpp"
#include "platform/steam/sdk/NetworkingState.hpp"
#include "platform/steam/sdk/World.hpp"
#include "core/cfg/JsonReaders.hpp"

namespace kvn::steam::sdk
{

namespace
{

constexpr int PersonaStateChangeCallback = 304;
// What a lobby host listens on: relayed clients and extra players of a remote machine.
constexpr int BotVirtualPorts[] = {1, 3};
// The batch size for each receive on a connection; answer keeps receiving until a batch comes back
// empty.
constexpr int MessagesPerRead = 64;

struct PersonaStateChange
{
    std::uint64_t steamID;
    std::int32_t changeFlags;
};

// The bots and renamed users of the world in use. Never destroyed: a process's contexts may
// still point at a bot's connections while the program exits.
struct Simulation
{
    std::shared_ptr<const WorldDescription> world;
    std::vector<std::unique_ptr<ContextState>> bots;
    std::map<std::uint64_t, std::string> names;
};

Simulation& simulation()
{
    // Allocated once and deliberately leaked, so it is never destroyed even while the program
    // exits.
    static auto* instance = new Simulation;
    return *instance;
}

BotsState& botsOf(ContextState& state)
{
    if (!state.bots)
        state.bots = std::make_shared<BotsState>();
    return *state.bots;
}

void startBots(ContextState& host)
{
    Simulation& sim = simulation();
    // Destroys any earlier bots and clears their names before building the new world's bots.
    retireBots();
    sim.world = host.world;
    for (std::uint64_t user : host.world->bots.bots)
    {
        auto bot = std::make_unique<ContextState>("bot " + std::to_string(user));
        botsOf(*bot).bot = true;
        bot->world = host.world;
        bot->appID = host.appID;
        bot->steamID = user;
        // Each bot is marked initialised with a non-zero user handle, so isActive holds and the
        // flat networking calls below treat it as a live process.
        bot->userHandle = 1;
        bot->initialised = true;
        // Each bot opens P2P listen sockets on virtual ports 1 and 3, so connections to those
        // ports can reach it.
        for (int port : BotVirtualPorts)
            SteamAPI_ISteamNetworkingSockets_CreateListenSocketP2P(&bot->networkingSockets, port, 0, nullptr);
        sim.bots.push_back(std::move(bot));
    }
}

void raisePersonaChanges(ContextState& state, int frame)
{
    for (const ScheduledPersonaChange& change : state.world->bots.personaChanges)
    {
        // Frames are counted from 1, so a change with "after" 1 fires on the process's first
        // SteamAPI_RunCallbacks, and one with "after" 0 never fires.
        if (change.after != frame)
            continue;
        // The rename goes into the shared names map, so any process of the same world sees it
        // through renamedPersona.
        if (change.name)
            simulation().names[change.user] = *change.name;
        PersonaStateChange report{change.user, change.flags};
        PendingEvent event;
        event.callbackId = PersonaStateChangeCallback;
        // The answer is a zero-filled 16-byte buffer, and the report is copied into its start.
        event.data.resize(16, 0);
        std::memcpy(event.data.data(), &report, sizeof(report));
        state.raise(std::move(event));
    }
}

// Sends back every packet and message that reached the bot, and takes every connection and
// session offered.
void answer(ContextState& bot)
{
    // Nobody listens to the bot's callbacks.
    bot.queue.clear();
    NetworkingState& net = networking(bot);

    // The senders are copied out first because accepting a session changes net.waiting while it is
    // being walked.
    std::vector<std::uint64_t> askers;
    for (const auto& [user, packets] : net.waiting)
        askers.push_back(user);
    for (std::uint64_t user : askers)
        SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser(&bot.networking, user);
    // The inbox is moved out before the echoes are sent; clear gives the moved-from deque a known
    // empty state. Each packet is sent back reliably to its sender on its own channel.
    std::deque<P2PPacket> packets = std::move(net.inbox);
    net.inbox.clear();
    for (const P2PPacket& packet : packets)
        SteamAPI_ISteamNetworking_SendP2PPacket(&bot.networking, packet.peer, packet.bytes.data(),
                                                static_cast<std::uint32_t>(packet.bytes.size()), P2PSendReliable, packet.channel);

    // The handles are copied out first because closing a connection changes net.connections.
    std::vector<HSteamNetConnection> handles;
    for (const auto& [handle, connection] : net.connections)
        handles.push_back(handle);
    for (HSteamNetConnection handle : handles)
    {
        const int state = net.connections.at(handle).state;
        // A connecting connection is accepted and then read straight away. Finding-route and
        // connected ones are only read. Any other state is closed and skipped.
        if (state == SteamConnectionConnecting)
        {
            SteamAPI_ISteamNetworkingSockets_AcceptConnection(&bot.networkingSockets, handle);
        }
        else if (state != SteamConnectionFindingRoute && state != SteamConnectionConnected)
        {
            SteamAPI_ISteamNetworkingSockets_CloseConnection(&bot.networkingSockets, handle, 0, nullptr, false);
            continue;
        }
        SteamNetworkingMessage_t* messages[MessagesPerRead];
        int count;
        while ((count = SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnConnection(&bot.networkingSockets, handle, messages,
                                                                                     MessagesPerRead)) > 0)
        {
            for (int i = 0; i < count; ++i)
            {
                // Each message is echoed on the same connection and then released.
                SteamAPI_ISteamNetworkingSockets_SendMessageToConnection(&bot.networkingSockets, handle, messages[i]->data,
                                                                         static_cast<std::uint32_t>(messages[i]->size),
                                                                         SendFlagReliable, nullptr);
                SteamAPI_SteamNetworkingMessage_t_Release(messages[i]);
            }
        }
    }
}

bool readPersonaChange(const rapidjson::Value& entry, ScheduledPersonaChange& change, std::string* error)
{
    // A persona change needs "user" and "after". "after" must be a non-negative int. "name" (a
    // string) and "flags" (an int) are optional, and the default of a missing field is kept.
    if (!entry.IsObject() || !entry.HasMember("user") || !entry.HasMember("after"))
        return cfg::fail(error, "a persona change needs a user and a frame count \"after\"");
    const std::optional<std::uint64_t> user = cfg::readUnsigned(entry["user"]);
    if (!user)
        return cfg::fail(error, "a persona change's user is not a Steam id");
    change.user = *user;
    if (!entry["after"].IsInt() || entry["after"].GetInt() < 0)
        return cfg::fail(error, "a persona change's \"after\" is not a frame count");
    change.after = entry["after"].GetInt();
    if (entry.HasMember("name"))
    {
        if (!entry["name"].IsString())
            return cfg::fail(error, "a persona change's name is not text");
        // The string length is passed explicitly, so a name with embedded NUL characters is kept
        // whole.
        change.name = std::string(entry["name"].GetString(), entry["name"].GetStringLength());
    }
    if (entry.HasMember("flags"))
    {
        if (!entry["flags"].IsInt())
            return cfg::fail(error, "a persona change's flags are not a number");
        change.flags = entry["flags"].GetInt();
    }
    return true;
}

} // namespace

// Both lists are optional. Each bot must name a user the world knows. Reading stops at the first
// bad entry and returns false with the message in `error`.
bool readBots(const rapidjson::Value& document, const WorldDescription& world, WorldBots& bots, std::string* error)
{
    if (document.HasMember("bots"))
    {
        const rapidjson::Value& list = document["bots"];
        if (!list.IsArray())
            return cfg::fail(error, "\"bots\" is not a list");
        for (const rapidjson::Value& entry : list.GetArray())
        {
            std::optional<std::uint64_t> user;
            if (entry.IsObject() && entry.HasMember("user"))
                user = cfg::readUnsigned(entry["user"]);
            if (!user || !world.findUser(*user))
                return cfg::fail(error, "a bot is not one of the world's users");
            bots.bots.push_back(*user);
        }
    }
    if (document.HasMember("personaChanges"))
    {
        const rapidjson::Value& list = document["personaChanges"];
        if (!list.IsArray())
            return cfg::fail(error, "\"personaChanges\" is not a list");
        for (const rapidjson::Value& entry : list.GetArray())
        {
            ScheduledPersonaChange change;
            if (!readPersonaChange(entry, change, error))
                return false;
            bots.personaChanges.push_back(std::move(change));
        }
    }
    return true;
}

void runBotsFrame(ContextState& state)
{
    // Bots never drive frames themselves. Inactive contexts and contexts without a world do
    // nothing.
    if (!state.isActive() || !state.world || isBot(state))
        return;
    Simulation& sim = simulation();
    // After retireBots the simulation's world is null, so it differs from the running world here
    // and the next frame starts that world's bots.
    if (sim.world != state.world)
        startBots(state);
    // The count is per process, so every process raises the same scheduled changes for itself when
    // its own count reaches them.
    raisePersonaChanges(state, ++botsOf(state).frames);
    for (const auto& bot : sim.bots)
        answer(*bot);
}

void retireBots()
{
    Simulation& sim = simulation();
    sim.bots.clear();
    sim.names.clear();
    sim.world.reset();
}

bool isBot(const ContextState& state)
{
    return state.bots && state.bots->bot;
}

const char* renamedPersona(const ContextState& state, std::uint64_t user)
{
    const Simulation& sim = simulation();
    // Names from another world are not reported. The returned pointer stays valid only until the
    // names are cleared or changed.
    if (sim.world != state.world)
        return nullptr;
    const auto it = sim.names.find(user);
    return it == sim.names.end() ? nullptr : it->second.c_str();
}

} // namespace kvn::steam::sdk
