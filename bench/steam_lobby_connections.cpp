// Steam lobby connections between two users of the stand-in in one process: messages per second
// one way (a batch of 64 sends, then the receiver's frame) and round trips (one message there and
// back), through a pair of peer-to-peer connections and a pair of relay connections, each beside
// the bare stand-in calls that move the same bytes without the connection layer (for the
// peer-to-peer pair: the encoded packets, read back as the dispatcher reads them). Arguments:
// message size (64 or 1200 bytes) and mode (0 unreliable, 1 reliable). Run a Release build:
//   bench_steam_lobby_connections --benchmark_counters_tabular=true --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/DataStream.hpp"
#include "net/Packet.hpp"
#include "platform/steam/P2PLobbyConnection.hpp"
#include "platform/steam/P2PMessageDispatcher.hpp"
#include "platform/steam/RelayListener.hpp"
#include "platform/steam/RelayLobbyConnection.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/sdk/World.hpp"

using kvn::net::Event;
using kvn::net::steam::AbstractLobbyConnection;
using kvn::steam::SteamAPI;

namespace
{

// Each ID appears in the world's user list, in one User, and as the peer the other user's
// connection targets.
constexpr std::uint64_t AliceID = 76561197960265729ull;
constexpr std::uint64_t BobID = 76561197960265730ull;
// Messages sent in each one-way iteration before the receiver runs one frame.
constexpr int Batch = 64;

// One simulated process of the stand-in with its own Steam API object.
struct User
{
    // The context gets the ID before anything runs in it. The API object is created between
    // enter() and leave(), so it belongs to this user, and its process state is kept in state.
    User(const char* name, std::uint64_t id) : context(name), steamID(id)
    {
        context.setUser(id);
        enter();
        api = SteamAPI::create(0, false);
        leave();
    }
    // Runs inside the user's context. The connection goes first because it was given the API
    // object's raw pointer.
    ~User()
    {
        enter();
        connection.reset();
        api.reset();
        leave();
    }
    // Makes this user current for SDK calls. Only one previous context and state are saved, so one
    // user's enter() and leave() must alternate.
    void enter()
    {
        previousContext = context.makeCurrent();
        previousState = SteamAPI::exchangeProcessState(state);
    }
    // Keeps what the calls changed in state, then restores what was current before enter().
    // previousContext is null until enter() has run.
    void leave()
    {
        state = SteamAPI::exchangeProcessState(previousState);
        previousContext->makeCurrent();
    }

    kvn::steam::sdk::Context context;
    std::uint64_t steamID;
    // This user's process state while it is not current.
    SteamAPI::ProcessState state;
    SteamAPI::ProcessState previousState;
    kvn::steam::sdk::Context* previousContext = nullptr;
    std::unique_ptr<SteamAPI> api;
    std::unique_ptr<AbstractLobbyConnection> connection;
};

// The world both users live in; steam_appid.txt is written into a folder of its own.
struct World
{
    // Moves into a temporary folder named after the process ID, so the file lands there and
    // parallel runs keep apart. It then installs one app and both users.
    World()
    {
        folder = std::filesystem::temp_directory_path() / ("kvn-bench-steam-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        kvn::steam::sdk::WorldDescription world;
        world.defaultApp = 4242;
        world.apps = {{4242, "bench", ""}};
        world.users = {{AliceID, "Alice"}, {BobID, "Bob"}};
        kvn::steam::sdk::installWorld(world);
    }
    // Undoes the constructor in reverse order, returning to the old directory before deleting the
    // folder.
    ~World()
    {
        kvn::steam::sdk::installWorld(std::nullopt);
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    std::filesystem::path previous;
};

// Deterministic bytes, i * 7 narrowed to char: index 3 gives 21, and index 40 gives 280, which
// wraps to 24.
std::vector<char> payload(std::size_t size)
{
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7);
    return bytes;
}

// Polls every waiting event; the number of messages among them.
int drain(AbstractLobbyConnection& connection)
{
    // Each Message event adds one (a bool added to an int). Other events are consumed but not
    // counted.
    int messages = 0;
    Event event;
    while (connection.poll(event))
        messages += event.type == kvn::net::Message;
    return messages;
}

// --- peer-to-peer ---

struct P2PPair
{
    // Declared first, so the world is installed before either user creates its API and removed
    // after both are gone.
    World world;
    User alice{"alice", AliceID};
    User bob{"bob", BobID};

