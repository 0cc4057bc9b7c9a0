/*
 * Implements the game's audio player. Sounds are decoded in one of two ways: at once from bytes
 * read on the game's thread, or on the game's thread pool from an opened stream. Either way the
 * result is cached under its normalized path. Sources built on these sounds are stored under
 * increasing ids. Those whose first update reports waiting join a pending list, which the
 * per-frame update drains while it also destroys stopped sources that are not kept alive. Resource
 * events drop cache entries for single paths or whole directories, and without sound a file is
 * only checked for existence and given a silent source.
 */
#include "sfx/AudioPlayer.hpp"

#include <algorithm>

#include <SFML/Audio/SoundBuffer.hpp>

#include "core/AbstractGame.hpp"
#include "core/ThreadPool.hpp"
#include "core/res/AbstractSource.hpp"
#include "sfx/AsyncAudioSource.hpp"
#include "sfx/AudioDevice.hpp"
#include "sfx/SoundResource.hpp"
#include "sfx/StaticAudioSource.hpp"
#include "sfx/StreamingAudioSource.hpp"
#include "sfx/sound/SoundFileCheck.hpp"

namespace kvn::sfx
{

namespace
{
    // The reason after "invalid audio format", when there is one.
    std::string reasonSuffix(const std::string& reason)
    {
        // An empty reason adds nothing, so the message ends at "invalid audio format"; a reason
        // "bad header" gives " (bad header)".
        return reason.empty() ? std::string() : " (" + reason + ")";
    }
}

AudioPlayer::AudioPlayer(kvn::AbstractGame& owner) : game(&owner)
{
    // Both callbacks capture this, so they are held as scoped members, and the destructor resets
    // them before anything else is torn down.
    updateSubscription = game->addUpdateCallback([this] { update(); }, 0);
    resourceSubscription = game->getResourceSource()->addListener([this](res::ResourceEvent event) { onResourceEvent(event); }, 0x7fffffff, 0);
}

AudioPlayer::AudioPlayer(kvn::AbstractGame& owner, bool withSound) : AudioPlayer(owner)
{
    // Set after the delegated constructor, so hasSound uses this value and never tries the device;
    // false makes every new source silent.
    sound = withSound;
}

AudioPlayer::~AudioPlayer()
{
    // Listeners first, so nothing reaches a half-destroyed player; sources before the cache.
    resourceSubscription.reset();
    updateSubscription.reset();
    pending.clear();
    sources.clear();
    cache.clear();
}

std::shared_ptr<SoundResource> AudioPlayer::loadSound(const std::string& rawPath, bool async)
{
    const std::string path = res::normalizePath(rawPath);
    // Normalizing first lets different spellings of one file share an entry; an over-long path
    // still loads, but every call decodes it anew.
    const bool cacheable = path.size() <= MaxKeyLength;
    if (cacheable)
    {
        auto it = cache.find(path);
        // A hit is returned even if its asynchronous load has since failed; only a resource event
        // or clearCache removes it.
        if (it != cache.end())
            return it->second;
    }

    res::AbstractSource* source = game->getResourceSource();
    std::shared_ptr<SoundResource> resource;
    if (!async)
    {
        std::vector<char> bytes;
        // The whole file is read and decoded on this thread, so the returned resource is already
        // loaded and createSource gives it a static source.
        if (!source->load(path, bytes))
        {
            logger.error("Failed to open audio file '{}': file not found", path);
            return nullptr;
        }
        logger.trace("Loading audio file '{}'...", path);
        std::string reason;
        std::unique_ptr<sf::SoundBuffer> buffer = decodeSoundFile(bytes.data(), bytes.size(), reason);
        if (!buffer)
        {
            logger.error("Failed to open audio file '{}': invalid audio format{}", path, reasonSuffix(reason));
            return nullptr;
        }
        resource = std::make_shared<SoundResource>(path, std::move(buffer));
        if (cacheable)
            cache[path] = resource;
        logger.trace("Loaded audio file '{}'.", path);
        return resource;
    }

    logger.trace("Asynchronously loading audio file '{}'...", path);
    // The stream is opened here, so a missing file is reported at once; only decoding runs on the
    // pool.
    std::shared_ptr<sf::InputStream> stream = source->open(path);
    if (!stream)
    {
        logger.error("Failed to open audio file '{}': file not found", path);
        return nullptr;
    }
    // Everything is captured by copy, so nothing here refers to the player; the copy of loadToken
    // raises its use count by one while this loader lives.
    auto loader = [stream, token = loadToken, path, log = logger]() mutable -> std::unique_ptr<sf::SoundBuffer> {
        std::string reason;
        std::unique_ptr<sf::SoundBuffer> buffer = decodeSoundFile(*stream, reason);
        if (!buffer)
            log.error("Failed to open audio file '{}': invalid audio format{}", path, reasonSuffix(reason));
        return buffer;
    };
    // Cached before decoding finishes, so later calls for the path share this pending load instead
    // of starting another.
    resource = std::make_shared<SoundResource>(path, *game->getThreadPool(), std::move(loader));
    if (cacheable)
        cache[path] = resource;
    return resource;
}

int AudioPlayer::createSource(const std::string& path, bool async)
{
    // Checked before loading, so without sound no file is read or decoded.
    if (!hasSound())
        return createSilentSource(path, "audio");
    std::shared_ptr<SoundResource> resource = loadSound(path, async);
    if (!resource)
        return 0;
    // A cached sound that is already loaded needs no waiting; otherwise the async source attaches
    // the buffer later, and async false makes its getDuration wait.
    if (resource->isLoaded())
        return addSource(std::make_unique<StaticAudioSource>(std::move(resource)));
    return addSource(std::make_unique<AsyncAudioSource>(std::move(resource), async));
}

int AudioPlayer::createStreamingSource(const std::string& rawPath)
{
    if (!hasSound())
        return createSilentSource(rawPath, "streaming audio");
    const std::string path = res::normalizePath(rawPath);
    std::vector<char> bytes;
    if (!game->getResourceSource()->load(path, bytes))
    {
        logger.error("Failed to open streaming audio file '{}': file not found", path);
        return 0;
    }
    logger.trace("Opening streaming audio file '{}'...", path);
    // The bytes move into the source, which owns them; nothing is cached, so each call reads the
    // file again.
    auto source = std::make_unique<StreamingAudioSource>(std::move(bytes));
    if (!source->isOpen())
    {
        // The stream's own open error becomes the parenthesised reason.
        logger.error("Failed to open streaming audio file '{}': invalid audio format{}", path,
                     reasonSuffix(source->getStream().getOpenError()));
        return 0;
    }
    return addSource(std::move(source));
}

int AudioPlayer::addSource(std::unique_ptr<AbstractAudioSource> source)
{
    if (!source)
        return 0;
    // lastId starts at 0 and is pre-incremented, so ids begin at 1 and 0 stays the failure value.
    // The first update runs here, so a source whose data is ready never enters pending.
    int id = ++lastId;
    if (source->update())
        pending.push_back(id);
    sources.emplace(id, std::move(source));
    return id;
}

AbstractAudioSource* AudioPlayer::getSource(int id) const
{
    auto it = sources.find(id);
    return it == sources.end() ? nullptr : it->second.get();
}

AbstractAudioSource& AudioPlayer::getSourceOrNull(int id) const
{
    AbstractAudioSource* source = getSource(id);
    return source ? *source : getNullSource();
}

std::vector<int> AudioPlayer::getActiveSources() const
{
    std::vector<int> ids;
    // Paused sources count as active too; the order follows the unordered map, not the ids.
    for (const auto& [id, source] : sources)
        if (source->getStatus() != Stopped)
            ids.push_back(id);
    return ids;
}

int AudioPlayer::getAsyncLoadPendingCount() const
{
    // The player holds one reference itself, so with no loads running this is 1, and two
    // unfinished loaders give 3.
    return static_cast<int>(loadToken.use_count());
}

int AudioPlayer::getAsyncLoadCapacity() const
{
    return static_cast<int>(game->getThreadPool()->getThreadCount());
}

sync::SynchronizerGroup AudioPlayer::createSynchronizerGroup(const std::vector<int>& ids) const
{
    sync::SynchronizerGroup group;
    // Generators are compared by address: for ids 3, 5 and 7, where 3 and 7 return one generator
    // and 5 another, the group gets two synchronizers, with 3 and 7 in the first.
    std::vector<std::pair<const sync::AudioSynchronizerGeneratorBase*, sync::AudioSynchronizerBase*>> kinds;
    for (int id : ids)
    {
        AbstractAudioSource* source = getSource(id);
        if (!source)
            continue;
        const sync::AudioSynchronizerGeneratorBase* generator = &source->getSynchronizerGenerator();
        auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == generator; });
        sync::AudioSynchronizerBase* synchronizer = nullptr;
        if (kind != kinds.end())
            synchronizer = kind->second;
        else
        {
            // The group takes ownership, and the raw pointer kept in kinds stays valid while the
            // group holds the object.
            auto created = generator->create();
            synchronizer = created.get();
            kinds.emplace_back(generator, synchronizer);
            group.add(std::move(created));
        }
        synchronizer->addSource(source);
    }
    return group;
}

