/*
 * Runs the vision operations that scripts reach through the kvnC_accel_vision_ exports, directly
 * on the script-owned byte arrays. Each export runs inside guardedVoid and turns every descriptor
 * into a VisMapView through openMap and validate. It returns with nothing changed when any map is
 * unusable. Single-map exports clear, set or toggle bits over the clipping rectangle, or OR them
 * into a disc. raycast marks a FovMap from a VisMap's opaque cells by scanning eight octants with
 * 64 slope slots each. fovReveal and updateLightMap walk the VisMap's clip, limited to the sizes
 * of the other maps.
 */
#include "script/ffi/VisionAccelerator.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/Logger.hpp"
#include "script/ffi/ArrayContext.hpp"
#include "script/ffi/FFIGuard.hpp"

namespace vision
{
    namespace
    {
        // Built on first use as a function-local static, so every call shares one logger.
        Logger& logger()
        {
            static Logger instance("VisionAccelerator");
            return instance;
        }

        // Used only for views with 4-byte cells; the LightMap's 1-byte cells are addressed as
        // bytes in updateLightMap.
        std::uint32_t* cells32(const VisMapView& v) { return static_cast<std::uint32_t*>(v.cells); }

        // There is no bounds check, so callers keep x within 0..width-1 and y within 0..height-1,
        // through inside or a limited clip.
        std::uint32_t& at(const VisMapView& v, std::int64_t x, std::int64_t y)
        {
            return cells32(v)[y * v.width + x];
        }

        // A view of a map, or a trace line naming it and the call when it is unusable.
        bool openMap(const VisMapDescriptor* descriptor, int cellSize, VisMapView& view, const char* kind,
                  const char* function)
        {
            // validate logs its own errors but returns silently for a zero size, so this trace
            // line is then the only record.
            view = validate(descriptor, cellSize);
            if (view.cells != nullptr)
                return true;
            logger().trace("Invalid {} passed to {}", kind, function);
            return false;
        }

        // The first map's clipping rectangle limited to the cells another map has.
        void limitTo(VisMapView& area, const VisMapView& other)
        {
            // Only the upper bounds shrink, and only sizes are compared, not the other map's clip.
            // Example: clip x 0..99 against a 50-wide map gives x1 = 49. A map narrower than x0
            // leaves x1 below x0, so the loops run zero times.
            area.x1 = std::min(area.x1, other.width - 1);
            area.y1 = std::min(area.y1, other.height - 1);
        }

        // Visits the inclusive clip row by row and passes each 32-bit cell by reference, so f can
        // change it.
        template <class F> void forEachCell(const VisMapView& v, F&& f)
        {
            for (std::int64_t y = v.y0; y <= v.y1; ++y)
            {
                std::uint32_t* row = cells32(v) + y * v.width;
                for (std::int64_t x = v.x0; x <= v.x1; ++x)
                    f(row[x]);
            }
        }

        // Bits OR-ed into every cell of a disc of radius r (1/256 cells) inside the clip.
        void addCircle(const VisMapView& v, std::uint32_t bits, std::int32_t cx, std::int32_t cy, std::int32_t r)
        {
            // reach bounds the scan to a square of whole cells. Squared distances are scaled by
            // 65536 so they compare with r² in integers. Example: r = 512 gives reach 2; offset
            // (2, 0) gives 262144 ≤ 262144 and is set, while (2, 1) gives 327680 and is not. A
            // radius of 0 marks only the centre cell.
            const std::int64_t reach = r / 256;
            const std::int64_t r2 = static_cast<std::int64_t>(r) * r;
            // Clamping to the clip keeps the loops inside the array; a centre far outside gives an
            // empty range.
            const std::int64_t top = std::max<std::int64_t>(v.y0, cy - reach);
            const std::int64_t bottom = std::min<std::int64_t>(v.y1, cy + reach);
            const std::int64_t left = std::max<std::int64_t>(v.x0, cx - reach);
            const std::int64_t right = std::min<std::int64_t>(v.x1, cx + reach);
            for (std::int64_t y = top; y <= bottom; ++y)
            {
                std::uint32_t* row = cells32(v) + y * v.width;
                const std::int64_t dy = y - cy;
                for (std::int64_t x = left; x <= right; ++x)
                {
                    const std::int64_t dx = x - cx;
                    if ((dx * dx + dy * dy) * 65536 <= r2)
                        row[x] |= bits;
                }
            }
        }

