/*
 * Tests ThreadPool with real worker threads: the default worker count, prompt start of queued
 * jobs, queue order with one worker, and logging of failing jobs. It also covers what the
 * destructor and drain do with queued work, and single execution when many threads enqueue at
 * once. Gate and Arrivals give fixed handoffs between the test thread and the jobs, each built on
 * a mutex and a condition variable whose predicate covers spurious and early wake-ups. Time limits
 * are generous, so only a real hang makes a test fail.
 */
#include <gtest/gtest.h>

#include "core/Error.hpp"
#include "core/Logger.hpp"
#include "core/ThreadPool.hpp"
#include "support/TempDir.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace std::chrono_literals;

    // Holds workers inside a job until released.
    class Gate
    {
    public:
        // The flag is set under the lock and the notification comes after the lock is released. A
        // waiter that arrives later finds opened already true and never blocks, so opening the
        // gate before anyone waits is not lost.
        void open()
        {
            {
                std::lock_guard lock(mutex);
                opened = true;
            }
            changed.notify_all();
        }
        void wait()
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return opened; });
        }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        bool opened = false;
    };

    // Counts arrivals; waitFor(n) blocks until n have arrived or the generous limit ran out.
    class Arrivals
    {
    public:
        void arrive()
        {
            {
                std::lock_guard lock(mutex);
                ++count;
            }
            changed.notify_all();
        }
        // Returns false when the limit runs out with fewer than n arrivals, and the callers turn
        // that into a failure with ASSERT_TRUE.
        bool waitFor(int n, std::chrono::seconds limit = 30s)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, limit, [&] { return count >= n; });
        }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };

    std::filesystem::path makeThreadPoolTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvn-threadpool-XXXXXX").string();
        // mkdtemp creates the folder and fills in the XXXXXX in place, so the returned pattern
        // string then names the created folder.
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        return pattern;
    }

    using kvntest::readFile;
}

TEST(ThreadPool, DefaultThreadCountIsHardwareThreadsClampedTo4To16)
{
    struct Case { unsigned hardware; std::size_t expected; };
    // Zero and 1 to 3 hardware threads are raised to 4, where 0 is what hardware_concurrency
    // answers when the count is unknown. 12 and 15 pass through unchanged, and 32 is cut to 16.
    for (Case c : {Case{0, 4}, Case{1, 4}, Case{2, 4}, Case{3, 4}, Case{4, 4}, Case{12, 12}, Case{15, 15},
                   Case{16, 16}, Case{32, 16}})
        EXPECT_EQ(ThreadPool::clampThreadCount(c.hardware), c.expected) << c.hardware << " hardware threads";

    ThreadPool pool;
    EXPECT_EQ(pool.getThreadCount(), ThreadPool::clampThreadCount(std::thread::hardware_concurrency()));
    // An explicit count is used as given, without clamping, even 0 and 3.
    EXPECT_EQ(ThreadPool(0).getThreadCount(), 0u);
    EXPECT_EQ(ThreadPool(3).getThreadCount(), 3u);
}

