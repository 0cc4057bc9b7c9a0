// Cross-checks the package format against an independent implementation in Python
// (check_package.py: its own stem hash, zlib and BLAKE2s).
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "res/package/PackageReader.hpp"
#include "res/package/support/PackageTestSupport.hpp"

extern char** environ;

using namespace packagetest;

namespace
{

const std::string checker = std::string(KVN_SOURCE_DIR) + "/tests/res/package/check_package.py";

// Runs python3 with the arguments (no shell) and returns its exit status, -1 when it could not run.
int runPython(std::vector<std::string> args)
{
    args.insert(args.begin(), {"python3", checker});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Files spread over many buckets, with same-stem names, names with bytes above 0x7F (the stem
// hash takes bytes as signed), dotted folders, the 99/100-byte threshold, an empty file and
// content larger than one 64 KiB hashing block.
std::vector<std::string> writeFixture(const std::string& dir)
{
    std::vector<std::pair<std::string, std::string>> files = {
        {"s99.bin", makeContent(99, 1)},
        {"s100.bin", makeContent(100, 2)},
        {"big/noise.dat", makeContent(150000, 3)},
        {"icon.png", makeContent(2000, 4)},
        {"icon.lua", "return 'icon'"},
        {"maps.old/readme", "readme"},
        {"maps.old/readme.txt", "readme text"},
        {"gr\xC3\xBC\xC3\x9F" "e/\xE2\x82\xAC.txt", "unicode"},
        {"\xFF\xFE.bin", makeContent(300, 5)},
        {"empty", ""},
    };
    for (int i = 0; i < 300; ++i)
        files.emplace_back("many/file" + std::to_string(i) + ".txt", makeContent(static_cast<std::size_t>(i * 3), i));
    std::vector<std::string> names;
    for (const auto& [name, content] : files)
    {
        writeFile(dir, name, content);
        names.push_back(name);
    }
    return names;
}

TEST(PackageCheckerTest, PythonCheckerAcceptsWhatTheCompilerWrites)
{
    ASSERT_EQ(runPython({}), 2) << "python3 or the checker cannot be run";
    TempDir dir;
    std::vector<std::string> names = writeFixture(dir / "src");
    std::string package = dir / "out.kvp";
    ASSERT_TRUE(compilePackage(dir / "src", names, package));

    PackageReader reader;
    ASSERT_TRUE(reader.open(package));
    std::string hash = hex(reader.getPackageHash());
    EXPECT_EQ(runPython({"check", package, dir / "src", "--hash", hash}), 0);

    // The checker is not easily pleased: a wrong hash and a damaged entry are caught.
    std::string wrong = hash;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    EXPECT_EQ(runPython({"check", package, dir / "src", "--hash", wrong}), 1);
    std::string bytes = readFile(package);
    bytes[bytes.size() - 1] ^= 0x55;
    writeFile(dir.path(), "damaged.kvp", bytes);
    EXPECT_EQ(runPython({"check", dir / "damaged.kvp", dir / "src"}), 1);

    // With a package.id, the hash is its content.
    writeFile(dir / "src", "package.id", "checker-id");
    names.push_back("package.id");
    ASSERT_TRUE(compilePackage(dir / "src", names, package));
    ASSERT_TRUE(reader.open(package));
    EXPECT_EQ(hex(reader.getPackageHash()), hex(std::vector<char>{'c', 'h', 'e', 'c', 'k', 'e', 'r', '-', 'i', 'd'}));
    EXPECT_EQ(runPython({"check", package, dir / "src", "--hash", hex(reader.getPackageHash())}), 0);
}

TEST(PackageCheckerTest, ReaderReadsWhatPythonWrites)
{
    TempDir dir;
    std::vector<std::string> names = writeFixture(dir / "src");
    std::string package = dir / "py.kvp";
    ASSERT_EQ(runPython({"write", package, dir / "src"}), 0);

    PackageReader reader;
    ASSERT_TRUE(reader.open(package));
    EXPECT_EQ(reader.getEntryCount(), names.size());
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(reader.seekEntry(name));
        EXPECT_EQ(reader.getEntryName(), name);
        const std::vector<char>& data = reader.getEntryData();
        EXPECT_EQ(std::string(data.begin(), data.end()), readFile(dir / "src/" + name));
    }
    std::size_t walked = 0;
    for (bool ok = reader.firstEntry(); ok; ok = reader.nextEntry())
        ++walked;
    EXPECT_EQ(walked, names.size());
    EXPECT_TRUE(reader.hasEntry("maps.old/readme"));
    EXPECT_FALSE(reader.hasEntry("many/file300.txt"));
}

} // namespace
