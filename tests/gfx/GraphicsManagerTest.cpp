// The graphics manager driven from C++: context slots, vertex-buffer operations and their range
// checks, z-order sorting and merging, images, pixel reads, framebuffers and screenshots.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gfx/GraphicsContextRegistry.hpp"
#include "gfx/ffi/GraphicsFunctions.hpp"
#include "gfx/support/GraphicsHarness.hpp"
#include "gfx/support/ImageFiles.hpp"
#include "gfx/support/Quads.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

using gfxtest::GraphicsGame;
using gfxtest::quad;
using kvn::GraphicsManager;
using kvntest::LogCapture;

namespace
{

// x positions of the buffer's vertices, one per quad (its first vertex).
std::vector<float> quadXs(GraphicsManager& g, std::int32_t id)
{
    std::vector<float> xs;
    const GraphicsManager::VertexBuffer* b = g.getVertexBuffer(id);
    // Steps six vertices at a time and stops before a trailing group of fewer than six, so a
    // buffer of 14 vertices yields two x values and ignores the last two vertices.
    for (std::size_t i = 0; i + 6 <= b->vertices.size(); i += 6)
        xs.push_back(b->vertices[i].position.x);
    return xs;
}

// A buffer of quads at x = 0, 1, 2, ... with the given z-orders.
std::int32_t zBuffer(GraphicsManager& g, const std::vector<double>& z, float firstX = 0.f)
{
    // The buffer is new and empty, so each write below starts exactly at its current size.
    std::int32_t id = g.newVertexBuffer();
    for (std::size_t i = 0; i < z.size(); ++i)
    {
        auto q = quad(firstX + static_cast<float>(i), 0, 1, 1);
        // Quad i lands on vertices 6i to 6i + 5; a write that starts at the current size grows the
        // buffer, as the range cases show.
        g.writeVertices(id, static_cast<std::int32_t>(6 * i), 6, q.data());
    }
    // One z-order per quad, not per vertex: three values for a buffer of 18 vertices.
    g.writeVertexZOrders(id, 0, static_cast<std::int32_t>(z.size()), z.data());
    return id;
}

TEST(GraphicsContexts, TheLowestFreeSlotIsTakenUntilAllAreGone)
{
    // A manager built with a null application still takes a registry slot, the lowest one free.
    std::vector<std::unique_ptr<GraphicsManager>> managers;
    managers.push_back(std::make_unique<GraphicsManager>(nullptr));
    managers.push_back(std::make_unique<GraphicsManager>(nullptr));
    EXPECT_EQ(managers[0]->getID(), 0);
    EXPECT_EQ(managers[1]->getID(), 1);
    EXPECT_EQ(GraphicsContextRegistry::get(1), managers[1].get());
    // Destroying a manager empties its slot in the registry, and the next manager built takes that
    // slot again.
    managers[0].reset();
    EXPECT_EQ(GraphicsContextRegistry::get(0), nullptr);
    managers[0] = std::make_unique<GraphicsManager>(nullptr);
    EXPECT_EQ(managers[0]->getID(), 0);
    // Fills the registry to 256 managers, so every slot from 0 to 255 is held.
    while (managers.size() < 256)
        managers.push_back(std::make_unique<GraphicsManager>(nullptr));
    try
    {
        // With no slot left the constructor throws, so the manager is never created.
        GraphicsManager extra(nullptr);
        FAIL() << "a 257th manager got a slot";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Failed to bind graphics context");
    }
    // Indices outside 0 to 255 look up no manager and return null.
    EXPECT_EQ(GraphicsContextRegistry::get(-1), nullptr);
    EXPECT_EQ(GraphicsContextRegistry::get(256), nullptr);
}

TEST(GraphicsContexts, ExportsAnswerFailureValuesForAContextWithoutManager)
{
    // No manager exists in this test, so slot 7 is as empty as the out-of-range indices.
    for (std::int32_t context : {-1, 7, 256, INT_MAX})
    {
        EXPECT_EQ(kvnC_gfx_newVertexBuffer(context), -1);
        EXPECT_EQ(kvnC_gfx_loadImage(context, "a.png"), -1);
        EXPECT_FALSE(kvnC_gfx_isVertexBufferIDValid(context, 0));
        EXPECT_EQ(kvnC_gfx_getVertexBufferTexture(context, 0), -1);
        EXPECT_EQ(kvnC_gfx_getImageGeometry(context, 0).textureID, -1);
        const double* m = kvnC_gfx_getTransform(context, 0);
        // With no manager, the transform comes back as the 3 x 3 identity matrix and the clipping
        // rectangle as four zeros.
        EXPECT_EQ(std::vector<double>(m, m + 9), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
        const double* r = kvnC_gfx_getClippingRectangle(context, 0);
        EXPECT_EQ(std::vector<double>(r, r + 4), (std::vector<double>(4, 0.0)));
        // Queueing a draw with no manager returns without effect; nothing is checked beyond its
        // not failing.
        kvnC_gfx_drawVertexBuffer(context, 0);
    }
}

TEST(VertexBuffers, IdsAreReusedLowestFirstAndTheTableShrinksFromTheEnd)
{
    GraphicsManager g(nullptr);
    LogCapture log({"GraphicsManager"});
    EXPECT_EQ(g.newVertexBuffer(), 0);
    EXPECT_EQ(g.newVertexBuffer(), 1);
    EXPECT_EQ(g.newVertexBuffer(), 2);
    // Deleting 1 leaves a hole between 0 and 2, and the next new buffer fills it.
    g.deleteVertexBuffer(1);
    EXPECT_FALSE(g.isVertexBufferIDValid(1));
    EXPECT_EQ(g.newVertexBuffer(), 1);
    // With 2 and then 1 gone, IDs 1 and 2 are handed out again in ascending order.
    g.deleteVertexBuffer(2);
    g.deleteVertexBuffer(1);
    EXPECT_EQ(g.newVertexBuffer(), 1);
    EXPECT_EQ(g.newVertexBuffer(), 2);
    // Bad IDs through the exports log nothing for deletion and queueing.
    kvnC_gfx_deleteVertexBuffer(g.getID(), 9);
    kvnC_gfx_drawVertexBuffer(g.getID(), -3);
    EXPECT_EQ(log.str(), "");
    // A reset drops every buffer, so IDs start again at 0.
    g.reset();
    EXPECT_EQ(g.newVertexBuffer(), 0);
}

// Each operation on a buffer of 10 vertices: the warning it gives (empty: none) and the size
// after it. Sums such as offset + count are taken in 64 bits, so none wraps past the size.
TEST(VertexBuffers, RangeOperationsCheckTheirRangesWithoutWrapping)
{
    // One range operation, the log line it must give (empty for none), and the buffer size
    // expected after it.
    struct Case
    {
        const char* name;
        std::function<void(GraphicsManager&, std::int32_t)> op;
        const char* warning;
        std::int64_t size;
    };
    // Sixteen vertices cover the largest read or write that succeeds here, four vertices.
    std::vector<sf::Vertex> scratch(16);
    const std::vector<Case> cases = {
        {"insert appends at the end", [](auto& g, auto id) { g.insertVertices(id, 10, 2); }, "", 12},
        {"insert past the end", [](auto& g, auto id) { g.insertVertices(id, 11, 1); }, "Out-of-range insertion of 1 vertices at offset 11 in vertex buffer with ID '0' and size 10", 10},
        {"remove nothing at the end", [](auto& g, auto id) { g.removeVertices(id, 10, 0); }, "", 10},
        {"remove", [](auto& g, auto id) { g.removeVertices(id, 2, 3); }, "", 7},
        {"remove past the end", [](auto& g, auto id) { g.removeVertices(id, 8, 3); }, "Out of range removal of  3 at offset 8 in vertex buffer with ID '0' and size 10", 10},
        {"remove a wrapping count", [](auto& g, auto id) { g.removeVertices(id, 1, INT_MAX); }, "Out of range removal of  2147483647", 10},
        {"remove a negative count", [](auto& g, auto id) { g.removeVertices(id, 1, -1); }, "Attempt to remove vertices from invalid vertex buffer with ID '0'", 10},
        {"copy a negative count", [](auto& g, auto id) { g.copyVertices(id, 0, 1, -1); }, "", 10},
        {"copy from a negative index", [](auto& g, auto id) { g.copyVertices(id, -1, 3, 1); }, "Attempt to copy invalid range of vertices (source '-1', dest '3') in vertex buffer with ID '0'", 10},
        {"copy a wrapping count", [](auto& g, auto id) { g.copyVertices(id, 1, 0, INT_MAX); }, "Out-of-range copy of 2147483647 vertices from 1 to 0", 10},
        {"write grows the buffer", [&](auto& g, auto id) { g.writeVertices(id, 10, 4, scratch.data()); }, "", 14},
        {"write past the end", [&](auto& g, auto id) { g.writeVertices(id, 11, 1, scratch.data()); }, "Out-of-range write of 1 vertices to 11", 10},
        {"read a wrapping count", [&](auto& g, auto id) { g.readVertices(id, 5, INT_MAX - 2, scratch.data()); }, "Out-of-range read of 2147483645 vertices from 5", 10},
        {"read to the end", [&](auto& g, auto id) { g.readVertices(id, 6, 4, scratch.data()); }, "", 10},
        {"set past the end", [](auto& g, auto id) { g.setVertex(id, 10, sf::Vertex()); }, "Attempt to set invalid vertex at 10 in vertex buffer with ID '0'", 10},
        {"colour of a negative index", [](auto& g, auto id) { g.setVertexColor(id, -1, 0); }, "Attempt to set color of invalid vertex at -1", 10},
        {"texture IDs past the list", [](auto& g, auto id) { std::int32_t t = 1; g.writeVertexTextureIDs(id, 1, 1, &t); }, "Out-of-range write of 1 textureIDs to 1 in vertex buffer with ID '0' and size 0", 10},
        {"invalid buffer", [](auto& g, auto) { g.clearVertexBuffer(5); }, "Attempt to clear invalid vertex buffer with ID '5'", 10},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own manager and buffer 0 with 10 vertices; the capture starts after
        // that setup, so it holds only the operation's output.
        GraphicsManager g(nullptr);
        std::int32_t id = g.newVertexBuffer();
        g.insertVertices(id, 0, 10);
        LogCapture log({"GraphicsManager"});
        c.op(g, id);
        // With no warning expected the whole log must be empty; otherwise the expected text need
        // only appear somewhere in it.
        if (*c.warning == '\0')
            EXPECT_EQ(log.str(), "") << c.name;
        else
            EXPECT_TRUE(log.has(c.warning)) << c.name << ": " << log.str();
        EXPECT_EQ(g.getVertexBufferSize(id), c.size) << c.name;
    }
}

TEST(VertexBuffers, CopiesOverlapAndListsGrowOnlyWhereWritten)
{
    GraphicsManager g(nullptr);
    std::int32_t id = g.newVertexBuffer();
    std::vector<sf::Vertex> six(6);
    for (int i = 0; i < 6; ++i)
        six[i].position.x = static_cast<float>(i);
    g.writeVertices(id, 0, 6, six.data());
    // The source, vertices 0 to 3, overlaps the destination, vertices 2 to 5. The result 0, 1, 0,
    // 1, 2, 3 shows every source vertex is read before it is overwritten.
    g.copyVertices(id, 0, 2, 4);
    std::vector<sf::Vertex> out(6);
    g.readVertices(id, 0, 6, out.data());
    std::vector<float> xs;
    for (const auto& v : out)
        xs.push_back(v.position.x);
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 0, 1, 2, 3}));

    std::vector<std::int32_t> ten(10, 7), three{1, 2, 3};
    // The texture ID list grows on its own, to 10 entries, although the buffer has only six
    // vertices.
    g.writeVertexTextureIDs(id, 0, 10, ten.data());
    // Rewrites the first three entries and keeps the seven after them.
    g.writeVertexTextureIDs(id, 0, 3, three.data());
    // Offset 10 equals the list's size, so this write appends an eleventh entry.
    g.writeVertexTextureIDs(id, 10, 1, three.data());
    EXPECT_EQ(g.getVertexBuffer(id)->textureIDs, (std::vector<std::int32_t>{1, 2, 3, 7, 7, 7, 7, 7, 7, 7, 1}));
}

