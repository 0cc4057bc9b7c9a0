#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gog/sdk/GalaxyApi.hpp"
#include "platform/gog/sdk/World.hpp"

using namespace galaxy::api;
using kvn::gog::sdk::Context;

namespace
{

// Counts successes and records each failure reason in order.
class Retrieval : public ILeaderboardsRetrieveListener
{
public:
    void OnLeaderboardsRetrieveSuccess() override { ++successes; }
    void OnLeaderboardsRetrieveFailure(int reason) override { failures.push_back(reason); }
    int successes = 0;
    std::vector<int> failures;
};

// Logs each auth callback as text so tests can compare order and reasons.
class Auth : public IAuthListener
{
public:
    void OnAuthSuccess() override { log.push_back("success"); }
    void OnAuthFailure(int reason) override { log.push_back("failure " + std::to_string(reason)); }
    void OnAuthLost() override { log.push_back("lost"); }
    std::vector<std::string> log;
};

class Entry : public ILobbyEnteredListener
{
public:
    void OnLobbyEntered(GalaxyID, LobbyEnterResult result) override { results.push_back(result); }
    std::vector<int> results;
};

struct Process
{
    // Each Process owns its Context; only enter() switches the free Galaxy functions over to it.
    explicit Process(const char* name) : context(name) {}
    void enter() { context.makeCurrent(); }
    Context context;
};

class GalaxyStandInTest : public testing::Test
{
protected:
    GalaxyStandInTest()
    {
        kvn::gog::sdk::WorldDescription world;
        // Users 10 and 20 are each other's friends; 10 is the signed-in default, so a process must
        // call setUser(20) to act as the joiner.
        world.users = {{10, "Host", "", {20}, 1, true}, {20, "Joiner", "", {10}, 1, true}};
        world.signedInUser = 10;
        kvn::gog::sdk::installWorld(world);
        // makeCurrent returns the context that was current before; it is kept so the destructor
        // can restore it after tests switch contexts with enter().
        previous = Context::current().makeCurrent();
    }
    ~GalaxyStandInTest() override
    {
        previous->makeCurrent();
        kvn::gog::sdk::installWorld(std::nullopt);
    }
    Context* previous = nullptr;
};

TEST_F(GalaxyStandInTest, AnswersGoToTheRequestsListenerOrToThoseRegisteredInALaterPump)
{
    Process host("host");
    host.enter();
    Init(InitOptions("1", "s"));
    Retrieval passed, registered, other;
    ListenerRegistrar()->Register(LEADERBOARDS_RETRIEVE, &registered);
    Stats()->RequestLeaderboards(&passed);
    Stats()->RequestLeaderboards(nullptr);
    // Nothing is delivered while the request call runs; answers wait for ProcessData.
    EXPECT_EQ(passed.successes + registered.successes, 0); // never inside the call
    ProcessData();
    EXPECT_EQ(passed.successes, 1);
    // passed was never registered, so its one success is its own request's answer; registered
    // hears only one of the two answers.
    EXPECT_EQ(registered.successes, 1);
    EXPECT_EQ(other.successes, 0);

    // Fail makes later answers failures carrying reason 5.
    host.context.setOutcome("RequestLeaderboards", kvn::gog::sdk::Outcome::Fail, 5);
    Stats()->RequestLeaderboards(&passed);
    ProcessData();
    EXPECT_EQ(passed.failures, std::vector<int>{5});

    // Unregistering drops what was waiting, for a passed listener as for a registered one.
    host.context.setOutcome("RequestLeaderboards", kvn::gog::sdk::Outcome::Answer);
    Stats()->RequestLeaderboards(&passed);
    Stats()->RequestLeaderboards(nullptr);
    ListenerRegistrar()->Unregister(LEADERBOARDS_RETRIEVE, &passed);
    ListenerRegistrar()->Unregister(LEADERBOARDS_RETRIEVE, &registered);
    ProcessData();
    EXPECT_EQ(passed.successes, 1);
    EXPECT_EQ(registered.successes, 1);
    // Unregistering removed both queued answers rather than just muting them.
    EXPECT_EQ(host.context.getPendingCount(), 0u);
}

TEST_F(GalaxyStandInTest, EachProcessSignsInItsOwnUserAndPumpsItsOwnAnswers)
{
    Process host("host"), joiner("joiner");
    joiner.context.setUser(20);
    Auth hostAuth, joinerAuth;
    host.enter();
    Init(InitOptions("1", "s"));
    User()->SignInGalaxy(false, &hostAuth);
    joiner.enter();
    Init(InitOptions("1", "s"));
    User()->SignInGalaxy(false, &joinerAuth);
    // Each sign-in is queued in its own context; this ProcessData runs in the joiner's, so only
    // the joiner's answer arrives.
    ProcessData();
    EXPECT_EQ(joinerAuth.log, std::vector<std::string>{"success"});
    EXPECT_TRUE(hostAuth.log.empty());
    EXPECT_EQ(User()->GetGalaxyID(), 20u);
    host.enter();
    ProcessData();
    // Pumping the host's context delivers its waiting sign-in, and GetGalaxyID follows whichever
    // context is current.
    EXPECT_EQ(User()->GetGalaxyID(), 10u);

    host.context.raiseAuthLost();
    ProcessData();
    // An auth loss raised later still reaches the listener given at sign-in.
    EXPECT_EQ(hostAuth.log, (std::vector<std::string>{"success", "lost"}));
}

TEST_F(GalaxyStandInTest, AJoinCompletesWhenItsListenerWentAwayBeforeTheAnswer)
{
    Process joiner("joiner");
    joiner.context.setUser(20);
    joiner.enter();
    Init(InitOptions("1", "s"));
    Auth auth;
    User()->SignInGalaxy(false, &auth);
    ProcessData();
    const GalaxyID lobby = Context::addLobby(10, 4, {}, {});
    Entry gone, kept;
    Matchmaking()->JoinLobby(lobby, &gone);
    ListenerRegistrar()->Unregister(LOBBY_ENTERED, &gone);
    // Unregistering the join's only listener empties the queue, yet the join still takes effect
    // below.
    EXPECT_EQ(joiner.context.getPendingCount(), 0u);
    ProcessData();
    EXPECT_TRUE(gone.results.empty());
    ASSERT_TRUE(kvn::gog::sdk::findLobby(lobby));
    EXPECT_EQ(kvn::gog::sdk::findLobby(lobby)->members, (std::vector<GalaxyID>{10, 20}));

    // A listener that stays hears the answer as before.
    Matchmaking()->LeaveLobby(lobby, nullptr);
    Matchmaking()->JoinLobby(lobby, &kept);
    ProcessData();
    EXPECT_EQ(kept.results, std::vector<int>{LOBBY_ENTER_RESULT_SUCCESS});
    // Still 10 and 20, with 20 listed once, after leaving and joining again.
    EXPECT_EQ(kvn::gog::sdk::findLobby(lobby)->members, (std::vector<GalaxyID>{10, 20}));
    // The fixture does not reset lobbies, so the test clears the one it added.
    kvn::gog::sdk::resetLobbySpace();
}

TEST_F(GalaxyStandInTest, WithoutAWorldEverySignInFails)
{
    kvn::gog::sdk::installWorld(std::nullopt);
    Process process("lonely");
    process.enter();
    Init(InitOptions("1", "s"));
    Auth auth;
    User()->SignInToken("t", &auth);
    ProcessData();
    EXPECT_EQ(auth.log, std::vector<std::string>{"failure 2"});
    EXPECT_FALSE(User()->SignedIn());
}

TEST_F(GalaxyStandInTest, AfterShutdownEveryCallIsANoOp)
{
    Process process("ending");
    process.enter();
    process.context.setJournalEnabled(true);
    Retrieval retrieval;
    Init(InitOptions("1", "s"));
    // The interface pointers are taken before Shutdown so they can be called through afterwards.
    IListenerRegistrar* registrar = ListenerRegistrar();
    IStats* stats = Stats();
    stats->RequestLeaderboards(&retrieval);
    Shutdown();
    Shutdown();
    // The second Shutdown leaves no second record.
    EXPECT_EQ(process.context.countCalls("Shutdown"), 1u);
    EXPECT_EQ(User(), nullptr);
    EXPECT_EQ(ListenerRegistrar(), nullptr);
    stats->RequestLeaderboards(&retrieval);
    registrar->Unregister(LEADERBOARDS_RETRIEVE, &retrieval);
    Init(InitOptions("1", "s"));
    ProcessData();
    // The request made before Shutdown is never answered, even after Init and ProcessData.
    EXPECT_EQ(retrieval.successes, 0);
    EXPECT_EQ(GetError(), nullptr);
    // The journal ends at the first Shutdown: the second Shutdown, calls through the old pointers
    // and the later Init leave no entry; the secret appears only as its length.
    EXPECT_EQ(process.context.getJournal(),
              (std::vector<std::string>{"Init(1, secret 1 bytes, .)", "RequestLeaderboards(listener)", "Shutdown()"}));
}

TEST(GalaxyWorldTest, ReadsUsersFriendsAndTheJournalPath)
{
    std::string error;
    // The base directory lets a relative journal path be joined to it.
    const auto world = kvn::gog::sdk::parseWorld(
        R"({"users": [{"id": "18000000000000000001", "name": "A", "friends": [2], "inGame": true},
                      {"id": 2, "name": "B", "state": 0}],
            "user": 2, "absent": ["friends"], "journal": "j.txt"})",
        "/games/x", &error);
    ASSERT_TRUE(world) << error;
    ASSERT_EQ(world->users.size(), 2u);
    // A string id above 2^63 is read exactly as an unsigned 64-bit value.
    EXPECT_EQ(world->users[0].id, 18000000000000000001ull);
    EXPECT_EQ(world->users[0].friends, std::vector<GalaxyID>{2});
    EXPECT_TRUE(world->users[0].inGame);
    // The state key fills personaState.
    EXPECT_EQ(world->users[1].personaState, 0);
    EXPECT_EQ(world->signedInUser, 2u);
    EXPECT_EQ(world->absent, std::vector<kvn::gog::sdk::Interface>{kvn::gog::sdk::Interface::Friends});
    // The relative journal name is resolved against the base directory.
    EXPECT_EQ(world->journalFile, "/games/x/j.txt");

    // Refused in turn: a top-level array, a user without id, a signed-in user not among the users,
    // an unknown interface name, and broken JSON.
    for (const char* bad : {"[]", R"({"users": [{"name": "x"}]})", R"({"users": [], "user": 5})",
                            R"({"absent": ["nothing"]})", "{"})
        EXPECT_FALSE(kvn::gog::sdk::parseWorld(bad)) << bad;
}

} // namespace
