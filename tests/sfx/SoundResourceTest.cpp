#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/Error.hpp"
#include "core/ThreadPool.hpp"
#include "sfx/SoundResource.hpp"
#include "sfx/support/Audio.hpp"
#include "support/LogCapture.hpp"

namespace
{
    using namespace std::chrono_literals;
    using kvn::sfx::SoundResource;

    const bool soundResourceNullAudio = kvntest::useNullAudio();
}

TEST(SoundResource, AResourceMadeWithABufferIsLoadedAtOnce)
{
    ASSERT_TRUE(soundResourceNullAudio);
    auto mono = std::make_shared<SoundResource>("mono.wav", kvntest::makeTone(1, 1.0));
    EXPECT_TRUE(mono->isLoaded());
    EXPECT_FALSE(mono->isFailed());
    EXPECT_TRUE(mono->waitLoaded());
    EXPECT_EQ(mono->getBuffer().getSampleCount(), 44100u);
    EXPECT_EQ(mono->getMemoryUsage(), 88200u);
    EXPECT_EQ(mono->getPath(), "mono.wav");

    // Every channel's samples are counted, and then the channels once more.
    SoundResource stereo("stereo.wav", kvntest::makeTone(2, 0.5));
    EXPECT_EQ(stereo.getMemoryUsage(), 2u * 44100u * 2u);
}

TEST(SoundResource, AFailedLoadReadsFailedAndHoldsNoBuffer)
{
    ThreadPool pool(1);
    SoundResource resource("broken.ogg", pool, [] { return std::unique_ptr<sf::SoundBuffer>(); });
    EXPECT_FALSE(resource.waitLoaded());
    EXPECT_TRUE(resource.isFailed());
    EXPECT_FALSE(resource.isLoaded());
    EXPECT_EQ(resource.getMemoryUsage(), 0u);
    try
    {
        resource.getBuffer();
        FAIL() << "no exception";
    }
    catch (const Error& e)
    {
        EXPECT_EQ(e.getMessage(), "Attempt to access invalid sound buffer");
    }

    SoundResource direct("none.wav", nullptr);
    EXPECT_TRUE(direct.isFailed());
    EXPECT_THROW(direct.getBuffer(), Error);
}

TEST(SoundResource, ALoaderThatThrowsStillEndsFailed)
{
    kvntest::LogCapture log({"ThreadPool"});
    ThreadPool pool(1);
    SoundResource resource("huge.ogg", pool, []() -> std::unique_ptr<sf::SoundBuffer> { throw std::bad_alloc(); });
    auto waited = std::async(std::launch::async, [&] { return resource.waitLoaded(); });
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready) << "the wait never ended";
    EXPECT_FALSE(waited.get());
    EXPECT_TRUE(resource.isFailed());
    pool.drain();
    EXPECT_TRUE(log.has("Error while processing thread pool queue item"));
}

TEST(SoundResource, LoadsOnThePoolAndTheDestructorWaitsForTheJob)
{
    ThreadPool pool(1);
    std::promise<void> release;
    auto gate = release.get_future().share();
    auto resource = std::make_unique<SoundResource>("late.wav", pool, [gate] {
        gate.wait();
        return kvntest::makeTone(1, 0.25);
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(resource->isLoaded());
    EXPECT_FALSE(resource->isFailed());
    EXPECT_EQ(resource->getMemoryUsage(), 0u);

    // Destroying it while the job runs must wait for the job, not leave it a dead object.
    auto destroyed = std::async(std::launch::async, [&] { resource.reset(); });
    EXPECT_EQ(destroyed.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(destroyed.wait_for(5s), std::future_status::ready);
}

TEST(SoundResource, DecodesRealFileBytesOnThePool)
{
    ThreadPool pool(2);
    std::string wav = kvntest::makeWav(2, 22050, kvntest::makeSamples(2, 22050, [](std::size_t f, unsigned c) { return c ? 0.25 : -0.25; }));
    SoundResource resource("music/a.wav", pool, [wav] {
        auto buffer = std::make_unique<sf::SoundBuffer>();
        if (!buffer->loadFromMemory(wav.data(), wav.size()))
            buffer.reset();
        return buffer;
    });
    ASSERT_TRUE(resource.waitLoaded());
    EXPECT_EQ(resource.getBuffer().getChannelCount(), 2u);
    EXPECT_EQ(resource.getBuffer().getSampleRate(), 22050u);
    EXPECT_EQ(resource.getBuffer().getDuration(), sf::seconds(1.0f));
}

// Owners drop resources whose loads have just failed (a reset, a cache clear, a changed file) while
// the pool's workers are still returning from the job. The destructor must not return before the
// job has stopped touching the resource: a job that wrote into it after the owner's wait had ended
// would write into freed memory (the sanitizers report it). Each loader announces that it is
// about to return, and its resource is destroyed at once, so the two meet in the job's last steps.
TEST(SoundResource, FailedLoadsRacedAgainstDestructionLeaveNothingBehind)
{
    constexpr int racers = 4;
    constexpr int rounds = 300;
    ThreadPool pool(racers);
    std::vector<std::thread> threads;
    std::atomic<int> destroyedFailed{0};
    for (int t = 0; t < racers; ++t)
        threads.emplace_back([&pool, &destroyedFailed, t] {
            for (int round = 0; round < rounds; ++round)
            {
                std::atomic<bool> returning{false};
                auto resource = std::make_unique<SoundResource>("broken.ogg", pool, [&returning] {
                    returning.store(true);
                    return std::unique_ptr<sf::SoundBuffer>();
                });
                while (!returning.load())
                    std::this_thread::yield();
                // A varying short spin moves the destruction across the job's last stores.
                std::atomic<int> spin{(round * 7 + t) % 32};
                while (spin.fetch_sub(1, std::memory_order_relaxed) > 0)
                {
                }
                resource.reset();
                ++destroyedFailed;
            }
        });
    for (auto& thread : threads)
        thread.join();
    pool.drain();
    EXPECT_EQ(destroyedFailed.load(), racers * rounds);
}
