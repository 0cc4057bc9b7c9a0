#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <SFML/Audio/SoundBuffer.hpp>

#include "core/res/ResourcePath.hpp"

class ThreadPool;

namespace kvn::sfx
{

// One decoded sound file, shared by every source made from it. It is loading until its buffer is
// stored, then loaded (buffer present) or failed (none) for good. The state is set after the
// buffer, so a thread that sees loaded also sees the buffer.
class SoundResource : public res::Resource
{
public:
    // Decodes on a pool worker; none means the file could not be decoded.
    using Loader = std::function<std::unique_ptr<sf::SoundBuffer>()>;

    SoundResource(std::string path, std::unique_ptr<sf::SoundBuffer> buffer);
    // Enqueues one job on the pool that runs the loader and stores its result, then releases the
    // loader. A loader that throws leaves the resource failed (the pool logs the exception).
    SoundResource(std::string path, ThreadPool& pool, Loader loader);
    // Waits (10 ms steps) until a job still loading this resource has stored its result.
    ~SoundResource() override;

    SoundResource(const SoundResource&) = delete;
    SoundResource& operator=(const SoundResource&) = delete;

    void setBuffer(std::unique_ptr<sf::SoundBuffer> newBuffer);
    bool isLoaded() const { return state.load(std::memory_order_acquire) == State::Loaded; }
    bool isFailed() const { return state.load(std::memory_order_acquire) == State::Failed; }
    // Sleeps in 10 ms steps until loading has finished; true when it loaded.
    bool waitLoaded() const;
    // Throws Error "Attempt to access invalid sound buffer" unless loaded.
    const sf::SoundBuffer& getBuffer() const;
    // Channel count x sample count (all channels) x 2 once loaded, else 0.
    std::uint64_t getMemoryUsage() const override;

private:
    // Loading moves to loaded or failed in one store, never back.
    enum class State : unsigned char
    {
        Loading,
        Loaded,
        Failed
    };
    std::atomic<State> state{State::Loading};
    std::unique_ptr<sf::SoundBuffer> buffer;
};

} // namespace kvn::sfx
