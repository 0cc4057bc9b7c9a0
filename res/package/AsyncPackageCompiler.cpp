/*
 * Runs each package compile on its own thread and lets the owning thread read back what it does.
 * createPackage builds a Job, starts runJob on it and files it by package name. runJob drives a
 * PackageCompiler, publishing progress through atomics, log lines through the mutex-guarded queue
 * and the outcome through the succeeded and failed flags. release, joinAll and the destructor join
 * the thread before the Job can be destroyed, since the thread works on it by reference.
 */
#include "res/package/AsyncPackageCompiler.hpp"

#include <exception>

#include "core/FileUtils.hpp"
#include "res/package/PackageCompiler.hpp"

namespace kvn
{

namespace
{

// Keep-going is off, so the first unreadable file fails the job. Exceptions are caught here
// because one leaving a thread's function ends the program through std::terminate.
void runJob(AsyncPackageCompiler::Job& job, std::string source, std::vector<std::string> files, std::string name)
{
    Logger logger("AsyncPackageCompiler");
    auto queue = [&job](int level, std::string message) {
        std::lock_guard lock(job.mutex);
        job.logLines.push_back({level, std::move(message)});
    };
    try
    {
        PackageCompiler compiler;
        compiler.setSourcePath(std::move(source));
        compiler.setFiles(std::move(files));
        compiler.setOutputPath(std::move(name));
        compiler.setKeepGoing(false);
        compiler.setLogCallback([&logger, &queue](int level, std::string message) {
            // Levels outside the logger's range are not logged here but still reach the queue for
            // the poller.
            if (level >= Logger::Trace && level <= Logger::Critical)
                logger.log(level, message);
            queue(level, std::move(message));
        });
        // total stays 0 until the first file starts, and stays 0 for an empty file list.
        compiler.setProgressCallback([&job](int index, int total) {
            job.progress.store(index);
            job.total.store(total);
        });
        // Either flag is set only once the compile has ended, by return or by exception, so
        // getStatus reads Running until then.
        if (compiler.compile())
            job.succeeded = true;
        else
            job.failed = true;
    }
    catch (const std::exception& e)
    {
        logger.error("{}", e.what());
        queue(Logger::Err, e.what());
        job.failed = true;
    }
}

} // namespace

AsyncPackageCompiler::AsyncPackageCompiler() = default;

AsyncPackageCompiler::~AsyncPackageCompiler()
{
    for (auto& [name, job] : jobs)
        join(*job);
}

bool AsyncPackageCompiler::createPackage(const std::string& source, std::vector<std::string> files, const std::string& name)
{
    if (jobs.count(name))
    {
        logger.error("Cannot compile package '{}': package is already being compiled", name);
        return false;
    }
    if (!fs::isDirectory(source))
    {
        logger.error("Cannot compile package '{}': source path '{}' is not a valid directory", name, source);
        return false;
    }
    logger.info("Compiling resources from directory '{}' into package '{}'", source, name);

    // The Job lives on the heap so the address the thread holds stays fixed however the map
    // changes.
    auto job = std::make_unique<Job>();
    job->name = name;
    Job& ref = *job;
    // The thread starts before the job is filed in the map; source and name are copied into it.
    ref.thread = std::thread(runJob, std::ref(ref), source, std::move(files), name);
    jobs.emplace(name, std::move(job));
    return true;
}

int AsyncPackageCompiler::getStatus(const std::string& name) const
{
    auto it = jobs.find(name);
    if (it == jobs.end())
        return NoJob;
    if (it->second->succeeded)
        return Succeeded;
    if (it->second->failed)
        return Failed;
    return Running;
}

float AsyncPackageCompiler::getProgress(const std::string& name) const
{
    auto it = jobs.find(name);
    if (it == jobs.end())
        return 0.f;
    std::int32_t total = it->second->total.load();
    // Guards the division while no progress has been reported yet.
    if (total == 0)
        return 0.f;
    return static_cast<float>(it->second->progress.load()) / static_cast<float>(total);
}

bool AsyncPackageCompiler::pollLogOutput(const std::string& name, int& level, std::string& message)
{
    auto it = jobs.find(name);
    if (it == jobs.end())
        return false;
    Job& job = *it->second;
    // The job's thread appends lines at the same time, so the queue is read only under the lock.
    std::lock_guard lock(job.mutex);
    if (job.logLines.empty())
        return false;
    level = job.logLines.front().level;
    message = std::move(job.logLines.front().message);
    job.logLines.pop_front();
    return true;
}

void AsyncPackageCompiler::join(Job& job)
{
    // A joined thread is no longer joinable, so a second call for the same job returns here.
    if (!job.thread.joinable())
        return;
    if (!job.succeeded && !job.failed)
        logger.warn("Package '{}' is still being compiled. Blocking until completion...", job.name);
    job.thread.join();
}

void AsyncPackageCompiler::release(const std::string& name)
{
    auto it = jobs.find(name);
    if (it == jobs.end())
        return;
    join(*it->second);
    // The Job is destroyed only after the join, once its thread no longer uses it.
    jobs.erase(it);
}

void AsyncPackageCompiler::joinAll()
{
    for (auto& [name, job] : jobs)
        join(*job);
    jobs.clear();
}

} // namespace kvn