TEST(ThreadPool, JobEnqueuedBeforeAnyWorkerWaitsStartsPromptly)
{
    // A wake-up sent before a worker first waits must not be lost: the job may not sit in the
    // queue until some timed wait runs out. Repeated, since the race is narrow.
    for (int round = 0; round < 20; ++round)
    {
        // The timestamp is taken before the pool exists, so the delay includes the worker's
        // start-up as well as its wake-up.
        auto enqueued = std::chrono::steady_clock::now();
        std::atomic<bool> ran{false};
        std::chrono::steady_clock::duration delay{};
        {
            // A new pool is built each round, so every round starts with a fresh worker that may
            // not be waiting yet when the job arrives.
            ThreadPool pool(1);
            pool.enqueue([&] {
                delay = std::chrono::steady_clock::now() - enqueued;
                ran = true;
            });
            auto deadline = std::chrono::steady_clock::now() + 30s;
            // Polls instead of waiting on the pool, so a lost wake-up shows up as a long delay
            // rather than a hang.
            while (!ran && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(ran);
        // Far above any scheduling delay, far below a 10-second timed wait.
        ASSERT_LT(delay, 5s) << "round " << round;
    }
}

TEST(ThreadPool, FailingJobsAreLoggedAndTheWorkerGoesOn)
{
    std::filesystem::path folder = makeThreadPoolTempFolder();
    std::filesystem::path logFile = folder / "log.txt";
    // Logger is global: the test points it at a temporary file and points it back to empty before
    // any check, so a failing check does not leave the log redirected.
    Logger::setLogFile(logFile.string());

    std::vector<int> ran;
    {
        ThreadPool pool(1);
        // The single worker takes these jobs in order. Each failure is caught and logged, so the
        // jobs after it still run and ran ends as 1, 2.
        pool.enqueue([] { throw Error("disk gone"); });
        pool.enqueue([&] { ran.push_back(1); });
        pool.enqueue(ThreadPool::Job()); // empty job: bad_function_call
        pool.enqueue([] { throw std::runtime_error("plain failure"); });
        pool.enqueue([&] { ran.push_back(2); });
    }
    Logger::flush();
    std::string log = readFile(logFile);
    Logger::setLogFile("");
    std::filesystem::remove_all(folder);

    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // For an Error the text is followed by a colon and a newline; the other two messages are
    // matched only up to their text.
    EXPECT_NE(log.find("[ThreadPool] [error] Error while processing thread pool queue item: disk gone:\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error while processing thread pool queue item: bad_function_call"), std::string::npos) << log;
    EXPECT_NE(log.find("Error while processing thread pool queue item: plain failure"), std::string::npos) << log;
}

TEST(ThreadPool, JobsQueuedWhileWorkersAreBusyRunInOrderWithoutFurtherWakeUps)
{
    // Everything the jobs touch outlives the pool: a worker may still be inside arrive()'s
    // notify_all when the waiting test goes on.
    Gate gate;
    Arrivals started;
    Arrivals done;
    std::vector<int> order;
    ThreadPool pool(1);
    // This first job holds the only worker at the gate, so the ten jobs below all queue up behind
    // it.
    pool.enqueue([&] {
        started.arrive();
        gate.wait();
    });
    // Waiting for the start makes sure the blocking job is running, not still queued, before the
    // others are added.
    ASSERT_TRUE(started.waitFor(1));
    for (int i = 0; i < 10; ++i)
        pool.enqueue([&, i] {
            order.push_back(i);
            done.arrive();
        });
    // Opening the gate is the only wake-up: when the blocking job returns, the worker must find
    // the ten queued jobs on its own.
    gate.open();
    ASSERT_TRUE(done.waitFor(10));
    // order is written only by the single worker, so it needs no lock.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(ThreadPool, DestructorRunsEveryQueuedJobAndWhatTheyEnqueue)
{
    std::atomic<int> count{0};
    Gate gate;
    {
        ThreadPool pool(2);
        for (int i = 0; i < 2; ++i)
            pool.enqueue([&] { gate.wait(); });
        for (int i = 0; i < 20; ++i)
            pool.enqueue([&] {
                // The job's own increment decides: two workers must not both see 5.
                if (++count == 5)
                    pool.enqueue([&] { count += 100; });
            });
        gate.open();
    }
    // The 20 increments plus the 100 added by the job enqueued at count 5 give 120. This shows
    // that the destructor also runs work that jobs enqueue.
    EXPECT_EQ(count, 120);
}

TEST(ThreadPool, WithoutWorkersQueuedJobsAreDestroyedUnrun)
{
    // The shared_ptr copied into the lambda tracks the job's lifetime. use_count is 2 while the
    // job is queued and 1 after the pool is gone, so the unrun job was destroyed together with the
    // pool.
    auto token = std::make_shared<int>(0);
    bool ran = false;
    {
        ThreadPool pool(0);
        pool.enqueue([&ran, token] { ran = true; });
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(ThreadPool, DrainRunsEverythingQueuedAndWaitsForRunningJobs)
{
    // Without workers the caller runs the jobs, including jobs they enqueue.
    {
        ThreadPool pool(0);
        std::vector<int> order;
        pool.enqueue([&] {
            order.push_back(1);
            pool.enqueue([&] { order.push_back(3); });
        });
        pool.enqueue([&] { order.push_back(2); });
        // With no workers, drain runs the jobs on the calling thread in queue order. The job
        // enqueued by job 1 goes to the back, after job 2, which gives 1, 2, 3.
        pool.drain();
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    }

    // With workers, a job already running on a worker has finished when drain returns, and the
    // pool takes work afterwards.
    std::atomic<bool> slowDone{false};
    std::atomic<int> quick{0};
    Arrivals started;
    Arrivals later;
    ThreadPool pool(2);
    pool.enqueue([&] {
        started.arrive();
        std::this_thread::sleep_for(100ms);
        slowDone = true;
    });
    // The slow job is already running on a worker, so drain must also wait for it, not only for
    // the queue to empty.
    ASSERT_TRUE(started.waitFor(1));
    for (int i = 0; i < 50; ++i)
        pool.enqueue([&] { ++quick; });
    pool.drain();
    EXPECT_TRUE(slowDone);
    EXPECT_EQ(quick, 50);

    // After drain the workers still accept and run new jobs.
    pool.enqueue([&] { later.arrive(); });
    EXPECT_TRUE(later.waitFor(1));
}

TEST(ThreadPool, DrainFromInsideOwnJobIsRefused)
{
    ThreadPool pool(1);
    std::atomic<bool> refused{false};
    pool.enqueue([&] {
        try
        {
            // drain called from a job on the pool's own worker throws Error instead of waiting for
            // itself.
            pool.drain();
        }
        catch (const Error&)
        {
            refused = true;
        }
    });
    // The outer drain waits for that job to finish, so refused holds its final value when it is
    // checked.
    pool.drain();
    EXPECT_TRUE(refused);
}

TEST(ThreadPool, JobsFromManyThreadsEachRunExactlyOnce)
{
    constexpr int producers = 4;
    constexpr int perProducer = 1000;
    // There is one counter per job: 0 means a lost job and 2 means a job that ran twice.
    std::vector<std::atomic<int>> runs(producers * perProducer);
    ThreadPool pool(4);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i)
                pool.enqueue([&runs, index = p * perProducer + i] { ++runs[index]; });
        });
    for (std::thread& thread : threads)
        thread.join();
    // drain makes sure every job has finished before the counters are read.
    pool.drain();
    int wrong = 0;
    for (const std::atomic<int>& r : runs)
        wrong += r.load() != 1;
    EXPECT_EQ(wrong, 0);
}
