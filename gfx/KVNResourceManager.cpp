/*
 * Loads bytes, images and fonts by normalized path and keeps them in caches that one mutex guards.
 * A lookup checks a cache under the lock, loads outside it and stores the result afterwards.
 * Images are packed onto texture pages, either shared atlases or pages of their own, and those
 * pages are numbered in TextureList, a segmented array that grows without moving entries, so other
 * threads can index it while pushes go on. Pages of released own-page images are queued and
 * dropped in updateFonts on the main thread. updateFonts also flushes pending page writes and
 * loads the glyphs waiting in concurrent fonts. Preloads read streams on a thread pool, and
 * asyncToken's use count tracks how many are still pending.
 */
#include "gfx/KVNResourceManager.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <chrono>
#include <utility>

#include <SFML/System/InputStream.hpp>

#include "core/Error.hpp"
#include "core/Globals.hpp"
#include "core/Strings.hpp"
#include "core/ThreadPool.hpp"
#include "gfx/ImageBlob.hpp"
#include "gfx/text/BitmapFont.hpp"
#include "gfx/text/ConcurrentFont.hpp"
#include "gfx/text/MultiFont.hpp"
#include "gfx/text/OutlineFont.hpp"
#include "gfx/text/VectorFont.hpp"

namespace
{

// Largest texture side the GPU takes; asked once (it needs a GL context, which SFML makes on
// demand for the calling thread).
unsigned getMaximumTextureSize()
{
    // A function-local static is initialized once even when several threads race to it. The first
    // caller's thread is the one that needs the GL context.
    static const unsigned size = sf::Texture::getMaximumSize();
    return size;
}

// In an ordered map, all keys beginning with the prefix sit together, starting from lower_bound,
// so erasing stops at the first key that does not match. An empty prefix erases everything.
template <typename Cache> void erasePrefix(Cache& cache, const std::string& prefix)
{
    auto it = cache.lower_bound(prefix);
    while (it != cache.end() && it->first.compare(0, prefix.size(), prefix) == 0)
        it = cache.erase(it);
}

template <typename Cache> void eraseKey(Cache& cache, const std::string& key)
{
    auto it = cache.find(key);
    if (it != cache.end())
        cache.erase(it);
}

// Reads the whole stream, growing the buffer only as bytes arrive: the size a stream claims is
// not trusted with an allocation. A stream that ends short of its size or reports an error
// gives no result rather than zero-filled bytes.
std::unique_ptr<std::vector<char>> readStream(sf::InputStream& stream)
{
    // A negative size means the stream cannot report one, which gives no result.
    const sf::Int64 size = stream.getSize();
    if (size < 0)
        return nullptr;
    constexpr sf::Int64 CHUNK = 1 << 16;
    auto bytes = std::make_unique<std::vector<char>>();
    sf::Int64 total = 0;
    while (total < size)
    {
        const sf::Int64 want = std::min(CHUNK, size - total);
        // A claimed size of 150000 is read in pieces of 65536, 65536 and 18928 bytes. The buffer
        // is never larger than what has arrived plus one piece.
        bytes->resize(static_cast<std::size_t>(total + want));
        const sf::Int64 got = stream.read(bytes->data() + total, want);
        if (got <= 0)
            return nullptr;
        // The min discards any count a stream reports beyond what was asked. Resizing back to
        // total drops the unread tail of a short read, and the loop asks again. A read of 0 bytes
        // before the claimed size is reached gives no result.
        total += std::min(got, want);
        bytes->resize(static_cast<std::size_t>(total));
    }
    return bytes;
}

} // namespace

// ---- Data ------------------------------------------------------------------------------------

KVNResourceManager::Data::Data(std::string path, std::vector<char> bytes)
    : gui3::res::Data(std::move(path)), bytes(std::move(bytes))
{
}

KVNResourceManager::Data::~Data() = default;

const char* KVNResourceManager::Data::getData() const
{
    return bytes.data();
}

std::size_t KVNResourceManager::Data::getSize() const
{
    return bytes.size();
}

// ---- AsyncData -------------------------------------------------------------------------------