        // Slots lo..hi of the 64 direction slots of an octant (lo clamped to 0..62, hi to 0..63).
        std::uint64_t slotRange(std::int64_t lo, std::int64_t hi)
        {
            const int l = static_cast<int>(std::clamp<std::int64_t>(lo, 0, 62));
            const int h = static_cast<int>(std::clamp<std::int64_t>(hi, 0, 63));
            // Bits l..h are built as (bits below h) XOR (bits below l) XOR bit h, so h = 63 never
            // needs a shift by 64. Example: lo 2, hi 4 gives 15 ^ 3 ^ 16 = 28, which is bits 2 to
            // 4.
            const std::uint64_t highBit = std::uint64_t{1} << h;
            return (highBit - 1) ^ ((std::uint64_t{1} << l) - 1) ^ highBit;
        }

        // The bounds are the inclusive clipping rectangle, not the full map size.
        bool inside(const VisMapView& v, std::int64_t x, std::int64_t y)
        {
            return x >= v.x0 && x <= v.x1 && y >= v.y0 && y <= v.y1;
        }

        // Cells outside the VisMap's clip, or carrying Opaque, block sight. The VisMap is only
        // read.
        void raycast(const VisMapView& vis, const VisMapView& fov, std::uint32_t mask, std::int32_t ox, std::int32_t oy)
        {
            // Inside the VisMap's clip x0 and y0 are at least 0, so the origin check below needs
            // no lower bound.
            if (!inside(vis, ox, oy))
                return;
            // The origin is marked whatever the FovMap's clip says, but only where it has a cell.
            if (ox < fov.width && oy < fov.height)
                at(fov, ox, oy) |= mask;

            auto blocks = [&](std::int64_t x, std::int64_t y) {
                return !inside(vis, x, y) || (at(vis, x, y) & Opaque) != 0;
            };

            // Each row gives a primary step (bx, by), which raises the depth i, and a secondary
            // step (dx, dy) along the row. Axis cells (j = 0) and diagonal cells (j = i) fall in
            // two octants, which is harmless because marking is an OR.
            static constexpr int octants[8][4] = {{1, 0, 0, 1},  {1, 0, 0, -1},  {-1, 0, 0, 1},  {-1, 0, 0, -1},
                                                  {0, 1, 1, 0},  {0, 1, -1, 0},  {0, -1, 1, 0},  {0, -1, -1, 0}};
            for (const auto& octant : octants)
            {
                const int bx = octant[0], by = octant[1], dx = octant[2], dy = octant[3];
                // The 64 slots span the octant's slopes from its axis (slot 0) to its diagonal
                // (slot 63); a set bit means sight still passes there.
                std::uint64_t open = ~std::uint64_t{0};
                for (std::int64_t i = 1;; ++i)
                {
                    // Blocked slots are gathered over the whole row and applied only after it, so
                    // cells of one row never hide each other.
                    std::uint64_t blocked = 0;
                    for (std::int64_t j = 0; j <= i; ++j)
                    {
                        const std::int64_t x = ox + i * bx + j * dx;
                        const std::int64_t y = oy + i * by + j * dy;
                        // o and e are 63·(j − ½)/(i + ½) and 63·(j + ½)/(i − ½), the lowest and
                        // highest slopes to the cell's corners, truncated toward zero. Example: i
                        // = 2, j = 1 gives o = 63/5 = 12 and e = 189/3 = 63.
                        const std::int64_t o = (126 * j - 63) / (2 * i + 1);
                        const std::int64_t e = (126 * j + 63) / (2 * i - 1);
                        // The cell one row nearer at offset i lies just past this octant's
                        // diagonal. When it blocks, slot 63 closes before this cell and every
                        // deeper row are tested.
                        if (j == i && blocks(ox + (i - 1) * bx + j * dx, oy + (i - 1) * by + j * dy))
                            open &= ~(std::uint64_t{1} << 63);
                        // The visibility range differs from the blocking range: it starts one slot
                        // lower for j below 11 and ends one slot lower on the axis cell.
                        const std::int64_t lo = j < 11 ? o - 1 : o;
                        const std::int64_t hi = j == 0 ? e - 1 : e;
                        // A cell is marked when any slot of its range is still open. Cells outside
                        // the FovMap's clip are skipped but still cast shadows.
                        if ((open & slotRange(lo, hi)) != 0 && inside(fov, x, y))
                            at(fov, x, y) |= mask;
                        if (blocks(x, y))
                            blocked |= slotRange(std::max(o, j), e - 1);
                    }
                    open &= ~blocked;
                    // With every slot closed, nothing deeper in this octant can be seen.
                    if (open == 0)
                        break;
                    // Every deeper row lies beyond the VisMap's clip and blocks entirely. The slot
                    // ranges of a fully blocked row do not cover all 64 slots beyond depth 47, so
                    // the scan is bounded here rather than trusting open to reach 0.
                    const std::int64_t primaryX = ox + i * bx;
                    const std::int64_t primaryY = oy + i * by;
                    // The primary coordinate moves one cell per row and the clip is finite, so
                    // this test ends the scan even when open never empties.
                    if (bx != 0 ? (primaryX < vis.x0 || primaryX > vis.x1) : (primaryY < vis.y0 || primaryY > vis.y1))
                        break;
                }
            }
        }

