#pragma once

#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class VideoPlayerManager;
}

namespace lua
{
    // The `video` table: videos by ID, played into framebuffer images at the playback time the
    // script passes in seconds. IDs that name nothing answer 3, -1 or false.
    class VideoDecoderBridge : public AbstractBridge
    {
    public:
        explicit VideoDecoderBridge(kvn::VideoPlayerManager* videos);

        void registerFunctions(StateHandle& state) override;

    private:
        kvn::VideoPlayerManager* videos;
    };
}