KVNResourceManager::AsyncData::AsyncData(std::string path, Loader loader, ThreadPool& pool)
    : gui3::res::Data(std::move(path))
{
    // The job captures this as a raw pointer. The destructor's wait keeps the object alive until
    // the job has released the mutex for the last time.
    auto shared = std::make_shared<Loader>(std::move(loader));
    pool.enqueue([this, shared] {
        std::unique_ptr<std::vector<char>> loaded;
        try
        {
            // A loader that throws is treated like one that fails: the entry becomes ready with no
            // bytes.
            loaded = (*shared)();
        }
        catch (...)
        {
            loaded.reset();
        }
        // The loader holds the stream and the pending-load token: both go before the entry
        // reads as ready.
        *shared = nullptr;
        std::lock_guard lock(mutex);
        result = std::move(loaded);
        ready = true;
        // Notified under the lock: a waiter that sees `ready` may destroy the entry at once.
        condition.notify_all();
    });
}

KVNResourceManager::AsyncData::~AsyncData()
{
    // The entry cannot be destroyed while its job still runs, so dropping an unfinished preload
    // blocks until its read completes.
    wait();
}

void KVNResourceManager::AsyncData::wait() const
{
    while (!ready)
    {
        std::unique_lock lock(mutex);
        if (ready)
            break;
        // The wait wakes at least every 10 ms to check again.
        condition.wait_for(lock, std::chrono::milliseconds(10));
    }
    // Pairs with the job's unlock: `result` is complete once `ready` has been seen under it.
    std::lock_guard lock(mutex);
}

std::uint64_t KVNResourceManager::AsyncData::getMemoryUsage() const
{
    // An unfinished load counts as 0 rather than blocking the caller.
    if (!ready)
        return 0;
    std::lock_guard lock(mutex);
    return result ? result->size() : 0;
}

const char* KVNResourceManager::AsyncData::getData() const
{
    wait();
    // A failed or throwing load reads as a null pointer and a size of 0.
    return result ? result->data() : nullptr;
}

std::size_t KVNResourceManager::AsyncData::getSize() const
{
    wait();
    return result ? result->size() : 0;
}

// ---- Image -----------------------------------------------------------------------------------

KVNResourceManager::Image::Image(std::string path, kvn::TexturePacker::Handle handle, std::uint64_t textureId)
    : gui3::res::Image(std::move(path)), handle(std::move(handle)), textureId(textureId)
{
}

KVNResourceManager::Image::Image(std::string path, kvn::TexturePacker::Handle handle, std::uint64_t textureId,
                                 std::shared_ptr<PageReleases> pageReleases)
    : gui3::res::Image(std::move(path)), handle(std::move(handle)), textureId(textureId),
      pageReleases(std::move(pageReleases))
{
}

KVNResourceManager::Image::~Image()
{
    // The page itself is dropped on the main thread, which may be drawing from it right now.
    if (pageReleases)
    {
        // Images placed on shared atlas pages carry no queue and push nothing. After clear() the
        // queue an image holds is one that updateFonts no longer reads.
        std::lock_guard lock(pageReleases->mutex);
        pageReleases->ids.push_back(textureId);
    }
}

sf::FloatRect KVNResourceManager::Image::getTextureRect() const
{
    return sf::FloatRect(handle.getRect());
}

std::size_t KVNResourceManager::Image::getTexture() const
{
    return static_cast<std::size_t>(textureId);
}

// ---- TextureList -----------------------------------------------------------------------------

KVNResourceManager::TextureList::TextureList()
{
    // Every segment starts unallocated, and push allocates each on first use.
    for (auto& segment : segments)
        segment.store(nullptr, std::memory_order_relaxed);
}

KVNResourceManager::TextureList::~TextureList()
{
    // Segments that were never allocated are null, and delete[] on null does nothing.
    for (auto& segment : segments)
        delete[] segment.load(std::memory_order_relaxed);
}

// For a segment size F, index 3F gives block 4, bit width 3, segment 2 and offset 0, the first
// slot of segment 2. Index 3F - 1 gives block 3, segment 1 and offset 2F - 1, the last slot of
// that 2F-entry segment.
void KVNResourceManager::TextureList::locate(std::size_t index, std::size_t& segment, std::size_t& offset)
{
    // Segment s holds FIRST_SEGMENT << s entries and starts at FIRST_SEGMENT * (2^s - 1).
    const std::size_t block = index / FIRST_SEGMENT + 1;
    segment = static_cast<std::size_t>(std::bit_width(block)) - 1;
    offset = index - FIRST_SEGMENT * ((std::size_t(1) << segment) - 1);
}

const KVNResourceManager::TextureEntry* KVNResourceManager::TextureList::get(std::size_t index) const
{
    // Indices at or past the count give null, so after clear() every old ID answers null.
    if (index >= size())
        return nullptr;
    std::size_t segment, offset;
    locate(index, segment, offset);
    // The acquire load pairs with push's release store of the segment pointer.
    return &segments[segment].load(std::memory_order_acquire)[offset];
}

