/*
 * Runs a table of cases for Steam callback handles, each against a fresh Env that holds a
 * simulated Steam environment and a SteamAPI instance. Handlers made by recorder append their name
 * to Env::ran, with "!" when the delivery reports an I/O failure, so cases compare what ran as a
 * list. Cases cover call results, plain callbacks and generic handles; release and pruning; and
 * the pending list that runFrame prunes. Registration counts are checked against the count taken
 * right after the API was created.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/steam/CallbackHandle.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/SteamTestSupport.hpp"

using namespace kvn::steam;
using namespace kvn::steam::priv;

namespace
{

struct Env
{
    kvntest::SteamEnvironment steam;
    // Created after steam because members start in declaration order, and the registration count
    // below is taken only once the API exists.
    std::unique_ptr<SteamAPI> api = SteamAPI::create(0, false);
    // What the Steam API object's own services keep registered for the whole run.
    const std::size_t lastingRegistrations = steam.sdk().getRegistrationCount();
    std::vector<std::string> ran;

    CallbackHandler recorder(std::string name)
    {
        // Captures the name by value; the delivered data is not looked at.
        return [this, name](void* data, bool ioFailure) { ran.push_back(name + (ioFailure ? "!" : "")); };
    }
};

struct HandleCase
{
    const char* name;
    std::function<void(Env&)> run;
};

const std::vector<HandleCase> cases = {
    {"a call result delivered for another call runs nothing and stays incomplete",
     [](Env& env) {
         int handled = 0;
         // A direct call-result object with 77 as its call handle, used without any SDK
         // registration.
         APICallbackImpl impl(154, [&](void*, bool) { ++handled; }, 4, 77, true);
         int result = 1;
         // A delivery for call 78 neither runs the handler nor completes the object.
         impl.deliverResult(&result, false, 78);
         EXPECT_EQ(handled, 0);
         EXPECT_FALSE(impl.isCompleted());
         impl.deliverResult(&result, false, 77);
         EXPECT_EQ(handled, 1);
         EXPECT_TRUE(impl.isCompleted());
     }},
    {"release unregisters and leaves a done handle; a second release does nothing",
     [](Env& env) {
         // Raises a pending result and returns the handle of its call, which the next handle
         // registers for.
         const SteamCallHandle call = env.steam.sdk().raiseCallResult(154, {1, 0, 0, 0});
         CallbackHandlePtr handle = makeCallResultHandle(env.recorder("result"), 154, 4, call);
         EXPECT_FALSE(handle->isDone());
         EXPECT_TRUE(env.steam.sdk().isCallResultRegistered(call));
         handle->release();
         EXPECT_TRUE(handle->isDone());
         EXPECT_FALSE(env.steam.sdk().isCallResultRegistered(call));
         // A second release neither changes the state nor unregisters again, as the count of 1
         // below shows.
         handle->release();
         EXPECT_TRUE(handle->isDone());
         // Running callbacks after release delivers nothing to the handler.
         SteamAPI_RunCallbacks();
         EXPECT_TRUE(env.ran.empty());
         EXPECT_EQ(env.steam.sdk().countCalls("SteamAPI_UnregisterCallResult"), 1u);
     }},
    {"plain callbacks and generic handles are never done, so pruning keeps them",
     [](Env& env) {
         std::vector<CallbackHandlePtr> list = {makeCallbackHandle(env.recorder("plain"), 304, 8),
                                                makeGenericCallbackHandle([] {})};
         env.steam.sdk().raiseCallback(304, {});
         env.api->runFrame();
         // One raise and two frames: the plain handler runs once.
         env.api->runFrame();
         EXPECT_EQ(env.ran, std::vector<std::string>{"plain"});
         // Neither handle reports done, so pruning removes none.
         pruneCallbackHandles(list);
         ASSERT_EQ(list.size(), 2u);
         EXPECT_FALSE(list[0]->isDone());
         EXPECT_FALSE(list[1]->isDone());
         // The plain callback stays registered and runs again on the next raise.
         env.steam.sdk().raiseCallback(304, {});
         env.api->runFrame();
         EXPECT_EQ(env.ran, (std::vector<std::string>{"plain", "plain"}));
     }},
    {"a generic handle's action runs once, when its last owner drops it, never on release",
     [](Env& env) {
         int runs = 0;
         CallbackHandlePtr first = makeGenericCallbackHandle([&] { ++runs; });
         // Two owners of one handle, so the action waits for both.
         CallbackHandlePtr second = first;
         // Release does not run a generic handle's action, even twice.
         first->release();
         first->release();
         first.reset();
         EXPECT_EQ(runs, 0);
         second.reset();
         EXPECT_EQ(runs, 1);
     }},
    {"a delivered call result is released by the same frame's pruning while its owner holds it",
     [](Env& env) {
         const SteamCallHandle call = env.steam.sdk().raiseCallResult(154, {1, 0, 0, 0});
         CallbackHandlePtr owned = makeCallResultHandle(env.recorder("answer"), 154, 4, call);
         // The API keeps the handle pending; after the frame delivers it, the same frame's pruning
         // releases it although owned still holds it.
         env.api->addPendingHandle(owned);
         env.api->runFrame();
         EXPECT_EQ(env.ran, std::vector<std::string>{"answer"});
         EXPECT_TRUE(owned->isDone());
         EXPECT_FALSE(env.steam.sdk().isCallResultRegistered(call));
         // Back at the baseline, so the call result's registration is gone.
         EXPECT_EQ(env.steam.sdk().getRegistrationCount(), env.lastingRegistrations);
     }},
    {"an I/O failure reaches the handler with the flag set",
     [](Env& env) {
         // The third argument raises the result as an I/O failure, so the recorder adds "!".
         const SteamCallHandle call = env.steam.sdk().raiseCallResult(154, {}, true);
         CallbackHandlePtr owned = makeCallResultHandle(env.recorder("answer"), 154, 4, call);
         env.api->addPendingHandle(owned);
         env.api->runFrame();
         EXPECT_EQ(env.ran, std::vector<std::string>{"answer!"});
         EXPECT_TRUE(owned->isDone());
     }},
    {"a call result that never arrives stays registered until its owner drops it",
     [](Env& env) {
         // Call 0 has no raised result, so nothing is ever delivered.
         CallbackHandlePtr owned = makeCallResultHandle(env.recorder("answer"), 154, 4, 0);
         env.api->addPendingHandle(owned);
         for (int frame = 0; frame < 3; ++frame)
             env.api->runFrame();
         EXPECT_FALSE(owned->isDone());
         EXPECT_EQ(env.steam.sdk().countCalls("SteamAPI_UnregisterCallResult"), 0u);
         owned.reset();
         // Destroying the last owner unregisters the call result exactly once.
         EXPECT_EQ(env.steam.sdk().countCalls("SteamAPI_UnregisterCallResult"), 1u);
         EXPECT_EQ(env.steam.sdk().getRegistrationCount(), env.lastingRegistrations);
         env.api->runFrame(); // the expired weak reference is dropped quietly
     }},
    {"adding prunes the done handles first, then appends, keeping the order",
     [](Env& env) {
         CallbackHandlePtr a = makeCallbackHandle(env.recorder("a"), 1, 0);
         CallbackHandlePtr done = makeCallResultHandle(env.recorder("done"), 154, 4, 0);
         CallbackHandlePtr b = makeGenericCallbackHandle([] {});
         CallbackHandlePtr c = makeGenericCallbackHandle([] {});
         std::vector<CallbackHandlePtr> list = {a, done, b};
         // Released by hand, so this handle counts as done.
         done->release();
         // done is removed and c appended, and a and b keep their order.
         addCallbackHandle(list, c);
         EXPECT_EQ(list, (std::vector<CallbackHandlePtr>{a, b, c}));
     }},
    {"a handler may drop the last owner of its own registration",
     [](Env& env) {
         const SteamCallHandle call = env.steam.sdk().raiseCallResult(154, {1, 0, 0, 0});
         CallbackHandlePtr owned;
         int handled = 0;
         // The handler drops the last owner while it is being delivered; the case passes if it ran
         // once and the registrations are back at the baseline.
         owned = makeCallResultHandle([&](void*, bool) { ++handled; owned.reset(); }, 154, 4, call);
         SteamAPI_RunCallbacks();
         EXPECT_EQ(handled, 1);
         EXPECT_EQ(env.steam.sdk().getRegistrationCount(), env.lastingRegistrations);
     }},
};

TEST(CallbackHandleTest, Cases)
{
    for (const HandleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh environment per case, so counts, registrations and ran start empty.
        Env env;
        ASSERT_TRUE(env.api);
        c.run(env);
    }
}

} // namespace
