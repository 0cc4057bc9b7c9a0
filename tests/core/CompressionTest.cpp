/*
 * Exercises the zstd and zlib helpers: ZstdCompressor and ZstdDecompressor round trips, and
 * dictionaries registered under their own ids. It covers failures reported through logs, return
 * values or exceptions, and DataCompressor loading a dictionary folder named in the config through
 * an AbstractSource. The zlib helpers store a 4-byte little-endian original length before a zlib
 * stream, and bad buffers must fail and stay unchanged. The helpers below build sample records,
 * dictionaries, seeded random bytes, an in-memory source and a temporary directory, and the last
 * two cases cross-check with the zstd command and python3 when installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>
#include <zdict.h>

#include "core/Compression.hpp"
#include "core/Logger.hpp"
#include "core/cfg/Config.hpp"
#include "core/res/AbstractSource.hpp"
#include "support/LogCapture.hpp"

namespace
{

// Four bytes the zstd command expects at the start of a frame. ZstdCompressor output leaves them
// out, so they are added before handing frames to the tool and removed from the tool's frames.
const std::string zstdMagic("\x28\xB5\x2F\xFD", 4);

using kvntest::LogCapture;

// Deterministic record with the same keys every time, so dictionaries built from such records suit
// it. i varies only the numbers: i = 2 gives score 74, x 2 and y 2.
std::string sample(int i)
{
    return "{\"player\":\"name" + std::to_string(i) + "\",\"score\":" + std::to_string(i * 37 % 1000) +
           ",\"items\":[\"sword\",\"shield\",\"potion\"],\"position\":{\"x\":" + std::to_string(i % 17) +
           ",\"y\":" + std::to_string(i % 23) + "}}";
}

// A zstd dictionary with a chosen id, built from synthetic records.
std::string makeDictionary(unsigned id)
{
    std::string samples;
    std::vector<size_t> sizes;
    for (int i = 0; i < 400; ++i)
    {
        const std::string s = sample(i);
        samples += s;
        sizes.push_back(s.size());
    }
    const std::string content = sample(1) + sample(2) + sample(3);
    std::string dictionary(8192, '\0');
    ZDICT_params_t params{};
    params.compressionLevel = 3;
    // The chosen id is written into the dictionary, which is how addDictionary later reports 42,
    // 43 and so on.
    params.dictID = id;
    // Writes at most 8192 bytes and returns the size used, or an error code checked below. Records
    // 1 to 3 become the dictionary content and 400 records serve as samples.
    const size_t size = ZDICT_finalizeDictionary(dictionary.data(), dictionary.size(), content.data(), content.size(),
                                                 samples.data(), sizes.data(), static_cast<unsigned>(sizes.size()),
                                                 params);
    if (ZDICT_isError(size))
        throw std::runtime_error(ZDICT_getErrorName(size));
    dictionary.resize(size);
    return dictionary;
}

std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

// In-memory AbstractSource. Names in unreadable show up in list but fail load, because they are
// not in files.
class CompressionMemorySource : public res::AbstractSource
{
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> unreadable; // listed, but loading fails

    bool load(const std::string& path, std::vector<char>& out) override
    {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        out.assign(it->second.begin(), it->second.end());
        return true;
    }
    bool exists(const std::string& path) override { return files.count(path) != 0; }
    // Plain files directly inside the folder; FULL_PATH joins the folder in front.
    std::vector<std::string> list(std::string path, std::uint32_t flags) override
    {
        std::vector<std::string> out;
        const std::string prefix = path + "/";
        auto take = [&](const std::string& name) {
            // Keeps only names that start with path plus a slash and have no further slash, so
            // dicts/sub/c.dict is left out of a listing of dicts.
            if (name.rfind(prefix, 0) != 0 || name.find('/', prefix.size()) != std::string::npos)
                return;
            out.push_back((flags & res::FULL_PATH) ? name : name.substr(prefix.size()));
        };
        for (const auto& entry : files)
            take(entry.first);
        for (const auto& name : unreadable)
            take(name);
        return out;
    }
};

class CompressionTempDir
{
public:
    CompressionTempDir()
    {
        char pattern[] = "/tmp/kvn-compression-XXXXXX";
        // mkdtemp replaces the XXXXXX in pattern with a unique suffix, creates the directory and
        // returns the changed pattern.
        path = mkdtemp(pattern);
    }
    // Removes the directory and everything written into it.
    ~CompressionTempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }

    void write(const std::string& name, const std::string& content) const
    {
        std::FILE* f = std::fopen(file(name).c_str(), "wb");
        // ASSERT_NE returns from this void method on failure, so nothing is written through a null
        // file.
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    std::string read(const std::string& name) const
    {
        std::string result;
        std::FILE* f = std::fopen(file(name).c_str(), "rb");
        // A missing file reads as empty, which callers then compare or assert against.
        if (!f)
            return result;
        char block[4096];
        std::size_t n;
        while ((n = std::fread(block, 1, sizeof(block), f)) > 0)
            result.append(block, n);
        std::fclose(f);
        return result;
    }

    std::string path;
};

bool haveTool(const char* name)
{
    // command -v exits with 0 only when the shell finds the name, and its output is discarded.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(CompressionTest, ZstdFramesAreMagiclessAndRoundTrip)
{
    ZstdCompressor compressor;
    ZstdDecompressor decompressor;
    const std::string text = sample(7) + sample(8) + sample(9);
    // The third argument is a dictionary id, and 0 is used for plain frames throughout.
    const std::string frame = compressor.compress(text.data(), text.size(), 0);
    ASSERT_GE(frame.size(), 4u);
    EXPECT_NE(frame.substr(0, 4), zstdMagic);
    EXPECT_EQ(decompressor.decompress(frame.data(), frame.size()), text);

    // Empty input still makes a frame, which decodes to nothing.
    const std::string empty = compressor.compress("", 0, 0);
    EXPECT_FALSE(empty.empty());
    EXPECT_EQ(decompressor.decompress(empty.data(), empty.size()), "");

    // Large output arrives in several pieces and is put back together in order.
    const std::string big = randomBytes(600000, 1);
    std::vector<char> packed;
    compressor.compress(big.data(), big.size(), 0, packed);
    int pieces = 0;
    std::string unpacked;
    // The callback form hands over each output piece as it is produced. 600000 random bytes hardly
    // compress, so the output spans several pieces.
    ASSERT_TRUE(decompressor.decompress(packed.data(), packed.size(), [&](const char* p, std::size_t n) {
        ++pieces;
        unpacked.append(p, n);
    }));
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(unpacked, big);

    // Bytes after the first frame are ignored.
    const std::string twice = frame + "trailing junk";
    EXPECT_EQ(decompressor.decompress(twice.data(), twice.size()), text);
}

TEST(CompressionTest, UnknownDictionaryIds)
{
    LogCapture log({"ZstdCompressor", "ZstdDecompressor"});
    ZstdCompressor compressor;
    ZstdDecompressor decompressor;
    const std::string text = "hello hello hello";
    // Failures take two forms. The callback overloads return false and log an error, while the
    // overloads returning a string throw runtime_error with a fixed message.
    EXPECT_FALSE(compressor.compress(text.data(), text.size(), [](const char*, std::size_t) {}, 7));
    EXPECT_TRUE(log.has("[error] Compression failed: unknown dictionary ID 7"));
    try
    {
        compressor.compress(text.data(), text.size(), 7);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Failed to compress data");
    }
    // The low 32 bits of an oversized id must not select dictionary 0.
    EXPECT_THROW(compressor.compress(text.data(), text.size(), 0x100000000ull), std::runtime_error);

    // The context stays usable.
    const std::string frame = compressor.compress(text.data(), text.size(), 0);
    EXPECT_EQ(decompressor.decompress(frame.data(), frame.size()), text);

    // A frame made with dictionary 42 needs dictionary 42.
    const std::string dictionary = makeDictionary(42);
    // addDictionary returns the id stored in the dictionary itself. The decompressor here never
    // receives it, so the frame below cannot be decoded.
    ASSERT_EQ(compressor.addDictionary(dictionary.data(), dictionary.size()), 42u);
    const std::string withDict = compressor.compress(text.data(), text.size(), 42);
    EXPECT_FALSE(decompressor.decompress(withDict.data(), withDict.size(), [](const char*, std::size_t) {}));
    EXPECT_TRUE(log.has("[error] Decompression failed: unknown dictionary ID 42"));
    try
    {
        decompressor.decompress(withDict.data(), withDict.size());
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Failed to decompress data");
    }
}

TEST(CompressionTest, DictionariesAreKeyedByTheirOwnId)
{
    LogCapture log({"ZstdCompressor", "ZstdDecompressor"});
    ZstdCompressor compressor;
    ZstdDecompressor decompressor;
    const std::string dictionary = makeDictionary(42);
    EXPECT_EQ(compressor.addDictionary(dictionary.data(), dictionary.size()), 42u);
    EXPECT_EQ(decompressor.addDictionary(dictionary.data(), dictionary.size()), 42u);

    const std::string text = sample(500);
    const std::string plain = compressor.compress(text.data(), text.size(), 0);
    const std::string framed = compressor.compress(text.data(), text.size(), 42);
    // With dictionary 42 the same record comes out smaller than without it.
    EXPECT_LT(framed.size(), plain.size());
    EXPECT_EQ(decompressor.decompress(framed.data(), framed.size()), text);

    // A second add of the same id returns 0 and logs a warning on both sides.
    EXPECT_EQ(compressor.addDictionary(dictionary.data(), dictionary.size()), 0u);
    EXPECT_EQ(decompressor.addDictionary(dictionary.data(), dictionary.size()), 0u);
    EXPECT_TRUE(log.has("[warning] Duplicate dictID 42"));
    // The first copy stays.
    EXPECT_EQ(decompressor.decompress(framed.data(), framed.size()), text);

    const std::string raw = "just some text without a dictionary header";
    // Bytes without a dictionary header yield id 0, which is refused with a warning rather than
    // registered.
    EXPECT_EQ(compressor.addDictionary(raw.data(), raw.size()), 0u);
    EXPECT_EQ(decompressor.addDictionary(raw.data(), raw.size()), 0u);
    EXPECT_TRUE(log.has("[warning] Invalid dictID 0"));

    // Dictionary magic followed by garbage is refused by the library.
    const std::string broken = std::string("\x37\xA4\x30\xEC", 4) + std::string(40, '\x01');
    EXPECT_EQ(compressor.addDictionary(broken.data(), broken.size()), 0u);
    EXPECT_EQ(decompressor.addDictionary(broken.data(), broken.size()), 0u);
    EXPECT_TRUE(log.has("[error] Invalid dictionary data"));

    // After clearing, id 42 is unknown again on both sides, and it can be registered afresh.
    compressor.clearDictionaries();
    decompressor.clearDictionaries();
    EXPECT_THROW(compressor.compress(text.data(), text.size(), 42), std::runtime_error);
    EXPECT_THROW(decompressor.decompress(framed.data(), framed.size()), std::runtime_error);
    EXPECT_EQ(compressor.addDictionary(dictionary.data(), dictionary.size()), 42u);
}

TEST(CompressionTest, BadFramesFail)
{
    LogCapture log({"ZstdDecompressor"});
    ZstdCompressor compressor;
    ZstdDecompressor decompressor;
    const auto ignore = [](const char*, std::size_t) {};

    // Empty input fails quietly: false is returned and nothing is logged, unlike the garbage case
    // below.
    EXPECT_FALSE(decompressor.decompress("", 0, ignore));
    EXPECT_EQ(log.str(), "");

    const std::string garbage = "this is not a zstd frame at all";
    EXPECT_FALSE(decompressor.decompress(garbage.data(), garbage.size(), ignore));
    EXPECT_TRUE(log.has("[error] Error during decompression: "));

    // A frame cut anywhere fails instead of looping or answering true.
    const std::string text = randomBytes(300000, 2) + std::string(300000, 'a');
    // Random bytes followed by a long run of one letter make a large frame, so the cuts land at
    // several depths of it.
    const std::string frame = compressor.compress(text.data(), text.size(), 0);
    for (std::size_t cut : {std::size_t(1), std::size_t(3), std::size_t(10), frame.size() / 2, frame.size() - 1})
        EXPECT_FALSE(decompressor.decompress(frame.data(), cut, ignore)) << cut;

    // And the context still decodes whole frames afterwards.
    EXPECT_EQ(decompressor.decompress(frame.data(), frame.size()), text);
}

TEST(CompressionTest, DataCompressorLoadsTheDictionaryFolder)
{
    LogCapture log({"DataCompressor", "ZstdCompressor", "ZstdDecompressor"});
    cfg::Config config;
    auto layer = std::make_shared<cfg::JSONConfig>();
    // The dictionary folder is read from kvn.game.assets.compression.dictionaryPath.
    layer->loadText(R"({"kvn":{"game":{"assets":{"compression":{"dictionaryPath":"dicts"}}}}})");
    config.setSource(layer);

    CompressionMemorySource source;
    source.files["dicts/a.dict"] = makeDictionary(42);
    source.files["dicts/b.dict"] = makeDictionary(43);
    source.files["dicts/readme.txt"] = "not a dictionary";
    source.files["dicts/sub/c.dict"] = makeDictionary(44); // not directly inside: ignored
    source.files["other/d.dict"] = makeDictionary(45);
    // Listed by the source but missing from files, so load fails and a warning names it.
    source.unreadable.push_back("dicts/locked.dict");

    DataCompressor compressor(config, source);
    EXPECT_TRUE(log.has("[debug] Loading ZSTD dictionaries from 'dicts'"));
    EXPECT_TRUE(log.has("[debug] Loading ZSTD dictionary from 'dicts/a.dict'..."));
    EXPECT_TRUE(log.has("[warning] Failed to open dictionary file 'dicts/locked.dict'"));
    // The text file is read but refused by both the compressor and the decompressor, and each logs
    // its own warning.
    EXPECT_TRUE(log.has("[warning] Failed to load dictionary file 'dicts/readme.txt' for compression"));
    EXPECT_TRUE(log.has("[warning] Failed to load dictionary file 'dicts/readme.txt' for decompression"));

    const std::string text = sample(1234);
    for (std::uint64_t id : {0, 42, 43})
        EXPECT_EQ(compressor.decompress(compressor.compress(text, id)), text) << id;
    // 44 lives in a subfolder and 45 in another folder, so neither was loaded.
    EXPECT_THROW(compressor.compress(text, 44), std::runtime_error);
    EXPECT_THROW(compressor.compress(text, 45), std::runtime_error);

    compressor.clearDictionaries();
    EXPECT_THROW(compressor.compress(text, 42), std::runtime_error);
    // Reloading from the same config and source restores 42 and 43.
    compressor.loadDictionaries(config, source);
    EXPECT_EQ(compressor.decompress(compressor.compress(text, 43)), text);

    // No path: nothing is loaded.
    LogCapture quiet({"DataCompressor"});
    cfg::Config empty;
    // An empty Config lacks dictionaryPath, so the constructor logs the skip and id 42 stays
    // unknown.
    DataCompressor none(empty, source);
    EXPECT_TRUE(quiet.has("[debug] Skipping ZSTD dictionaries due to empty load path"));
    EXPECT_THROW(none.compress(text, 42), std::runtime_error);
}

TEST(CompressionTest, ZlibBuffers)
{
    std::vector<char> abc{'a', 'b', 'c'};
    ASSERT_TRUE(zlibCompress(abc, 6));
    ASSERT_GT(abc.size(), 6u);
    // The first four bytes hold the original length, 3, in little-endian order, and the zlib
    // stream follows them.
    EXPECT_EQ(std::string(abc.begin(), abc.begin() + 4), std::string("\x03\0\0\0", 4));
    EXPECT_EQ(static_cast<unsigned char>(abc[4]), 0x78); // zlib header
    const std::vector<char> compressed = abc;

    ASSERT_TRUE(zlibDecompress(abc));
    EXPECT_EQ(std::string(abc.begin(), abc.end()), "abc");

    std::vector<char> wrongSize = compressed;
    // A stored length of 4 or 2 disagrees with the 3 bytes the stream holds, so either mismatch
    // fails. The 4 case also shows the buffer left unchanged.
    wrongSize[0] = 4;
    EXPECT_FALSE(zlibDecompress(wrongSize));
    EXPECT_EQ(wrongSize[0], 4);
    wrongSize[0] = 2;
    EXPECT_FALSE(zlibDecompress(wrongSize));

    // Three bytes cannot even hold the length field.
    std::vector<char> three{3, 0, 0};
    EXPECT_FALSE(zlibDecompress(three));
    EXPECT_EQ(three.size(), 3u);

    std::vector<char> damaged = compressed;
    // Flipping bits in byte 6, inside the stream just past its two header bytes, must fail and
    // leave the vector at its size.
    damaged[6] ^= 0x55;
    EXPECT_FALSE(zlibDecompress(damaged));
    EXPECT_EQ(damaged.size(), compressed.size());

    // An invalid level fails and leaves the data alone.
    std::string text = "keep me";
    // zlib levels go up to 9, so 42 fails before anything is changed.
    EXPECT_FALSE(zlibCompress(text, 42));
    EXPECT_EQ(text, "keep me");

    // String and copying forms, and the empty input.
    for (const std::string& original : {std::string(), std::string("x"), randomBytes(5000, 3), std::string(70000, 'q')})
    {
        // Each input runs through three forms: the in-place string, the pointer-to-string copy and
        // the pointer-to-vector form at level 1. The empty string is among the inputs.
        std::string s = original;
        ASSERT_TRUE(zlibCompress(s, 9));
        std::string copy;
        ASSERT_TRUE(zlibDecompress(s.data(), s.size(), copy));
        EXPECT_EQ(copy, original);
        ASSERT_TRUE(zlibDecompress(s));
        EXPECT_EQ(s, original);

        std::vector<char> out;
        ASSERT_TRUE(zlibCompress(original.data(), original.size(), out, 1));
        std::vector<char> back;
        ASSERT_TRUE(zlibDecompress(out.data(), out.size(), back));
        EXPECT_EQ(std::string(back.begin(), back.end()), original);
    }
}

TEST(CompressionTest, ZlibClaimedSizeIsBoundedByTheInput)
{
    // The most compressible input there is still decodes: the bound never rejects real data.
    const std::string zeros(20 * 1000 * 1000, '\0');
    std::string packed = zeros;
    ASSERT_TRUE(zlibCompress(packed, 9));
    std::string unpacked;
    ASSERT_TRUE(zlibDecompress(packed.data(), packed.size(), unpacked));
    EXPECT_EQ(unpacked.size(), zeros.size());

    // Compressed bytes after the length field, times 1032, plus 64, is the limit assumed here. The
    // 20 million zeros fit under it, and claims above it must fail.
    const std::uint64_t bound = 1032 * (packed.size() - 4) + 64;
    EXPECT_LE(zeros.size(), bound);

    // A header claiming more than the stream could ever produce is refused up front.
    for (std::uint64_t claim : {bound + 1, std::uint64_t(0xFFFFFFFF)})
    {
        std::string hostile = packed;
        // Overwrites the length field with claim, least significant byte first.
        for (int i = 0; i < 4; ++i)
            hostile[i] = static_cast<char>((claim >> (8 * i)) & 0xFF);
        const std::string before = hostile;
        EXPECT_FALSE(zlibDecompress(hostile)) << claim;
        EXPECT_EQ(hostile, before);
    }
    std::string tiny = std::string("\xFF\xFF\xFF\xFF", 4) + "\x78\x9c";
    // Two stream bytes cannot back a claim of 0xFFFFFFFF, so this fails and the string keeps its
    // six bytes.
    EXPECT_FALSE(zlibDecompress(tiny));
    EXPECT_EQ(tiny.size(), 6u);
}

TEST(CompressionTest, ZstdToolDecodesOurFramesAndWeDecodeItsFrames)
{
    // Skipped rather than failed when the tool is missing.
    if (!haveTool("zstd"))
        GTEST_SKIP() << "zstd command not installed";
    CompressionTempDir dir;
    std::filesystem::create_directory(dir.file("samples"));
    for (int i = 0; i < 1000; ++i)
        dir.write("samples/" + std::to_string(i) + ".json", sample(i * 7));
    // The tool builds a dictionary of at most 2048 bytes from 1000 sample files. Its id must be
    // accepted by both sides, and both must report the same id.
    ASSERT_EQ(std::system(("zstd -q --train -r " + dir.file("samples") + " --maxdict=2048 -o " + dir.file("dict")).c_str()), 0);
    const std::string dictionary = dir.read("dict");
    ASSERT_FALSE(dictionary.empty());

    ZstdCompressor compressor;
    ZstdDecompressor decompressor;
    const std::uint32_t id = compressor.addDictionary(dictionary.data(), dictionary.size());
    ASSERT_NE(id, 0u);
    ASSERT_EQ(decompressor.addDictionary(dictionary.data(), dictionary.size()), id);

    const std::string text = sample(4242) + sample(4243);
    const std::string plainFrame = compressor.compress(text.data(), text.size(), 0);
    const std::string dictFrame = compressor.compress(text.data(), text.size(), id);
    // Prefixed with the magic so the tool accepts ZstdCompressor's frames.
    dir.write("plain.zst", zstdMagic + plainFrame);
    dir.write("dict.zst", zstdMagic + dictFrame);
    ASSERT_EQ(std::system(("zstd -q -d -f " + dir.file("plain.zst") + " -o " + dir.file("plain.out")).c_str()), 0);
    ASSERT_EQ(std::system(("zstd -q -d -f -D " + dir.file("dict") + " " + dir.file("dict.zst") + " -o " +
                           dir.file("dict.out")).c_str()),
              0);
    EXPECT_EQ(dir.read("plain.out"), text);
    EXPECT_EQ(dir.read("dict.out"), text);

    // The other way: the tool's frames (with content size and checksum) decode once the magic
    // number is taken off.
    dir.write("input.json", text);
    ASSERT_EQ(std::system(("zstd -q -f -D " + dir.file("dict") + " " + dir.file("input.json") + " -o " +
                           dir.file("tool.zst")).c_str()),
              0);
    const std::string toolFrame = dir.read("tool.zst");
    ASSERT_EQ(toolFrame.substr(0, 4), zstdMagic);
    // Skipping the first four bytes hands the decompressor the frame without its magic.
    EXPECT_EQ(decompressor.decompress(toolFrame.data() + 4, toolFrame.size() - 4), text);
}

TEST(CompressionTest, PythonZlibDecodesOurBuffers)
{
    if (!haveTool("python3"))
        GTEST_SKIP() << "python3 not installed";
    CompressionTempDir dir;
    const std::string original = randomBytes(3000, 4) + std::string(5000, 'k');
    std::string buffer = original;
    ASSERT_TRUE(zlibCompress(buffer, 8));
    dir.write("buffer.bin", buffer);
    // The script reads the little-endian length, checks the inflated size against it and writes
    // the result. It then writes a buffer of its own in the same layout for zlibDecompress to
    // read.
    const std::string script =
        "import sys, zlib, struct\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "size = struct.unpack('<I', data[:4])[0]\n"
        "out = zlib.decompress(data[4:])\n"
        "assert len(out) == size\n"
        "open(sys.argv[2], 'wb').write(out)\n"
        "payload = b'from python ' * 100\n"
        "open(sys.argv[3], 'wb').write(struct.pack('<I', len(payload)) + zlib.compress(payload, 9))\n";
    dir.write("check.py", script);
    ASSERT_EQ(std::system(("python3 " + dir.file("check.py") + " " + dir.file("buffer.bin") + " " + dir.file("out.bin") +
                           " " + dir.file("python.bin")).c_str()),
              0);
    EXPECT_EQ(dir.read("out.bin"), original);

    std::string fromPython = dir.read("python.bin");
    // Decoding in place replaces the buffer with the 1200 bytes of repeated text.
    ASSERT_TRUE(zlibDecompress(fromPython));
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "from python ";
    EXPECT_EQ(fromPython, expected);
}
