#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Texture.hpp>

#include "core/Logger.hpp"
#include "core/res/AbstractSource.hpp"
#include "gfx/TexturePacker.hpp"
#include "gui3/res/ResourceManager.hpp"

class ThreadPool;

namespace kvn::text
{
class AbstractFont;
class ConcurrentFont;
class MultiFont;
class OutlineFont;
class VectorFont;
} // namespace kvn::text

// The client's one resource manager, shared by the toolkit and every game of the process (the
// main game and extra instances on their own threads). It hands out data, images and fonts by
// resource path, caches each kind under the normalised path, places images on texture atlas
// pages and numbers the textures it owns: texture IDs count 0, 1, 2 ... in creation order over
// shared pages, dedicated pages and glyph textures, and are never reused until clear().
//
// Locking: one recursive mutex guards the caches, the texture list and the settings; sources
// are read and images decoded outside it. Texture lookups (main thread), region writes into
// images and the pending-load count take no lock: the texture list is stable storage that grows
// without moving its entries, and each page guards its own tree and upload queue.
class KVNResourceManager : public gui3::res::ResourceManager
{
public:
    // The allocator's answer for one image: ownPage asks for a page of its own.
    struct TextureAllocation
    {
        bool ownPage = false;
    };
    using TextureAllocator = std::function<TextureAllocation(const sf::Image& image, const std::string& name)>;

    // Bytes loaded at once.
    class Data : public gui3::res::Data
    {
    public:
        Data(std::string path, std::vector<char> bytes);
        ~Data() override;
        const char* getData() const override;
        std::size_t getSize() const override;

    private:
        std::vector<char> bytes;
    };

    // Bytes loaded on a thread pool. Reading the bytes or the size waits for the load; the
    // memory usage never waits (0 until loaded). A failed load answers null and 0 for good.
    class AsyncData : public gui3::res::Data
    {
    public:
        using Loader = std::function<std::unique_ptr<std::vector<char>>()>;

        // Queues the loader on the pool at once.
        AsyncData(std::string path, Loader loader, ThreadPool& pool);
        // Waits for the load, so the job never outlives the entry.
        ~AsyncData() override;
        std::uint64_t getMemoryUsage() const override;
        const char* getData() const override;
        std::size_t getSize() const override;
        bool isReady() const { return ready; }

    private:
        void wait() const;

        std::unique_ptr<std::vector<char>> result;
        std::atomic<bool> ready{false};
        mutable std::mutex mutex;
        mutable std::condition_variable condition;
    };

    // Texture IDs whose dedicated page lost its image; the main thread drops those pages at its
    // next updateFonts(). Shared by the manager and its images, and replaced by clear(), so an
    // image released after a clear() names no page of the new numbering.
    struct PageReleases
    {
        std::mutex mutex;
        std::vector<std::uint64_t> ids;
    };

    // An image placed on an atlas page (or on a page of its own).
    class Image : public gui3::res::Image
    {
    public:
        Image(std::string path, kvn::TexturePacker::Handle handle, std::uint64_t textureId);
        // An image that is alone on its page: the page goes with the image.
        Image(std::string path, kvn::TexturePacker::Handle handle, std::uint64_t textureId,
              std::shared_ptr<PageReleases> pageReleases);
        ~Image() override;
        sf::FloatRect getTextureRect() const override;
        std::size_t getTexture() const override;
        const kvn::TexturePacker::Handle& getHandle() const { return handle; }

    private:
        kvn::TexturePacker::Handle handle;
        std::uint64_t textureId;
        std::shared_ptr<PageReleases> pageReleases;
    };

    // A font cut from one image placed on the atlas ("$font_image:" + path); the same glyphs
    // at every character size.
    class BitmapFont : public gui3::res::Font
    {
    public:
        BitmapFont(std::string path, std::shared_ptr<kvn::text::AbstractFont> font, std::shared_ptr<gui3::res::Image> image);
        ~BitmapFont() override;
        std::uint64_t getMemoryUsage() const override;
        std::shared_ptr<kvn::text::AbstractFont> getFont(unsigned characterSize) const override;
        bool isOnMainTexture() const override;

    private:
        std::shared_ptr<kvn::text::AbstractFont> font;
        std::shared_ptr<gui3::res::Image> image;
    };

    // An outline font file; each character size gets its own glyph font and texture ID.
    class VectorFont : public gui3::res::Font
    {
    public:
        VectorFont(KVNResourceManager& manager, std::string path, std::shared_ptr<kvn::text::OutlineFont> outline,
                   std::shared_ptr<gui3::res::Data> data);
        ~VectorFont() override;
        // Four bytes per pixel of the glyph textures of every size asked for.
        std::uint64_t getMemoryUsage() const override;
        std::shared_ptr<kvn::text::AbstractFont> getFont(unsigned characterSize) const override;
        bool isOnMainTexture() const override;