        // Stores the blend toward the target, clamped to 0..255 (NaN stores 0).
        std::uint8_t blendLight(std::int32_t target, std::uint8_t old, float w)
        {
            // w = 1 stores the target and w = 0 keeps the old value. Example: target 91, old 25, w
            // 0.25 gives 22.75 + 18.75 = 41.5, stored as 41.
            const float value = static_cast<float>(target) * w + static_cast<float>(old) * (1.0f - w);
            // NaN fails every comparison, so the negated test sends it to 0.
            if (!(value > 0.0f))
                return 0;
            if (value >= 255.0f)
                return 255;
            return static_cast<std::uint8_t>(value);
        }
    }

    // The first failing check returns the empty view, in this order: null descriptor, array
    // lookup, zero sizes (no log), negative size, clip bounds, byte length.
    VisMapView validate(const VisMapDescriptor* d, int cellSize)
    {
        VisMapView view;
        if (d == nullptr)
        {
            logger().error("Invalid VisMap descriptor (null pointer)");
            return view;
        }
        ArrayInfo info{nullptr, 0};
        try
        {
            // A lookup failure raised as std::exception is logged and becomes the empty view, so
            // it does not reach the caller.
            info = ArrayContext::get(d->context).getArray(d->array);
        }
        catch (const std::exception& e)
        {
            logger().error("Error retrieving VisMap data: {}", e.what());
            return view;
        }
        // This runs before the sign test, so a zero width returns silently even when the height is
        // negative.
        if (d->width == 0 || d->height == 0 || d->clipWidth == 0 || d->clipHeight == 0)
            return view;
        if (d->width < 0 || d->height < 0)
        {
            logger().error("Invalid VisMap size ({}x{})", d->width, d->height);
            return view;
        }
        // The sums are taken in 64 bits so clipX + clipWidth cannot overflow. Example: a 100-wide
        // map accepts clipX 90 with clipWidth 10 but rejects clipX 91.
        if (d->clipX < 0 || d->clipY < 0 || d->clipWidth < 0 || d->clipHeight < 0 ||
            static_cast<std::int64_t>(d->clipX) + d->clipWidth > d->width ||
            static_cast<std::int64_t>(d->clipY) + d->clipHeight > d->height)
        {
            logger().error("Invalid VisMap clipping rectangle ({}, {}; {}x{}) for VisMap size ({}x{})", d->clipX,
                           d->clipY, d->clipWidth, d->clipHeight, d->width, d->height);
            return view;
        }
        // The length must match exactly, not merely be large enough. Example: a 10x8 VisMap needs
        // 320 bytes; a 10x8 LightMap needs 80.
        const std::int64_t expected = static_cast<std::int64_t>(d->width) * d->height * cellSize;
        if (expected != info.size)
        {
            logger().error("VisMap size mismatch (size: {}x{}; expected array length: {}, actual array length: {})",
                           d->width, d->height, expected, info.size);
            return view;
        }
        view.width = d->width;
        view.height = d->height;
        view.x0 = d->clipX;
        view.y0 = d->clipY;
        // The bounds are inclusive: a clip of width 10 starting at 0 gives x0 = 0 and x1 = 9.
        view.x1 = d->clipX + d->clipWidth - 1;
        view.y1 = d->clipY + d->clipHeight - 1;
        view.cells = info.data;
        return view;
    }
}

