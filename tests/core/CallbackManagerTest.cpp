/*
 * Checks CallbackManager, which holds listeners that each have a mask and a priority. fire(mask,
 * args) calls, in ascending priority with ties in subscription order, each listener whose mask
 * shares a bit with the fired mask. addCallback returns a copyable Subscription with a
 * never-reused id: unsubscribing is idempotent, while dropping it keeps the listener.
 * ScopedSubscription removes its listener on destruction or reassignment. Several cases
 * unsubscribe, subscribe or destroy the manager during fire, and show that such changes apply from
 * the next pass and that subscriptions notice a dead manager.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/CallbackManager.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Manager = CallbackManager<int>;
    using Calls = std::vector<std::string>;

    // Adds a listener that records `name` (and the event value) into `calls`.
    Manager::Subscription record(Manager& manager, Calls& calls, std::string name, std::int32_t priority,
                                 std::uint32_t mask = 0x7FFFFFFF)
    {
        // The lambda copies name but holds calls by reference, so calls must outlive every fire.
        // The default mask leaves bit 31 clear, and every fire here uses mask 1, which it shares.
        return manager.addCallback([&calls, name](int) { calls.push_back(name); }, mask, priority);
    }
}

TEST(CallbackManager, AscendingPriorityEqualPrioritiesInSubscriptionOrder)
{
    Manager manager;
    Calls calls;
    record(manager, calls, "first 5", 5);
    record(manager, calls, "0", 0);
    record(manager, calls, "second 5", 5);
    record(manager, calls, "-1", -1);
    record(manager, calls, "min", INT32_MIN);
    record(manager, calls, "max", INT32_MAX);
    record(manager, calls, "third 5", 5);
    // Priorities run from INT32_MIN up to INT32_MAX. The three priority-5 listeners keep their add
    // order even though others were added between them.
    manager.fire(1, 0);
    EXPECT_EQ(calls, (Calls{"min", "-1", "0", "first 5", "second 5", "third 5", "max"}));
}

TEST(CallbackManager, MaskSelectsListeners)
{
    struct Case { std::uint32_t listenerMask, firedMask; bool called; };
    // A listener runs when its mask and the fired mask have a common bit. For example, 0x6 & 4 is
    // 4, so it runs, but 0x3 & 4 is 0, so it does not. Mask 0 on either side matches nothing.
    const Case cases[] = {
        {0, 0xFFFFFFFF, false},
        {0x7FFFFFFF, 1, true},
        {0x7FFFFFFF, 0x40000000, true},
        {0x7FFFFFFF, 0x80000000, false}, // bit 31 is outside 0x7FFFFFFF
        {0x4, 4, true},
        {0x6, 4, true},
        {0x3, 4, false},
        {1, 0, false},
    };
    for (const auto& c : cases)
    {
        Manager manager;
        int calls = 0;
        manager.addCallback([&](int) { ++calls; }, c.listenerMask, 0);
        manager.fire(c.firedMask, 0);
        EXPECT_EQ(calls, c.called ? 1 : 0) << std::hex << c.listenerMask << " fired " << c.firedMask;
    }
}

TEST(CallbackManager, IdsCountUpAndAreNeverReused)
{
    Manager manager;
    EXPECT_EQ(manager.addCallback([](int) {}, 1, 0).getId(), 0u);
    auto second = manager.addCallback([](int) {}, 1, 0);
    EXPECT_EQ(second.getId(), 1u);
    second.unsubscribe();
    // Removing id 1 does not free it, so the next id is 2.
    EXPECT_EQ(manager.addCallback([](int) {}, 1, 0).getId(), 2u);
}

TEST(CallbackManager, EachListenerGetsItsOwnCopyOfTheArguments)
{
    CallbackManager<std::string> manager;
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i)
        manager.addCallback([&](std::string text) { seen.push_back(std::move(text)); text = "changed"; }, 1, 0);
    std::string event = "payload";
    manager.fire(1, event);
    EXPECT_EQ(seen, (std::vector<std::string>{"payload", "payload", "payload"}));
    EXPECT_EQ(event, "payload");
}

TEST(CallbackManager, UnsubscribeRemovesOnlyThatListenerAndIsIdempotent)
{
    Manager manager;
    Calls calls;
    auto a = record(manager, calls, "a", 0);
    record(manager, calls, "b", 0);
    auto c = record(manager, calls, "c", 0);
    // The copy names the same listener, so after one removal the other two calls, and the repeat
    // on a, find nothing to remove.
    Manager::Subscription copy = a;
    a.unsubscribe();
    copy.unsubscribe();
    a.unsubscribe();
    Manager::Subscription().unsubscribe(); // empty: nothing
    manager.fire(1, 0);
    EXPECT_EQ(calls, (Calls{"b", "c"}));
    EXPECT_EQ(manager.getCallbackCount(), 2u);
}

TEST(CallbackManager, DroppedSubscriptionKeepsListener)
{
    Manager manager;
    int calls = 0;
    {
        // Unlike ScopedSubscription, a plain Subscription going out of scope does not remove its
        // listener.
        Manager::Subscription dropped = manager.addCallback([&](int) { ++calls; }, 1, 0);
    }
    manager.addCallback([&](int) { ++calls; }, 1, 0); // value discarded at once
    manager.fire(1, 0);
    EXPECT_EQ(calls, 2);
}

TEST(CallbackManager, ChangesDuringAPassApplyFromTheNextPass)
{
    Manager manager;
    Calls calls;
    Manager::Subscription later;
    bool added = false;
    manager.addCallback(
        [&](int) {
            calls.push_back("remover");
            // On the first pass this removes later before it has run, yet later still runs in that
            // pass. The listener added here only runs from the second pass, after remover, since
            // both have priority 0 and it was added later.
            later.unsubscribe();
            if (!added)
            {
                added = true;
                record(manager, calls, "added", 0);
            }
        },
        1, 0);
    later = record(manager, calls, "later", 1);
    manager.fire(1, 0);
    EXPECT_EQ(calls, (Calls{"remover", "later"}));
    calls.clear();
    manager.fire(1, 0);
    EXPECT_EQ(calls, (Calls{"remover", "added"}));
}

TEST(CallbackManager, ListenerRemovingItselfStillCompletesThePass)
{
    Manager manager;
    Calls calls;
    Manager::Subscription self;
    // self is assigned before any fire, so the lambda's reference to it already holds the
    // listener's id when it unsubscribes.
    self = manager.addCallback([&](int) { calls.push_back("self"); self.unsubscribe(); }, 1, 0);
    record(manager, calls, "next", 0);
    manager.fire(1, 0);
    manager.fire(1, 0);
    EXPECT_EQ(calls, (Calls{"self", "next", "next"}));
}

TEST(CallbackManager, ManagerDestroyedDuringAPass)
{
    auto manager = std::make_unique<Manager>();
    Calls calls;
    std::vector<Manager::Subscription> subscriptions;
    // destroyer has priority 0 and runs first. Resetting the unique_ptr destroys the manager
    // mid-pass, and after, at priority 1, is still called.
    subscriptions.push_back(manager->addCallback([&](int) { calls.push_back("destroyer"); manager.reset(); }, 1, 0));
    subscriptions.push_back(record(*manager, calls, "after", 1));
    manager->fire(1, 0);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(calls, (Calls{"destroyer", "after"}));
    for (const auto& s : subscriptions)
    {
        EXPECT_FALSE(s.isManagerAlive());
        s.unsubscribe(); // does nothing, and must not touch the freed manager
    }
}

TEST(CallbackManager, ScopedSubscriptionRemovesOnDestructionAndReassignment)
{
    Manager manager;
    Calls calls;
    {
        Manager::ScopedSubscription scoped;
        scoped = record(manager, calls, "first", 0);
        manager.fire(1, 0);
        scoped = record(manager, calls, "second", 0); // drops "first"
        manager.fire(1, 0);
        Manager::ScopedSubscription moved = std::move(scoped); // ownership moves, listener stays
        manager.fire(1, 0);
    }
    manager.fire(1, 0);
    // The four fires give first, second, second and then nothing, because the moved-to owner
    // removes second when the block ends.
    EXPECT_EQ(calls, (Calls{"first", "second", "second"}));
    EXPECT_TRUE(manager.isEmpty());
}

// A subscription that outlives its manager knows it, and ending it then touches nothing: not
// even a new manager built in the same storage, whose first listener has the same id.
TEST(CallbackManager, ScopedSubscriptionOutlivingItsManagerIsHarmless)
{
    std::optional<Manager> manager;
    manager.emplace();
    Manager::ScopedSubscription scoped = manager->addCallback([](int) {}, 1, 0);
    EXPECT_TRUE(scoped.get().isManagerAlive());
    manager.reset();
    EXPECT_FALSE(scoped.get().isManagerAlive());

    manager.emplace();
    Calls calls;
    const Manager::Subscription successor = record(*manager, calls, "successor", 0);
    // Both managers number from 0, so the ids match, and resetting scoped must not remove
    // successor from the new manager.
    ASSERT_EQ(successor.getId(), scoped.get().getId());
    scoped.reset();
    manager->fire(1, 0);
    EXPECT_EQ(calls, Calls{"successor"});
    EXPECT_FALSE(manager->isEmpty());
}

TEST(CallbackManager, ExceptionEndsThePass)
{
    Manager manager;
    Calls calls;
    record(manager, calls, "before", 0);
    manager.addCallback([](int) { throw std::runtime_error("listener failed"); }, 1, 1);
    record(manager, calls, "after", 2);
    // The exception leaves fire, so after, at priority 2, is never called, and no listener is
    // removed.
    EXPECT_THROW(manager.fire(1, 0), std::runtime_error);
    EXPECT_EQ(calls, (Calls{"before"}));
    EXPECT_EQ(manager.getCallbackCount(), 3u);
}

TEST(CallbackManager, EmptyCallbackThrowsBadFunctionCallWhenReached)
{
    Manager manager;
    Calls calls;
    record(manager, calls, "before", 0);
    manager.addCallback(Manager::Callback(), 2, 1);
    record(manager, calls, "after", 2);
    manager.fire(1, 0); // masks do not match: skipped
    // Mask 2 shares no bit with 1, so the first fire skips the empty callback. Mask 3 reaches it,
    // and the throw stops the pass before after.
    EXPECT_THROW(manager.fire(3, 0), std::bad_function_call);
    EXPECT_EQ(calls, (Calls{"before", "after", "before"}));
}

TEST(CallbackManager, ArgumentLessChannel)
{
    CallbackManager<> manager;
    int calls = 0;
    manager.fire(1);
    manager.addCallback([&] { ++calls; }, 1, 0);
    manager.fire(1);
    EXPECT_EQ(calls, 1);
}
