#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/CallbackManager.hpp"
#include "core/Logger.hpp"
#include "core/res/ResourcePath.hpp"
#include "sfx/AbstractAudioSource.hpp"
#include "sfx/sync/AudioSynchronizer.hpp"

namespace kvn
{
class AbstractGame;
}

namespace kvn::sfx
{

class SoundResource;

// The audio of one game: decodes sound files into shared resources cached by path, keeps the
// game's sources under ids (1, 2, ...; never reused; 0 is the failure value), drops stopped
// sources once per frame, forgets cached sounds whose files change, and builds groups of
// synchronizers. Used on the game's thread only.
//
// Without sound (no audio device opens, see isSoundAvailable) creating a source makes no sound
// object, which would try the device again: the file is not decoded, and if it exists it gets a
// silent source (one that does nothing and reads stopped, like the null source) under an id of
// its own.
class AudioPlayer
{
public:
    // With sound when this process has an audio device (asked when the first source is made).
    explicit AudioPlayer(kvn::AbstractGame& game);
    AudioPlayer(kvn::AbstractGame& game, bool withSound);
    virtual ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // The cached resource of the path (whatever its state), else a new one: decoded at once, or
    // loading on the game's pool. None (logged) when the file is missing or, decoding at once,
    // not a sound.
    std::shared_ptr<SoundResource> loadSound(const std::string& path, bool async);
    // A static source on a loaded sound, else a source that waits for it. 0 on failure.
    int createSource(const std::string& path, bool async);
    // A source streaming the whole file from memory (neither cached nor shared). 0 on failure.
    int createStreamingSource(const std::string& path);
    // 0 when given none.
    int addSource(std::unique_ptr<AbstractAudioSource> source);
    // Null for an unknown id; callers then use getNullSource().
    AbstractAudioSource* getSource(int id) const;
    // The source of the id, or the null source for an unknown id.
    AbstractAudioSource& getSourceOrNull(int id) const;
    // The one source of this player that answers for unknown ids.
    NullAudioSource& getNullSource() const { return nullSource; }
    // The ids of playing or paused sources.
    std::vector<int> getActiveSources() const;
    // 1 plus the asynchronous loads not yet finished.
    int getAsyncLoadPendingCount() const;
    // The number of workers of the game's pool.
    int getAsyncLoadCapacity() const;
    // One synchronizer per kind of source among the ids; unknown ids are skipped.
    sync::SynchronizerGroup createSynchronizerGroup(const std::vector<int>& ids) const;
    // Moves the sources of the ids together: a group with the status (1 play, 2 pause, other
    // values stop) and/or the offset that are given, applied once.
    void applyGroup(const std::vector<int>& ids, std::optional<int> state, std::optional<sf::Time> offset) const;

    // Once per frame: sources that were waiting for data get their update, and stopped sources
    // that are not kept alive are destroyed.
    void update();
    void onResourceEvent(const res::ResourceEvent& event);
    // Bytes held by the cached sounds.
    std::uint64_t getMemoryUsage() const;
    void removeAllSources();
    void clearCache();

private:
    // Keys longer than this are neither looked up nor stored.
    static constexpr std::size_t MaxKeyLength = 65534;

    void removeCacheEntries(const std::string& path);
    bool hasSound() const;
    // Without sound: a silent source when the file exists, else 0 and the error `what` names.
    int createSilentSource(const std::string& path, const char* what);

    kvn::AbstractGame* game;
    std::optional<bool> sound; // none: as isSoundAvailable answers
    std::map<std::string, std::shared_ptr<SoundResource>> cache;
    std::unordered_map<int, std::unique_ptr<AbstractAudioSource>> sources;
    std::vector<int> pending;
    std::shared_ptr<int> loadToken = std::make_shared<int>(0);
    int lastId = 0;
    mutable NullAudioSource nullSource;
    CallbackManager<>::ScopedSubscription updateSubscription;
    CallbackManager<res::ResourceEvent>::ScopedSubscription resourceSubscription;
    Logger logger{"SoundPlayer"};
};

} // namespace kvn::sfx
