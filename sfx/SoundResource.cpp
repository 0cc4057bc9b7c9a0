#include "sfx/SoundResource.hpp"

#include <chrono>
#include <thread>

#include "core/Error.hpp"
#include "core/ThreadPool.hpp"

namespace kvn::sfx
{

SoundResource::SoundResource(std::string path, std::unique_ptr<sf::SoundBuffer> newBuffer) : res::Resource(std::move(path))
{
    setBuffer(std::move(newBuffer));
}

SoundResource::SoundResource(std::string path, ThreadPool& pool, Loader loader) : res::Resource(std::move(path))
{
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
    bool present = newBuffer != nullptr;
    buffer = std::move(newBuffer);
    failed = !present;
    loaded = present;
}

bool SoundResource::waitLoaded() const
{
    while (!loaded && !failed)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return loaded;
}

const sf::SoundBuffer& SoundResource::getBuffer() const
{
    if (!loaded || failed || !buffer)
        throw Error("Attempt to access invalid sound buffer");
    return *buffer;
}

std::uint64_t SoundResource::getMemoryUsage() const
{
    if (!loaded || !buffer)
        return 0;
    return static_cast<std::uint64_t>(buffer->getChannelCount()) * buffer->getSampleCount() * 2;
}

} // namespace kvn::sfx
