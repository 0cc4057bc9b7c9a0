/*
 * Keeps the videos being played under numeric IDs, each with its decoder and a framebuffer image
 * in the GraphicsManager that receives each new frame's pixels. A graphics reset can free that
 * framebuffer and give its number to another image. So an entry keeps a weak reference to its
 * image and treats the number as its own only while the manager still returns that same image for
 * it.
 */
#include "gfx/video/VideoPlayerManager.hpp"

#include "core/res/AbstractSource.hpp"
#include "gfx/GraphicsManager.hpp"
#include "res/ResourceLoader.hpp"

namespace kvn
{
    VideoPlayerManager::Entry::Entry(GraphicsManager* graphics, std::unique_ptr<sf::InputStream> stream,
                                     const std::string& path)
        : graphics(graphics), decoder(std::move(stream), path)
    {
    }

    VideoPlayerManager::Entry::~Entry()
    {
        // The image is unloaded only while it is still this entry's, so a number reused by another
        // image is left alone.
        if (ownsFramebuffer())
            graphics->unloadImage(framebuffer);
    }

    bool VideoPlayerManager::Entry::ownsFramebuffer() const
    {
        if (!graphics || framebuffer < 0)
            return false;
        const std::shared_ptr<gui3::res::Image> mine = image.lock();
        // Ownership is proved by identity: the weak reference must still be alive, and the manager
        // must return the very same object for the number.
        return mine && graphics->getImage(framebuffer) == mine;
    }

    VideoPlayerManager::VideoPlayerManager(GraphicsManager* graphics, ResourceLoader* resourceLoader)
        : graphics(graphics), resourceLoader(resourceLoader)
    {
    }

    VideoPlayerManager::~VideoPlayerManager() = default;

    std::uint32_t VideoPlayerManager::load(const std::string& path)
    {
        res::AbstractSource* source = resourceLoader ? resourceLoader->getSource() : nullptr;
        std::unique_ptr<sf::InputStream> stream = source ? source->open(path) : nullptr;
        // A missing loader, a missing source or a failed open all return 0 without making an
        // entry.
        if (!stream)
            return 0;
        const std::uint32_t id = ++lastID;
        entries[id] = std::make_unique<Entry>(graphics, std::move(stream), path);
        return id;
    }

    void VideoPlayerManager::unload(std::uint32_t id)
    {
        auto it = entries.find(id);
        if (it == entries.end())
            return;
        // The entry is moved out so it is destroyed on return, after the map no longer holds it;
        // its destructor stops the decoder and frees an owned framebuffer.
        std::unique_ptr<Entry> entry = std::move(it->second);
        entries.erase(it);
    }

    bool VideoPlayerManager::update(std::uint32_t id, std::int64_t time)
    {
        auto it = entries.find(id);
        if (it == entries.end())
            return false;
        Entry& entry = *it->second;
        // Nothing more is done unless a new frame became current, so the framebuffer is touched
        // only on frame changes.
        if (!entry.decoder.update(time))
            return false;
        const sf::Vector2u size = entry.decoder.getSize();
        // Without graphics the frame change is still reported, but no pixels are uploaded.
        if (!graphics)
            return true;

        if (entry.ownsFramebuffer())
        {
            const kvnc::ImageGeometry geometry = graphics->getImageGeometry(entry.framebuffer);
            // A size change, say from 1280x720 to 640x360, drops the old framebuffer so one of the
            // new size is made below.
            if (geometry.width != double(size.x) || geometry.height != double(size.y))
            {
                graphics->unloadImage(entry.framebuffer);
                entry.framebuffer = -1;
            }
        }
        else
        {
            // Freed by a graphics reset, maybe taken by another image since: not ours to touch.
            entry.framebuffer = -1;
        }
        if (entry.framebuffer < 0)
        {
            // If creation gives a negative number, no upload happens for this frame and the next
            // frame tries again.
            entry.framebuffer = graphics->createFramebuffer(size.x, size.y);
            // The image is captured right after creation so later ownership checks can tell it
            // from a replacement.
            entry.image = graphics->getImage(entry.framebuffer);
        }
        if (entry.framebuffer >= 0)
            graphics->updateFramebuffer(entry.framebuffer, sf::IntRect(0, 0, int(size.x), int(size.y)),
                                        entry.decoder.getPixels());
        return true;
    }

    std::int32_t VideoPlayerManager::getFramebuffer(std::uint32_t id) const
    {
        // After a graphics reset the number may name another image already: until the next
        // frame makes a framebuffer of its own, the video has none.
        auto it = entries.find(id);
        return it == entries.end() || !it->second->ownsFramebuffer() ? -1 : it->second->framebuffer;
    }

    std::int32_t VideoPlayerManager::getStatus(std::uint32_t id) const
    {
        auto it = entries.find(id);
        // An unknown ID reports 3, the same as a failed decoder.
        return it == entries.end() ? 3 : it->second->decoder.getStatus();
    }
}