    private:
        KVNResourceManager* manager;
        std::shared_ptr<gui3::res::Data> data;
        std::shared_ptr<kvn::text::OutlineFont> outline;
        mutable std::mutex mutex;
        mutable std::unordered_map<std::uint32_t, std::shared_ptr<kvn::text::VectorFont>> sizes;
    };

    // Fonts named together ("a.png;b.ttf"): glyphs come from the first member that has them.
    class MultiFont : public gui3::res::Font
    {
    public:
        MultiFont(std::string path, std::vector<std::shared_ptr<gui3::res::Font>> fonts);
        ~MultiFont() override;
        std::uint64_t getMemoryUsage() const override;
        std::shared_ptr<kvn::text::AbstractFont> getFont(unsigned characterSize) const override;
        bool isOnMainTexture() const override;
        const std::vector<std::shared_ptr<gui3::res::Font>>& getFonts() const { return fonts; }

    private:
        std::vector<std::shared_ptr<gui3::res::Font>> fonts;
        mutable std::mutex mutex;
        mutable std::unordered_map<std::uint32_t, std::shared_ptr<kvn::text::MultiFont>> sizes;
    };

    // Longest cache key (and longest path that is read at all).
    static constexpr std::size_t MAX_KEY_LENGTH = 0xfffe;
    // Atlas page sides accepted by setTextureAtlasSize().
    static constexpr std::uint32_t MIN_ATLAS_SIZE = 1024;
    static constexpr std::uint32_t MAX_ATLAS_SIZE = 8192;

    KVNResourceManager();
    ~KVNResourceManager() override;
    KVNResourceManager(const KVNResourceManager&) = delete;
    KVNResourceManager& operator=(const KVNResourceManager&) = delete;

    // Cached bytes, or the source's bytes (then cached). Null without a source, for a path
    // longer than MAX_KEY_LENGTH, or when the source does not have it. Any thread.
    std::shared_ptr<gui3::res::Data> getData(gui3::res::ResourcePath path) override;
    // The cached image, or the file decoded (raw RGBA or an encoded format) and placed; its
    // bytes stay cached as data. A file with a side over the GPU's largest texture is refused
    // from its header, with the decoder's error line naming it. "$white_pixel" is a 1 x 1 opaque
    // white image; other names beginning with '$' are only found in the cache. Any thread.
    std::shared_ptr<gui3::res::Image> getImage(gui3::res::ResourcePath path) override;
    // Every file below the path of the request's own source, recursive and sorted; empty
    // without a source in the request (the manager's own source is not used).
    std::vector<std::string> list(gui3::res::ResourcePath path) override;
    // The cached font, or one loaded by the path: names separated by ';' make a multi font of
    // the named fonts, a name ending in ".png" (any case) a bitmap font, anything else an
    // outline font. Null when the font cannot be loaded. Any thread.
    std::shared_ptr<gui3::res::Font> getFont(gui3::res::ResourcePath path) override;
    // A font for the thread of an extra game instance; its glyphs are loaded by updateFonts().
    std::shared_ptr<kvn::text::ConcurrentFont> createConcurrentFont(std::shared_ptr<kvn::text::AbstractFont> font);

    // Starts reading the resource on the pool unless its data is cached; a getData() for the
    // path meanwhile answers the pending entry at once. Any thread.
    void preloadData(gui3::res::ResourcePath path, ThreadPool& pool);
    // A transparent image named "$framebuffer:<n>" (n counts from 0 over all callers). Null for
    // a size over the engine's image limit or one the GPU cannot hold in one texture, checked
    // before any pixels are allocated.
    std::shared_ptr<gui3::res::Image> createFramebufferImage(std::uint32_t width, std::uint32_t height);
    // Lets go of a holder's reference to a framebuffer image: when nothing else but the cache
    // holds it, its cache entry goes too, and with the image its page (at the next
    // updateFonts()). Any other image is just let go. Any thread.
    void releaseFramebufferImage(std::shared_ptr<gui3::res::Image> image);
    // Queues width x height RGBA pixels for the rectangle of an image placed by this manager;
    // they reach the texture at the next updateFonts(). Any thread, no lock.
    bool writeImagePixels(const std::shared_ptr<gui3::res::Image>& image, sf::IntRect rect, const std::uint8_t* pixels);
    // The texture behind an ID: a page's texture (null before its first flush) or a live
    // font's glyph texture; null for anything else. Main thread, no lock.
    const sf::Texture* getTexture(std::uint64_t id) const;
    // Number of texture IDs handed out since construction or the last clear().
    std::uint64_t getTextureCount() const;
    // Adds the glyph texture of an outline font at one character size and answers its ID. The
    // entry answers no texture once the font is gone; its ID is never reused.
    std::uint64_t addFontTexture(std::weak_ptr<kvn::text::OutlineFont> font, std::int32_t characterSize);
    // Once per frame on the main thread: loads the glyphs that extra instances asked for, drops
    // the dedicated pages whose image is gone (their IDs then answer no texture), then writes
    // every page's queued pixels to its texture.
    void updateFonts();
    // Background loads queued or running.
    std::int32_t getPendingLoadCount() const;