void AudioPlayer::applyGroup(const std::vector<int>& ids, std::optional<int> state, std::optional<sf::Time> offset) const
{
    // Built anew for each call, so sources of unknown ids are skipped and nothing carries over
    // between calls.
    sync::SynchronizerGroup group = createSynchronizerGroup(ids);
    if (state)
        group.setState(*state);
    if (offset)
        group.setOffset(*offset);
    group.apply();
}

void AudioPlayer::update()
{
    // Ids whose source is gone are dropped too: nothing would ever update them again.
    pending.erase(std::remove_if(pending.begin(), pending.end(), [this](int id) {
        // A source leaves pending once its update returns false, which also happens when its load
        // failed.
        AbstractAudioSource* source = getSource(id);
        return !source || !source->update();
    }), pending.end());

    // A source that was made but never played reads stopped and is destroyed at the next frame
    // unless kept alive; afterwards its id resolves to the null source.
    for (auto it = sources.begin(); it != sources.end();)
    {
        if (it->second->getStatus() == Stopped && !it->second->isKeepAlive())
            it = sources.erase(it);
        else
            ++it;
    }
}

void AudioPlayer::onResourceEvent(const res::ResourceEvent& event)
{
    switch (event.kind)
    {
    case res::ResourceEvent::MODIFIED:
    case res::ResourceEvent::ADDED:
    case res::ResourceEvent::REMOVED:
        // The length check mirrors loadSound: over-long paths are never stored, so they are not
        // searched.
        if (!cache.empty() && event.path.size() <= MaxKeyLength)
            cache.erase(event.path);
        break;
    case res::ResourceEvent::INVALIDATED:
        removeCacheEntries(event.path);
        break;
    default:
        break;
    }
}