    // Alice connects, and Bob accepts her session through the SDK directly and opens his side.
    // Each dispatcher then polls once to take in what the other side sent. Leftover events are
    // drained so counts start at zero.
    P2PPair()
    {
        alice.enter();
        alice.connection = std::make_unique<kvn::net::steam::P2PLobbyConnection>(alice.api.get(), BobID);
        alice.connection->connect();
        alice.leave();
        bob.enter();
        SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser(SteamAPI_SteamNetworking(), AliceID);
        bob.connection = std::make_unique<kvn::net::steam::P2PLobbyConnection>(bob.api.get(), AliceID);
        bob.api->getP2PMessageDispatcher().poll();
        bob.leave();
        alice.enter();
        alice.api->getP2PMessageDispatcher().poll();
        alice.leave();
        drainBoth();
    }
    void drainBoth()
    {
        drain(*alice.connection);
        drain(*bob.connection);
    }
    // The receiver's frame: the dispatcher's poll, the connection's update and its events.
    static int frame(User& user)
    {
        user.enter();
        user.api->getP2PMessageDispatcher().poll();
        user.connection->update();
        const int messages = drain(*user.connection);
        user.leave();
        return messages;
    }
};

// Encoded once before timing, so bare sends pay no per-message encoding.
std::vector<char> encodedMessage(const std::vector<char>& bytes)
{
    DataStream stream;
    kvn::net::writePacket(stream, kvn::net::MessagePacket{bytes});
    return std::vector<char>(stream.getData(), stream.getData() + stream.getSize());
}

// Reads every waiting packet as the dispatcher does: one buffer per packet.
int readPackets(ISteamNetworking* networking)
{
    int count = 0;
    std::uint32_t available = 0;
    while (SteamAPI_ISteamNetworking_IsP2PPacketAvailable(networking, &available, 0))
    {
        std::vector<char> buffer(available);
        std::uint32_t size = 0;
        std::uint64_t sender = 0;
        if (SteamAPI_ISteamNetworking_ReadP2PPacket(networking, buffer.data(), available, &size, &sender, 0))
            ++count;
        benchmark::DoNotOptimize(buffer.data());
    }
    return count;
}

// Maps the mode argument: 0 to P2PSendUnreliable, any other value to P2PSendReliable.
int sendType(int mode)
{
    return mode != 0 ? P2PSendReliable : P2PSendUnreliable;
}

// Setup before the loop is untimed. Items are what Bob received, not what Alice sent, so lost
// messages lower the rate.
void BM_P2POneWay_Connection(benchmark::State& state)
{
    P2PPair pair;
    const std::vector<char> bytes = payload(static_cast<std::size_t>(state.range(0)));
    const int mode = static_cast<int>(state.range(1));
    std::int64_t received = 0;
    for (auto _ : state)
    {
        pair.alice.enter();
        for (int i = 0; i < Batch; ++i)
            pair.alice.connection->send(bytes, mode);
        pair.alice.leave();
        received += P2PPair::frame(pair.bob);
    }
    state.SetItemsProcessed(received);
}

// Same shape as the connection run, but Alice sends the pre-encoded packet to Bob on channel 0.
// Bob reads it with readPackets, with no dispatcher or connection involved.
void BM_P2POneWay_Bare(benchmark::State& state)
{
    P2PPair pair;
    const std::vector<char> packet = encodedMessage(payload(static_cast<std::size_t>(state.range(0))));
    const int type = sendType(static_cast<int>(state.range(1)));
    std::int64_t received = 0;
    for (auto _ : state)
    {
        pair.alice.enter();
        // Fetched after enter(), so this is Alice's interface; Bob's is fetched again after his
        // enter().
        ISteamNetworking* networking = SteamAPI_SteamNetworking();
        for (int i = 0; i < Batch; ++i)
            SteamAPI_ISteamNetworking_SendP2PPacket(networking, BobID, packet.data(), static_cast<std::uint32_t>(packet.size()), type, 0);
        pair.alice.leave();
        pair.bob.enter();
        received += readPackets(SteamAPI_SteamNetworking());
        pair.bob.leave();
    }
    state.SetItemsProcessed(received);
}

// Alice sends one message, and Bob polls his dispatcher and sends back each event's message in the
// same mode, without calling update(). Alice's frame must then return exactly one message, or the
// run is marked failed.
void BM_P2PRoundTrip_Connection(benchmark::State& state)
{
    P2PPair pair;
    const std::vector<char> bytes = payload(static_cast<std::size_t>(state.range(0)));
    const int mode = static_cast<int>(state.range(1));
    for (auto _ : state)
    {
        pair.alice.enter();
        pair.alice.connection->send(bytes, mode);
        pair.alice.leave();
        pair.bob.enter();
        pair.bob.api->getP2PMessageDispatcher().poll();
        Event event;
        while (pair.bob.connection->poll(event))
            pair.bob.connection->send(std::move(event.message), mode);
        pair.bob.leave();
        if (P2PPair::frame(pair.alice) != 1)
            state.SkipWithError("the echo did not come back");
    }
    // Each iteration counts as one round trip.
    state.SetItemsProcessed(state.iterations());
}

// Bob echoes at SDK level, sending each packet back to the sender ReadP2PPacket reported, with its
// encoded bytes untouched and the same send type.
void BM_P2PRoundTrip_Bare(benchmark::State& state)
{
    P2PPair pair;
    const std::vector<char> packet = encodedMessage(payload(static_cast<std::size_t>(state.range(0))));
    const int type = sendType(static_cast<int>(state.range(1)));
    for (auto _ : state)
    {
        pair.alice.enter();
        SteamAPI_ISteamNetworking_SendP2PPacket(SteamAPI_SteamNetworking(), BobID, packet.data(),
                                                static_cast<std::uint32_t>(packet.size()), type, 0);
        pair.alice.leave();
        pair.bob.enter();
        ISteamNetworking* networking = SteamAPI_SteamNetworking();
        std::uint32_t available = 0;
        while (SteamAPI_ISteamNetworking_IsP2PPacketAvailable(networking, &available, 0))
        {
            std::vector<char> buffer(available);
            std::uint32_t size = 0;
            std::uint64_t sender = 0;
            SteamAPI_ISteamNetworking_ReadP2PPacket(networking, buffer.data(), available, &size, &sender, 0);
            // size, not available, is passed, so only the bytes actually read are echoed.
            SteamAPI_ISteamNetworking_SendP2PPacket(networking, sender, buffer.data(), size, type, 0);
        }
        pair.bob.leave();
        pair.alice.enter();
        if (readPackets(SteamAPI_SteamNetworking()) != 1)
            state.SkipWithError("the echo did not come back");
        pair.alice.leave();
    }
    state.SetItemsProcessed(state.iterations());
}

// --- relay ---

struct RelayPair
{
    // Declared first for the same reason as in P2PPair.
    World world;
    User alice{"alice", AliceID};
    User bob{"bob", BobID};
    std::unique_ptr<kvn::net::steam::RelayListener> listener;
    kvn::steam::priv::CallbackHandlePtr accepting;