    // Hot reload: kinds 1, 4 and 8 evict the entries under exactly the event's path, kind 2
    // every entry whose key begins with it ("" = everything). Holders keep what they hold.
    void onResourceEvent(const res::ResourceEvent& event);
    // Drops the cached data that nobody else holds. Images and fonts stay.
    void deallocateUnusedResources();
    // Destroys every texture and empties the caches; texture IDs start again from 0.
    void clear();
    // Bytes of the cached data, and width x height x 4 over the cached images.
    std::uint64_t getDataMemoryUsage() const;
    std::uint64_t getTextureMemoryUsage() const;

    void setSource(std::shared_ptr<res::AbstractSource> source);
    void setTextureAllocator(TextureAllocator allocator);
    // Side of shared pages created from now on; values outside 1024..8192 are ignored.
    void setTextureAtlasSize(std::uint32_t size);
    // Smoothing of textures created from now on (pages not yet flushed included). Main thread.
    void setFilterTextures(bool filter);

    // The client's allocator: a page of its own for images of 1024 pixels or more in either
    // direction and for names beginning with "virtual/" or "$framebuffer:".
    static TextureAllocation allocateClientTexture(const sf::Image& image, const std::string& name);

private:
    struct TextureEntry
    {
        std::shared_ptr<kvn::TexturePacker> page;
        std::weak_ptr<kvn::text::OutlineFont> font;
        std::int32_t characterSize = 0;
    };

    // Append-only storage whose entries never move: segments of 32, 64, 128 ... entries, so the
    // main thread can read entries while another thread appends under the manager's mutex.
    class TextureList
    {
    public:
        TextureList();
        ~TextureList();
        std::size_t size() const { return count.load(std::memory_order_acquire); }
        // Null for an index not below size().
        const TextureEntry* get(std::size_t index) const;
        // Writers only (under the manager's mutex, on the main thread while readers may look).
        TextureEntry* getMutable(std::size_t index);
        // Writers only (under the manager's mutex).
        std::size_t push(TextureEntry entry);
        void clear();

    private:
        static constexpr std::size_t FIRST_SEGMENT = 32;
        static constexpr std::size_t SEGMENTS = 48;
        static void locate(std::size_t index, std::size_t& segment, std::size_t& offset);

        std::array<std::atomic<TextureEntry*>, SEGMENTS> segments;
        std::atomic<std::size_t> count{0};
    };

    template <typename T> using Cache = std::map<std::string, std::shared_ptr<T>, std::less<>>;

    // Normalises the path; a path too long to cache gets no source, any other without one
    // gets the manager's (kept alive in `keep` while the caller reads). Expects the lock held.
    void resolvePath(gui3::res::ResourcePath& path, std::shared_ptr<res::AbstractSource>& keep) const;
    std::shared_ptr<gui3::res::Image> packImage(const std::string& name, const sf::Image& image);
    std::shared_ptr<gui3::res::Font> loadMultiFont(const gui3::res::ResourcePath& path);
    std::shared_ptr<gui3::res::Font> loadBitmapFont(const gui3::res::ResourcePath& path);
    std::shared_ptr<gui3::res::Font> loadVectorFont(const gui3::res::ResourcePath& path);
    void cacheFont(const std::string& path, const std::shared_ptr<gui3::res::Font>& font);
    std::uint64_t addTexture(TextureEntry entry);
    static bool fitsKey(const std::string& key) { return key.size() <= MAX_KEY_LENGTH; }

    mutable std::recursive_mutex mutex;
    std::shared_ptr<res::AbstractSource> source;
    Cache<gui3::res::Data> dataCache;
    Cache<gui3::res::Image> imageCache;
    Cache<gui3::res::Font> fontCache;
    // Guards the concurrent fonts only; never held together with `mutex`.
    std::mutex fontMutex;
    std::vector<std::weak_ptr<kvn::text::ConcurrentFont>> concurrentFonts;
    std::atomic<bool> filterTextures{false};
    std::atomic<std::uint64_t> framebufferCounter{0};
    std::shared_ptr<int> asyncToken;
    TextureAllocator textureAllocator;
    TextureList textures;
    std::shared_ptr<PageReleases> pageReleases;
    std::uint32_t atlasSize = 4096;
    Logger logger;
};