KVNResourceManager::TextureEntry* KVNResourceManager::TextureList::getMutable(std::size_t index)
{
    return const_cast<TextureEntry*>(get(index));
}

std::size_t KVNResourceManager::TextureList::push(TextureEntry entry)
{
    // addTexture calls push under the manager mutex, which keeps pushes one at a time; the relaxed
    // read of the count relies on that.
    const std::size_t index = count.load(std::memory_order_relaxed);
    std::size_t segment, offset;
    locate(index, segment, offset);
    // The length_error propagates through addTexture to whoever placed the image or font.
    if (segment >= SEGMENTS)
        throw std::length_error("Too many textures");
    TextureEntry* storage = segments[segment].load(std::memory_order_relaxed);
    if (!storage)
    {
        // Segments are only freed by the destructor, so entry pointers handed out stay valid
        // across later pushes and clears.
        storage = new TextureEntry[FIRST_SEGMENT << segment];
        segments[segment].store(storage, std::memory_order_release);
    }
    storage[offset] = std::move(entry);
    // Publishes the entry: readers see it complete once they see the count.
    count.store(index + 1, std::memory_order_release);
    return index;
}

void KVNResourceManager::TextureList::clear()
{
    // The count is zeroed before the entries are reset, so lookups stop reaching them first.
    // Storage is kept and reused by later pushes, and resetting an entry drops its page reference.
    const std::size_t n = count.load(std::memory_order_relaxed);
    count.store(0, std::memory_order_release);
    for (std::size_t i = 0; i < n; ++i)
    {
        std::size_t segment, offset;
        locate(i, segment, offset);
        segments[segment].load(std::memory_order_relaxed)[offset] = TextureEntry();
    }
}

// ---- KVNResourceManager ----------------------------------------------------------------------

KVNResourceManager::KVNResourceManager()
    : asyncToken(std::make_shared<int>(0)), pageReleases(std::make_shared<PageReleases>()), logger("KVNResourceManager")
{
}

KVNResourceManager::~KVNResourceManager()
{
    // Pages go before the caches, as in clear(): images released afterwards find their page
    // gone and release nothing.
    std::lock_guard lock(mutex);
    textures.clear();
    fontCache.clear();
    imageCache.clear();
    dataCache.clear();
}

void KVNResourceManager::resolvePath(gui3::res::ResourcePath& path, std::shared_ptr<res::AbstractSource>& keep) const
{
    // A path that cannot be a cache key gets no source, so nothing is loaded for it. A path
    // without a source falls back to the manager's source, which is copied into keep so that
    // setSource replacing it after the mutex is released cannot destroy it mid-load.
    path.path = res::normalizePath(std::move(path.path));
    if (!fitsKey(path.path))
        path.source = nullptr;
    else if (!path.source)
    {
        keep = source;
        path.source = keep.get();
    }
}

std::shared_ptr<gui3::res::Data> KVNResourceManager::getData(gui3::res::ResourcePath path)
{
    std::shared_ptr<res::AbstractSource> keep;
    {
        std::lock_guard lock(mutex);
        resolvePath(path, keep);
        if (fitsKey(path.path))
        {
            auto it = dataCache.find(path.path);
            // A null cached entry counts as a miss.
            if (it != dataCache.end() && it->second)
                return it->second;
        }
    }
    // Loading happens outside the mutex, so two threads may load the same path at once; the later
    // store wins.
    if (!path.source)
        return nullptr;
    std::vector<char> bytes;
    if (!path.source->load(path.path, bytes))
        return nullptr;
    auto data = std::make_shared<Data>(path.path, std::move(bytes));
    std::lock_guard lock(mutex);
    // This also replaces a preload placed for the same path while the load ran.
    dataCache[path.path] = data;
    return data;
}

void KVNResourceManager::preloadData(gui3::res::ResourcePath path, ThreadPool& pool)
{
    std::shared_ptr<res::AbstractSource> keep;
    {
        std::lock_guard lock(mutex);
        resolvePath(path, keep);
        // No fitsKey check is needed here: an unfit path has no source and returns just below.
        auto it = dataCache.find(path.path);
        if (it != dataCache.end() && it->second)
            return;
    }
    if (!path.source)
        return;
    std::shared_ptr<sf::InputStream> stream = path.source->open(path.path);
    if (!stream)
        return;
    std::lock_guard lock(mutex);
    // The token copy in the loader is what getPendingLoadCount counts. It is released when the job
    // clears the loader.
    AsyncData::Loader loader = [stream, token = asyncToken] { return readStream(*stream); };
    dataCache[path.path] = std::make_shared<AsyncData>(path.path, std::move(loader), pool);
}

