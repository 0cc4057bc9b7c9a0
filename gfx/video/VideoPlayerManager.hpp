#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "gfx/video/VideoDecoder.hpp"

namespace gui3::res
{
    class Image;
}

namespace kvn
{
    class GraphicsManager;
    class ResourceLoader;

    // A game's videos by ID. Each plays into a framebuffer image of the game's graphics manager,
    // moved on only by update with the playback position the script supplies. IDs count up from
    // 1 for the manager's lifetime and are never reused; a script reset leaves the videos alone.
    //
    // Runs on the game's script thread; each video decodes on a thread of its own.
    class VideoPlayerManager
    {
    public:
        // Both must outlive the manager.
        VideoPlayerManager(GraphicsManager* graphics, ResourceLoader* resourceLoader);
        ~VideoPlayerManager();
        VideoPlayerManager(const VideoPlayerManager&) = delete;
        VideoPlayerManager& operator=(const VideoPlayerManager&) = delete;

        // Opens the path through the loader's root source; 0 when nothing opens it. A file that
        // is not a usable video still gets an ID (its status becomes 3).
        std::uint32_t load(const std::string& path);
        // Frees the video's framebuffer, stops its decoding thread and closes its file; never
        // waits for a frame being decoded. Unknown IDs do nothing.
        void unload(std::uint32_t id);
        // Time is the playback position in microseconds. True when a new frame was shown: it is
        // then in the video's framebuffer (a new one when the frame size changed).
        bool update(std::uint32_t id, std::int64_t time);
        // -1 before the first frame, after a graphics reset freed the framebuffer until the next
        // frame, and for unknown IDs.
        std::int32_t getFramebuffer(std::uint32_t id) const;
        // 0 preparing, 1 decoding, 2 finished, 3 failed (and unknown IDs).
        std::int32_t getStatus(std::uint32_t id) const;

        struct Entry
        {
            Entry(GraphicsManager* graphics, std::unique_ptr<sf::InputStream> stream, const std::string& path);
            // Unloads the framebuffer when it is still this video's, then stops the decoder.
            ~Entry();
            Entry(const Entry&) = delete;
            Entry& operator=(const Entry&) = delete;

            // The framebuffer ID still names the image this video made: a graphics reset frees
            // every image ID, and a later image may take the number over.
            bool ownsFramebuffer() const;

            GraphicsManager* graphics;
            VideoDecoder decoder;
            std::int32_t framebuffer = -1;
            std::weak_ptr<gui3::res::Image> image;
        };

    private:
        GraphicsManager* graphics;
        ResourceLoader* resourceLoader;
        std::uint32_t lastID = 0;
        std::unordered_map<std::uint32_t, std::unique_ptr<Entry>> entries;
    };
}
