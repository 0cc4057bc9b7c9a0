/*
 * Tests the vision accelerator FFI, which works on grids of 32-bit cells held in script arrays and
 * described by VisMapDescriptor. Each cell holds flag bits such as Opaque, Shadow, Revealed,
 * Perspective and AlwaysLit, plus a signed 24-bit light value under vision::LightMask. The fixture
 * makes arrays in its own ArrayContext and wraps each one in a Map whose descriptor covers the
 * whole grid. Tests then narrow the clip, set cells directly and compare ASCII pictures or raw
 * bytes after validation, region fills and clears, discs, raycasts, reveal, radial light and the
 * one-byte light map update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "script/ffi/ArrayContext.hpp"
#include "script/ffi/VisionAccelerator.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::test::LogCapture;

namespace
{

constexpr std::uint32_t Opaque = vision::Opaque;
constexpr std::uint32_t Shadow = vision::Shadow;
constexpr std::uint32_t Revealed = vision::Revealed;
constexpr std::uint32_t Perspective = vision::Perspective;
constexpr std::uint32_t AlwaysLit = vision::AlwaysLit;

class VisionTest : public ::testing::Test
{
protected:
    // A map over a new array of exactly width x height cells, clipped to the whole grid.
    struct Map
    {
        VisMapDescriptor d;
        // The array's bytes and length; at() and byteAt() index info.data directly, so they see
        // what the FFI calls wrote.
        ArrayInfo info;

        // Row-major: cell (x, y) is element y * width + x of the 32-bit view; only meaningful for
        // 4-byte cells.
        std::uint32_t& at(int x, int y) { return reinterpret_cast<std::uint32_t*>(info.data)[y * d.width + x]; }
        // The same index on single bytes, for maps made with cellSize 1 such as light maps.
        std::uint8_t& byteAt(int x, int y) { return info.data[y * d.width + x]; }
        std::int32_t light(int x, int y) { return vision::lightOf(at(x, y)); }

        // The cells with any of the bits, as rows of '#' and '.' joined by '/'.
        std::string picture(std::uint32_t bits = 0xFFFFFFFFu)
        {
            std::string text;
            for (int y = 0; y < d.height; ++y)
            {
                if (y > 0)
                    text += '/';
                for (int x = 0; x < d.width; ++x)
                    text += (at(x, y) & bits) != 0 ? '#' : '.';
            }
            return text;
        }
        // Copies the whole array for before-and-after comparisons.
        std::vector<std::uint8_t> bytes() const { return {info.data, info.data + info.size}; }
    };

    Map map(int width, int height, int cellSize = 4)
    {
        // The array is width * height * cellSize bytes, the length validation expects for such a
        // map.
        const std::int32_t id = arrays.createArray(width * height * cellSize);
        return Map{{arrays.getId(), id, width, height, 0, 0, width, height}, arrays.getArray(id)};
    }

    ArrayContext arrays;
};

// Unusable descriptors leave the map alone and say why (trace lines naming the call are below
// the loggers' level).
TEST_F(VisionTest, ValidationRefusesBadDescriptors)
{
    Map good = map(6, 4);
    const std::int32_t small = arrays.createArray(24);
    const std::int32_t empty = arrays.createArray(0);
    struct Case
    {
        VisMapDescriptor d;
        std::string message; // empty: nothing logged
    };
    // Every case starts from good's descriptor, so most cases point at good's array; its unchanged
    // picture shows nothing was written.
    const VisMapDescriptor base = good.d;
    auto with = [&](auto change) {
        VisMapDescriptor d = base;
        change(d);
        return d;
    };
    // A zero width or zero clip width is empty and refused silently; negative sizes and clips
    // leaving the grid are logged. The expected length is 6 * 4 cells * 4 bytes = 96, and an
    // unknown array reads as length 0.
    const std::vector<Case> cases = {
        {with([](auto& d) { d.width = 0; }), ""},
        {with([](auto& d) { d.clipWidth = 0; }), ""},
        {with([](auto& d) { d.width = -6; }), "Invalid VisMap size (-6x4)"},
        {with([](auto& d) { d.clipX = 2; d.clipWidth = 5; }),
         "Invalid VisMap clipping rectangle (2, 0; 5x4) for VisMap size (6x4)"},
        {with([](auto& d) { d.clipY = -1; }), "Invalid VisMap clipping rectangle (0, -1; 6x4) for VisMap size (6x4)"},
        {with([](auto& d) { d.clipX = std::numeric_limits<std::int32_t>::max(); }),
         "Invalid VisMap clipping rectangle (2147483647, 0; 6x4) for VisMap size (6x4)"},
        {with([&](auto& d) { d.array = small; }),
         "VisMap size mismatch (size: 6x4; expected array length: 96, actual array length: 24)"},
        {with([](auto& d) { d.array = 9999; }),
         "VisMap size mismatch (size: 6x4; expected array length: 96, actual array length: 0)"},
        // A 32-bit product would wrap to 0 and accept the empty array.
        {with([&](auto& d) { d.array = empty; d.width = d.height = d.clipWidth = d.clipHeight = 65536; }),
         "VisMap size mismatch (size: 65536x65536; expected array length: 17179869184, actual array length: 0)"},
        {with([](auto& d) { d.context = 250; }), "Error retrieving VisMap data: Attempt to access invalid array context 250"},
    };
    for (const Case& c : cases)
    {
        LogCapture log({"VisionAccelerator"});
        kvnC_accel_vision_perspectiveFill(&c.d);
        kvnC_accel_vision_lightApplyRadial(&c.d, 1, 1, 0, 1024, 100);
        EXPECT_EQ(good.picture(), "....../....../....../......") << c.message;
        // Both calls log the same error, hence a count of 2.
        if (c.message.empty())
            EXPECT_EQ(log.str(), "");
        else
            EXPECT_EQ(log.count("[error] " + c.message), 2u) << log.str();
    }

    LogCapture log({"VisionAccelerator"});
    // shadowInvert with a null map and updateLightMap with a null FovMap each log once.
    kvnC_accel_vision_shadowInvert(nullptr);
    kvnC_accel_vision_updateLightMap(&good.d, nullptr, &good.d, nullptr, 1.0f);
    EXPECT_EQ(log.count("Invalid VisMap descriptor (null pointer)"), 2u);
    // The good descriptor still works after all the refusals.
    kvnC_accel_vision_perspectiveFill(&good.d);
    EXPECT_EQ(good.picture(), "######/######/######/######");
}

TEST_F(VisionTest, RegionOperationsStayInsideTheClip)
{
    Map m = map(5, 4);
    m.d.clipX = 1;
    m.d.clipY = 1;
    m.d.clipWidth = 3;
    m.d.clipHeight = 2;
    kvnC_accel_vision_perspectiveFill(&m.d);
    EXPECT_EQ(m.picture(Perspective), "...../.###./.###./.....");
    // Inverting toggles Shadow only inside the clip.
    kvnC_accel_vision_shadowInvert(&m.d);
    EXPECT_EQ(m.picture(Shadow), "...../.###./.###./.....");
    // Revealed and a light of 5 are added so the next steps show both survive inversion and
    // clearing.
    m.at(2, 2) |= Revealed | 5;
    const auto before = m.bytes();
    kvnC_accel_vision_shadowInvert(&m.d);
    kvnC_accel_vision_shadowInvert(&m.d);
    EXPECT_EQ(m.bytes(), before) << "inverting twice restores the map";
    // Each clear removes only its own flag; Revealed and the light stay.
    kvnC_accel_vision_shadowClear(&m.d);
    kvnC_accel_vision_perspectiveClear(&m.d);
    EXPECT_EQ(m.picture(Shadow | Perspective), "...../...../...../.....");
    EXPECT_EQ(m.at(2, 2), Revealed | 5);

    Map fov = map(3, 3);
    for (int i = 0; i < 9; ++i)
        fov.at(i % 3, i / 3) = 0xF0F;
    fov.d.clipWidth = 2;
    // fovClear drops the masked bits only inside the clip, now x 0 and 1: (1,1) loses 0x00F, (2,1)
    // keeps it.
    kvnC_accel_vision_fovClear(&fov.d, 0x00F);
    EXPECT_EQ(fov.at(1, 1), 0xF00u);
    EXPECT_EQ(fov.at(2, 1), 0xF0Fu);
}

TEST_F(VisionTest, Discs)
{
    struct Case
    {
        std::int32_t radius;
        std::string picture;
    };
    // The thresholds fit distances of 256 per cell: below 256 only the centre, from 256 the four
    // neighbours; a diagonal neighbour lies at about 362.04, so 362 misses it and 363 takes it; a
    // negative radius marks nothing.
    const std::vector<Case> cases = {
        {255, "......./......./......./...#.../......./......./......."},
        {256, "......./......./...#.../..###../...#.../......./......."},
        {362, "......./......./...#.../..###../...#.../......./......."},
        {363, "......./......./..###../..###../..###../......./......."},
        {-512, "......./......./......./......./......./......./......."},
    };
    for (const Case& c : cases)
    {
        Map m = map(7, 7);
        kvnC_accel_vision_fovAddCircle(&m.d, 0x100, 3, 3, c.radius);
        EXPECT_EQ(m.picture(), c.picture) << c.radius;
        // Cells get only the 0x100 bits given to the call.
        EXPECT_EQ(m.at(3, 3) & ~0x100u, 0u);
    }

    // Radii and centres whose squares overflow 32 bits.
    Map m = map(10, 10);
    // The largest radius from a corner must cover the whole 10x10 map although its square
    // overflows 32 bits.
    kvnC_accel_vision_shadowAddCircle(&m.d, 0, 0, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(m.picture(Shadow).find('.'), std::string::npos);
    Map far = map(10, 10);
    // Centres at the int32 limits with radius 2^30 lie far outside and must mark nothing rather
    // than wrap into range.
    kvnC_accel_vision_perspectiveAddCircle(&far.d, std::numeric_limits<std::int32_t>::min(), 5, 1 << 30);
    kvnC_accel_vision_perspectiveAddCircle(&far.d, 5, std::numeric_limits<std::int32_t>::max(), 1 << 30);
    EXPECT_EQ(far.picture().find('#'), std::string::npos);

    Map clipped = map(7, 7);
    clipped.d.clipX = 4;
    clipped.d.clipWidth = 3;
    // Radius 600 is about 2.34 cells; the disc around (3,3) is cut by the clip to x 4 to 6.
    kvnC_accel_vision_perspectiveAddCircle(&clipped.d, 3, 3, 600);
    EXPECT_EQ(clipped.picture(), "......./....#../....##./....##./....##./....#../.......");
}

TEST_F(VisionTest, RaycastStopsAtOpaqueCells)
{
    Map vis = map(9, 3);
    Map fov = map(9, 3);
    vis.at(3, 1) = Opaque;
    // Origin (1,1), value 2. Row 1 is marked up to and including the opaque cell at x 3; rows 0
    // and 2 see on to x 5 past its edges.
    kvnC_accel_vision_fovAddRaycast(&vis.d, &fov.d, 2, 1, 1);
    EXPECT_EQ(fov.picture(), "######.../####...../######...");
    EXPECT_EQ(fov.at(1, 1), 2u);

    Map box = map(9, 9);
    Map seen = map(9, 9);
    // Opaque cells on all four sides of (4,4).
    for (auto [x, y] : {std::pair{4, 3}, std::pair{4, 5}, std::pair{3, 4}, std::pair{5, 4}})
        box.at(x, y) = Opaque;
    kvnC_accel_vision_fovAddRaycast(&box.d, &seen.d, 1, 4, 4);
    // Only the 3x3 around the origin is seen: the four walls, the diagonal cells between them and
    // nothing beyond.
    EXPECT_EQ(seen.picture(), "........./........./........./...###.../...###.../...###.../........./........./.........");

    // An origin outside the VisMap's clip marks nothing.
    Map outside = map(9, 9);
    // Narrowing the VisMap clip to x 0 to 3 puts the origin's x of 4 outside it.
    box.d.clipWidth = 4;
    kvnC_accel_vision_fovAddRaycast(&box.d, &outside.d, 1, 4, 4);
    EXPECT_EQ(outside.picture().find('#'), std::string::npos);
}

TEST_F(VisionTest, RaycastOnAWideOpenMapEndsAndSeesEverything)
{
    Map vis = map(300, 300);
    Map fov = map(300, 300);
    // With no opaque cell, every row, column and diagonal through (150,150) must be marked out to
    // the map's edges, which also shows the cast finishes.
    kvnC_accel_vision_fovAddRaycast(&vis.d, &fov.d, 1, 150, 150);
    for (int i = 0; i < 300; ++i)
    {
        EXPECT_EQ(fov.at(i, 150), 1u) << i;
        EXPECT_EQ(fov.at(150, i), 1u) << i;
        EXPECT_EQ(fov.at(i, i), 1u) << i;
    }
}

// Maps of other sizes than the VisMap are only touched where they have cells.
TEST_F(VisionTest, SmallerCompanionMapsAreNeverOverrun)
{
    Map vis = map(8, 8);
    kvnC_accel_vision_perspectiveFill(&vis.d);
    // Equal radii of 10000 light the whole 8x8 map with 25500.
    kvnC_accel_vision_lightApplyRadial(&vis.d, 0, 0, 10000, 10000, 25500);
    Map fov = map(4, 4);
    Map reveal = map(8, 2);
    Map light = map(3, 8, 1);
    Map tinyFov = map(1, 1);
    // The 4x4 FovMap has no cell at (6,6), and the call must not write past its 16 cells.
    kvnC_accel_vision_fovAddRaycast(&vis.d, &fov.d, 1, 6, 6);   // the origin has no FovMap cell
    kvnC_accel_vision_fovAddRaycast(&vis.d, &tinyFov.d, 1, 0, 0);
    // A 1x1 FovMap still gets its origin marked.
    EXPECT_EQ(tinyFov.at(0, 0), 1u);
    for (int i = 0; i < 16; ++i)
        fov.at(i % 4, i / 4) = 1;
    kvnC_accel_vision_fovReveal(&vis.d, &fov.d, &reveal.d);
    // Only cells present in both the 4x4 FovMap and the 8x2 RevealMap are revealed: x 0 to 3 of
    // rows 0 and 1.
    EXPECT_EQ(reveal.picture(), "####..../####....");
    kvnC_accel_vision_updateLightMap(&vis.d, &fov.d, &reveal.d, &light.d, 1.0f);
    // The 3x8 light map is changed only where every companion map has a cell, rows 0 and 1 (six
    // bytes); the rest stays 0.
    EXPECT_EQ(light.bytes(), (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(VisionTest, RevealNeedsEnoughLight)
{
    struct Case
    {
        std::uint32_t cell;
        bool revealed;
    };
    // The threshold falls between 7649 and 7650 without Shadow and between 33149 and 33150 with
    // it; 0x7FFFFF is the largest positive light.
    const std::vector<Case> cases = {
        {7650, true}, {7649, false}, {Shadow | 33150, true}, {Shadow | 33149, false}, {0xFFFFFF /* -1 */, false},
        {0x7FFFFF, true},
    };
    Map vis = map(static_cast<int>(cases.size()), 1);
    Map fov = map(static_cast<int>(cases.size()), 1);
    Map reveal = map(static_cast<int>(cases.size()), 1);
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        vis.at(static_cast<int>(i), 0) = cases[i].cell;
        fov.at(static_cast<int>(i), 0) = 0x30;
        // Reveal cells start at 0x01; a revealed cell gains the FovMap's 0x30 bits, giving 0x31.
        reveal.at(static_cast<int>(i), 0) = 0x01;
    }
    kvnC_accel_vision_fovReveal(&vis.d, &fov.d, &reveal.d);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(reveal.at(static_cast<int>(i), 0), cases[i].revealed ? 0x31u : 0x01u) << std::hex << cases[i].cell;
}

