/*
 * Drives TexturePacker through its public calls: images are placed on a square page with a
 * one-pixel gap in a tree order, freed slots are reused under new ids, and invalid sizes or writes
 * are refused with -1 or false. A placement lives only while some Handle copy refers to it, which
 * is why the Held helper keeps one handle per placed image. Each accepted add or write queues one
 * pending upload, and flush, which needs a GL context, empties that queue into the page's texture.
 * Dedicated pages wrap one image and make their texture on the first flush.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <SFML/Window/Context.hpp>

#include "gfx/TexturePacker.hpp"
#include "gfx/support/MemorySource.hpp"

using gfxtest::solid;
using kvn::TexturePacker;

namespace
{

// Handles release their placement when the last copy goes, so the tests keep one per image
// placed and drop it to release.
struct Held
{
    // Shared ownership, so the page outlives the handles held here unless a test resets it.
    std::shared_ptr<TexturePacker> page;
    // One handle per placed id; erasing it drops the last copy and frees the placement.
    std::map<std::int32_t, TexturePacker::Handle> handles;

    explicit Held(std::shared_ptr<TexturePacker> page) : page(std::move(page)) {}
    // add returns -1 for a refused image, and only non-negative ids get a handle.
    std::int32_t add(const sf::Image& image)
    {
        const std::int32_t id = page->add(image);
        if (id >= 0)
            handles[id] = page->createHandle(id);
        return id;
    }
    sf::IntRect rect(std::int32_t id) { return handles.at(id).getRect(); }
    // Top-left corner of the placement in page pixels.
    sf::Vector2i at(std::int32_t id) { return {rect(id).left, rect(id).top}; }
    void release(std::int32_t id) { handles.erase(id); }
};

// Row-major RGBA bytes, four per pixel, w × h pixels, as the source buffer for writePixels.
std::vector<std::uint8_t> pixels(unsigned w, unsigned h, sf::Color color)
{
    std::vector<std::uint8_t> out;
    for (unsigned i = 0; i < w * h; ++i)
        out.insert(out.end(), {color.r, color.g, color.b, color.a});
    return out;
}

} // namespace

TEST(TexturePacker, PlacesImagesOnePixelApartInTreeOrder)
{
    // Page of 4096 × 4096.
    Held page(std::make_shared<TexturePacker>(4096));
    const std::int32_t a = page.add(solid(100, 50));
    const std::int32_t b = page.add(solid(100, 50));
    // Too wide for what the first strip has left (4096 - 202 = 3894).
    const std::int32_t c = page.add(solid(4000, 10));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(page.rect(a), sf::IntRect(0, 0, 100, 50));
    // b starts at 100 + 1 = 101, and c drops below the first row at 50 + 1 = 51.
    EXPECT_EQ(page.rect(b), sf::IntRect(101, 0, 100, 50));
    EXPECT_EQ(page.rect(c), sf::IntRect(0, 51, 4000, 10));
    // Each accepted add queues one upload.
    EXPECT_EQ(page.page->getPendingCount(), 3u);
}

TEST(TexturePacker, RefusesWhatDoesNotFit)
{
    Held page(std::make_shared<TexturePacker>(64));
    // Zero area, an empty image, and a width over the page are all refused and queue nothing.
    EXPECT_EQ(page.add(solid(0, 5)), -1);
    EXPECT_EQ(page.add(sf::Image()), -1);
    EXPECT_EQ(page.add(solid(65, 1)), -1);
    EXPECT_EQ(page.page->getPendingCount(), 0u);

    // The page's own size fills it, and then nothing else goes in.
    EXPECT_EQ(page.add(solid(64, 64)), 0);
    EXPECT_EQ(page.rect(0), sf::IntRect(0, 0, 64, 64));
    EXPECT_EQ(page.add(solid(1, 1)), -1);
    EXPECT_EQ(page.page->getPendingCount(), 1u);
}

TEST(TexturePacker, ReleasedSlotsAreReusedButIdsAreNot)
{
    auto page = std::make_shared<TexturePacker>(256);
    std::int32_t first = page->add(solid(40, 30));
    {
        auto handle = page->createHandle(first);
        EXPECT_EQ(handle.getIndex(), first);
        // The copy keeps the placement alive after the original is emptied.
        auto copy = handle; // the slot frees when the last copy goes
        handle = {};
        EXPECT_EQ(copy.getRect(), sf::IntRect(0, 0, 40, 30));
    }
    // With every copy gone, a new handle on the old id gives an empty rectangle.
    EXPECT_EQ(page->createHandle(first).getRect(), sf::IntRect()); // released

    // An equal image takes the same slot under a new id; a smaller one splits a freed slot.
    Held held(page);
    const std::int32_t same = held.add(solid(40, 30));
    // Ids keep counting up (1, not 0) even though the slot at (0, 0) is reused.
    EXPECT_EQ(same, 1);
    EXPECT_EQ(held.at(same), sf::Vector2i(0, 0));
    held.release(same);
    const std::int32_t smaller = held.add(solid(20, 30));
    EXPECT_EQ(smaller, 2);
    EXPECT_EQ(held.at(smaller), sf::Vector2i(0, 0));
    // The freed 40-wide slot less 20 and the gap leaves 19 at x = 21, exactly enough for this
    // image.
    EXPECT_EQ(held.add(solid(19, 30)), 3);
    EXPECT_EQ(held.at(3), sf::Vector2i(21, 0));
    EXPECT_EQ(held.add(solid(40, 30)), 4);
    // The 40 × 30 image lands at 40 + 1, in the open region to the right.
    EXPECT_EQ(held.at(4), sf::Vector2i(41, 0)); // the freed slot is full
}

TEST(TexturePacker, ASliverOnePixelWideIsDead)
{
    // A freed 100 x 50 slot takes a 99 x 50 image; the one-pixel column left over can hold
    // nothing, so a 50 x 50 image must go to the open region right of the old slot (101, 0),
    // not to (100, 0) where it would overlap that region's images.
    Held page(std::make_shared<TexturePacker>(200));
    // Held creates and erases the handle at once, so the 100 × 50 slot is freed straight away.
    page.release(page.add(solid(100, 50)));
    const std::int32_t narrow = page.add(solid(99, 50));
    EXPECT_EQ(page.at(narrow), sf::Vector2i(0, 0));
    const std::int32_t square = page.add(solid(50, 50));
    EXPECT_EQ(page.at(square), sf::Vector2i(101, 0));
}

TEST(TexturePacker, WholePageHandlesAndHandlesThatOutliveThePage)
{
    auto page = std::make_shared<TexturePacker>(128);
    // The returned id is not held here; the handle made two lines below keeps the placement.
    page->add(solid(10, 10));
    TexturePacker::Handle whole = page->createHandle(TexturePacker::WHOLE_PAGE);
    TexturePacker::Handle placed = page->createHandle(0);
    EXPECT_EQ(whole.getRect(), sf::IntRect(0, 0, 128, 128));
    // A negative id other than WHOLE_PAGE, and an id never placed, give empty rectangles.
    EXPECT_EQ(page->createHandle(-2).getRect(), sf::IntRect());
    EXPECT_EQ(page->createHandle(7).getRect(), sf::IntRect());
    // The temporary whole-page handle is destroyed at once; the placement at 0 must survive it.
    page->createHandle(TexturePacker::WHOLE_PAGE); // releasing the whole page frees nothing
    EXPECT_EQ(placed.getRect(), sf::IntRect(0, 0, 10, 10));
    EXPECT_EQ(page->add(solid(10, 10)), 1);
    // The next image goes beside the first at 10 + 1.
    EXPECT_EQ(page->createHandle(1).getRect(), sf::IntRect(11, 0, 10, 10));

    page.reset();
    // Handles do not keep the page alive: once it is gone they report an empty rectangle and a
    // null page.
    EXPECT_EQ(whole.getRect(), sf::IntRect());
    EXPECT_EQ(placed.getRect(), sf::IntRect());
    EXPECT_EQ(placed.getPage(), nullptr);
}

TEST(TexturePacker, WritesAreCheckedAgainstTheirPlacement)
{
    auto page = std::make_shared<TexturePacker>(64);
    const std::int32_t id = page->add(solid(8, 4));
    // Placed and then released at once by the temporary handle in the next line.
    auto released = page->add(solid(2, 2));
    page->createHandle(released);
    // Pending count after the two adds, before any writes.
    const std::size_t queued = page->getPendingCount();
    const auto bytes = pixels(64, 64, sf::Color::Blue);
    struct Case
    {
        std::int32_t index;
        sf::IntRect rect;
        bool accepted;
    };
    // Rectangles are in the placement's own coordinates and must lie wholly inside it with
    // positive size; the 0x7fffffff case must be refused even though its left plus width does not
    // fit a 32-bit int. Released, unknown and -1 ids are refused. WHOLE_PAGE checks against the
    // full 64 × 64, so 60 + 5 goes past it.
    const Case cases[] = {
        {id, {0, 0, 8, 4}, true},
        {id, {7, 3, 1, 1}, true},
        {id, {1, 0, 8, 4}, false},
        {id, {0, 1, 8, 4}, false},
        {id, {-1, 0, 1, 1}, false},
        {id, {0, -1, 1, 1}, false},
        {id, {0, 0, 0, 1}, false},
        {id, {0, 0, 1, -1}, false},
        {id, {0x7fffffff, 0, 0x7fffffff, 1}, false},
        {released, {0, 0, 1, 1}, false},
        {99, {0, 0, 1, 1}, false},
        {-1, {0, 0, 1, 1}, false},
        {TexturePacker::WHOLE_PAGE, {0, 0, 64, 64}, true},
        {TexturePacker::WHOLE_PAGE, {60, 60, 4, 4}, true},
        {TexturePacker::WHOLE_PAGE, {60, 60, 5, 4}, false},
    };
    std::size_t accepted = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.rect.left << "," << c.rect.top << " " << c.rect.width << "x" << c.rect.height);
        EXPECT_EQ(page->writePixels(c.index, c.rect, bytes.data()), c.accepted);
        // The bool counts as 0 or 1, tallying accepted writes.
        accepted += c.accepted;
    }
    // Each accepted write queued exactly one upload and each refused one queued none.
    EXPECT_EQ(page->getPendingCount(), queued + accepted);
    // A null pixel source is refused even for an otherwise valid write.
    EXPECT_FALSE(page->writePixels(id, {0, 0, 1, 1}, nullptr));
}

// Flushing needs a GL context (the tests run on a private Xvfb server).
class TexturePackerFlush : public testing::Test
{
protected:
    // Constructed before each test body runs, so a GL context exists for flush and copyToImage.
    sf::Context context;
};

TEST_F(TexturePackerFlush, UploadsCarryATransparentBorderExceptAtTheTextureEdge)
{
    Held held(std::make_shared<TexturePacker>(8));
    TexturePacker* page = held.page.get();
    const auto white = pixels(8, 8, sf::Color::White);
    // A whole-page white write gives the texture a known background for the border check below.
    ASSERT_TRUE(page->writePixels(TexturePacker::WHOLE_PAGE, {0, 0, 8, 8}, white.data()));
    page->flush();
    ASSERT_NE(page->getTexture(), nullptr);
    EXPECT_EQ(page->getTexture()->getSize(), sf::Vector2u(8, 8));
    EXPECT_EQ(page->getPendingCount(), 0u);

    sf::Image red = solid(3, 2, sf::Color::Red);
    red.setPixel(2, 1, sf::Color(1, 2, 3, 4));
    EXPECT_EQ(held.add(red), 0);                            // (0, 0)
    // Green starts at 3 + 1 = 4 and ends on the texture's right edge.
    EXPECT_EQ(held.add(solid(4, 2, sf::Color::Green)), 1); // (4, 0), touching the right edge
    EXPECT_EQ(held.at(1), sf::Vector2i(4, 0));
    page->flush();

    const sf::Image shown = page->getTexture()->copyToImage();
    const sf::Color clear = sf::Color::Transparent;
    // Column 3 and row 2 are the transparent one-pixel border written with the two uploads,
    // overwriting the white; there is none past x = 8 or left of x = 0. Row 3 keeps the earlier
    // white, and X keeps its exact colour values.
    const char* expected[] = {
        "RRR.GGGG",
        "RRX.GGGG",
        "........",
        "WWWWWWWW",
    };
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 8; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            switch (expected[y][x])
            {
            case 'R': EXPECT_EQ(shown.getPixel(x, y), sf::Color::Red); break;
            case 'G': EXPECT_EQ(shown.getPixel(x, y), sf::Color::Green); break;
            case 'X': EXPECT_EQ(shown.getPixel(x, y), sf::Color(1, 2, 3, 4)); break;
            case 'W': EXPECT_EQ(shown.getPixel(x, y), sf::Color::White); break;
            default: EXPECT_EQ(shown.getPixel(x, y), clear);
            }
        }

    // A write into a placement changes exactly its region: no ring around it.
    const auto blue = pixels(1, 1, sf::Color::Blue);
    // Local (1, 0) in placement 1, which starts at (4, 0), is texture pixel (5, 0).
    ASSERT_TRUE(page->writePixels(1, {1, 0, 1, 1}, blue.data()));
    page->flush();
    const sf::Image after = page->getTexture()->copyToImage();
    EXPECT_EQ(after.getPixel(5, 0), sf::Color::Blue);
    for (sf::Vector2u p : {sf::Vector2u(4, 0), sf::Vector2u(6, 0), sf::Vector2u(4, 1), sf::Vector2u(5, 1)})
        EXPECT_EQ(after.getPixel(p.x, p.y), sf::Color::Green) << p.x << "," << p.y;
}

TEST_F(TexturePackerFlush, DedicatedPagesAreTheirImage)
{
    sf::Image image = solid(5, 3, sf::Color(10, 20, 30, 40));
    image.setPixel(4, 2, sf::Color::Yellow);
    // Built from an image rather than a size; its texture is made only on the first flush.
    auto page = std::make_shared<TexturePacker>(image);
    EXPECT_TRUE(page->isDedicated());
    EXPECT_EQ(page->getTexture(), nullptr);
    // The whole-page rectangle is the image's own size.
    EXPECT_EQ(page->createHandle(TexturePacker::WHOLE_PAGE).getRect(), sf::IntRect(0, 0, 5, 3));
    page->setFiltered(true);
    page->flush();
    ASSERT_NE(page->getTexture(), nullptr);
    EXPECT_TRUE(page->getTexture()->isSmooth());
    const sf::Image shown = page->getTexture()->copyToImage();
    ASSERT_EQ(shown.getSize(), sf::Vector2u(5, 3));
    EXPECT_EQ(shown.getPixel(0, 0), sf::Color(10, 20, 30, 40));
    EXPECT_EQ(shown.getPixel(4, 2), sf::Color::Yellow);

    // The flag is applied when the texture is made, not afterwards.
    page->setFiltered(false);
    page->flush();
    // The texture made on the first flush stays smooth.
    EXPECT_TRUE(page->getTexture()->isSmooth());
}