std::shared_ptr<gui3::res::Image> KVNResourceManager::getImage(gui3::res::ResourcePath path)
{
    std::shared_ptr<res::AbstractSource> keep;
    {
        std::lock_guard lock(mutex);
        resolvePath(path, keep);
        if (fitsKey(path.path))
        {
            auto it = imageCache.find(path.path);
            if (it != imageCache.end() && it->second)
                return it->second;
        }
    }
    sf::Image image;
    // "$white_pixel" is made in memory. Every other name starting with '$', and an empty name, has
    // no file behind it and yields null unless packImage cached it.
    if (path.path == "$white_pixel")
        image.create(1, 1, sf::Color::White);
    else if (path.path.empty() || path.path.front() == '$')
        return nullptr;
    else
    {
        // Going through getData leaves the file's bytes in dataCache too.
        auto data = getData(path);
        if (!data)
            return nullptr;
        // Every image placed becomes part of a texture: one with a side the GPU cannot hold is
        // refused from its header, with a line giving its size and the limit, rather than decoded
        // in full and then dropped without a word.
        if (!kvn::loadImageBlob(data->getData(), data->getSize(), image, path.path, kvn::MAX_IMAGE_PIXELS,
                                getMaximumTextureSize()))
            return nullptr;
    }
    return packImage(path.path, image);
}

std::shared_ptr<gui3::res::Image> KVNResourceManager::packImage(const std::string& name, const sf::Image& image)
{
    const sf::Vector2u size = image.getSize();
    // An empty image cannot be placed and yields null.
    if (size.x == 0 || size.y == 0)
        return nullptr;
    std::lock_guard lock(mutex);
    // The allocator decides between a dedicated page sized to the image and a place on a shared
    // atlas. With no allocator set, every image goes to an atlas.
    const bool ownPage = textureAllocator && textureAllocator(image, name).ownPage;
    std::shared_ptr<Image> placed;
    if (ownPage)
    {
        // A page the GPU cannot create would leave an ID with no texture behind it.
        const unsigned maximum = getMaximumTextureSize();
        if (size.x > maximum || size.y > maximum)
            return nullptr;
        auto page = std::make_shared<kvn::TexturePacker>(image);
        page->setFiltered(filterTextures);
        auto handle = page->createHandle(kvn::TexturePacker::WHOLE_PAGE);
        const std::uint64_t id = addTexture({std::move(page), {}, 0});
        // Only own-page images get the release queue, so only their pages are dropped when the
        // image goes.
        placed = std::make_shared<Image>(name, std::move(handle), id, pageReleases);
    }
    else
    {
        std::shared_ptr<kvn::TexturePacker> page;
        std::uint64_t id = 0;
        std::int32_t placement = kvn::TexturePacker::INVALID_ID;
        // Shared pages are tried first-fit in ID order. Dedicated pages, released pages and font
        // textures (entries with a null page) are passed over.
        for (std::size_t i = 0, n = textures.size(); i < n; ++i)
        {
            const TextureEntry* entry = textures.get(i);
            if (!entry->page || entry->page->isDedicated())
                continue;
            placement = entry->page->add(image);
            if (placement != kvn::TexturePacker::INVALID_ID)
            {
                page = entry->page;
                id = i;
                break;
            }
        }
        if (!page)
        {
            page = std::make_shared<kvn::TexturePacker>(atlasSize);
            page->setFiltered(filterTextures);
            placement = page->add(image);
            // An image that does not fit even on an empty atlas of atlasSize is refused. The new
            // page is only numbered once the image is on it.
            if (placement == kvn::TexturePacker::INVALID_ID)
                return nullptr;
            id = addTexture({page, {}, 0});
        }
        placed = std::make_shared<Image>(name, page->createHandle(placement), id);
    }
    // Names that cannot be keys are placed but not cached, so each request places them again.
    if (fitsKey(name))
        imageCache[name] = placed;
    return placed;
}

std::uint64_t KVNResourceManager::addTexture(TextureEntry entry)
{
    std::lock_guard lock(mutex);
    return textures.push(std::move(entry));
}