// ---- exported functions ----

using kvn::ffi::guardedVoid;
using vision::VisMapView;

namespace
{
    // The region operations: every cell of the clip rectangle combined with the bits.
    enum class Region
    {
        Clear,
        Set,
        Toggle
    };

    // Opens the map with 4-byte cells. Clear ANDs with ~bits, Set ORs and Toggle XORs, each only
    // inside the clip.
    void applyRegion(const VisMapDescriptor* map, std::uint32_t bits, Region how, const char* kind, const char* function)
    {
        VisMapView v;
        if (!vision::openMap(map, 4, v, kind, function))
            return;
        switch (how)
        {
        case Region::Clear:
            vision::forEachCell(v, [bits](std::uint32_t& c) { c &= ~bits; });
            break;
        case Region::Set:
            vision::forEachCell(v, [bits](std::uint32_t& c) { c |= bits; });
            break;
        case Region::Toggle:
            vision::forEachCell(v, [bits](std::uint32_t& c) { c ^= bits; });
            break;
        }
    }

    void applyCircle(const VisMapDescriptor* map, std::uint32_t bits, std::int32_t cx, std::int32_t cy,
                     std::int32_t r, const char* kind, const char* function)
    {
        VisMapView v;
        if (vision::openMap(map, 4, v, kind, function))
            vision::addCircle(v, bits, cx, cy, r);
    }
}

// The other bits of each cell are left as they are.
extern "C" KVNC_API void kvnC_accel_vision_fovClear(const VisMapDescriptor* fovMap, std::uint32_t mask)
{
    guardedVoid("kvnC_accel_vision_fovClear", [&] { applyRegion(fovMap, mask, Region::Clear, "FovMap", "fovClear"); });
}

extern "C" KVNC_API void kvnC_accel_vision_fovAddCircle(const VisMapDescriptor* fovMap, std::uint32_t mask,
                                                        std::int32_t centerX, std::int32_t centerY,
                                                        std::int32_t radius)
{
    guardedVoid("kvnC_accel_vision_fovAddCircle",
                [&] { applyCircle(fovMap, mask, centerX, centerY, radius, "FovMap", "fovAddCircle"); });
}

// The VisMap is validated first; if it fails, the FovMap is not checked or logged. Only the FovMap
// is written.
extern "C" KVNC_API void kvnC_accel_vision_fovAddRaycast(const VisMapDescriptor* visMap,
                                                         const VisMapDescriptor* fovMap, std::uint32_t mask,
                                                         std::int32_t originX, std::int32_t originY)
{
    guardedVoid("kvnC_accel_vision_fovAddRaycast", [&] {
        VisMapView vis, fov;
        if (!vision::openMap(visMap, 4, vis, "VisMap", "fovAddRaycast") ||
            !vision::openMap(fovMap, 4, fov, "FovMap", "fovAddRaycast"))
            return;
        vision::raycast(vis, fov, mask, originX, originY);
    });
}

