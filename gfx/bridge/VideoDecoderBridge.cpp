/*
 * Exposes a `kvn::VideoPlayerManager` to Lua as `video.*` functions. Each call forwards directly
 * to the manager by numeric ID. The only conversion is in `video.update`, where the script's
 * playback time in seconds becomes whole microseconds.
 */
#include "gfx/bridge/VideoDecoderBridge.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "gfx/video/VideoPlayerManager.hpp"

namespace lua
{
    namespace
    {
        // Seconds narrowed to single precision, times 1,000,000 in single precision, truncated to
        // whole microseconds. Beyond the 64-bit range the ends hold; not a number reads as 0.
        std::int64_t toMicroseconds(double seconds)
        {
            // Checked first, because NaN would pass through the clamp and the casts below.
            if (std::isnan(seconds))
                return 0;
            // Clamping to the float range keeps the narrowing finite. Example: 2.5 s becomes 2.5f,
            // then 2500000 µs.
            const float narrowed = static_cast<float>(std::clamp(seconds, -double(FLT_MAX), double(FLT_MAX)));
            const float micros = narrowed * 1000000.0f;
            // Just below the `int64` maximum (about 9.223e18), so the final cast stays defined for
            // everything in between.
            constexpr float limit = 9.2e18f;
            if (micros >= limit)
                return std::numeric_limits<std::int64_t>::max();
            if (micros <= -limit)
                return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(micros);
        }
    }

    VideoDecoderBridge::VideoDecoderBridge(kvn::VideoPlayerManager* videos) : videos(videos) {}

    void VideoDecoderBridge::registerFunctions(StateHandle& state)
    {
        // Returns whatever ID the manager assigns for the path.
        registerFunction(state, "video.load", [this](std::string path) { return videos->load(path); });
        registerFunction(state, "video.unload", [this](std::uint32_t id) { videos->unload(id); });
        registerFunction(state, "video.update",
                         [this](std::uint32_t id, double seconds) { return videos->update(id, toMicroseconds(seconds)); });
        registerFunction(state, "video.getFramebuffer", [this](std::uint32_t id) { return videos->getFramebuffer(id); });
        registerFunction(state, "video.getStatus", [this](std::uint32_t id) { return videos->getStatus(id); });
    }
}