std::shared_ptr<gui3::res::Image> KVNResourceManager::createFramebufferImage(std::uint32_t width, std::uint32_t height)
{
    // Refused before the pixels are allocated: a script may ask for any size.
    if (!kvn::fitsImageLimit(width, height))
        return nullptr;
    // Framebuffer names take their own page under the default allocator, so the GPU limit is
    // checked before the pixels are allocated.
    const unsigned maximum = getMaximumTextureSize();
    if (width > maximum || height > maximum)
        return nullptr;
    sf::Image image;
    image.create(width, height, sf::Color::Transparent);
    // The counter gives every framebuffer a distinct name, so no two ever share a cache entry.
    const std::uint64_t n = framebufferCounter.fetch_add(1);
    return packImage(kvn::framebufferPrefix + std::to_string(n), image);
}

void KVNResourceManager::releaseFramebufferImage(std::shared_ptr<gui3::res::Image> image)
{
    // Only framebuffer images are released this way; anything else is left alone.
    if (!image || image->getPath().compare(0, kvn::framebufferPrefix.size(), kvn::framebufferPrefix) != 0)
        return;
    std::lock_guard lock(mutex);
    auto it = imageCache.find(image->getPath());
    // Two references: the cache's and ours. Every other holder copies from one of them, the
    // cache's only under the mutex, so none can appear while it is held.
    if (it != imageCache.end() && it->second == image && image.use_count() == 2)
        imageCache.erase(it);
}

bool KVNResourceManager::writeImagePixels(const std::shared_ptr<gui3::res::Image>& image, sf::IntRect rect,
                                          const std::uint8_t* pixels)
{
    auto* placed = dynamic_cast<const Image*>(image.get());
    // Images that did not come from this manager, and IDs past the current count (as after
    // clear()), answer false.
    if (!placed || placed->getTexture() >= textures.size())
        return false;
    // The handle's page reference keeps the page alive while the write is queued, even if
    // clear() runs meanwhile; a page already gone answers false.
    auto page = placed->getHandle().getPage();
    if (!page)
        return false;
    return page->writePixels(placed->getHandle().getIndex(), rect, pixels);
}

const sf::Texture* KVNResourceManager::getTexture(std::uint64_t id) const
{
    // A null entry means the ID is past the count.
    const TextureEntry* entry = textures.get(static_cast<std::size_t>(id));
    if (!entry)
        return nullptr;
    if (entry->page)
        return entry->page->getTexture();
    // A font entry holds its font weakly and takes the texture for its character size. A font
    // already destroyed gives null.
    if (auto font = entry->font.lock())
        return font->getTexture(static_cast<unsigned>(entry->characterSize));
    return nullptr;
}

std::uint64_t KVNResourceManager::getTextureCount() const
{
    return textures.size();
}

std::uint64_t KVNResourceManager::addFontTexture(std::weak_ptr<kvn::text::OutlineFont> font, std::int32_t characterSize)
{
    // Font textures share the page numbering, so one ID space serves atlases, own pages and font
    // sizes.
    return addTexture({nullptr, std::move(font), characterSize});
}

void KVNResourceManager::updateFonts()
{
    {
        std::lock_guard fontLock(fontMutex);
        // Glyphs waiting in each live concurrent font are loaded here on the main thread. Fonts
        // whose last owner is gone are pruned from the list.
        auto it = concurrentFonts.begin();
        while (it != concurrentFonts.end())
        {
            if (auto font = it->lock())
            {
                font->loadPendingGlyphs();
                ++it;
            }
            else
                it = concurrentFonts.erase(it);
        }
    }
    std::lock_guard lock(mutex);
    std::vector<std::uint64_t> released;
    {
        std::lock_guard releaseLock(pageReleases->mutex);
        released.swap(pageReleases->ids);
    }
    // Released pages are reset before the flush, so no page that is being dropped gets flushed.
    // The bounds check skips IDs past the current count.
    for (const std::uint64_t id : released)
        if (id < textures.size())
            textures.getMutable(static_cast<std::size_t>(id))->page.reset();
    // Each remaining page flushes its queued changes, such as writes made through
    // writeImagePixels.
    for (std::size_t i = 0, n = textures.size(); i < n; ++i)
        if (const auto& page = textures.get(i)->page)
            page->flush();
}

std::int32_t KVNResourceManager::getPendingLoadCount() const
{
    // The manager's own copy of the token is subtracted, so the result is the number of loaders
    // still holding one. A null token reports -1.
    return asyncToken ? static_cast<std::int32_t>(asyncToken.use_count() - 1) : -1;
}

