#include "core/ThreadPool.hpp"

#include <exception>
#include <system_error>
#include <utility>

#include "core/CrashReporter.hpp"
#include "core/Error.hpp"

namespace
{
    // The pool whose job this thread is running right now, to refuse a drain from inside a job.
    thread_local const ThreadPool* poolOfRunningJob = nullptr;
}

std::size_t ThreadPool::clampThreadCount(unsigned int hardwareThreads)
{
    if (hardwareThreads >= 16)
        return 16;
    if (hardwareThreads < 4)
        return 4;
    return hardwareThreads;
}

ThreadPool::ThreadPool() : ThreadPool(clampThreadCount(std::thread::hardware_concurrency())) {}

ThreadPool::ThreadPool(std::size_t threadCount) : logger("ThreadPool")
{
    workers.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i)
    {
        pthread_t thread{};
        const int result = pthread_create(&thread, nullptr, &ThreadPool::workerEntry, this);
        if (result != 0)
        {
            stop();
            throw std::system_error(result, std::generic_category(), "Failed to start a thread pool worker");
        }
        workers.push_back(thread);
    }
}

void* ThreadPool::workerEntry(void* pool) noexcept
{
    static_cast<ThreadPool*>(pool)->workerMain();
    return nullptr;
}

ThreadPool::~ThreadPool()
{
    stop();
}

void ThreadPool::stop()
{
    {
        std::lock_guard lock(mutex);
        running = false;
    }
    condition.notify_all();
    for (pthread_t worker : workers)
        pthread_join(worker, nullptr);
    workers.clear();
}

void ThreadPool::enqueue(Job job)
{
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(job));
    }
    condition.notify_one();
}

std::size_t ThreadPool::getThreadCount() const
{
    return workers.size();
}

void ThreadPool::runJob(std::unique_lock<std::mutex>& lock, Job job)
{
    ++activeJobs;
    lock.unlock();
    const ThreadPool* outerPool = std::exchange(poolOfRunningJob, this);
    try
    {
        job();
    }
    catch (const std::exception& e)
    {
        logger.error("Error while processing thread pool queue item: {}", e.what());
    }
    catch (...)
    {
        // Anything that is not a standard exception ends the process through the crash
        // handlers, with the exception still current for the terminate handler.
        std::terminate();
    }
    poolOfRunningJob = outerPool;
    // Destroyed outside the lock: what the job captured may enqueue or drain when it goes.
    job = nullptr;
    lock.lock();
    --activeJobs;
    if (activeJobs == 0 && queue.empty())
        idle.notify_all();
}

void ThreadPool::workerMain()
{
    installSignalHandlers();
    std::unique_lock lock(mutex);
    for (;;)
    {
        // Waiting on the predicate loses no wake-up: a job queued before this worker first
        // waits, or while it was busy, is seen at once.
        condition.wait(lock, [this] { return !queue.empty() || !running; });
        // The queue is emptied before running is looked at, so the destructor runs what is
        // still queued.
        while (!queue.empty())
        {
            Job job = std::move(queue.front());
            queue.pop_front();
            runJob(lock, std::move(job));
        }
        if (!running)
            break;
    }
}

void ThreadPool::drain()
{
    if (poolOfRunningJob == this)
        throw Error("A thread pool cannot be drained from one of its own jobs");
    std::unique_lock lock(mutex);
    for (;;)
    {
        if (!queue.empty())
        {
            Job job = std::move(queue.front());
            queue.pop_front();
            runJob(lock, std::move(job));
            continue;
        }
        if (activeJobs == 0)
            return;
        idle.wait(lock, [this] { return activeJobs == 0 || !queue.empty(); });
    }
}

void setThreadName(const std::string& name)
{
    (void)name;
}
