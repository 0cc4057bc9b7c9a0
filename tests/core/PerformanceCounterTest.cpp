/*
 * Checks PerformanceCounter through its public calls. A fresh counter reports zero for the
 * framerate and every time, and each setter feeds only its own getter. The framerate is derived
 * from a sliding window of frame samples, fed either through getFrameRateCounter or by countFrame.
 * Memory-usage providers are registered per category name and called on demand with the caller's
 * argument. /proc/meminfo text is parsed into a SystemMemory in bytes, while the live getSystemRAM
 * is checked only against bounds that hold on any machine.
 */
#include <gtest/gtest.h>

#include "core/PerformanceCounter.hpp"

#include <functional>
#include <string>
#include <vector>

using kvn::PerformanceCounter;

namespace
{
    // Wraps a single entry in the vector a MemoryUsageProvider must return, so each provider
    // lambda below fits on one line; the name is moved into the entry.
    std::vector<PerformanceCounter::MemoryUsageEntry> one(std::string name, std::uint64_t value)
    {
        return {PerformanceCounter::MemoryUsageEntry{std::move(name), value}};
    }
}

TEST(PerformanceCounter, FreshCounterAnswersZero)
{
    PerformanceCounter counter;
    EXPECT_EQ(counter.getFramerate(), 0.f);
    EXPECT_EQ(counter.getTickTime(), sf::Time::Zero);
    EXPECT_EQ(counter.getRenderTime(), sf::Time::Zero);
    EXPECT_EQ(counter.getSleepTime(), sf::Time::Zero);
    EXPECT_EQ(counter.getTotalFrameTime(), sf::Time::Zero);
    EXPECT_EQ(counter.getTargetTime(), sf::Time::Zero);
}

TEST(PerformanceCounter, EachTimeIsKeptApart)
{
    PerformanceCounter counter;
    // Each setter gets a distinct value, so a getter that read another field would fail one of the
    // checks below.
    counter.setTickTime(sf::microseconds(1));
    counter.setRenderTime(sf::microseconds(2));
    counter.setSleepTime(sf::microseconds(3));
    counter.setTotalFrameTime(sf::microseconds(4));
    counter.setTargetTime(sf::microseconds(16666));
    EXPECT_EQ(counter.getTickTime().asMicroseconds(), 1);
    EXPECT_EQ(counter.getRenderTime().asMicroseconds(), 2);
    EXPECT_EQ(counter.getSleepTime().asMicroseconds(), 3);
    EXPECT_EQ(counter.getTotalFrameTime().asMicroseconds(), 4);
    EXPECT_EQ(counter.getTargetTime().asMicroseconds(), 16666);
}

TEST(PerformanceCounter, FrameRateCoversTheLast70Frames)
{
    PerformanceCounter counter;
    FrameRateCounter& frames = counter.getFrameRateCounter();
    for (int i = 0; i < 70; ++i)
        frames.addSample(sf::microseconds(20000));
    // Seventy samples of 20000 microseconds fill the window, so the rate is 1 / 0.02 s = 50 frames
    // per second.
    EXPECT_FLOAT_EQ(counter.getFramerate(), 50.f);
    // 69 fast frames still leave one slow frame in the window; the 70th pushes it out.
    for (int i = 0; i < 69; ++i)
        frames.addSample(sf::microseconds(10000));
    // One 20000 microsecond frame is still among the 70 samples, so any averaging over the window
    // stays below 100.
    EXPECT_LT(counter.getFramerate(), 100.f);
    frames.addSample(sf::microseconds(10000));
    // The 70th fast sample pushes out the last slow one, leaving 70 frames of 10 ms, which is
    // exactly 100 per second.
    EXPECT_FLOAT_EQ(counter.getFramerate(), 100.f);

    // countFrame feeds the same counter from the real clock.
    PerformanceCounter counted;
    counted.countFrame();
    counted.countFrame();
    // The interval between the two calls comes from the real clock, so only a positive framerate
    // is checked.
    EXPECT_GT(counted.getFramerate(), 0.f);
}

