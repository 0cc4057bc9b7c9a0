#pragma once

#include <cstdint>

#include "ffi/kvn_vision.h" // VisMapDescriptor and the exported kvnC_accel_vision_ functions

// Per-cell work of line of sight, fog of war and lighting, run natively over grids that scripts
// keep in byte arrays of their game's ArrayContext.
//
// Kinds of map (all row by row, cell (x, y) at y * width + x):
//   VisMap     32 bits: bits 0..23 a signed light level (25500 is full brightness), and the
//              flags below
//   FovMap     32-bit masks meaning "seen now", bits chosen by the caller
//   RevealMap  32-bit masks meaning "seen before"
//   LightMap   one byte of brightness to draw
// The functions validate their maps first and do nothing when one is unusable (logged to the
// logger "VisionAccelerator"). Operations on several maps work inside the first map's clipping
// rectangle, limited to the part every other map has cells for: maps of different sizes are
// never read or written outside their arrays.
namespace vision
{
    constexpr std::uint32_t LightMask = 0x00FFFFFFu;
    constexpr std::uint32_t Opaque = 0x04000000u;
    constexpr std::uint32_t Shadow = 0x10000000u;
    constexpr std::uint32_t Revealed = 0x20000000u;
    constexpr std::uint32_t Perspective = 0x40000000u;
    constexpr std::uint32_t AlwaysLit = 0x80000000u;

    // The validated form of a descriptor: size, inclusive clipping bounds and the cells.
    struct VisMapView
    {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t x0 = 0;
        std::int32_t y0 = 0;
        std::int32_t x1 = -1;
        std::int32_t y1 = -1;
        void* cells = nullptr; // null when validation failed
    };

    // Checks the descriptor against its array (cell size 1 for a LightMap, 4 otherwise) and
    // logs why it cannot be used; the view's cells are null then.
    VisMapView validate(const VisMapDescriptor* descriptor, int cellSize);

    // The signed light level of a VisMap cell.
    constexpr std::int32_t lightOf(std::uint32_t cell)
    {
        return static_cast<std::int32_t>(cell << 8) >> 8;
    }
}