TEST_F(VisionTest, RadialLightFallsOffBetweenTheRadii)
{
    Map m = map(11, 11);
    m.at(5, 5) = Opaque;
    // Light falls off linearly from inner 256 to outer 768: amount * (outer - d) / (outer - inner)
    // for a distance d in 256ths of a cell.
    kvnC_accel_vision_lightApplyRadial(&m.d, 5, 5, 256, 768, 300);
    // The opaque centre is lit too, and its flag is left as it was.
    EXPECT_EQ(m.light(5, 5), 300);
    EXPECT_EQ(m.at(5, 5) & ~vision::LightMask, Opaque);
    EXPECT_EQ(m.light(6, 5), 300);
    EXPECT_EQ(m.light(5, 4), 300);
    // (7,5) is at 512: 300 * 256 / 512 = 150.
    EXPECT_EQ(m.light(7, 5), 150);
    // (7,7) is at about 724.1: 300 * 43.9 / 512 = 25.7, kept as 25.
    EXPECT_EQ(m.light(7, 7), 25);
    // At the outer radius 768 and beyond, nothing is added.
    EXPECT_EQ(m.light(8, 5), 0);
    EXPECT_EQ(m.light(9, 5), 0);

    // Inner radius not below the outer: the whole square gets the amount, corners included.
    Map square = map(9, 9);
    // Negative amounts darken; the square reaches 768 / 256 = 3 cells around (4,4), so x and y run
    // from 1 to 7.
    kvnC_accel_vision_lightApplyRadial(&square.d, 4, 4, 768, 768, -40);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(square.light(x, y), x >= 1 && x <= 7 && y >= 1 && y <= 7 ? -40 : 0) << x << "," << y;

    // Light wraps within its 24 bits and never touches the flags.
    Map wrap = map(1, 1);
    wrap.at(0, 0) = AlwaysLit | Shadow | 8388607;
    kvnC_accel_vision_lightApplyRadial(&wrap.d, 0, 0, 0, 0, 1);
    // 8388607 + 1 wraps to -8388608 within 24 bits.
    EXPECT_EQ(wrap.light(0, 0), -8388608);
    EXPECT_EQ(wrap.at(0, 0) & ~vision::LightMask, AlwaysLit | Shadow);

    // Amounts and radius spans whose products need 64 bits.
    Map big = map(3, 1);
    kvnC_accel_vision_lightApplyRadial(&big.d, 0, 0, 0, std::numeric_limits<std::int32_t>::max(), 1 << 30);
    // At distance 0 the full 2^30 is added and then cut to 24 bits, which leaves 0.
    EXPECT_EQ(big.light(0, 0), static_cast<std::int32_t>(((1 << 30) & 0xFFFFFF)));
    // At distance 256 the product of span and amount exceeds 32 bits and has to be formed in 64.
    EXPECT_EQ(big.light(1, 0), vision::lightOf(static_cast<std::uint32_t>(
                                   (static_cast<std::int64_t>(2147483647 - 256) * (1 << 30) / 2147483647) & 0xFFFFFF)));
}