// Providers are kept per category name. A second registration under a used name is ignored, and a
// lookup calls only the matching provider. An unknown name yields an empty list without calling
// anything, and removal makes the name unknown again.
TEST(PerformanceCounter, MemoryUsageProviders)
{
    PerformanceCounter counter;
    std::vector<std::uint64_t> arguments;
    counter.addMemoryUsageProvider("Sounds", [&](std::uint64_t argument) {
        arguments.push_back(argument);
        return one("", 100);
    });
    counter.addMemoryUsageProvider("Sounds", [](std::uint64_t) { return one("second", 200); });
    counter.addMemoryUsageProvider("Arrays", [](std::uint64_t) { return one("", 7); });

    auto sounds = counter.getMemoryUsage("Sounds", 42);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].name, "");
    EXPECT_EQ(sounds[0].value, 100u); // the first registration stays
    // The captured vector shows that the first provider ran exactly once and received 42
    // unchanged.
    EXPECT_EQ(arguments, (std::vector<std::uint64_t>{42}));
    EXPECT_EQ(counter.getMemoryUsage("Arrays", 0)[0].value, 7u);

    EXPECT_TRUE(counter.getMemoryUsage("Textures", 1).empty());
    EXPECT_EQ(arguments.size(), 1u); // nothing else was called

    counter.removeMemoryUsageProvider("Sounds");
    EXPECT_TRUE(counter.getMemoryUsage("Sounds", 0).empty());

    // An empty std::function is accepted when it is registered; the failure only shows when
    // getMemoryUsage invokes it.
    counter.addMemoryUsageProvider("Empty", PerformanceCounter::MemoryUsageProvider());
    EXPECT_THROW(counter.getMemoryUsage("Empty", 0), std::bad_function_call);
}

TEST(PerformanceCounter, SystemMemoryFromMemInfo)
{
    const char* const text =
        "MemTotal:       16303412 kB\n"
        "MemFree:         1024000 kB\n"
        "MemAvailable:    8000000 kB\n"
        "Buffers:          500000 kB\n"
        "Shmem:            300000 kB\n"
        "SwapTotal:       2097148 kB\n"
        "SwapFree:        2000000 kB\n"
        "HugePages_Total:       0\n";
    PerformanceCounter::SystemMemory memory = PerformanceCounter::parseMemInfo(text);
    // Values given in kB are multiplied by 1024: MemTotal 16303412 kB becomes 16694693888 bytes.
    EXPECT_EQ(memory.totalPhysical, 16303412ull * 1024);
    EXPECT_EQ(memory.availablePhysical, 8000000ull * 1024);
    // Buffers and Shmem are present in the text, yet bufferMemory and sharedMemory stay 0, so the
    // parser does not fill these fields from meminfo.
    EXPECT_EQ(memory.bufferMemory, 0u);
    EXPECT_EQ(memory.sharedMemory, 0u);
    EXPECT_EQ(memory.totalPageFile, 2097148ull * 1024);
    EXPECT_EQ(memory.availablePageFile, 2000000ull * 1024);

    // Unreadable content gives all zeros.
    for (const char* broken : {"", "garbage", "MemAvailable: 5 kB\nSwapTotal: 3 kB\n"})
    {
        // The third text has MemAvailable and SwapTotal but no MemTotal, and still all four fields
        // are zero: a partial reading is dropped as a whole.
        PerformanceCounter::SystemMemory none = PerformanceCounter::parseMemInfo(broken);
        EXPECT_EQ(none.totalPhysical + none.availablePhysical + none.totalPageFile + none.availablePageFile, 0u) << broken;
    }

    // getSystemRAM reads the real machine, so only relations that hold on any system are checked.
    PerformanceCounter::SystemMemory live = PerformanceCounter::getSystemRAM();
    EXPECT_GT(live.totalPhysical, 0u);
    EXPECT_LE(live.availablePhysical, live.totalPhysical);
    EXPECT_EQ(live.bufferMemory, 0u);
    EXPECT_EQ(live.sharedMemory, 0u);
    EXPECT_LE(live.availablePageFile, live.totalPageFile);
}
