// Asset package lookups (hit, miss, stem) in packages of 10,000 and 100,000 entries, and
// compile throughput.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "res/package/PackageCompiler.hpp"
#include "res/package/PackageReader.hpp"

namespace
{

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvn-bench-packages-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

TempDir& workDir()
{
    static TempDir dir;
    return dir;
}

std::string content(std::size_t n, std::uint32_t seed)
{
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i)
    {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>('a' + ((x >> 16) % 11));
    }
    return s;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string entryStem(int i)
{
    return "data/group" + std::to_string(i % 97) + "/entry" + std::to_string(i);
}

bool compile(const std::string& source, std::vector<std::string> names, const std::string& output)
{
    PackageCompiler compiler;
    compiler.setSourcePath(source);
    compiler.setFiles(std::move(names));
    compiler.setOutputPath(output);
    compiler.setLogCallback([](int, std::string) {});
    return compiler.compile();
}

// A package of n small entries (sizes 20..200 bytes, so both raw and compressed ones), made
// once per size.
const std::string& packageOf(int n)
{
    static std::map<int, std::string> made;
    auto it = made.find(n);
    if (it != made.end())
        return it->second;
    std::string source = workDir().root + "/src" + std::to_string(n);
    std::vector<std::string> names;
    names.reserve(n);
    for (int i = 0; i < n; ++i)
    {
        names.push_back(entryStem(i) + ".dat");
        writeFile(source + "/" + names.back(), content(20 + (i * 37) % 181, i));
    }
    std::string output = workDir().root + "/p" + std::to_string(n) + ".kvp";
    if (!compile(source, std::move(names), output))
        throw std::runtime_error("cannot compile the benchmark package");
    std::filesystem::remove_all(source);
    return made.emplace(n, output).first->second;
}

enum class Query
{
    Hit,
    Miss,
    Stem
};

void lookup(benchmark::State& state, Query kind)
{
    const int n = static_cast<int>(state.range(0));
    PackageReader reader;
    if (!reader.open(packageOf(n)))
    {
        state.SkipWithError("cannot open the package");
        return;
    }
    std::vector<std::string> queries;
    std::uint32_t x = 12345;
    for (int q = 0; q < 4096; ++q)
    {
        x = x * 1103515245u + 12345u;
        int i = static_cast<int>((x >> 8) % static_cast<std::uint32_t>(n));
        switch (kind)
        {
        case Query::Hit: queries.push_back(entryStem(i) + ".dat"); break;
        case Query::Miss: queries.push_back(entryStem(i + n) + ".dat"); break;
        case Query::Stem: queries.push_back(entryStem(i)); break;
        }
    }
    std::size_t q = 0, found = 0;
    for (auto _ : state)
    {
        std::uint32_t offset = reader.findEntry(queries[q]);
        benchmark::DoNotOptimize(offset);
        found += offset != 0;
        q = (q + 1) % queries.size();
    }
    if ((kind == Query::Miss) != (found == 0))
        state.SkipWithError("lookups did not answer as expected");
    state.SetItemsProcessed(state.iterations());
}

void BM_PackageLookupHit(benchmark::State& state) { lookup(state, Query::Hit); }
void BM_PackageLookupMiss(benchmark::State& state) { lookup(state, Query::Miss); }
void BM_PackageLookupStem(benchmark::State& state) { lookup(state, Query::Stem); }

BENCHMARK(BM_PackageLookupHit)->Arg(10000)->Arg(100000);
BENCHMARK(BM_PackageLookupMiss)->Arg(10000)->Arg(100000);
BENCHMARK(BM_PackageLookupStem)->Arg(10000)->Arg(100000);

// 64 files of 256 KiB of text-like content, compiled again each iteration.
void BM_PackageCompile(benchmark::State& state)
{
    static const std::string source = [] {
        std::string dir = workDir().root + "/compile-src";
        for (int i = 0; i < 64; ++i)
            writeFile(dir + "/asset" + std::to_string(i) + ".txt", content(256 * 1024, i + 1000));
        return dir;
    }();
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i)
        names.push_back("asset" + std::to_string(i) + ".txt");
    const std::string output = workDir().root + "/compiled.kvp";
    for (auto _ : state)
    {
        if (!compile(source, names, output))
        {
            state.SkipWithError("compile failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * 64 * 256 * 1024);
}
BENCHMARK(BM_PackageCompile)->Unit(benchmark::kMillisecond);

} // namespace