// A cell's FovMap bits are copied into its RevealMap only where the VisMap light is high enough.
extern "C" KVNC_API void kvnC_accel_vision_fovReveal(const VisMapDescriptor* visMap, const VisMapDescriptor* fovMap,
                                                     const VisMapDescriptor* revealMap)
{
    guardedVoid("kvnC_accel_vision_fovReveal", [&] {
        VisMapView vis, fov, reveal;
        if (!vision::openMap(visMap, 4, vis, "VisMap", "fovReveal") ||
            !vision::openMap(fovMap, 4, fov, "FovMap", "fovReveal") ||
            !vision::openMap(revealMap, 4, reveal, "RevealMap", "fovReveal"))
            return;
        // The VisMap's clip sets the area, and the other maps only bound it by their sizes. Each
        // row is addressed with its own map's width.
        VisMapView area = vis;
        vision::limitTo(area, fov);
        vision::limitTo(area, reveal);
        for (std::int64_t y = area.y0; y <= area.y1; ++y)
        {
            const std::uint32_t* v = vision::cells32(vis) + y * vis.width;
            const std::uint32_t* f = vision::cells32(fov) + y * fov.width;
            std::uint32_t* r = vision::cells32(reveal) + y * reveal.width;
            for (std::int64_t x = area.x0; x <= area.x1; ++x)
            {
                const std::int32_t light = vision::lightOf(v[x]);
                // Example: light 10000 reveals a plain cell but not a Shadow one; a negative light
                // never reveals anything.
                const std::int32_t needed = (v[x] & vision::Shadow) != 0 ? 33150 : 7650;
                if (light >= needed)
                    r[x] |= f[x];
            }
        }
    });
}

extern "C" KVNC_API void kvnC_accel_vision_shadowClear(const VisMapDescriptor* visMap)
{
    guardedVoid("kvnC_accel_vision_shadowClear",
                [&] { applyRegion(visMap, vision::Shadow, Region::Clear, "VisMap", "shadowClear"); });
}

extern "C" KVNC_API void kvnC_accel_vision_shadowAddCircle(const VisMapDescriptor* visMap, std::int32_t centerX,
                                                           std::int32_t centerY, std::int32_t radius)
{
    guardedVoid("kvnC_accel_vision_shadowAddCircle",
                [&] { applyCircle(visMap, vision::Shadow, centerX, centerY, radius, "VisMap", "shadowAddCircle"); });
}

// The XOR means a second call restores the Shadow flags.
extern "C" KVNC_API void kvnC_accel_vision_shadowInvert(const VisMapDescriptor* visMap)
{
    guardedVoid("kvnC_accel_vision_shadowInvert",
                [&] { applyRegion(visMap, vision::Shadow, Region::Toggle, "VisMap", "shadowInvert"); });
}

extern "C" KVNC_API void kvnC_accel_vision_perspectiveClear(const VisMapDescriptor* visMap)
{
    guardedVoid("kvnC_accel_vision_perspectiveClear",
                [&] { applyRegion(visMap, vision::Perspective, Region::Clear, "VisMap", "perspectiveClear"); });
}

// Without Perspective, updateLightMap gives a cell target 0 unless AlwaysLit is set.
extern "C" KVNC_API void kvnC_accel_vision_perspectiveFill(const VisMapDescriptor* visMap)
{
    guardedVoid("kvnC_accel_vision_perspectiveFill",
                [&] { applyRegion(visMap, vision::Perspective, Region::Set, "VisMap", "perspectiveFill"); });
}

extern "C" KVNC_API void kvnC_accel_vision_perspectiveAddCircle(const VisMapDescriptor* visMap, std::int32_t centerX,
                                                                std::int32_t centerY, std::int32_t radius)
{
    guardedVoid("kvnC_accel_vision_perspectiveAddCircle", [&] {
        applyCircle(visMap, vision::Perspective, centerX, centerY, radius, "VisMap", "perspectiveAddCircle");
    });
}

