/*
 * Exercises what res::AbstractSource supplies on top of load, exists and list: loadPartial and
 * open built on load, the default system path and poll, and event delivery to listeners. MapSource
 * implements only those three members over a map, so every other behaviour seen here is the base
 * class's. The listener tests cover mask filtering, priority order, per-listener copies of the
 * event, removal during delivery, exceptions, and subscriptions that outlive their source.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/res/AbstractSource.hpp"

namespace
{

// Only what the interface requires; everything else is the base behaviour.
class MapSource : public res::AbstractSource
{
public:
    std::map<std::string, std::string> files;
    int loads = 0;

    bool load(const std::string& path, std::vector<char>& out) override
    {
        ++loads;
        auto it = files.find(path);
        if (it == files.end())
            return false;
        out.assign(it->second.begin(), it->second.end());
        return true;
    }
    bool exists(const std::string& path) override { return files.count(path) != 0; }
    std::vector<std::string> list(std::string, std::uint32_t) override { return {}; }
};

using Event = res::ResourceEvent;

} // namespace

TEST(AbstractSourceTest, BaseLoadPartialCutsTheWholeLoad)
{
    MapSource source;
    source.files["four"] = "abcd";
    source.files["empty"] = "";

    // loadPartial takes the wanted length from out's size: 10 slots get the 4 bytes and shrink to
    // 4, 2 slots get "ab", and an empty vector stays empty yet succeeds.
    std::vector<char> out(10, 'z');
    EXPECT_TRUE(source.loadPartial("four", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abcd");

    out.assign(2, 'z');
    EXPECT_TRUE(source.loadPartial("four", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "ab");

    out.clear();
    EXPECT_TRUE(source.loadPartial("four", out));
    EXPECT_TRUE(out.empty());

    out.assign(3, 'z');
    // A missing path fails whatever out holds.
    EXPECT_FALSE(source.loadPartial("missing", out));
}

TEST(AbstractSourceTest, BaseOpenServesAMemoryStream)
{
    MapSource source;
    source.files["data"] = "hello world";
    source.files["empty"] = "";

    // A missing file gives no stream. For one that exists, seek returns the new position, so after
    // seek(6) a read of 5 bytes yields "world".
    EXPECT_EQ(source.open("missing"), nullptr);

    std::unique_ptr<sf::InputStream> stream = source.open("data");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getSize(), 11);
    EXPECT_EQ(stream->seek(6), 6);
    char word[5];
    EXPECT_EQ(stream->read(word, 5), 5);
    EXPECT_EQ(std::string(word, 5), "world");

    std::unique_ptr<sf::InputStream> empty = source.open("empty");
    ASSERT_NE(empty, nullptr);
    // An empty file still opens, with size 0.
    EXPECT_EQ(empty->getSize(), 0);

    // A source like this one, with nothing on disk, reports an empty system path.
    EXPECT_EQ(source.getSystemPath("data"), "");
    source.poll(); // nothing to report, nothing fired
}

TEST(AbstractSourceTest, ListenersFilterByMaskAndRunByPriority)
{
    MapSource source;
    std::vector<std::string> calls;
    const auto record = [&](const std::string& who) { return [&calls, who](Event e) { calls.push_back(who + ":" + e.path); }; };
    // The mask 0x7FFFFFFF accepts every kind. A lower priority runs first, so the -1 listener
    // leads, and equal priorities keep the order they were added in.
    source.addListener(record("first"), 0x7FFFFFFF, 0);
    source.addListener(record("second"), 0x7FFFFFFF, 0);
    source.addListener(record("early"), 0x7FFFFFFF, -1);
    source.addListener(record("added-only"), Event::ADDED, 0);

    source.fireEvent(Event(Event::ADDED, "a"));
    EXPECT_EQ(calls, (std::vector<std::string>{"early:a", "first:a", "second:a", "added-only:a"}));

    // Kinds other than ADDED reach every listener except the one masked to ADDED.
    for (int kind : {Event::MODIFIED, Event::INVALIDATED, Event::REMOVED})
    {
        calls.clear();
        source.fireEvent(Event(kind, "b"));
        EXPECT_EQ(calls, (std::vector<std::string>{"early:b", "first:b", "second:b"})) << kind;
    }
}

TEST(AbstractSourceTest, EachListenerGetsItsOwnCopy)
{
    MapSource source;
    std::string seen;
    // Each listener takes the event by value, so this change to its copy is not what the next
    // listener sees.
    source.addListener([](Event e) { e.path = "changed"; }, 0x7FFFFFFF, 0);
    source.addListener([&](Event e) { seen = e.path; }, 0x7FFFFFFF, 1);
    source.fireEvent(Event(Event::MODIFIED, "original"));
    EXPECT_EQ(seen, "original");
}

TEST(AbstractSourceTest, RemovalDuringDeliveryTakesEffectNextTime)
{
    MapSource source;
    int laterCalls = 0;
    res::AbstractSource::EventManager::ScopedSubscription later;
    // Runs before later (priority 0 before 1) and ends its subscription in the middle of delivery;
    // later is still called for that event and skipped only from the next one.
    source.addListener([&](Event) { later.reset(); }, 0x7FFFFFFF, 0);
    later = source.addListener([&](Event) { ++laterCalls; }, 0x7FFFFFFF, 1);

    source.fireEvent(Event(Event::ADDED, "x"));
    EXPECT_EQ(laterCalls, 1);
    source.fireEvent(Event(Event::ADDED, "x"));
    EXPECT_EQ(laterCalls, 1);
}

TEST(AbstractSourceTest, ExceptionsStopTheDelivery)
{
    MapSource source;
    bool reached = false;
    // The exception leaves fireEvent, and listeners after the thrower are not called.
    source.addListener([](Event) { throw std::runtime_error("listener failed"); }, 0x7FFFFFFF, 0);
    source.addListener([&](Event) { reached = true; }, 0x7FFFFFFF, 1);
    EXPECT_THROW(source.fireEvent(Event(Event::ADDED, "x")), std::runtime_error);
    EXPECT_FALSE(reached);
}

TEST(AbstractSourceTest, SubscriptionsMayOutliveTheirSource)
{
    // Held by shared_ptr so the source can be destroyed while both kinds of subscription still
    // exist.
    auto source = std::make_shared<MapSource>();
    std::optional<res::AbstractSource::EventManager::ScopedSubscription> scoped;
    scoped.emplace(source->addListener([](Event) {}, 0x7FFFFFFF, 0));
    const auto plain = source->addListener([](Event) {}, 0x7FFFFFFF, 0);
    EXPECT_TRUE(plain.isManagerAlive());
    source.reset();
    EXPECT_FALSE(plain.isManagerAlive());
    EXPECT_FALSE(scoped->get().isManagerAlive());

    // Ending them now reaches no other source, whatever storage it took.
    auto successor = std::make_shared<MapSource>();
    int calls = 0;
    const auto kept = successor->addListener([&](Event) { ++calls; }, 0x7FFFFFFF, 0);
    // Ending subscriptions of a destroyed source must leave successor's listener in place, which
    // still runs once.
    plain.unsubscribe();
    scoped.reset();
    successor->fireEvent(Event(Event::ADDED, "x"));
    EXPECT_EQ(calls, 1);
}
