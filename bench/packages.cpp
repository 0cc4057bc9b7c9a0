// Asset package lookups (hit, miss, stem) in packages of 10,000 and 100,000 entries, and
// compile throughput; beside them, lookup + read through res::PackageSource and res::ZipSource
// and libzip's own lookup + read of the same contents stored in a zip archive (the peer).
// Run a Release build, interleaving engine and peer:
//   bench_packages --benchmark_filter=Read --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zip.h>

#include "res/package/PackageCompiler.hpp"
#include "res/package/PackageReader.hpp"
#include "res/package/PackageSource.hpp"
#include "res/zip/ZipSource.hpp"

namespace
{

// A uniquely named scratch directory under the system temp directory, created on construction and
// removed with all its contents on destruction.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable buffer;
        // afterwards the string holds the created path.
        std::string pattern = (std::filesystem::temp_directory_path() / "kvn-bench-packages-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

// A function-local static, so the directory is made on first use, shared by every benchmark in the
// process, and removed when statics are destroyed at exit.
TempDir& workDir()
{
    static TempDir dir;
    return dir;
}

// Deterministic bytes from a linear congruential generator, each one of the 11 letters 'a'..'k'.
// The same (n, seed) always yields the same string, so packageOf and zipOf store equal contents.
// Example: seed 0 gives x = 1, then x = 1103527590, and 1103527590 >> 16 = 16838, 16838 % 11 = 8,
// so the first byte is 'i'.
std::string content(std::size_t n, std::uint32_t seed)
{
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i)
    {
        // The high bits are used because the low bits of this modulo-2^32 generator cycle with
        // short periods.
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>('a' + ((x >> 16) % 11));
    }
    return s;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Missing parent folders are created first, so nested entry paths such as
    // data/group3/entry100.dat can be written.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string entryStem(int i)
{
    // Entries are spread over 97 group folders, with no extension. Example: i = 100 gives
    // "data/group3/entry100".
    return "data/group" + std::to_string(i % 97) + "/entry" + std::to_string(i);
}

bool compile(const std::string& source, std::vector<std::string> names, const std::string& output)
{
    // File names are relative to the source path, and the log callback drops every message.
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
    // Built packages are cached per entry count, so each size is compiled only once per process.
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
        // Sizes come from 20 + (i * 37) % 181, which stays in 20..200. Example: i = 5 gives 20 +
        // 185 % 181 = 24 bytes, seeded with 5.
        writeFile(source + "/" + names.back(), content(20 + (i * 37) % 181, i));
    }
    std::string output = workDir().root + "/p" + std::to_string(n) + ".kvp";
    if (!compile(source, std::move(names), output))
        throw std::runtime_error("cannot compile the benchmark package");
    // Once the package is written the loose source files are deleted; only the .kvp stays.
    std::filesystem::remove_all(source);
    // A reference into std::map remains valid when later sizes are inserted.
    return made.emplace(n, output).first->second;
}

enum class Query
{
    Hit,
    Miss,
    Stem
};

// Times one findEntry call per iteration over a fixed, cycled set of 4096 names of the chosen
// kind.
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
    // A fixed seed gives the same query list on every run; (x >> 8) % n picks an index in [0, n).
    std::uint32_t x = 12345;
    for (int q = 0; q < 4096; ++q)
    {
        x = x * 1103515245u + 12345u;
        int i = static_cast<int>((x >> 8) % static_cast<std::uint32_t>(n));
        switch (kind)
        {
        case Query::Hit: queries.push_back(entryStem(i) + ".dat"); break;
        // Index i + n is never packed. Example: n = 10000, i = 3 gives
        // "data/group3/entry10003.dat", which is absent.
        case Query::Miss: queries.push_back(entryStem(i + n) + ".dat"); break;
        // The bare stem without ".dat" counts as found by the check below.
        case Query::Stem: queries.push_back(entryStem(i)); break;
        }
    }
    std::size_t q = 0, found = 0;
    for (auto _ : state)
    {
        std::uint32_t offset = reader.findEntry(queries[q]);
        benchmark::DoNotOptimize(offset);
        // A zero offset counts as not found.
        found += offset != 0;
        q = (q + 1) % queries.size();
    }
    // Miss must find nothing; Hit and Stem must find at least one entry.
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

// The same n contents as packageOf(n), stored uncompressed in a zip archive.
const std::string& zipOf(int n)
{
    static std::map<int, std::string> made;
    auto it = made.find(n);
    if (it != made.end())
        return it->second;
    std::string output = workDir().root + "/z" + std::to_string(n) + ".zip";
    int error = 0;
    zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create the benchmark zip");
    // Libzip reads the buffers only when zip_close writes the archive, so each content must stay
    // alive and in place until then; reserve(n) keeps push_back from reallocating and moving the
    // strings.
    std::vector<std::string> contents;
    contents.reserve(n);
    for (int i = 0; i < n; ++i)
    {
        contents.push_back(content(20 + (i * 37) % 181, i));
        zip_source_t* source = zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
        const std::string name = entryStem(i) + ".dat";
        // A failed buffer source becomes index -1 and is reported by the throw below.
        zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        // ZIP_CM_STORE keeps each entry uncompressed.
        if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
            throw std::runtime_error("cannot add to the benchmark zip");
    }
    // The archive file is written only at zip_close.
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot write the benchmark zip");
    return made.emplace(n, output).first->second;
}

// The same generator as lookup but seeded differently; a miss uses index i + n, which is never
// stored.
std::vector<std::string> queriesOf(int n, bool hit)
{
    std::vector<std::string> queries;
    std::uint32_t x = 54321;
    for (int q = 0; q < 4096; ++q)
    {
        x = x * 1103515245u + 12345u;
        int i = static_cast<int>((x >> 8) % static_cast<std::uint32_t>(n));
        queries.push_back(entryStem(hit ? i : i + n) + ".dat");
    }
    return queries;
}

// Lookup + read of one entry per iteration through `read`, which answers false on a miss.
template <typename Read> void lookupAndRead(benchmark::State& state, bool hit, Read&& read)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> queries = queriesOf(n, hit);
    std::vector<char> out;
    // Steady state: each side has built whatever it builds on first use (libzip its hash table
    // when the archive opens; the engine's sources their indexes on first lookups).
    for (const std::string& query : queries)
        read(query, out);
    // found and bytes check and summarize only the timed reads; the warm-up pass is not counted.
    std::size_t q = 0, found = 0, bytes = 0;
    for (auto _ : state)
    {
        if (read(queries[q], out))
        {
            ++found;
            bytes += out.size();
        }
        benchmark::DoNotOptimize(out.data());
        q = (q + 1) % queries.size();
    }
    // A hit run must find every timed query, and a miss run none.
    if (hit != (found == static_cast<std::size_t>(state.iterations())) || (!hit && found != 0))
        state.SkipWithError("lookups did not answer as expected");
    state.SetItemsProcessed(state.iterations());
    // Average bytes per found read; max(found, 1) avoids a division by zero on misses, which
    // report 0.
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(std::max<std::size_t>(found, 1));
}

