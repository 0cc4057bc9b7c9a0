// Costs of the resource tree that matter every frame or every load: polling a large watched
// tree with nothing changing, and a load that misses three sources before the fourth answers.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "res/DirectorySource.hpp"
#include "res/SourceAggregator.hpp"
#include "res/SourcePrefixer.hpp"

namespace
{

// A temp folder under TMPDIR, or /tmp when it is unset or empty. If mkdtemp fails, path stays
// empty and the destructor removes nothing.
class ScratchDir
{
public:
    ScratchDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvn-bench-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// 2,000 watched directories: the root, top-level folders and 49 folders inside each of them.
void makeTree(const std::string& root)
{
    // The count starts at 1 for the root. Each top folder adds 50 (itself plus 49 children), so
    // after 39 tops the count is 1951; the 40th top brings it to 1952 and then gets only 48
    // children, stopping at exactly 2000.
    int count = 1;
    for (int i = 0; count < 2000; ++i)
    {
        const std::string top = root + "/d" + std::to_string(i);
        std::filesystem::create_directory(top);
        ++count;
        for (int j = 0; j < 49 && count < 2000; ++j, ++count)
            std::filesystem::create_directory(top + "/s" + std::to_string(j));
    }
}

void BM_IdlePollOfWatchedTree(benchmark::State& state)
{
    ScratchDir dir;
    makeTree(dir.path);
    auto folder = std::make_shared<res::DirectorySource>(dir.path);
    folder->setWatching(true);
    res::SourceAggregator root;
    // The watched folder is mounted under the "game" prefix with priority 0.
    root.addSource(std::make_shared<res::SourcePrefixer>(folder, "game"), 0, "");
    // The first poll runs outside timing; the timed polls follow it with no files changing.
    root.poll();
    for (auto _ : state)
        root.poll();
    state.counters["directories"] = 2000;
}
BENCHMARK(BM_IdlePollOfWatchedTree);

void BM_LoadFromLastOfFourSources(benchmark::State& state)
{
    std::vector<std::unique_ptr<ScratchDir>> dirs;
    res::SourceAggregator root;
    for (int i = 0; i < 4; ++i)
    {
        dirs.push_back(std::make_unique<ScratchDir>());
        std::filesystem::create_directories(dirs.back()->path + "/data");
        // Priorities are 0, 50, 100 and 150; every source gets an empty data folder, but only the
        // last gets the file.
        root.addSource(std::make_shared<res::DirectorySource>(dirs.back()->path), i * 50, "");
    }
    {
        // The inner block closes the stream, so the file is complete on disk before the timed
        // loads.
        std::ofstream out(dirs.back()->path + "/data/file.bin", std::ios::binary);
        out << std::string(static_cast<std::size_t>(state.range(0)), 'x');
    }
    std::vector<char> bytes;
    for (auto _ : state)
    {
        if (!root.load("data/file.bin", bytes))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    // Bytes processed are iterations × the file size, 1 KiB or 256 KiB.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadFromLastOfFourSources)->Arg(1024)->Arg(256 * 1024);

} // namespace