    // Bob listens before Alice connects. The handler captures this, so the pair must stay where it
    // was built. Four alternating runFrame() passes, Bob first, carry the setup. Bob's connection
    // may still be empty on a pass, hence the check.
    RelayPair()
    {
        bob.enter();
        listener = std::make_unique<kvn::net::steam::RelayListener>(bob.api.get(), kvn::net::steam::LobbyVirtualPort);
        accepting = listener->addHandler([this](kvn::net::steam::RelayListener::PendingConnection& pending) { bob.connection = pending.accept(); });
        bob.leave();
        alice.enter();
        alice.connection = std::make_unique<kvn::net::steam::RelayLobbyConnection>(alice.api.get(), BobID, kvn::net::steam::LobbyVirtualPort);
        alice.connection->connect();
        alice.leave();
        for (User* user : {&bob, &alice, &bob, &alice})
        {
            user->enter();
            user->api->runFrame();
            if (user->connection)
                drain(*user->connection);
            user->leave();
        }
    }
    // Releases Bob's connection, then the handler registration, then the listener, inside Bob's
    // context. Left to member destruction, the registration and listener would go without Bob's
    // enter().
    ~RelayPair()
    {
        bob.enter();
        bob.connection.reset();
        accepting.reset();
        listener.reset();
        bob.leave();
    }
    // Both connections are taken to be RelayLobbyConnection objects: Alice's is built as one, and
    // Bob's comes from pending.accept().
    std::uint32_t handle(User& user) const
    {
        return static_cast<kvn::net::steam::RelayLobbyConnection&>(*user.connection).getConnectionHandle();
    }
    // Unlike the P2P frame, no dispatcher poll runs; only update() comes before the drain.
    static int frame(User& user)
    {
        user.enter();
        user.connection->update();
        const int messages = drain(*user.connection);
        user.leave();
        return messages;
    }
};

// Takes at most 256 messages per call, enough for a batch of 64. Each message is released after
// its data is touched, and a negative count reads as zero.
int receiveMessages(ISteamNetworkingSockets* sockets, std::uint32_t handle)
{
    SteamNetworkingMessage_t* messages[256];
    const int count = SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnConnection(sockets, handle, messages, 256);
    for (int i = 0; i < count; ++i)
    {
        benchmark::DoNotOptimize(messages[i]->data);
        SteamAPI_SteamNetworkingMessage_t_Release(messages[i]);
    }
    return count < 0 ? 0 : count;
}

// Maps the mode argument: 0 to SendFlagUnreliable, any other value to SendFlagReliable.
int sendFlags(int mode)
{
    return mode != 0 ? SendFlagReliable : SendFlagUnreliable;
}

void BM_RelayOneWay_Connection(benchmark::State& state)
{
    RelayPair pair;
    const std::vector<char> bytes = payload(static_cast<std::size_t>(state.range(0)));
    const int mode = static_cast<int>(state.range(1));
    std::int64_t received = 0;
    for (auto _ : state)
    {
        pair.alice.enter();
        for (int i = 0; i < Batch; ++i)
            pair.alice.connection->send(bytes, mode);
        pair.alice.leave();
        received += RelayPair::frame(pair.bob);
    }
    state.SetItemsProcessed(received);
}

// Sends the raw payload, with no packet encoding, on Alice's handle and receives on Bob's. Both
// handles are read once, before timing.
void BM_RelayOneWay_Bare(benchmark::State& state)
{
    RelayPair pair;
    const std::vector<char> bytes = payload(static_cast<std::size_t>(state.range(0)));
    const int flags = sendFlags(static_cast<int>(state.range(1)));
    const std::uint32_t from = pair.handle(pair.alice);
    const std::uint32_t to = pair.handle(pair.bob);
    std::int64_t received = 0;
    for (auto _ : state)
    {
        pair.alice.enter();
        ISteamNetworkingSockets* sockets = SteamAPI_SteamNetworkingSockets();
        for (int i = 0; i < Batch; ++i)
            SteamAPI_ISteamNetworkingSockets_SendMessageToConnection(sockets, from, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                                                     flags, nullptr);
        pair.alice.leave();
        pair.bob.enter();
        received += receiveMessages(SteamAPI_SteamNetworkingSockets(), to);
        pair.bob.leave();
    }
    state.SetItemsProcessed(received);
}

// Same echo as the P2P round trip, with Bob's update() in place of the dispatcher poll.
void BM_RelayRoundTrip_Connection(benchmark::State& state)
{
    RelayPair pair;
    const std::vector<char> bytes = payload(static_cast<std::size_t>(state.range(0)));
    const int mode = static_cast<int>(state.range(1));
    for (auto _ : state)
    {
        pair.alice.enter();
        pair.alice.connection->send(bytes, mode);
        pair.alice.leave();
        pair.bob.enter();
        pair.bob.connection->update();
        Event event;
        while (pair.bob.connection->poll(event))
            pair.bob.connection->send(std::move(event.message), mode);
        pair.bob.leave();
        if (RelayPair::frame(pair.alice) != 1)
            state.SkipWithError("the echo did not come back");
    }
    state.SetItemsProcessed(state.iterations());
}

// Bob sends each message back on his own handle, which leads to Alice. A message is released only
// after its data has been resent, and Alice must then receive exactly one.
void BM_RelayRoundTrip_Bare(benchmark::State& state)
{
    RelayPair pair;
    const std::vector<char> bytes = payload(static_cast<std::size_t>(state.range(0)));
    const int flags = sendFlags(static_cast<int>(state.range(1)));
    const std::uint32_t from = pair.handle(pair.alice);
    const std::uint32_t to = pair.handle(pair.bob);
    for (auto _ : state)
    {
        pair.alice.enter();
        SteamAPI_ISteamNetworkingSockets_SendMessageToConnection(SteamAPI_SteamNetworkingSockets(), from, bytes.data(),
                                                                 static_cast<std::uint32_t>(bytes.size()), flags, nullptr);
        pair.alice.leave();
        pair.bob.enter();
        ISteamNetworkingSockets* sockets = SteamAPI_SteamNetworkingSockets();
        SteamNetworkingMessage_t* messages[256];
        const int count = SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnConnection(sockets, to, messages, 256);
        for (int i = 0; i < count; ++i)
        {
            SteamAPI_ISteamNetworkingSockets_SendMessageToConnection(sockets, to, messages[i]->data,
                                                                     static_cast<std::uint32_t>(messages[i]->size), flags, nullptr);
            SteamAPI_SteamNetworkingMessage_t_Release(messages[i]);
        }
        pair.bob.leave();
        pair.alice.enter();
        if (receiveMessages(SteamAPI_SteamNetworkingSockets(), from) != 1)
            state.SkipWithError("the echo did not come back");
        pair.alice.leave();
    }
    state.SetItemsProcessed(state.iterations());
}

// Gives each benchmark four runs in this order: (64, 0), (64, 1), (1200, 0), (1200, 1).
void sizesAndModes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"bytes", "mode"});
    for (int size : {64, 1200})
        for (int mode : {0, 1})
            b->Args({size, mode});
}

} // namespace

// Eight benchmarks of four argument pairs each make 32 runs.
BENCHMARK(BM_P2POneWay_Connection)->Apply(sizesAndModes);
BENCHMARK(BM_P2POneWay_Bare)->Apply(sizesAndModes);
BENCHMARK(BM_P2PRoundTrip_Connection)->Apply(sizesAndModes);
BENCHMARK(BM_P2PRoundTrip_Bare)->Apply(sizesAndModes);
BENCHMARK(BM_RelayOneWay_Connection)->Apply(sizesAndModes);
BENCHMARK(BM_RelayOneWay_Bare)->Apply(sizesAndModes);
BENCHMARK(BM_RelayRoundTrip_Connection)->Apply(sizesAndModes);
BENCHMARK(BM_RelayRoundTrip_Bare)->Apply(sizesAndModes);