TEST(VertexBuffers, ColoursAndTransformsCrossInTheirOwnOrders)
{
    GraphicsManager g(nullptr);
    std::int32_t id = g.newVertexBuffer();
    g.insertVertices(id, 0, 1);
    // The colour is passed as a double holding 0xRRGGBBAA, so 0x11223344 gives red 0x11, green
    // 0x22, blue 0x33 and alpha 0x44.
    g.setVertexColor(id, 0, static_cast<double>(0x11223344));
    sf::Vertex v = g.getVertex(id, 0);
    EXPECT_EQ(v.color, sf::Color(0x11, 0x22, 0x33, 0x44));
    std::uint32_t word;
    // sf::Color stores red, green, blue, alpha in that order, so a little-endian word read of it
    // is 0x44332211.
    std::memcpy(&word, &v.color, 4);
    EXPECT_EQ(word, 0x44332211u);
    // Minus one is read as the 32-bit pattern with all bits set, which gives opaque white.
    g.setVertexColor(id, 0, -1.0); // the signed reading of 0xFFFFFFFF
    EXPECT_EQ(g.getVertex(id, 0).color, sf::Color(255, 255, 255, 255));

    // setTransform takes columns: the translation 5, 7 sits in entries 6 and 7.
    const double columns[9] = {1, 0, 0, 0, 1, 0, 5, 7, 1};
    g.setTransform(id, columns);
    EXPECT_EQ(g.getVertexBuffer(id)->transform.transformPoint(0, 0), sf::Vector2f(5, 7));
    // getTransform returns rows, so the same translation comes back in entries 2 and 5.
    const double* rows = g.getTransform(id);
    EXPECT_EQ(std::vector<double>(rows, rows + 9), (std::vector<double>{1, 0, 5, 0, 1, 7, 0, 0, 1}));
    // A second call returns the same pointer, so the array lives in the manager, not in the call.
    EXPECT_EQ(g.getTransform(id), rows);
    g.setTransform(id, rows); // transposed: the translation moves to the bottom row
    const double* again = g.getTransform(id);
    EXPECT_EQ(std::vector<double>(again, again + 9), (std::vector<double>{1, 0, 0, 0, 1, 0, 5, 7, 1}));
}

