#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "core/Logger.hpp"

// A fixed set of worker threads taking jobs from one queue. Jobs start in the order they were
// enqueued and run outside the pool's lock, so a job may enqueue further jobs. A job that throws
// a standard exception is logged and the worker goes on; any other exception ends the process
// through the crash handlers.
//
// Destroying the pool runs every job still queued (and the jobs those enqueue) before it
// returns, as long as the pool has workers. Owners whose jobs reach other objects that die
// before the pool call drain() first, while those objects still exist.
class ThreadPool
{
public:
    using Job = std::function<void()>;

    // As many workers as the hardware runs threads, clamped to 4..16.
    ThreadPool();
    // Exactly threadCount workers (0 starts none; queued jobs then run only through drain()).
    // Throws std::system_error when a worker cannot be started; workers already running are
    // stopped and joined first.
    explicit ThreadPool(std::size_t threadCount);
    // Must not run on one of the pool's own workers.
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ThreadPool(ThreadPool&&) = delete;
    ThreadPool& operator=(ThreadPool&&) = delete;

    // Appends the job and wakes one worker. Callable from any thread, also from inside a job.
    void enqueue(Job job);

    // Runs every queued job to completion, including jobs enqueued meanwhile, and returns once
    // the queue is empty and no worker is inside a job. The calling thread takes jobs from the
    // queue as well, so this also works for a pool without workers. The pool stays usable.
    // Must not be called from inside one of the pool's jobs (throws Error).
    void drain();

    // The number of worker threads.
    std::size_t getThreadCount() const;

    // The default worker count for a machine reporting the given number of hardware threads
    // (0 when the platform cannot tell): clamped to 4..16.
    static std::size_t clampThreadCount(unsigned int hardwareThreads);

private:
    static void* workerEntry(void* pool) noexcept;
    void workerMain();
    // Runs one job with the lock released; logs what it throws. Expects the lock held.
    void runJob(std::unique_lock<std::mutex>& lock, Job job);
    void stop();

    bool running = true;
    // Started through pthread directly: std::thread hands each worker a heap block that the
    // worker frees, and that first free sets up a malloc arena for a thread that may never run
    // a job (a large address-space reservation and its trimming, per worker, at start-up).
    std::vector<pthread_t> workers;
    std::deque<Job> queue;
    std::size_t activeJobs = 0;
    mutable std::mutex mutex;
    std::condition_variable condition;
    std::condition_variable idle; // signalled when a job ends, for drain()
    Logger logger;
};

// The engine's thread-naming hook: it takes the name and does nothing with it.
void setThreadName(const std::string& name);