void AudioPlayer::removeCacheEntries(const std::string& path)
{
    if (path.empty())
    {
        cache.clear();
        return;
    }
    cache.erase(path);
    const std::string prefix = path.back() == '/' ? path : path + "/";
    // Paths under a directory sort together in the ordered map, so walking from lower_bound while
    // the prefix matches removes them all: invalidating "music" removes "music" and "music/a.ogg"
    // but not "musicbox.ogg".
    auto it = cache.lower_bound(prefix);
    while (it != cache.end() && it->first.compare(0, prefix.size(), prefix) == 0)
        it = cache.erase(it);
}

std::uint64_t AudioPlayer::getMemoryUsage() const
{
    std::uint64_t total = 0;
    // Only cached resources count, so sounds behind over-long paths and the bytes of streaming
    // sources are left out.
    for (const auto& [path, resource] : cache)
        total += resource->getMemoryUsage();
    return total;
}

void AudioPlayer::removeAllSources()
{
    // Cached sounds stay; ids left in pending are dropped by the next update, which finds no
    // source for them.
    sources.clear();
}

void AudioPlayer::clearCache()
{
    // An empty path makes removeCacheEntries clear the whole cache.
    removeCacheEntries("");
}

bool AudioPlayer::hasSound() const
{
    // The device is tried when a game first asks for a sound, not before: a game that never
    // makes one never opens it.
    return sound ? *sound : isSoundAvailable();
}

int AudioPlayer::createSilentSource(const std::string& rawPath, const char* what)
{
    // Nothing is decoded: the file is never heard, and a sound object would try the device.
    const std::string path = res::normalizePath(rawPath);
    // Only existence is checked, so a file that is not a valid sound still gets a silent source
    // here.
    if (!game->getResourceSource()->exists(path))
    {
        logger.error("Failed to open {} file '{}': file not found", what, path);
        return 0;
    }
    return addSource(std::make_unique<NullAudioSource>());
}

} // namespace kvn::sfx