TEST(VertexBuffers, SortingComputesAPendingOrderAppliedWhenQueued)
{
    GraphicsManager g(nullptr);
    std::int32_t id = zBuffer(g, {3, 1, 2});
    // Ascending z: quad 1 (z 1), then quad 2 (z 2), then quad 0 (z 3). pendingOrder lists, for
    // each output position, the source quad, giving 1, 2, 0.
    g.sortBuffer(id);
    EXPECT_EQ(g.getVertexBuffer(id)->pendingOrder, (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_TRUE(g.getVertexBuffer(id)->orderPending);
    EXPECT_EQ(quadXs(g, id), (std::vector<float>{0, 1, 2})); // nothing moves yet
    // Queueing the buffer applies the pending order, moving the vertices and the z-orders together
    // and clearing the flag.
    g.drawVertexBuffer(id);
    EXPECT_EQ(quadXs(g, id), (std::vector<float>{1, 2, 0}));
    EXPECT_EQ(g.getVertexBuffer(id)->zOrders, (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(g.getVertexBuffer(id)->orderPending);

    std::int32_t flat = zBuffer(g, {1, 1, 1});
    // Equal z-orders with ties kept by position give the current order, and no order is left
    // pending.
    g.sortBuffer(flat);
    EXPECT_FALSE(g.getVertexBuffer(flat)->orderPending);

    // NaN sorts after every number, ties by position: a total order, so a permutation.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::int32_t odd = zBuffer(g, {nan, 1, nan, 0, -INFINITY});
    // Ascending: minus infinity (quad 4), 0 (quad 3), 1 (quad 1), then the two NaNs in position
    // order, quads 0 and 2.
    g.sortBuffer(odd);
    EXPECT_EQ(g.getVertexBuffer(odd)->pendingOrder, (std::vector<std::uint32_t>{4, 3, 1, 0, 2}));

    // Too few z-orders: a warning and no change; too many are cut to the quads.
    LogCapture log({"GraphicsManager"});
    // Buffers 0, 1 and 2 already exist, so this one gets ID 3, which the warning below names.
    std::int32_t shortZ = zBuffer(g, {1, 2, 3});
    // Adding six vertices at offset 18 makes four quads, with only three z-orders for them.
    g.insertVertices(shortZ, 18, 6);
    g.sortBuffer(shortZ);
    EXPECT_TRUE(log.has("Attempt to sort vertex buffer with insufficient Z-order data (ID '3')")) << log.str();
    std::vector<double> six{6, 5, 4, 3, 2, 1};
    // Six z-orders for four quads: sorting cuts the list to four.
    g.writeVertexZOrders(shortZ, 0, 6, six.data());
    g.sortBuffer(shortZ);
    EXPECT_EQ(g.getVertexBuffer(shortZ)->zOrders.size(), 4u);
}

TEST(VertexBuffers, MergingKeepsEqualZOrdersInSourceOrder)
{
    GraphicsManager g(nullptr);
    // Sorting first leaves the pending order 1, 0 (x 1 before x 0); second's z-orders 2, 5 are
    // already ascending.
    std::int32_t first = zBuffer(g, {5, 1}, 0.f);   // quads at x 0, 1
    std::int32_t second = zBuffer(g, {2, 5}, 10.f); // quads at x 10, 11
    // This buffer is never sorted before the merge.
    std::int32_t unsorted = zBuffer(g, {0}, 20.f);
    g.sortBuffer(first);
    g.sortBuffer(second);
    std::int32_t target = g.newVertexBuffer();
    LogCapture log({"GraphicsManager"});
    // The list also holds the target itself, the unsorted buffer and ID 42, which matches no
    // buffer.
    const std::int32_t sources[] = {first, target, unsorted, 42, second};
    g.mergeSortedBuffers(sources, 5, target);
    // Only first and second add quads; two of the three other entries give this warning.
    EXPECT_EQ(log.count("Attempt to merge into invalid vertex buffer"), 2u) << log.str();
    g.drawVertexBuffer(target);
    // The merge reads first in its pending order, x 1 (z 1) before x 0 (z 5). The two 5s keep
    // their place in the source list: first's x 0, then second's x 11.
    EXPECT_EQ(quadXs(g, target), (std::vector<float>{1, 10, 0, 11}));
    EXPECT_EQ(g.getVertexBuffer(target)->zOrders, (std::vector<double>{1, 2, 5, 5}));
    EXPECT_EQ(quadXs(g, first), (std::vector<float>{0, 1})); // sources are not changed

    // A null list with a count of zero merges nothing and leaves the target empty.
    g.mergeSortedBuffers(nullptr, 0, target);
    EXPECT_EQ(g.getVertexBufferSize(target), 0);
}

TEST(Images, IdsAreReusedAndGeometryNamesTheTexture)
{
    GraphicsGame game;
    // 3 x 2 pixels at four bytes each is the 24 bytes given.
    game.source().setFile("a.rgba", gfxtest::rawImage(3, 2, std::vector<std::uint8_t>(24, 200)));
    game.source().setFile("b.rgba", gfxtest::rawImage(1, 1, {1, 2, 3, 4}));
    auto& g = game.graphics;
    LogCapture log({"GraphicsManager"});
    EXPECT_EQ(g.loadImage("a.rgba"), 0);
    EXPECT_EQ(g.loadImage("b.rgba"), 1);
    // Unloading frees ID 0, and the next load takes it again.
    g.unloadImage(0);
    EXPECT_EQ(g.loadImage("a.rgba"), 0);
    // The exported call reports the same geometry as the method.
    kvnc::ImageGeometry geometry = kvnC_gfx_getImageGeometry(g.getID(), 0);
    EXPECT_EQ(geometry.width, 3);
    EXPECT_EQ(geometry.height, 2);
    EXPECT_GE(geometry.textureID, 0);
    g.unloadImage(1);
    g.unloadImage(0);
    EXPECT_FALSE(g.isImageLoaded(0));
    // An unloaded ID gives texture ID -1 and zero sizes, and a warning.
    geometry = g.getImageGeometry(0);
    EXPECT_EQ(geometry.textureID, -1);
    EXPECT_EQ(geometry.width, 0);
    EXPECT_TRUE(log.has("Attempt to get geometry of invalid image with ID '0'"));
    // A second unload of the same ID only logs.
    g.unloadImage(0);
    EXPECT_TRUE(log.has("Attempt to unload invalid image with ID '0'"));
    EXPECT_EQ(g.loadImage("missing.png"), -1);
    // A null path fails like a missing file, returning -1.
    EXPECT_EQ(g.loadImage(nullptr), -1);
    EXPECT_TRUE(log.has("[error] Failed to load image 'missing.png': file not found or not a valid image"));

    // A manager built from the game but not held by it cannot reach the game's files and refuses
    // every load.
    GraphicsManager unlinked(&game);
    EXPECT_EQ(unlinked.loadImage("a.rgba"), -1);
    EXPECT_TRUE(log.has("Failed to load image 'a.rgba': not linked to application"));
}

TEST(Images, PixelsOfAFileArriveInANewArray)
{
    GraphicsGame game;
    std::vector<std::uint8_t> pixels(24);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 10);
    game.source().setFile("three.rgba", gfxtest::rawImage(3, 2, pixels));
    GraphicsManager::ImagePixels result = game.graphics.getImagePixels("three.rgba");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.width, 3u);
    EXPECT_EQ(result.height, 2u);
    // The pixels are copied into a new array in the game's array store: 3 x 2 x 4 = 24 bytes.
    ArrayInfo array = game.arrays.getArray(result.arrayID);
    ASSERT_EQ(array.size, 24);
    EXPECT_EQ(std::vector<std::uint8_t>(array.data, array.data + 24), pixels);

    EXPECT_FALSE(game.graphics.getImagePixels("none.png").success);
    game.source().setFile("junk.png", "not an image");
    // A file that does not decode gives no array, so arrayID is -1.
    EXPECT_EQ(game.graphics.getImagePixels("junk.png").arrayID, -1);
}

// An image with a side over the GPU's texture size cannot become a texture: it is refused from
// its header, before its pixels are decoded, and a line names it, its size and the limit besides
// the caller's own line. Such files were decoded in full, then reported only as "not found". One
// at the limit still loads, and the pixels of one over it can still be read: they are no texture.
TEST(Images, ImagesOverTheTextureSizeAreRefusedFromTheirHeader)
{
    GraphicsGame game;
    auto& g = game.graphics;
    // The limit comes from the running GPU, so every size below is derived from it, never fixed.
    const unsigned limit = sf::Texture::getMaximumSize();
    const std::string over = std::to_string(limit + 1);
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string size;
    };
    const std::vector<Case> cases = {
        {"wide.png", imagefiles::pngSolid(limit + 1, 1), over + " x 1"},
        {"tall.png", imagefiles::pngSolid(1, limit + 1), "1 x " + over},
        // Only a header: what is refused is the size, not data that was decoded.
        {"header-only.png", imagefiles::pngFile(limit + 1, 1, 8, 6, ""), over + " x 1"},
        {"wide.rgba", gfxtest::rawImage(limit + 1, 1, std::vector<std::uint8_t>((limit + 1) * 4, 9)), over + " x 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        game.source().setFile(c.name, c.bytes);
        LogCapture log({"GraphicsManager", "ImageDecoder"});
        EXPECT_EQ(g.loadImage(c.name), -1);
        // Exactly two error lines: the decoder's naming the size and limit, and the manager's own.
        EXPECT_EQ(log.count("[error] "), 2u) << log.str();
        EXPECT_TRUE(log.has("[error] Cannot decode image '" + std::string(c.name) + "': " + c.size +
                            " pixels is over the texture limit of " + std::to_string(limit) + " pixels a side"))
            << log.str();
        EXPECT_TRUE(log.has("[error] Failed to load image '" + std::string(c.name) +
                            "': file not found or not a valid image"))
            << log.str();
    }
    // Reading pixels makes no texture, so the same file over the limit still succeeds here.
    const GraphicsManager::ImagePixels pixels = g.getImagePixels("wide.png");
    EXPECT_TRUE(pixels.success);
    EXPECT_EQ(pixels.width, limit + 1);

    game.source().setFile("at-the-limit.png", imagefiles::pngSolid(limit, 1));
    LogCapture log({"GraphicsManager", "ImageDecoder"});
    const std::int32_t id = g.loadImage("at-the-limit.png");
    ASSERT_GE(id, 0) << log.str();
    // At the limit the image loads, and its geometry reports the full width.
    EXPECT_EQ(g.getImageGeometry(id).width, static_cast<float>(limit));
    EXPECT_FALSE(log.has("[error]")) << log.str();
}

// A 4 x 4 framebuffer filled from an array, checked once drawn; every refused update leaves it.
TEST(Framebuffers, UpdatesCheckTheArrayAndLandOnTheTexture)
{
    GraphicsGame game;
    auto& g = game.graphics;
    // 4 x 4 pixels need 64 bytes of RGBA.
    std::int32_t fb = g.createFramebuffer(4, 4);
    ASSERT_GE(fb, 0);
    std::int32_t array = game.arrays.createArray(64);
    ArrayInfo info = game.arrays.getArray(array);
    // Pixel i gets red i * 16, green 255 and alpha 255. Blue is never written, and the drawn frame
    // below expects 0 for it.
    for (int i = 0; i < 16; ++i)
    {
        info.data[4 * i + 0] = static_cast<std::uint8_t>(i * 16);
        info.data[4 * i + 1] = 255;
        info.data[4 * i + 3] = 255;
    }
    // One byte short of a full 4 x 4 update.
    std::int32_t small = game.arrays.createArray(63);

    struct Case
    {
        sf::IntRect region;
        std::int32_t array;
        std::uint64_t offset;
        bool result;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {{0, 0, 4, 4}, small, 0, false, "Pixel array size (63) is too small for framebuffer update region (4x4)"},
        {{0, 0, 4, 4}, array, 1, false, "Pixel array size (63) is too small"},
        {{0, 0, 4, 4}, array, 100, false, "Pixel array size (-36) is too small"},
        {{0, 0, 65536, 65536}, array, 0, false, "is too small for framebuffer update region (65536x65536)"},
        {{0, 0, -4, -4}, array, 0, false, "Attempt to update framebuffer with invalid region size (-4x-4)"},
        {{0, 0, 4, 4}, 999, 0, false, "Invalid array specified for framebuffer update"},
        {{0, 0, 4, 4}, array, 0, true, ""},
    };
    for (const Case& c : cases)
    {
        LogCapture log({"GraphicsManager"});
        EXPECT_EQ(g.updateFramebuffer(fb, c.region, c.array, c.offset), c.result) << c.warning;
        if (*c.warning)
        {
            EXPECT_TRUE(log.has(c.warning)) << log.str();
        }
    }
    LogCapture log({"GraphicsManager"});
    // No other image exists, so fb + 1 names no framebuffer.
    EXPECT_FALSE(g.updateFramebuffer(fb + 1, {0, 0, 4, 4}, array, 0));
    EXPECT_TRUE(log.has("Attempt to update non-existent framebuffer"));

    // Drawn 1:1 at the origin with the framebuffer's texture.
    kvnc::ImageGeometry geometry = g.getImageGeometry(fb);
    std::int32_t buffer = g.newVertexBuffer();
    // Texture coordinates start at the framebuffer's x and y within its texture and span 4 x 4, so
    // each pixel is drawn 1:1.
    auto q = quad(0, 0, 4, 4, sf::Color::White, static_cast<float>(geometry.x), static_cast<float>(geometry.y), 4, 4);
    g.writeVertices(buffer, 0, 6, q.data());
    g.setVertexBufferTexture(buffer, geometry.textureID);
    g.drawVertexBuffer(buffer);
    sf::Image frame = game.drawFrame();
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(frame.getPixel(i % 4, i / 4), sf::Color(static_cast<sf::Uint8>(i * 16), 255, 0, 255)) << i;
}

// A framebuffer is freed with its last image ID (unloaded, or all of them at a reset): its cache
// entry at once, its page at the next frame, after which its texture ID shows nothing. Making and
// unloading many keeps no page behind.
TEST(Framebuffers, UnloadingTheLastIdFreesTheCacheEntryAndThePage)
{
    GraphicsGame game;
    auto& g = game.graphics;
    KVNResourceManager& resources = *game.application.resources;
    const std::int32_t fb = g.createFramebuffer(48, 48);
    ASSERT_GE(fb, 0);
    // The framebuffer's path is a name that loadImage accepts, and loading it gives a second ID
    // for the same image.
    const std::string name = g.getImage(fb)->getPath();
    const std::int32_t texture = g.getImageGeometry(fb).textureID;
    // The weak pointer shows when the image itself is released.
    const std::weak_ptr<gui3::res::Image> image = g.getImage(fb);
    // After a frame the texture exists and can be looked up by its ID.
    game.drawFrame();
    ASSERT_NE(resources.getTexture(texture), nullptr);

    // A second ID on the same framebuffer (by its name) keeps it.
    const std::int32_t again = g.loadImage(name.c_str());
    ASSERT_GE(again, 0);
    // One ID remains, so the texture survives a frame and the cache still maps the name to the
    // same image.
    g.unloadImage(fb);
    game.drawFrame();
    EXPECT_NE(resources.getTexture(texture), nullptr);
    EXPECT_EQ(resources.getImage(name), g.getImage(again));
    // With the last ID gone, the image and its cache entry go at once; the texture stays until the
    // next frame ends, then lookups return null.
    g.unloadImage(again);
    EXPECT_TRUE(image.expired());
    EXPECT_EQ(resources.getImage(name), nullptr);
    game.drawFrame();
    EXPECT_EQ(resources.getTexture(texture), nullptr);

    const std::int32_t reset = g.createFramebuffer(8, 8);
    const std::weak_ptr<gui3::res::Image> resetImage = g.getImage(reset);
    // A reset counts as unloading every ID, so its image is released too.
    g.reset();
    EXPECT_TRUE(resetImage.expired());

    const std::uint64_t before = resources.getTextureCount();
    const std::uint64_t cachedBefore = resources.getTextureMemoryUsage();
    // 300 framebuffers, with a frame after every tenth (30 frames), each unloaded before the next
    // is made.
    for (int i = 0; i < 300; ++i)
    {
        const std::int32_t id = g.createFramebuffer(48, 48);
        ASSERT_GE(id, 0);
        if (i % 10 == 0)
            game.drawFrame();
        g.unloadImage(id);
    }
    game.drawFrame();
    std::uint64_t pages = 0;
    // Counts the textures still live among the IDs handed out since the loop began; none may
    // remain, and texture memory returns to its starting value.
    for (std::uint64_t id = before; id < resources.getTextureCount(); ++id)
        pages += resources.getTexture(id) != nullptr;
    EXPECT_EQ(pages, 0u);
    EXPECT_EQ(resources.getTextureMemoryUsage(), cachedBefore);
}

// Sizes from scripts are checked against the engine's image limit before anything is made.
TEST(Framebuffers, SizesOverTheImageLimitAreRefusedWithAWarning)
{
    GraphicsGame game(64, 64);
    auto& g = game.graphics;
    kvntest::TempDir dir;
    LogCapture log({"GraphicsManager"});
    // 32769 squared is 1,073,807,361 pixels, more than the limit of 67,108,864, so the framebuffer
    // is refused before anything is made.
    EXPECT_EQ(g.createFramebuffer(32769, 32769), -1);
    EXPECT_TRUE(log.has("[warning] Attempt to create framebuffer of 32769x32769, over the limit of 67108864 pixels"))
        << log.str();
    EXPECT_TRUE(log.has("[error] Failed to create framebuffer"));
    // 0xffffffff per side is refused as well.
    EXPECT_EQ(g.createFramebuffer(0xffffffffu, 0xffffffffu), -1);

    const std::int32_t buffer = g.newVertexBuffer();
    auto q = quad(0, 0, 64, 64, sf::Color::Red);
    g.writeVertices(buffer, 0, 6, q.data());
    // Screenshots check the same pixel limit when the request is made.
    g.takeScreenshot(buffer, dir.path() + "/huge.png", {0, 0, 64, 64}, 32769, 32769);
    EXPECT_TRUE(log.has("[warning] Attempt to take screenshot of 32769x32769, over the limit of 67108864 pixels"))
        << log.str();
    g.drawVertexBuffer(buffer);
    game.drawFrame();
    // Even after the buffer is drawn and a frame ends, the refused request writes no file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/huge.png"));
}

TEST(Screenshots, TheTargetIsSampledIntoAFileRightAfterTheBuffer)
{
    GraphicsGame game(200, 100);
    kvntest::TempDir dir;
    auto& g = game.graphics;
    const std::string shot = dir.path() + "/shot.png";
    const std::string early = dir.path() + "/early.png";
    const std::string dropped = dir.path() + "/dropped.png";
    // Left half red, drawn first; right half green, drawn after the screenshot's buffer.
    std::int32_t red = g.newVertexBuffer(), green = g.newVertexBuffer();
    auto r = quad(0, 0, 100, 100, sf::Color::Red), gr = quad(100, 0, 100, 100, sf::Color::Green);
    g.writeVertices(red, 0, 6, r.data());
    g.writeVertices(green, 0, 6, gr.data());
    LogCapture log({"GraphicsManager"});
    // A zero width is refused at once, so no file is written for it.
    g.takeScreenshot(red, early, {0, 0, 200, 100}, 0, 10);
    EXPECT_TRUE(log.has("Attempt to take screenshot with invalid size 0x10"));
    g.takeScreenshot(green, dropped, {0, 0, 200, 100}, 4, 4);
    // The request for the green buffer is dropped with the draw list, and no frame writes it.
    g.clear(); // drops the request before any frame
    // Half size, and a rectangle hanging off the right edge (clamped to the last column).
    g.takeScreenshot(red, shot, {100, 0, 200, 100}, 100, 50);
    g.drawVertexBuffer(red);
    g.drawVertexBuffer(green);
    game.drawFrame();
    EXPECT_FALSE(std::filesystem::exists(dropped));
    sf::Image image;
    ASSERT_TRUE(image.loadFromFile(shot));
    ASSERT_EQ(image.getSize(), sf::Vector2u(100, 50));
    // The right half was still black when the red buffer had been drawn.
    EXPECT_EQ(image.getPixel(0, 0), sf::Color::Black);
    EXPECT_EQ(image.getPixel(99, 49), sf::Color::Black);
    g.clear();
    // Columns 90 to 109 at 1:1 across, taken after green: output pixel 9 is x 99, still red, and
    // pixel 10 is x 100, green.
    g.takeScreenshot(green, shot, {90, 0, 20, 100}, 20, 1);
    g.drawVertexBuffer(red);
    g.drawVertexBuffer(green);
    game.drawFrame();
    ASSERT_TRUE(image.loadFromFile(shot));
    EXPECT_EQ(image.getPixel(9, 0), sf::Color::Red);
    EXPECT_EQ(image.getPixel(10, 0), sf::Color::Green);
}

TEST(Screenshots, ABufferDrawnWithAClippingRectangleTakesItsScreenshotToo)
{
    GraphicsGame game(200, 100);
    kvntest::TempDir dir;
    auto& g = game.graphics;
    const std::string shot = dir.path() + "/clipped.png";
    std::int32_t red = g.newVertexBuffer();
    auto r = quad(0, 0, 200, 100, sf::Color::Red);
    g.writeVertices(red, 0, 6, r.data());
    // Fractions of the target: x from 0 to half the width, the full height.
    const double leftHalf[4] = {0, 0, 0.5, 1};
    g.setClippingRectangle(red, leftHalf);
    g.takeScreenshot(red, shot, {0, 0, 200, 100}, 200, 100);
    g.drawVertexBuffer(red);
    game.drawFrame();
    sf::Image image;
    ASSERT_TRUE(image.loadFromFile(shot));
    // The clipped buffer's screenshot shows red only in the left half and black on the right.
    EXPECT_EQ(image.getPixel(10, 50), sf::Color::Red);
    EXPECT_EQ(image.getPixel(190, 50), sf::Color::Black);
}

} // namespace

namespace
{

// What a queued command keeps (transform, clip) and what it reads when drawn (vertices,
// textures), and a buffer deleted before the frame.
TEST(DrawList, CommandsKeepTheirTransformAndReadTheBufferWhenDrawn)
{
    GraphicsGame game(100, 100);
    game.addTexture(3, sf::Color::Red);
    game.addTexture(7, sf::Color::Blue);
    auto& g = game.graphics;
    std::int32_t id = g.newVertexBuffer();
    // Two 10 x 10 quads side by side, both using texture coordinates 0 to 4.
    auto q = quad(0, 0, 10, 10, sf::Color::White, 0, 0, 4, 4);
    gfxtest::append(q, quad(10, 0, 10, 10, sf::Color::White, 0, 0, 4, 4));
    g.writeVertices(id, 0, 12, q.data());
    std::int32_t three = 3;
    // With one texture ID for two quads, the list is ignored and texture 7 is used for both. Only
    // texture 7 is looked up, once, so both quads go in one draw.
    g.writeVertexTextureIDs(id, 0, 1, &three); // fewer IDs than quads: the default texture
    g.setVertexBufferTexture(id, 7);
    g.drawVertexBuffer(id);
    const double moved[9] = {1, 0, 0, 0, 1, 0, 50, 50, 1};
    // The command keeps the transform it had when queued, so no point moves by 50.
    g.setTransform(id, moved); // after queueing: not this frame's
    auto later = quad(0, 20, 10, 10, sf::Color::White, 0, 0, 4, 4);
    // The first quad moves to y 20 before the frame and is drawn there: (5, 25) is blue and (5, 5)
    // black.
    g.writeVertices(id, 0, 6, later.data()); // vertices are read at drawing time
    sf::Image frame = game.drawFrame();
    EXPECT_EQ(game.application.lookups, (std::map<std::size_t, int>{{7, 1}}));
    EXPECT_EQ(frame.getPixel(5, 25), sf::Color::Blue);
    EXPECT_EQ(frame.getPixel(15, 5), sf::Color::Blue);
    EXPECT_EQ(frame.getPixel(5, 5), sf::Color::Black);
    EXPECT_EQ(frame.getPixel(55, 75), sf::Color::Black);

    // The deleted buffer's command stays in the draw list, so each frame reports it again: two
    // frames, two warnings.
    g.deleteVertexBuffer(id);
    LogCapture log({"GraphicsManager"});
    game.drawFrame();
    game.drawFrame();
    EXPECT_EQ(log.count("Attempt to draw invalid vertex buffer with ID '0'"), 2u);
    // Clearing empties the draw list, so the next frame adds no warning.
    g.clear();
    game.drawFrame();
    EXPECT_EQ(log.count("Attempt to draw invalid vertex buffer"), 2u);
}

} // namespace

namespace
{

TEST(DrawList, DisplayingTheCurrentFrameTakesTheBuffersCurrentTransforms)
{
    GraphicsGame game(100, 100);
    auto& g = game.graphics;
    // An empty buffer is enough; only the queued command's transform is checked.
    std::int32_t id = g.newVertexBuffer();
    g.drawVertexBuffer(id);
    const double moved[9] = {1, 0, 0, 0, 1, 0, 50, 50, 1};
    g.setTransform(id, moved);
    // With no widget the command keeps its transform from queueing, the identity.
    g.displayCurrentFrame(); // the harness's interface has no window: nothing happens
    EXPECT_EQ(g.getDrawList()[0].transform.transformPoint(0, 0), sf::Vector2f(0, 0));

    gui3::Interface* window = game.application.addInterface();
    gfxtest::GameView view(window);
    view.setSize(100, 100);
    g.setWidget(&view);
    // With a widget, displaying reads each buffer's current transform into its command, so the
    // origin moves to 50, 50.
    g.displayCurrentFrame();
    EXPECT_EQ(g.getDrawList()[0].transform.transformPoint(0, 0), sf::Vector2f(50, 50));
    g.setWidget(nullptr);
    // With the widget removed, the time since frame start reads zero.
    EXPECT_EQ(g.getTimeSinceFrameStart(), sf::Time::Zero);
}

} // namespace
