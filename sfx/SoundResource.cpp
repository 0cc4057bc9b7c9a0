#include "sfx/SoundResource.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include <SFML/Audio/InputSoundFile.hpp>

#include "core/Error.hpp"
#include "core/ThreadPool.hpp"

namespace kvn::sfx
{

namespace
{

// SFML registers its sound-file readers on first use without a lock, so two pool workers decoding
// their first sounds at once race on that list. Opening one tiny sound before any loading job is
// queued makes the registration happen on the queuing thread, and the pool's queue orders it
// before every job.
void registerSoundDecoders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A WAV file of no samples: 16-bit mono PCM at 44.1 kHz.
        static const unsigned char wav[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E',
                                              'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                                              0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0, 2, 0, 16, 0,
                                              'd', 'a', 't', 'a', 0, 0, 0, 0};
        sf::InputSoundFile file;
        file.openFromMemory(wav, sizeof wav);
    });
}

} // namespace

SoundResource::SoundResource(std::string path, std::unique_ptr<sf::SoundBuffer> newBuffer) : res::Resource(std::move(path))
{
    setBuffer(std::move(newBuffer));
}

SoundResource::SoundResource(std::string path, ThreadPool& pool, Loader loader) : res::Resource(std::move(path))
{
    registerSoundDecoders();
    pool.enqueue([this, loader = std::move(loader)]() mutable {
        std::unique_ptr<sf::SoundBuffer> result;
        try
        {
            result = loader();
        }
        catch (...)
        {
            // Waits on this resource have no time limit: it must end failed, not loading.
            setBuffer(nullptr);
            loader = nullptr;
            throw;
        }
        setBuffer(std::move(result));
        // Nothing of the resource is touched after it is published (its owner may destroy it at
        // once). What the loader holds goes now, so whoever counts the loads still running sees
        // this one end only after its result is there.
        loader = nullptr;
    });
}

SoundResource::~SoundResource()
{
    waitLoaded();
}

void SoundResource::setBuffer(std::unique_ptr<sf::SoundBuffer> newBuffer)
{
    State result = newBuffer ? State::Loaded : State::Failed;
    buffer = std::move(newBuffer);
    // The one store that ends loading: a destroying thread may free the resource as soon as it
    // sees it, so nothing of the resource is touched after it.
    state.store(result, std::memory_order_release);
}

bool SoundResource::waitLoaded() const
{
    State now;
    while ((now = state.load(std::memory_order_acquire)) == State::Loading)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return now == State::Loaded;
}

const sf::SoundBuffer& SoundResource::getBuffer() const
{
    if (!isLoaded() || !buffer)
        throw Error("Attempt to access invalid sound buffer");
    return *buffer;
}

std::uint64_t SoundResource::getMemoryUsage() const
{
    if (!isLoaded() || !buffer)
        return 0;
    return static_cast<std::uint64_t>(buffer->getChannelCount()) * buffer->getSampleCount() * 2;
}

} // namespace kvn::sfx
