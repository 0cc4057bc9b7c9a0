/*
 * Exercises KVNResourceManager against an in-memory source that counts its loads, opens and
 * listings: images and data cached under normalised paths, placement on shared atlas pages or
 * pages of their own, numbered framebuffers, eviction by resource events, memory accounting,
 * background preloading through a thread pool, and bitmap, vector, multi and concurrent fonts.
 * Pixels placed on a page reach its texture only after updateFonts(), so tests that read pixels
 * call it first. Allocator and atlas size are set before the getImage calls they should affect,
 * because placement happens when an image is first loaded. Page IDs are handed out in creation
 * order, and the white pixel usually claims page 0.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SFML/Window/Context.hpp>

#include "core/ThreadPool.hpp"
#include "gfx/KVNResourceManager.hpp"
#include "gfx/support/MemorySource.hpp"
#include "gfx/text/ConcurrentFont.hpp"
#include "gfx/text/MultiFont.hpp"
#include "gfx/text/OutlineFont.hpp"
#include "gfx/text/support/GridFont.hpp"
#include "support/LogCapture.hpp"

using gfxtest::MemorySource;
using gfxtest::solid;
using res::ResourceEvent;

namespace
{

// The tests run on a private Xvfb server; textures need a GL context.
class ResourceManager : public testing::Test
{
protected:
    // The source is shared so the tests can put files in it and read its counters while the
    // manager reads from it.
    ResourceManager() : source(std::make_shared<MemorySource>()) { manager.setSource(source); }

    // Finds the page by the image's texture ID and offsets by its rectangle, e.g. a rectangle at
    // (0, 2) and x = 1, y = 1 reads page pixel (1, 3); a missing page gives the unlikely colour
    // (1, 1, 1, 1) so comparisons fail instead of dereferencing null.
    sf::Color pixelOnPage(const gui3::res::Image& image, unsigned x, unsigned y)
    {
        const sf::Texture* texture = manager.getTexture(image.getTexture());
        if (!texture)
            return sf::Color(1, 1, 1, 1);
        const sf::FloatRect rect = image.getTextureRect();
        return texture->copyToImage().getPixel(static_cast<unsigned>(rect.left) + x, static_cast<unsigned>(rect.top) + y);
    }

    // Declared before the manager, so it is constructed first and destroyed last, and the
    // manager's textures have a context for their whole life.
    sf::Context context;
    std::shared_ptr<MemorySource> source;
    KVNResourceManager manager;
};

// Packs count pixels as RGBA bytes, 4 × count in all; rgba(2, Red) is the 8 bytes of one 2 × 1
// write.
std::vector<std::uint8_t> rgba(unsigned count, sf::Color color)
{
    std::vector<std::uint8_t> out;
    for (unsigned i = 0; i < count; ++i)
        out.insert(out.end(), {color.r, color.g, color.b, color.a});
    return out;
}

} // namespace

TEST_F(ResourceManager, WhitePixelLandsAtTheOriginOfTextureZero)
{
    auto white = manager.getImage("$white_pixel");
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->getTexture(), 0u);
    EXPECT_TRUE(white->isEmpty());
    EXPECT_EQ(white->getTextureRect(), sf::FloatRect(0, 0, 1, 1));
    // The same shared pointer comes back, so the name is cached rather than rebuilt.
    EXPECT_EQ(manager.getImage("$white_pixel"), white);
    EXPECT_EQ(manager.getTexture(0), nullptr); // no pixels before the first flush
    manager.updateFonts();
    ASSERT_NE(manager.getTexture(0), nullptr);
    // Without setTextureAtlasSize a shared page is 4096 pixels square.
    EXPECT_EQ(manager.getTexture(0)->getSize(), sf::Vector2u(4096, 4096));
    EXPECT_EQ(pixelOnPage(*white, 0, 0), sf::Color::White);
    EXPECT_EQ(manager.getTexture(1), nullptr);

    // Other virtual names come only from the cache; nothing asks the source for them.
    for (const char* name : {"", "$framebuffer:0", "$font_image:a.png", "$other"})
        EXPECT_EQ(manager.getImage(name), nullptr) << name;
    // None of the lookups above, valid or not, reached the source.
    EXPECT_EQ(source->loads, 0);
}

TEST_F(ResourceManager, ImagesAreCachedUnderTheNormalisedPathAndReadOnce)
{
    sf::Image picture = solid(3, 2, sf::Color(10, 20, 30, 255));
    picture.setPixel(2, 1, sf::Color(200, 100, 0, 128));
    source->put("a/b.png", gfxtest::encodePng(picture));
    source->put("raw.bin", gfxtest::encodeRaw(picture));
    source->put("junk.png", "not an image");

    // Backslashes become slashes, giving the key "a/b.png".
    auto first = manager.getImage("a\\b.png");
    ASSERT_NE(first, nullptr);
    // Leading and doubled slashes normalise to the same key, so this is a cache hit and the source
    // is still read only once.
    EXPECT_EQ(manager.getImage("/a//b.png"), first);
    EXPECT_EQ(source->loads, 1);
    EXPECT_EQ(first->getPath(), "a/b.png");
    // The file's bytes are cached as data too.
    auto data = manager.getData("a/b.png");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(source->loads, 1);

    auto raw = manager.getImage("raw.bin");
    ASSERT_NE(raw, nullptr);
    // Undecodable bytes and a file the source lacks both answer null.
    EXPECT_EQ(manager.getImage("junk.png"), nullptr);
    EXPECT_EQ(manager.getImage("missing.png"), nullptr);

    // The page's pixels equal the files' after the flush.
    manager.updateFonts();
    // Both images share page 0 at different places, so the pixel checks are relative to each
    // rectangle.
    for (const auto& image : {first, raw})
    {
        EXPECT_EQ(image->getTexture(), 0u);
        EXPECT_EQ(image->getTextureRect().width, 3);
        EXPECT_EQ(image->getTextureRect().height, 2);
        EXPECT_EQ(pixelOnPage(*image, 0, 0), sf::Color(10, 20, 30, 255));
        EXPECT_EQ(pixelOnPage(*image, 2, 1), sf::Color(200, 100, 0, 128));
    }
    // Usage is width × height × 4 bytes of RGBA: 3 × 2 × 4 = 24.
    EXPECT_EQ(first->getMemoryUsage(), 3u * 2 * 4);
}

TEST_F(ResourceManager, PathsBeyondTheKeyLimitAreNeitherReadNorCached)
{
    // A path of exactly MAX_KEY_LENGTH characters is accepted; one more is refused before the
    // source is asked.
    const std::string longest(KVNResourceManager::MAX_KEY_LENGTH, 'x');
    const std::string tooLong = longest + "x";
    source->put(longest, gfxtest::encodeRaw(solid(1, 1)));
    source->put(tooLong, gfxtest::encodeRaw(solid(1, 1)));
    EXPECT_EQ(manager.getData(tooLong), nullptr);
    EXPECT_EQ(manager.getImage(tooLong), nullptr);
    EXPECT_EQ(source->loads, 0);

    EXPECT_NE(manager.getImage(longest), nullptr);
    // The second request hits the cache, so the count stays at one.
    EXPECT_NE(manager.getImage(longest), nullptr);
    EXPECT_EQ(source->loads, 1);

    // A manager with no source of its own finds nothing by plain path.
    KVNResourceManager noSource;
    EXPECT_EQ(noSource.getData("x"), nullptr);
    EXPECT_EQ(noSource.getImage("x"), nullptr);
    // A source given with the request is used instead of the manager's.
    EXPECT_NE(noSource.getData(gui3::res::ResourcePath(longest, source.get())), nullptr);
}

TEST_F(ResourceManager, PagesOfTheirOwnAndFullPages)
{
    // Without an allocator everything shares pages, and an image larger than a page fails
    // without adding one.
    manager.setTextureAtlasSize(1024);
    // Requesting the white pixel creates page 0 at the 1024 size just set.
    EXPECT_EQ(manager.getImage("$white_pixel")->getTexture(), 0u);
    source->put("wide.bin", gfxtest::encodeRaw(solid(5000, 10)));
    source->put("strip.bin", gfxtest::encodeRaw(solid(1024, 16)));
    source->put("virtual/small.bin", gfxtest::encodeRaw(solid(4, 4)));
    source->put("small.bin", gfxtest::encodeRaw(solid(4, 4)));
    // 5000 pixels cannot fit a 1024 page, and the failure leaves the page count at one.
    EXPECT_EQ(manager.getImage("wide.bin"), nullptr);
    EXPECT_EQ(manager.getTextureCount(), 1u);

    // With this allocator, strip.bin and virtual/small.bin get textures of their own (1 and 2)
    // while small.bin still goes on shared page 0.
    manager.setTextureAllocator(KVNResourceManager::allocateClientTexture);
    auto strip = manager.getImage("strip.bin");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->getTexture(), 1u);
    EXPECT_EQ(strip->getTextureRect(), sf::FloatRect(0, 0, 1024, 16));
    auto virtualImage = manager.getImage("virtual/small.bin");
    EXPECT_EQ(virtualImage->getTexture(), 2u);
    auto small = manager.getImage("small.bin");
    EXPECT_EQ(small->getTexture(), 0u);
    // On page 0 the small image sits at (0, 2), below the white pixel.
    EXPECT_EQ(small->getTextureRect(), sf::FloatRect(0, 2, 4, 4));

    manager.updateFonts();
    ASSERT_NE(manager.getTexture(1), nullptr);
    // Own textures are sized to their image exactly: 1024 × 16 and 4 × 4.
    EXPECT_EQ(manager.getTexture(1)->getSize(), sf::Vector2u(1024, 16));
    EXPECT_EQ(manager.getTexture(2)->getSize(), sf::Vector2u(4, 4));

    // A page the GPU could not create is refused instead of getting an ID without a texture.
    const unsigned maximum = sf::Texture::getMaximumSize();
    // One pixel wider than the GPU limit; the count stays at three, so no ID was taken.
    source->put("huge.bin", gfxtest::encodeRaw(solid(maximum + 1, 1)));
    EXPECT_EQ(manager.getImage("huge.bin"), nullptr);
    EXPECT_EQ(manager.getTextureCount(), 3u);

    // An image that fits nowhere on the shared pages opens a new one.
    manager.setTextureAllocator(nullptr);
    // 1020 × 1020 no longer fits beside what page 0 already holds, so a fourth page opens and
    // takes the next ID, 3.
    source->put("page.bin", gfxtest::encodeRaw(solid(1020, 1020)));
    auto big = manager.getImage("page.bin");
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big->getTexture(), 0u);
    EXPECT_EQ(big->getTexture(), 3u);
}

TEST_F(ResourceManager, AtlasSizeOutsideItsRangeIsIgnored)
{
    source->put("a.bin", gfxtest::encodeRaw(solid(1500, 10)));
    // Invalidating the empty path evicts every entry, so each call loads and places the image
    // again under the current atlas size.
    auto fits = [&] {
        manager.onResourceEvent(ResourceEvent(ResourceEvent::INVALIDATED, ""));
        return manager.getImage("a.bin") != nullptr;
    };
    manager.setTextureAtlasSize(1024);
    EXPECT_FALSE(fits());
    // Values outside 1024 to 8192 are dropped and the size stays 1024, too narrow for the
    // 1500-pixel image.
    for (std::uint32_t ignored : {0u, 1023u, 8193u})
    {
        manager.setTextureAtlasSize(ignored);
        EXPECT_FALSE(fits()) << ignored;
    }
    manager.setTextureAtlasSize(8192);
    EXPECT_TRUE(fits());
}

TEST_F(ResourceManager, FramebuffersAreNumberedAndWrittenThroughTheirHandle)
{
    manager.setTextureAllocator(KVNResourceManager::allocateClientTexture);
    auto white = manager.getImage("$white_pixel");
    // With the allocator set, each framebuffer gets its own texture; the white pixel holds page 0,
    // so the first is texture 1.
    auto first = manager.createFramebufferImage(4, 3);
    auto second = manager.createFramebufferImage(2, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getPath(), "$framebuffer:0");
    EXPECT_EQ(second->getPath(), "$framebuffer:1");
    EXPECT_EQ(first->getTexture(), 1u);
    EXPECT_EQ(manager.getImage("$framebuffer:1"), second); // found in the cache

    // Too large for any texture: refused before its pixels exist, and no number is used up.
    const unsigned maximum = sf::Texture::getMaximumSize();
    // Oversized requests fail before allocating, so the next successful one is still numbered 2.
    EXPECT_EQ(manager.createFramebufferImage(maximum + 1, 1), nullptr);
    EXPECT_EQ(manager.createFramebufferImage(1, 0xffffffffu), nullptr);
    EXPECT_EQ(manager.createFramebufferImage(1, 1)->getPath(), "$framebuffer:2");

    const auto red = rgba(2, sf::Color::Red);
    // The rectangle is left 1, top 2, width 2, height 1, covering pixels (1, 2) and (2, 2) of the
    // 4 × 3 framebuffer.
    EXPECT_TRUE(manager.writeImagePixels(first, {1, 2, 2, 1}, red.data()));
    // Starting at x = 3 with width 2 reaches x = 4, past the width of 4, so the write is refused
    // whole.
    EXPECT_FALSE(manager.writeImagePixels(first, {3, 2, 2, 1}, red.data()));
    EXPECT_FALSE(manager.writeImagePixels(nullptr, {0, 0, 1, 1}, red.data()));
    // An Image the manager did not create; writes to it are refused even though its texture and
    // rectangle look valid.
    struct Foreign : gui3::res::Image
    {
        Foreign() : gui3::res::Image("foreign") {}
        sf::FloatRect getTextureRect() const override { return {0, 0, 1, 1}; }
        std::size_t getTexture() const override { return 0; }
    };
    EXPECT_FALSE(manager.writeImagePixels(std::make_shared<Foreign>(), {0, 0, 1, 1}, red.data()));
    manager.updateFonts();
    EXPECT_EQ(pixelOnPage(*first, 1, 2), sf::Color::Red);
    EXPECT_EQ(pixelOnPage(*first, 2, 2), sf::Color::Red);
    // Pixels not written stay transparent, so a new framebuffer starts empty.
    EXPECT_EQ(pixelOnPage(*first, 0, 2), sf::Color::Transparent);
    EXPECT_EQ(pixelOnPage(*first, 1, 1), sf::Color::Transparent);

    // After clear() the old images name pages that are gone.
    manager.clear();
    EXPECT_EQ(manager.getTextureCount(), 0u);
    EXPECT_FALSE(manager.writeImagePixels(first, {0, 0, 1, 1}, red.data()));
    EXPECT_EQ(first->getTextureRect(), sf::FloatRect());
    EXPECT_EQ(manager.getImage("$framebuffer:1"), nullptr);
    auto again = manager.getImage("$white_pixel");
    EXPECT_NE(again, white);
    EXPECT_EQ(again->getTexture(), 0u);
}

TEST_F(ResourceManager, ResourceEventsEvictTheirEntries)
{
    struct Case
    {
        const char* what;
        ResourceEvent event;
        std::vector<std::string> evicted;
    };
    const std::vector<std::string> paths = {"a/b.png", "a/bc.png", "a/b.png/x.png", "c.png"};
    // Event paths are matched as delivered, by plain string prefix: "a/b" also catches "a/bc.png",
    // a backslash path matches nothing, and an unknown kind (16) or an over-long path evicts
    // nothing.
    const std::vector<Case> cases = {
        {"modified", {ResourceEvent::MODIFIED, "a/b.png"}, {"a/b.png"}},
        {"added", {ResourceEvent::ADDED, "c.png"}, {"c.png"}},
        {"removed", {ResourceEvent::REMOVED, "a/bc.png"}, {"a/bc.png"}},
        {"delivered path is not normalised", {ResourceEvent::MODIFIED, "a\\b.png"}, {}},
        {"prefix, not path prefix", {ResourceEvent::INVALIDATED, "a/b"}, {"a/b.png", "a/bc.png", "a/b.png/x.png"}},
        {"whole tree", {ResourceEvent::INVALIDATED, ""}, paths},
        {"unknown kind", {16, "c.png"}, {}},
        {"too long", {ResourceEvent::MODIFIED, std::string(KVNResourceManager::MAX_KEY_LENGTH + 1, 'x')}, {}},
    };
    for (const std::string& path : paths)
        source->put(path, gfxtest::encodeRaw(solid(2, 2)));

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty cache, so all four images are loaded fresh and held.
        manager.clear();
        std::map<std::string, std::shared_ptr<gui3::res::Image>> held;
        for (const std::string& path : paths)
            held[path] = manager.getImage(path);
        // Eviction must not free or add pages, since holders still draw from them.
        const std::uint64_t textures = manager.getTextureCount();
        // Reset so the loop below counts only reloads caused by this event.
        source->loads = 0;
        manager.onResourceEvent(c.event);
        EXPECT_EQ(manager.getTextureCount(), textures);
        for (const std::string& path : paths)
        {
            const bool evicted = std::find(c.evicted.begin(), c.evicted.end(), path) != c.evicted.end();
            const int loadsBefore = source->loads;
            auto image = manager.getImage(path);
            // An evicted path yields a new image and exactly one new read, which shows its data
            // entry went too; a kept path returns the held object with no read.
            EXPECT_EQ(image != held[path], evicted) << path;
            EXPECT_EQ(source->loads - loadsBefore, evicted ? 1 : 0) << path; // data evicted too
            // The holder keeps its image and its place on the page.
            EXPECT_EQ(held[path]->getTextureRect().width, 2) << path;
        }
    }
}

TEST_F(ResourceManager, UnusedDataIsReleasedAndMemoryIsCounted)
{
    source->put("a.png", gfxtest::encodePng(solid(5, 4)));
    source->put("held.txt", "0123456789");
    const auto pngSize = gfxtest::encodePng(solid(5, 4)).size();
    auto image = manager.getImage("a.png");
    auto held = manager.getData("held.txt");
    // The PNG's bytes stay cached as data next to the decoded image: encoded size plus the 10
    // bytes of held.txt.
    EXPECT_EQ(manager.getDataMemoryUsage(), pngSize + 10);
    EXPECT_EQ(manager.getTextureMemoryUsage(), 5u * 4 * 4);

    // Data entries nobody outside the manager holds are dropped: the PNG bytes go, held.txt stays
    // because the test still owns it.
    manager.deallocateUnusedResources();
    EXPECT_EQ(manager.getDataMemoryUsage(), 10u);
    EXPECT_EQ(manager.getData("held.txt"), held);
    // Images are not released by this call, and their texture usage is unchanged.
    EXPECT_EQ(manager.getImage("a.png"), image); // images stay
    EXPECT_EQ(manager.getTextureMemoryUsage(), 5u * 4 * 4);
    // Once the last outside holder is gone the next sweep frees the text too.
    held.reset();
    manager.deallocateUnusedResources();
    EXPECT_EQ(manager.getDataMemoryUsage(), 0u);
}

TEST_F(ResourceManager, FilteringAppliesToTexturesCreatedLater)
{
    // Page 0 is created at 1024 and flushed before filtering is turned on.
    manager.setTextureAtlasSize(1024);
    manager.getImage("$white_pixel");
    manager.updateFonts();
    manager.setFilterTextures(true);
    // 1023 rows no longer fit under the white pixel on page 0, so a new page is made after the
    // switch.
    source->put("big.bin", gfxtest::encodeRaw(solid(1000, 1023))); // too tall for page 0 now
    auto big = manager.getImage("big.bin");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(big->getTexture(), 1u);
    manager.updateFonts();
    // The setting reaches only textures created after it; page 0 keeps no smoothing.
    EXPECT_FALSE(manager.getTexture(0)->isSmooth());
    EXPECT_TRUE(manager.getTexture(1)->isSmooth());
}

TEST_F(ResourceManager, ListingNeedsASourceInTheRequest)
{
    // A bare string carries no source, so nothing is listed and the source is never asked (flags
    // stay 0).
    EXPECT_TRUE(manager.list("a").empty());
    EXPECT_EQ(source->listedFlags, 0u);
    EXPECT_EQ(manager.list(gui3::res::ResourcePath("a\\b", source.get())), std::vector<std::string>{"listed"});
    // The path reaches the source as given, without normalisation, with files, recursive and
    // sorted flags.
    EXPECT_EQ(source->listedPath, "a\\b");
    EXPECT_EQ(source->listedFlags, res::FILES | res::RECURSIVE | res::SORTED);
}

TEST_F(ResourceManager, FontTexturesFollowTheirFont)
{
    auto bytes = std::make_shared<std::string>(texttest::trueTypeBytes());
    if (bytes->empty())
        GTEST_SKIP() << "no TrueType font installed";
    manager.getImage("$white_pixel");
    auto font = kvn::text::OutlineFont::open(bytes, bytes->data(), bytes->size());
    // Font textures take IDs after the white pixel's page 0, one per call: 1 and 2.
    const std::uint64_t id = manager.addFontTexture(font, 12);
    const std::uint64_t next = manager.addFontTexture(font, 24);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(manager.getTexture(id), font->getTexture(12));
    font.reset();
    // The manager does not keep the font alive; once it is gone both IDs answer null, yet the
    // count stays at three, so IDs are not reused.
    EXPECT_EQ(manager.getTexture(id), nullptr);
    EXPECT_EQ(manager.getTexture(next), nullptr);
    EXPECT_EQ(manager.getImage("$white_pixel")->getTexture(), 0u);
    EXPECT_EQ(manager.getTextureCount(), 3u);
}

namespace
{

// A stream whose reads wait for a gate, then serve `content` while claiming `claimed` bytes;
// a read past the content answers `tail` (0: end of stream, -1: error).
class ScriptedStream : public sf::InputStream
{
public:
    // claimed is reported by getSize independently of content, so a stream can lie about its
    // length.
    ScriptedStream(std::string content, sf::Int64 claimed, sf::Int64 tail, std::shared_future<void> gate = {})
        : content(std::move(content)), claimed(claimed), tail(tail), gate(std::move(gate))
    {
    }
    sf::Int64 read(void* data, sf::Int64 size) override
    {
        // Blocks every read until the gate's promise is fulfilled, which holds a worker mid-load.
        if (gate.valid())
            gate.wait();
        // Past the content, the configured tail is returned: 0 reads as end of stream, -1 as an
        // error.
        if (position >= static_cast<sf::Int64>(content.size()))
            return tail;
        const sf::Int64 n = std::min<sf::Int64>(size, static_cast<sf::Int64>(content.size()) - position);
        std::memcpy(data, content.data() + position, static_cast<std::size_t>(n));
        position += n;
        return n;
    }
    sf::Int64 seek(sf::Int64 to) override { return position = to; }
    sf::Int64 tell() override { return position; }
    sf::Int64 getSize() override { return claimed; }

private:
    std::string content;
    sf::Int64 claimed;
    sf::Int64 tail;
    std::shared_future<void> gate;
    sf::Int64 position = 0;
};

} // namespace

TEST_F(ResourceManager, PreloadedDataIsPendingUntilTheWorkerHasIt)
{
    ThreadPool pool(1);
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    const std::string content(200000, 'k');
    source->putStream("slow.bin", [&] { return std::make_unique<ScriptedStream>(content, content.size(), 0, gate); });

    // The request registers a pending entry at once; the read itself waits on the single worker.
    manager.preloadData("slow.bin", pool);
    EXPECT_EQ(manager.getPendingLoadCount(), 1);
    // The pending entry is already in the cache, with no bytes counted yet; loads stays 0 because
    // streamed opens are counted separately.
    auto pending = manager.getData("slow.bin");
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->getMemoryUsage(), 0u);
    EXPECT_EQ(source->loads, 0);
    // "/slow.bin" normalises to the cached key, so no second stream is opened.
    manager.preloadData("/slow.bin", pool); // already cached: nothing
    EXPECT_EQ(source->opens, 1);

    // Opens the gate after 50 ms, while the main thread is already blocked in getSize.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        open.set_value();
    });
    ASSERT_EQ(pending->getSize(), content.size()); // waits for the worker
    EXPECT_EQ(std::string(pending->getData(), pending->getSize()), content);
    EXPECT_EQ(pending->getMemoryUsage(), content.size());
    opener.join();
    // Waits for the worker to finish before checking the pending count.
    pool.drain();
    EXPECT_EQ(manager.getPendingLoadCount(), 0);
    EXPECT_EQ(manager.getDataMemoryUsage(), content.size());
}

TEST_F(ResourceManager, PreloadOfAStreamThatBreaksGivesNoData)
{
    ThreadPool pool(2);
    struct Case
    {
        const char* path;
        sf::Int64 claimed;
        sf::Int64 tail;
    };
    // A stream that claims a terabyte but ends after ten bytes must not make the manager
    // allocate a terabyte, nor answer ten bytes and a hole of zeros.
    const Case cases[] = {{"short", sf::Int64(1) << 40, 0}, {"error", 100, -1}, {"negative", -1, 0}};
    for (const Case& c : cases)
        source->putStream(c.path, [c] { return std::make_unique<ScriptedStream>("0123456789", c.claimed, c.tail); });
    // Claims exactly its 10 bytes, so the error a further read would give is never reached and the
    // data is kept.
    source->putStream("exact", [] { return std::make_unique<ScriptedStream>("0123456789", 10, -1); });
    // A claimed size of zero is a valid empty file rather than a failure.
    source->putStream("empty", [] { return std::make_unique<ScriptedStream>("", 0, -1); });
    for (const Case& c : cases)
        manager.preloadData(c.path, pool);
    manager.preloadData("exact", pool);
    manager.preloadData("empty", pool);
    // A path the source lacks leaves no cache entry at all.
    manager.preloadData("missing", pool);
    pool.drain();
    for (const Case& c : cases)
    {
        auto data = manager.getData(c.path);
        ASSERT_NE(data, nullptr) << c.path; // the failed entry stays cached
        EXPECT_EQ(data->getData(), nullptr) << c.path;
        EXPECT_EQ(data->getSize(), 0u) << c.path;
    }
    auto exact = manager.getData("exact");
    EXPECT_EQ(std::string(exact->getData(), exact->getSize()), "0123456789");
    EXPECT_EQ(manager.getData("empty")->getSize(), 0u);
    EXPECT_EQ(manager.getData("missing"), nullptr);

    // Dropping an unfinished load waits for it.
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    // The gate keeps this load unfinished while the unused resources are released.
    source->putStream("late", [gate] { return std::make_unique<ScriptedStream>("x", 1, 0, gate); });
    manager.preloadData("late", pool);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        open.set_value();
    });
    // Returns only after the pending load has finished, so the count is zero right away.
    manager.deallocateUnusedResources();
    EXPECT_EQ(manager.getPendingLoadCount(), 0);
    opener.join();
}

// ---- Fonts -----------------------------------------------------------------------------------

namespace
{

class Fonts : public ResourceManager
{
protected:
    // Loads the white pixel so page 0 exists before any font image is placed; trueType may be
    // empty when no font is installed, and those tests skip.
    Fonts()
    {
        manager.getImage("$white_pixel");
        grid = gfxtest::encodePng(texttest::fixedWidthImage());
        trueType = texttest::trueTypeBytes();
    }

    std::string grid;
    std::string trueType;
};

} // namespace

TEST_F(Fonts, BitmapFontsComeFromPngPathsInAnyCase)
{
    source->put("fonts/Grid.PNG", grid);
    // The doubled slash normalises away, and the upper-case ".PNG" extension still selects the
    // bitmap loader.
    auto resource = manager.getFont("fonts//Grid.PNG");
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(manager.getFont("fonts/Grid.PNG"), resource);
    EXPECT_EQ(source->loads, 1);
    EXPECT_TRUE(resource->isOnMainTexture());

    // The masked image lies on the atlas; the glyphs point into it.
    auto image = manager.getImage("$font_image:fonts/Grid.PNG");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(resource->getMemoryUsage(), image->getMemoryUsage());
    auto font = resource->getFont(12);
    // A bitmap font answers the same object for every character size.
    EXPECT_EQ(resource->getFont(40), font);
    const kvn::text::Glyph& a = *font->getGlyph('A');
    const sf::FloatRect rect = image->getTextureRect();
    EXPECT_EQ(a.textureRect, sf::FloatRect(rect.left + 9, rect.top + 52, 7, 12));
    EXPECT_EQ(a.textureID, image->getTexture());
    manager.updateFonts();
    // Masking turns the background transparent black and keeps glyph pixels white.
    EXPECT_EQ(pixelOnPage(*image, 0, 0), sf::Color(0, 0, 0, 0));
    EXPECT_EQ(pixelOnPage(*image, 4, 4), sf::Color::White);

    // "_MONO" fonts answer above 0xF0000 only.
    source->put("fonts/Grid_MONO.png", grid);
    auto mono = manager.getFont("fonts/Grid_MONO.png")->getFont(12);
    EXPECT_FALSE(mono->getGlyph('A')->valid);
    EXPECT_TRUE(mono->getGlyph(0xF0041)->valid);
    EXPECT_EQ(mono->getGlyph(0xF0041)->textureRect.width, 7.f);
}

TEST_F(Fonts, FailedLoadsLogOnceAndAreTriedAgain)
{
    kvntest::LogCapture log({"KVNResourceManager"});
    sf::Image black = gfxtest::solid(20, 20, sf::Color::Black);
    source->put("junk.png", "not an image");
    source->put("nogrid.png", gfxtest::encodePng(black));
    source->put("junk.ttf", "not a font");
    source->put("empty.ttf", "");
    const std::pair<const char*, const char*> cases[] = {
        {"none.png", "Error loading bitmap font 'none.png': missing or invalid data"},
        {"junk.png", "Error loading bitmap font 'junk.png': missing or invalid data"},
        {"nogrid.png", "Error loading bitmap font 'nogrid.png': missing or invalid data"},
        {"none.ttf", "Error loading vector font 'none.ttf': missing or invalid data"},
        {"junk.ttf", "Error loading vector font 'junk.ttf': missing or invalid data"},
        {"empty.ttf", "Error loading vector font 'empty.ttf': missing or invalid data"},
    };
    // Missing, undecodable, gridless and empty files each log one error and return null.
    for (const auto& [path, message] : cases)
    {
        EXPECT_EQ(manager.getFont(path), nullptr) << path;
        EXPECT_EQ(log.count(message), 1u) << path;
    }
    const int loads = source->loads;
    // Failures are not cached: asking again reads the source again.
    EXPECT_EQ(manager.getFont("none.png"), nullptr);
    EXPECT_GT(source->loads, loads);
    // A failed bitmap font leaves no masked image behind.
    EXPECT_EQ(manager.getImage("$font_image:nogrid.png"), nullptr);
}

TEST_F(Fonts, BitmapFontLargerThanAPageNeedsAPageOfItsOwn)
{
    kvntest::LogCapture log({"KVNResourceManager"});
    texttest::Grid wide;
    wide.columns = 460; // 4139 pixels: wider than the 4096 of a page
    source->put("wide.png", gfxtest::encodePng(texttest::drawGrid(wide, [](sf::Image&, std::uint32_t, sf::Vector2u) {})));
    EXPECT_EQ(manager.getFont("wide.png"), nullptr);
    EXPECT_TRUE(log.has("Error loading bitmap font 'wide.png': image does not fit into texture atlas"));

    // With the allocator, the oversized font image gets a texture of its own, off the main page.
    manager.setTextureAllocator(&KVNResourceManager::allocateClientTexture);
    auto font = manager.getFont("wide.png");
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->isOnMainTexture());
    EXPECT_NE(font->getFont(12)->getGlyph(0)->textureID, 0u);
}

TEST_F(Fonts, VectorFontsGetATextureIDPerCharacterSize)
{
    if (trueType.empty())
        GTEST_SKIP() << "no TrueType font installed";
    source->put("fonts/DejaVuSans.ttf", trueType);
    auto resource = manager.getFont("fonts/DejaVuSans.ttf");
    ASSERT_NE(resource, nullptr);
    EXPECT_FALSE(resource->isOnMainTexture());
    const std::uint64_t before = manager.getTextureCount();
    // Each new character size creates one texture; asking for 12 again reuses its font and adds
    // none.
    auto small = resource->getFont(12);
    auto large = resource->getFont(24);
    EXPECT_EQ(manager.getTextureCount(), before + 2);
    EXPECT_EQ(resource->getFont(12), small);
    EXPECT_EQ(manager.getTextureCount(), before + 2);

    const kvn::text::Glyph& a = *small->getGlyph('A');
    EXPECT_TRUE(a.valid);
    EXPECT_EQ(a.textureID, before);
    EXPECT_EQ(large->getGlyph('A')->textureID, before + 1);
    const sf::Texture* texture = manager.getTexture(a.textureID);
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture, manager.getTexture(before + 1));
    // Memory is 4 bytes per pixel summed over both size textures.
    EXPECT_EQ(resource->getMemoryUsage(),
              4u * (texture->getSize().x * texture->getSize().y +
                    manager.getTexture(before + 1)->getSize().x * manager.getTexture(before + 1)->getSize().y));

    // The texture entries outlive the font and then answer nothing.
    small.reset();
    large.reset();
    resource.reset();
    manager.clear();
    EXPECT_EQ(manager.getTexture(before), nullptr);
}

TEST_F(Fonts, OnlySilverIsDrawnWithoutSmoothing)
{
    if (trueType.empty())
        GTEST_SKIP() << "no TrueType font installed";
    source->put("a/Silver.ttf", trueType);
    source->put("a/silver.ttf", trueType);
    // Only the exact-case "Silver" name gets scale 2 at size 16; the lower-case name gets 1/3.
    EXPECT_EQ(manager.getFont("a/Silver.ttf")->getFont(16)->getScale(), std::make_pair(2.f, 2.f));
    EXPECT_EQ(manager.getFont("a/silver.ttf")->getFont(16)->getScale(), std::make_pair(1.f / 3.f, 1.f / 3.f));
}

TEST_F(Fonts, NamesJoinedBySemicolonsMakeAMultiFont)
{
    if (trueType.empty())
        GTEST_SKIP() << "no TrueType font installed";
    source->put("grid.png", grid);
    source->put("sans.ttf", trueType);
    // Names are split at semicolons; the missing and the empty name drop out, leaving two fonts.
    auto resource = manager.getFont("grid.png;missing.ttf;;sans.ttf");
    ASSERT_NE(resource, nullptr);
    auto* multi = dynamic_cast<KVNResourceManager::MultiFont*>(resource.get());
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->getFonts().size(), 2u);
    EXPECT_EQ(multi->getFonts()[0], manager.getFont("grid.png"));
    EXPECT_EQ(multi->getFonts()[1], manager.getFont("sans.ttf"));
    // The whole joined name is cached as one resource.
    EXPECT_EQ(manager.getFont("grid.png;missing.ttf;;sans.ttf"), resource);

    auto font = resource->getFont(24);
    EXPECT_EQ(resource->getFont(24), font);
    // Asking for 24 gives the first font's size 12, so glyphs from the outline font are scaled by
    // 12 / 24 = 0.5.
    EXPECT_EQ(font->getCharacterSize(), 12.f);
    // 'A' from the grid; U+00E9 only in the outline font, brought to the grid's size.
    EXPECT_EQ(font->getGlyph('A')->textureRect.width, 7.f);
    auto sans = manager.getFont("sans.ttf")->getFont(24);
    const kvn::text::Glyph e = *sans->getGlyph(0xE9);
    EXPECT_TRUE(font->getGlyph(0xE9)->valid);
    EXPECT_EQ(font->getGlyph(0xE9)->advance, e.advance * 0.5f);
    // Usage is the sum of the member fonts, counted once each.
    EXPECT_EQ(resource->getMemoryUsage(), multi->getFonts()[0]->getMemoryUsage() + multi->getFonts()[1]->getMemoryUsage());

    // A name with no usable fonts still gives a resource, which answers the shared empty glyph.
    auto none = manager.getFont(";");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->getFont(12)->getGlyph('A'), &kvn::text::getEmptyGlyph());
}

TEST_F(Fonts, ConcurrentFontsLoadTheirGlyphsEachFrame)
{
    source->put("grid.png", grid);
    auto inner = manager.getFont("grid.png")->getFont(12);
    auto font = manager.createConcurrentFont(inner);
    // Glyphs are invalid until requested and processed: submitRequests queues them, and
    // updateFonts fills them on the next frame.
    EXPECT_FALSE(font->getGlyph('A')->valid);
    font->submitRequests();
    manager.updateFonts();
    EXPECT_TRUE(font->takeChanged());
    EXPECT_EQ(font->getGlyph('A')->textureRect, inner->getGlyph('A')->textureRect);

    // Dead fonts leave the list at the next frame.
    std::weak_ptr<kvn::text::ConcurrentFont> gone = font;
    font.reset();
    manager.updateFonts();
    EXPECT_TRUE(gone.expired());
}