void packageRead(benchmark::State& state, bool hit)
{
    // The reader is opened here and then owned by the PackageSource it is moved into.
    auto reader = std::make_unique<PackageReader>();
    if (!reader->open(packageOf(static_cast<int>(state.range(0)))))
    {
        state.SkipWithError("cannot open the package");
        return;
    }
    res::PackageSource source(std::move(reader));
    lookupAndRead(state, hit, [&](const std::string& name, std::vector<char>& out) { return source.load(name, out); });
}

void zipSourceRead(benchmark::State& state, bool hit)
{
    // Uses the same stored zip that the libzip benchmark reads.
    res::ZipSource source(zipOf(static_cast<int>(state.range(0))));
    lookupAndRead(state, hit, [&](const std::string& name, std::vector<char>& out) { return source.load(name, out); });
}

// libzip's own lookup and read: the name located as given (flags 0, its hashed lookup), the entry
// opened, read whole and read to its end (so the CRC is checked, as the engine's sources do).
void libzipRead(benchmark::State& state, bool hit)
{
    int error = 0;
    zip_t* archive = zip_open(zipOf(static_cast<int>(state.range(0))).c_str(), ZIP_RDONLY, &error);
    if (!archive)
    {
        state.SkipWithError("cannot open the zip");
        return;
    }
    lookupAndRead(state, hit, [&](const std::string& name, std::vector<char>& out) {
        // A negative index means the name is not in the archive.
        zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
        if (index < 0)
            return false;
        zip_stat_t st;
        // The stat gives the uncompressed size used to size the output buffer.
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
            return false;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        if (!file)
            return false;
        out.resize(st.size);
        bool ok = zip_fread(file, out.data(), st.size) == static_cast<zip_int64_t>(st.size);
        char extra;
        // A one-byte read after the whole entry must return 0 (end of data); an extra byte or an
        // error fails the read.
        ok = ok && zip_fread(file, &extra, 1) == 0;
        zip_fclose(file);
        return ok;
    });
    // The archive was opened read-only, so it is closed without writing anything.
    zip_discard(archive);
}

void BM_ReadPackageSourceHit(benchmark::State& state) { packageRead(state, true); }
void BM_ReadPackageSourceMiss(benchmark::State& state) { packageRead(state, false); }
void BM_ReadZipSourceHit(benchmark::State& state) { zipSourceRead(state, true); }
void BM_ReadZipSourceMiss(benchmark::State& state) { zipSourceRead(state, false); }
void BM_ReadLibzipHit(benchmark::State& state) { libzipRead(state, true); }
void BM_ReadLibzipMiss(benchmark::State& state) { libzipRead(state, false); }
// Each variant runs at 10,000 and 100,000 entries, the same sizes as the lookup benchmarks.
BENCHMARK(BM_ReadPackageSourceHit)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ReadPackageSourceMiss)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ReadZipSourceHit)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ReadZipSourceMiss)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ReadLibzipHit)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ReadLibzipMiss)->Arg(10000)->Arg(100000);

// 64 files of 256 KiB of text-like content, compiled again each iteration.
void BM_PackageCompile(benchmark::State& state)
{
    // Sources are written once, on the first run: 64 files × 256 KiB = 16 MiB.
    static const std::string source = [] {
        std::string dir = workDir().root + "/compile-src";
        for (int i = 0; i < 64; ++i)
            writeFile(dir + "/asset" + std::to_string(i) + ".txt", content(256 * 1024, i + 1000));
        return dir;
    }();
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i)
        names.push_back("asset" + std::to_string(i) + ".txt");
    // Every iteration overwrites the same output package.
    const std::string output = workDir().root + "/compiled.kvp";
    for (auto _ : state)
    {
        if (!compile(source, names, output))
        {
            state.SkipWithError("compile failed");
            return;
        }
    }
    // Bytes per iteration are 64 × 262,144 = 16,777,216.
    state.SetBytesProcessed(state.iterations() * 64 * 256 * 1024);
}
BENCHMARK(BM_PackageCompile)->Unit(benchmark::kMillisecond);

} // namespace
