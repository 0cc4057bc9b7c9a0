#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace kvn
{
    // A number from a script as an integer: truncated toward zero and held to the integer's
    // range; NaN gives 0. A plain conversion of a value out of range is undefined behaviour, and
    // scripts pass any double.
    template <class Integer> Integer saturatingCast(double value)
    {
        static_assert(std::is_integral_v<Integer>);
        using Limits = std::numeric_limits<Integer>;
        if (std::isnan(value))
            return 0;
        // The bounds as doubles: the minimum is exact; the maximum rounds up to the next power
        // of two for 64 bits, which is itself out of range.
        if (value <= static_cast<double>(Limits::min()))
            return Limits::min();
        if (value >= static_cast<double>(Limits::max()))
            return Limits::max();
        return static_cast<Integer>(value);
    }
}