void KVNResourceManager::onResourceEvent(const res::ResourceEvent& event)
{
    std::lock_guard lock(mutex);
    // A change to one file erases its exact key from each cache. INVALIDATED erases everything
    // under the path taken as a prefix, and an empty path erases every entry.
    switch (event.kind)
    {
    case res::ResourceEvent::MODIFIED:
    case res::ResourceEvent::ADDED:
    case res::ResourceEvent::REMOVED:
        if (!fitsKey(event.path))
            return;
        eraseKey(fontCache, event.path);
        eraseKey(imageCache, event.path);
        eraseKey(dataCache, event.path);
        break;
    case res::ResourceEvent::INVALIDATED:
        erasePrefix(fontCache, event.path);
        erasePrefix(imageCache, event.path);
        erasePrefix(dataCache, event.path);
        break;
    default:
        break;
    }
}

void KVNResourceManager::deallocateUnusedResources()
{
    std::lock_guard lock(mutex);
    // Only data entries that nothing but the cache holds are dropped; images and fonts stay
    // cached.
    for (auto it = dataCache.begin(); it != dataCache.end();)
    {
        if (it->second.use_count() <= 1)
            it = dataCache.erase(it);
        else
            ++it;
    }
}

void KVNResourceManager::clear()
{
    std::lock_guard lock(mutex);
    // Images released from now on belong to the old numbering: their IDs must not reach the new.
    pageReleases = std::make_shared<PageReleases>();
    textures.clear();
    fontCache.clear();
    imageCache.clear();
    dataCache.clear();
}

std::uint64_t KVNResourceManager::getDataMemoryUsage() const
{
    std::lock_guard lock(mutex);
    std::uint64_t total = 0;
    // Preloads still in progress count as 0.
    for (const auto& [path, data] : dataCache)
        total += data ? data->getMemoryUsage() : 0;
    return total;
}

std::uint64_t KVNResourceManager::getTextureMemoryUsage() const
{
    std::lock_guard lock(mutex);
    std::uint64_t total = 0;
    // Only cached images are counted; images that were placed but not cached add nothing.
    for (const auto& [path, image] : imageCache)
        total += image ? image->getMemoryUsage() : 0;
    return total;
}

void KVNResourceManager::setSource(std::shared_ptr<res::AbstractSource> newSource)
{
    std::lock_guard lock(mutex);
    source = std::move(newSource);
}

void KVNResourceManager::setTextureAllocator(TextureAllocator allocator)
{
    std::lock_guard lock(mutex);
    textureAllocator = std::move(allocator);
}

void KVNResourceManager::setTextureAtlasSize(std::uint32_t size)
{
    // Sizes outside the limits are ignored without a word. A new size only affects atlases created
    // afterwards.
    if (size < MIN_ATLAS_SIZE || size > MAX_ATLAS_SIZE)
        return;
    std::lock_guard lock(mutex);
    atlasSize = size;
}

void KVNResourceManager::setFilterTextures(bool filter)
{
    // The early return reads the flag without the lock.
    if (filterTextures == filter)
        return;
    // Under the lock, so a page that another thread creates meanwhile cannot miss the change.
    std::lock_guard lock(mutex);
    filterTextures = filter;
    for (std::size_t i = 0, n = textures.size(); i < n; ++i)
        if (const auto& page = textures.get(i)->page)
            page->setFiltered(filter);
}

std::vector<std::string> KVNResourceManager::list(gui3::res::ResourcePath path)
{
    // Unlike the loaders, listing does not fall back to the manager's source: a path without one
    // lists nothing.
    if (!path.source)
        return {};
    return path.source->list(path.path, res::FILES | res::RECURSIVE | res::SORTED);
}

KVNResourceManager::TextureAllocation KVNResourceManager::allocateClientTexture(const sf::Image& image,
                                                                                const std::string& name)
{
    const sf::Vector2u size = image.getSize();
    TextureAllocation allocation;
    // rfind with position 0 is a prefix test. Large images, "virtual/" names and framebuffers each
    // get a page of their own.
    allocation.ownPage = size.x >= 1024 || size.y >= 1024 || name.rfind("virtual/", 0) == 0 ||
                         name.rfind("$framebuffer:", 0) == 0;
    return allocation;
}

// ---- Fonts -----------------------------------------------------------------------------------

KVNResourceManager::BitmapFont::BitmapFont(std::string path, std::shared_ptr<kvn::text::AbstractFont> font,
                                           std::shared_ptr<gui3::res::Image> image)
    : gui3::res::Font(std::move(path)), font(std::move(font)), image(std::move(image))
{
}