extern "C" KVNC_API void kvnC_accel_vision_lightApplyRadial(const VisMapDescriptor* visMap, std::int32_t centerX,
                                                            std::int32_t centerY, std::int32_t innerRadius,
                                                            std::int32_t outerRadius, std::int32_t amount)
{
    guardedVoid("kvnC_accel_vision_lightApplyRadial", [&] {
        VisMapView v;
        if (!vision::openMap(visMap, 4, v, "VisMap", "lightApplyRadial"))
            return;
        // Radii are in 1/256 cells, as in addCircle. With inner < outer, a cell gets the full
        // amount up to the inner radius, falling linearly to 0 at the outer one. Otherwise every
        // cell of the square gets the full amount. Example: inner 256, outer 1024, amount 1000: at
        // distance 2 (u = 512) t = 512·1000/768 = 666; at distance 4 or more t = 0.
        const std::int64_t a = innerRadius, b = outerRadius, cx = centerX, cy = centerY;
        const std::int64_t reach = b / 256;
        const std::int64_t top = std::max<std::int64_t>(v.y0, cy - reach);
        const std::int64_t bottom = std::min<std::int64_t>(v.y1, cy + reach);
        const std::int64_t left = std::max<std::int64_t>(v.x0, cx - reach);
        const std::int64_t right = std::min<std::int64_t>(v.x1, cx + reach);
        for (std::int64_t y = top; y <= bottom; ++y)
        {
            std::uint32_t* row = vision::cells32(v) + y * v.width;
            for (std::int64_t x = left; x <= right; ++x)
            {
                std::int64_t t = amount;
                if (a < b)
                {
                    const std::int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    // u is the distance times 256, truncated, so it is in the radii's units.
                    const auto u = static_cast<std::int64_t>(std::sqrt(static_cast<double>(d2 * 65536)));
                    // Clamping u to a..b keeps the factor (b − c)/(b − a) within 0..1.
                    const std::int64_t c = u >= b ? b : std::max(u, a);
                    t = (b - c) * amount / (b - a);
                }
                // The light wraps within its 24 bits; the flags stay as they are.
                const std::uint32_t light = static_cast<std::uint32_t>((row[x] & vision::LightMask) +
                                                                       static_cast<std::uint64_t>(t)) &
                                            vision::LightMask;
                // Only bits 0..23 are replaced. A negative t subtracts modulo 2^24, because its
                // unsigned form is added and then masked.
                row[x] = (row[x] & ~vision::LightMask) | light;
            }
        }
    });
}

extern "C" KVNC_API void kvnC_accel_vision_updateLightMap(const VisMapDescriptor* visMap,
                                                          const VisMapDescriptor* fovMap,
                                                          const VisMapDescriptor* revealMap,
                                                          const VisMapDescriptor* lightMap, float blend)
{
    guardedVoid("kvnC_accel_vision_updateLightMap", [&] {
        VisMapView vis, fov, reveal, light;
        if (!vision::openMap(visMap, 4, vis, "VisMap", "updateLightmap") ||
            !vision::openMap(fovMap, 4, fov, "FovMap", "updateLightmap") ||
            !vision::openMap(revealMap, 4, reveal, "RevealMap", "updateLightmap") ||
            !vision::openMap(lightMap, 1, light, "LightMap", "updateLightmap"))
            return;
        VisMapView area = vis;
        vision::limitTo(area, fov);
        vision::limitTo(area, reveal);
        vision::limitTo(area, light);
        for (std::int64_t y = area.y0; y <= area.y1; ++y)
        {
            const std::uint32_t* v = vision::cells32(vis) + y * vis.width;
            const std::uint32_t* f = vision::cells32(fov) + y * fov.width;
            const std::uint32_t* r = vision::cells32(reveal) + y * reveal.width;
            // The LightMap has one byte per cell, so it is addressed as bytes with its own width.
            std::uint8_t* m = static_cast<std::uint8_t*>(light.cells) + y * light.width;
            for (std::int64_t x = area.x0; x <= area.x1; ++x)
            {
                const std::uint32_t cell = v[x];
                const bool shadow = (cell & vision::Shadow) != 0;
                // Light counts only where some FovMap bit is set, and /100 maps 25500 to 255.
                // Example: light 12750 in view gives 127.
                const std::int32_t visible = f[x] != 0 ? vision::lightOf(cell) : 0;
                const std::int32_t lit = shadow ? 0 : visible / 100;
                std::int32_t floor = 0;
                // A cell revealed by the RevealMap or the Revealed flag keeps a floor even out of
                // view: 25 when shaded and not Opaque, else 91.
                if (r[x] != 0 || (cell & vision::Revealed) != 0)
                    floor = shadow && (cell & vision::Opaque) == 0 ? 25 : 91;
                // Without Perspective the target is 0, whatever the light or floor.
                std::int32_t target = (cell & vision::Perspective) != 0 ? std::max(lit, floor) : 0;
                // OR with 255 turns any target from 0 to 255 into 255.
                if ((cell & vision::AlwaysLit) != 0)
                    target |= 255;
                // lit exceeds 255 for light of 25600 or more; blendLight clamps the stored byte.
                m[x] = vision::blendLight(target, m[x], blend);
            }
        }
    });
}
