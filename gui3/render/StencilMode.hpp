#pragma once

#include <cstdint>

namespace kvn
{

// How a draw tests against and writes into the stencil buffer. The default mode (always pass,
// keep, reference 0, full mask, colour written) leaves the stencil test off, which is how the
// engine's own drawing runs; a target needs stencil bits (sf::ContextSettings::stencilBits) for
// any other mode to have an effect.
struct StencilMode
{
    // Test functions. Values outside 0..7 fall back to Always, with a message.
    enum Comparison : std::int32_t
    {
        Never = 0,
        Less = 1,
        LessEqual = 2,
        Greater = 3,
        GreaterEqual = 4,
        Equal = 5,
        NotEqual = 6,
        Always = 7
    };

    // What a fragment that passes the test writes. Values outside 0..5 fall back to Keep, with
    // a message.
    enum UpdateOperation : std::int32_t
    {
        Keep = 0,
        Zero = 1,
        Replace = 2,
        Increment = 3,
        Decrement = 4,
        Invert = 5
    };

    StencilMode() = default;
    StencilMode(Comparison comparison, UpdateOperation updateOperation, std::uint32_t reference, std::uint32_t mask,
                bool only)
        : comparison(comparison), updateOperation(updateOperation), reference(reference), mask(mask), only(only)
    {
    }

    friend bool operator==(const StencilMode&, const StencilMode&) = default;

    // The OpenGL constants; these report a value out of range on sf::err() and fall back.
    static unsigned toGLComparison(Comparison comparison);
    static unsigned toGLOperation(UpdateOperation operation);

    Comparison comparison = Always;
    UpdateOperation updateOperation = Keep;
    std::uint32_t reference = 0;
    std::uint32_t mask = 0xFFFFFFFF;
    // Draw into the stencil buffer only: colour writes are off for the draw.
    bool only = false;
};

} // namespace kvn