KVNResourceManager::BitmapFont::~BitmapFont() = default;

std::uint64_t KVNResourceManager::BitmapFont::getMemoryUsage() const
{
    // The font's memory is that of its packed image.
    return image->getMemoryUsage();
}

std::shared_ptr<kvn::text::AbstractFont> KVNResourceManager::BitmapFont::getFont(unsigned) const
{
    return font;
}

bool KVNResourceManager::BitmapFont::isOnMainTexture() const
{
    return image->isEmpty();
}

KVNResourceManager::VectorFont::VectorFont(KVNResourceManager& manager, std::string path,
                                           std::shared_ptr<kvn::text::OutlineFont> outline,
                                           std::shared_ptr<gui3::res::Data> data)
    : gui3::res::Font(std::move(path)), manager(&manager), data(std::move(data)), outline(std::move(outline))
{
}

KVNResourceManager::VectorFont::~VectorFont() = default;

std::uint64_t KVNResourceManager::VectorFont::getMemoryUsage() const
{
    std::lock_guard lock(mutex);
    std::uint64_t total = 0;
    // Each size's texture is counted at four bytes per pixel, so a 512 x 256 texture adds 524288
    // bytes.
    for (const auto& [size, font] : sizes)
    {
        const sf::Vector2u textureSize = outline->getTextureSize(size);
        total += std::uint64_t(textureSize.x) * textureSize.y;
    }
    return total * 4;
}

std::shared_ptr<kvn::text::AbstractFont> KVNResourceManager::VectorFont::getFont(unsigned characterSize) const
{
    std::lock_guard lock(mutex);
    // Each character size is built once and keeps its own texture ID. The manager's mutex is taken
    // inside this font's lock, through addFontTexture.
    auto it = sizes.find(characterSize);
    if (it != sizes.end())
        return it->second;
    auto font = std::make_shared<kvn::text::VectorFont>(outline, characterSize, false);
    const std::uint64_t id = manager->addFontTexture(outline, static_cast<std::int32_t>(characterSize));
    font->setTextureID(static_cast<std::uint32_t>(id));
    sizes.emplace(characterSize, font);
    return font;
}

bool KVNResourceManager::VectorFont::isOnMainTexture() const
{
    return false;
}

KVNResourceManager::MultiFont::MultiFont(std::string path, std::vector<std::shared_ptr<gui3::res::Font>> fonts)
    : gui3::res::Font(std::move(path)), fonts(std::move(fonts))
{
}

KVNResourceManager::MultiFont::~MultiFont() = default;

std::uint64_t KVNResourceManager::MultiFont::getMemoryUsage() const
{
    std::uint64_t total = 0;
    for (const auto& font : fonts)
        total += font->getMemoryUsage();
    return total;
}

std::shared_ptr<kvn::text::AbstractFont> KVNResourceManager::MultiFont::getFont(unsigned characterSize) const
{
    std::lock_guard lock(mutex);
    auto it = sizes.find(characterSize);
    if (it != sizes.end())
        return it->second;
    // Members with no font at this size are left out, and the combined font is cached for the
    // size.
    std::vector<std::shared_ptr<kvn::text::AbstractFont>> members;
    for (const auto& font : fonts)
        if (auto member = font->getFont(characterSize))
            members.push_back(std::move(member));
    auto font = std::make_shared<kvn::text::MultiFont>(std::move(members));
    sizes.emplace(characterSize, font);
    return font;
}

bool KVNResourceManager::MultiFont::isOnMainTexture() const
{
    return false;
}

std::shared_ptr<gui3::res::Font> KVNResourceManager::getFont(gui3::res::ResourcePath path)
{
    // No font named (an unset font setting): nothing to load and nothing to report.
    if (path.path.empty())
        return nullptr;
    std::shared_ptr<res::AbstractSource> keep;
    {
        std::lock_guard lock(mutex);
        resolvePath(path, keep);
        if (fitsKey(path.path))
        {
            auto it = fontCache.find(path.path);
            if (it != fontCache.end() && it->second)
                return it->second;
        }
    }
    // A ';' list becomes a MultiFont, a name ending in ".png" (in any case) a bitmap font, and
    // anything else a vector font.
    if (path.path.find(';') != std::string::npos)
        return loadMultiFont(path);
    if (endsWith(toLower(path.path), ".png"))
        return loadBitmapFont(path);
    return loadVectorFont(path);
}