TEST_F(VisionTest, LightMapMovesTowardTheTarget)
{
    struct Case
    {
        std::uint32_t vis;
        std::uint32_t fov;
        std::uint32_t reveal;
        std::uint8_t expected;
    };
    // Each byte starts at 77; with a factor of 1 it lands exactly on its target.
    const std::vector<Case> cases = {
        {Perspective | 25500, 1, 0, 255},                 // seen in full light
        {Perspective | 12750, 1, 0, 127},                 // half light
        {Perspective | 25500, 0, 0, 0},                   // lit but not seen
        {Perspective | 25500, 0, 4, 91},                  // only revealed
        {Perspective | Revealed, 0, 0, 91},               // revealed by the flag
        {Perspective | Shadow | 25500, 1, 4, 25},         // shadow keeps the light out
        {Perspective | Shadow | Opaque, 0, 4, 91},        // opaque shadowed cells keep the brighter floor
        {Perspective | 0xFFFF9C /* -100 */, 1, 0, 0},     // negative light
        {Revealed | 25500, 1, 1, 0},                      // outside the perspective
        {AlwaysLit, 0, 0, 255},
        {AlwaysLit | Perspective | 0xFFFF9C, 1, 0, 255},  // dark, but always lit
    };
    const int n = static_cast<int>(cases.size());
    Map vis = map(n, 1), fov = map(n, 1), reveal = map(n, 1), light = map(n, 1, 1);
    for (int i = 0; i < n; ++i)
    {
        vis.at(i, 0) = cases[i].vis;
        fov.at(i, 0) = cases[i].fov;
        reveal.at(i, 0) = cases[i].reveal;
        light.byteAt(i, 0) = 77;
    }
    kvnC_accel_vision_updateLightMap(&vis.d, &fov.d, &reveal.d, &light.d, 1.0f);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(light.byteAt(i, 0), cases[i].expected) << "case " << i;

    Map v = map(1, 1), f = map(1, 1), r = map(1, 1), m = map(1, 1, 1);
    v.at(0, 0) = Perspective | Revealed;
    m.byteAt(0, 0) = 100;
    // Factor 0.5 moves 100 halfway toward the revealed floor of 91: 100 + (91 - 100) * 0.5 = 95.5,
    // kept as 95.
    kvnC_accel_vision_updateLightMap(&v.d, &f.d, &r.d, &m.d, 0.5f);
    EXPECT_EQ(m.byteAt(0, 0), 95);
    m.byteAt(0, 0) = 0;
    // A huge factor overshoots and is clamped to 255.
    kvnC_accel_vision_updateLightMap(&v.d, &f.d, &r.d, &m.d, 1e30f);
    EXPECT_EQ(m.byteAt(0, 0), 255);
    // A NaN factor gives 0.
    kvnC_accel_vision_updateLightMap(&v.d, &f.d, &r.d, &m.d, std::nanf(""));
    EXPECT_EQ(m.byteAt(0, 0), 0);
}

} // namespace