void KVNResourceManager::cacheFont(const std::string& path, const std::shared_ptr<gui3::res::Font>& font)
{
    std::lock_guard lock(mutex);
    if (fitsKey(path))
        fontCache[path] = font;
}

std::shared_ptr<gui3::res::Font> KVNResourceManager::loadMultiFont(const gui3::res::ResourcePath& path)
{
    std::vector<std::shared_ptr<gui3::res::Font>> members;
    // Each member goes through getFont, so it is cached under its own name too. Members that fail
    // are left out, and a list where every member fails still yields a cached, empty MultiFont.
    for (std::string& piece : split(path.path, ";", true))
        if (auto member = getFont(gui3::res::ResourcePath(std::move(piece), path.source)))
            members.push_back(std::move(member));
    auto font = std::make_shared<MultiFont>(path.path, std::move(members));
    cacheFont(path.path, font);
    return font;
}

std::shared_ptr<gui3::res::Font> KVNResourceManager::loadBitmapFont(const gui3::res::ResourcePath& path)
{
    logger.debug("Loading bitmap font '{}'...", path.path);
    auto data = getData(path);
    sf::Image image;
    std::shared_ptr<kvn::text::BitmapFont> font;
    if (data && data->getSize() > 0 && kvn::decodeImage(data->getData(), data->getSize(), image, path.path))
    {
        try
        {
            // A BitmapFont constructor that throws an Error is reported as invalid data, like a
            // failed decode.
            font = std::make_shared<kvn::text::BitmapFont>(image);
        }
        catch (const Error&)
        {
            font.reset();
        }
    }
    if (!font)
    {
        logger.error("Error loading bitmap font '{}': missing or invalid data", path.path);
        return nullptr;
    }
    // The '$' prefix keeps the atlas image's key apart from the font's own key. getImage never
    // loads such a name from a file.
    auto placed = packImage("$font_image:" + path.path, image);
    if (!placed)
    {
        logger.error("Error loading bitmap font '{}': image does not fit into texture atlas", path.path);
        return nullptr;
    }
    font->setTextureID(static_cast<std::uint32_t>(placed->getTexture()));
    const sf::FloatRect rect = placed->getTextureRect();
    font->setTextureRect(sf::IntRect(static_cast<int>(rect.left), static_cast<int>(rect.top),
                                     static_cast<int>(rect.width), static_cast<int>(rect.height)));
    std::shared_ptr<kvn::text::AbstractFont> served = font;
    // "_MONO" fonts are the alternate variant that the markup reaches above 0xF0000.
    if (path.path.find("_MONO") != std::string::npos)
        served = std::make_shared<kvn::text::RemappedFont>(font, 0xF0000);
    auto resource = std::make_shared<BitmapFont>(path.path, std::move(served), std::move(placed));
    std::lock_guard lock(mutex);
    if (fitsKey(path.path))
        fontCache[path.path] = resource;
    logger.debug("Loaded bitmap font '{}'.", path.path);
    return resource;
}

std::shared_ptr<gui3::res::Font> KVNResourceManager::loadVectorFont(const gui3::res::ResourcePath& path)
{
    logger.debug("Loading vector font '{}'...", path.path);
    auto data = getData(path);
    std::shared_ptr<kvn::text::OutlineFont> outline;
    if (data && data->getSize() > 0)
        outline = kvn::text::OutlineFont::open(data, data->getData(), data->getSize());
    if (!outline)
    {
        logger.error("Error loading vector font '{}': missing or invalid data", path.path);
        return nullptr;
    }
    // Silver is a pixel font: its glyphs stay sharp.
    if (endsWith(path.path, "Silver.ttf"))
        outline->setSmooth(false);
    auto resource = std::make_shared<VectorFont>(*this, path.path, std::move(outline), std::move(data));
    std::lock_guard lock(mutex);
    if (fitsKey(path.path))
        fontCache[path.path] = resource;
    logger.debug("Loaded vector font '{}'.", path.path);
    return resource;
}

std::shared_ptr<kvn::text::ConcurrentFont> KVNResourceManager::createConcurrentFont(
    std::shared_ptr<kvn::text::AbstractFont> font)
{
    // The registry keeps the font weakly, so updateFonts loads its pending glyphs only until its
    // last owner drops it.
    auto concurrent = std::make_shared<kvn::text::ConcurrentFont>(font);
    std::lock_guard lock(fontMutex);
    concurrentFonts.push_back(concurrent);
    return concurrent;
}
