/*
 * Tests the fs path and text helpers, formatByteSize, and the filesystem operations against a
 * throwaway tree under /tmp. The FileUtilsTest fixture creates a unique root in SetUp and removes
 * it in TearDown. makeTree lays out nested folders, plain and hidden files, and symlinks to a
 * folder and to a file, so the listing rules can be checked. The last tests fork writers and kill
 * them midway, hold a lock on a temporary file, and run writers in threads and processes. Together
 * they check that fs::writeFile replaces a file whole and removes the temporary files of dead
 * writers only.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/FileUtils.hpp"

namespace
{

using Names = std::vector<std::string>;

// Gives each test its own root folder, so tests can create, link and delete freely.
class FileUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kvn-fileutils-XXXXXX";
        // mkdtemp edits pattern in place, and its result is copied into root before pattern goes
        // out of scope.
        root = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::string at(const std::string& relative) const { return root + "/" + relative; }
    // ASSERT_NE returns only from put, so the calling test continues after a failed open.
    void put(const std::string& relative, const std::string& content)
    {
        std::FILE* f = std::fopen(at(relative).c_str(), "wb");
        ASSERT_NE(f, nullptr) << relative;
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    void dir(const std::string& relative) { std::filesystem::create_directories(at(relative)); }

    // root/
    //   b.txt  .hidden  a/x.txt  a/sub/y.txt  a/sub/deeper/  link -> a  filelink -> b.txt
    void makeTree()
    {
        dir("a/sub/deeper");
        put("b.txt", "b");
        put(".hidden", "h");
        put("a/x.txt", "x");
        put("a/sub/y.txt", "y");
        // link points at a, so a recursive listing that followed it would see a's content twice.
        std::filesystem::create_directory_symlink(at("a"), at("link"));
        std::filesystem::create_symlink(at("b.txt"), at("filelink"));
    }

    std::string root;
};

} // namespace

// Slash and backslash both separate components. The extension starts at the last dot of the file
// name, so ".config" is all extension and "dir.old/readme" has none. A leading "/" leaves an empty
// parent.
TEST(FileUtilsPathTest, PathText)
{
    const struct
    {
        const char* path;
        const char* extension;
        const char* withoutExtension;
        const char* parent;
        const char* fileName;
    } cases[] = {
        {"img/cat.png", ".png", "img/cat", "img", "cat.png"},
        {"dir.old/readme", "", "dir.old/readme", "dir.old", "readme"},
        {"dir.old\\readme", "", "dir.old\\readme", "dir.old", "readme"},
        {"readme", "", "readme", "", "readme"},
        {"name.", ".", "name", "", "name."},
        {".config", ".config", "", "", ".config"},
        {"a.tar.gz", ".gz", "a.tar", "", "a.tar.gz"},
        {"a/b/c.txt", ".txt", "a/b/c", "a/b", "c.txt"},
        {"a\\b", "", "a\\b", "a", "b"},
        {"/x", "", "/x", "", "x"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(fs::getExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(fs::removeExtension(c.path), c.withoutExtension) << c.path;
        EXPECT_EQ(fs::getParentPath(c.path), c.parent) << c.path;
        EXPECT_EQ(fs::getFileName(c.path), c.fileName) << c.path;
    }

    // joinPath inserts '/' only when neither side supplies one, and only a forward slash counts.
    // So "a\\" + "b" gains a slash, while "a/" + "/b" keeps both. An empty side yields the other
    // side unchanged.
    const struct
    {
        const char* a;
        const char* b;
        const char* joined;
    } joins[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"a/", "/b", "a//b"},
        {"", "b", "b"},    {"a", "", "a"},     {"a\\", "b", "a\\/b"}, {"", "", ""},
    };
    for (const auto& j : joins)
        EXPECT_EQ(fs::joinPath(j.a, j.b), j.joined) << j.a << " + " << j.b;

    EXPECT_TRUE(fs::equalsIgnoreCase("Content-Type", "content-type"));
    EXPECT_FALSE(fs::equalsIgnoreCase("abc", "abcd"));
    EXPECT_TRUE(fs::equalsIgnoreCase("", ""));
    EXPECT_FALSE(fs::equalsIgnoreCase("\xC4", "\xE4")); // only A to Z fold
    EXPECT_TRUE(fs::equalsIgnoreCase("\xC4Z", "\xC4z"));
    EXPECT_FALSE(fs::equalsIgnoreCase("[", "{")); // 0x5B and 0x7B differ by 0x20 but are not letters
}

// Units step by 1000 with one decimal: 1049 is "1.0 KB" and 1050 rounds to "1.1 KB". A value that
// rounds up to 1000.0 stays in KB, as 999950 shows. GB is the largest unit, so larger sizes only
// make the number grow.
TEST(FileUtilsPathTest, FormatByteSize)
{
    const struct
    {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 KB"},
        {1049, "1.0 KB"},
        {1050, "1.1 KB"},
        {12345, "12.3 KB"},
        {999949, "999.9 KB"},
        {999950, "1000.0 KB"},
        {1000000, "1.0 MB"},
        {2500000, "2.5 MB"},
        {1234567890, "1.2 GB"},
        {5000000000000ull, "5000.0 GB"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073.7 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(FileUtilsPathTest, SmallHelpers)
{
    const struct
    {
        std::uint64_t us;
        const char* text;
    } durations[] = {
        {850, "850us"},           {12345, "12.35ms"},       {3200000, "3.20s"},
        {125500000, "2:05.50"},   {3723000000ull, "1:02:03"},
    };
    // Below 1 ms the text is whole microseconds, then ms or s with two decimals,
    // minutes:seconds.hundredths from one minute on, and h:mm:ss without a fraction from one hour
    // on. For example, 125500000 us is 125.5 s, "2:05.50".
    for (const auto& d : durations)
        EXPECT_EQ(fs::formatDuration(d.us), d.text) << d.us;

    EXPECT_EQ(fs::padLeft("7", 3, '0'), "007");
    // padLeft never shortens text that is already longer than the width.
    EXPECT_EQ(fs::padLeft("1234", 3, '0'), "1234");
    EXPECT_FALSE(fs::getTimeString().empty());

    const std::vector<sf::Vector2f> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(fs::isPointInPolygon({5, 5}, square));
    EXPECT_FALSE(fs::isPointInPolygon({15, 5}, square));
    EXPECT_FALSE(fs::isPointInPolygon({5, 5}, {}));
    // A U shape: the notch is outside.
    const std::vector<sf::Vector2f> u{{0, 0}, {9, 0}, {9, 9}, {6, 9}, {6, 3}, {3, 3}, {3, 9}, {0, 9}};
    // (4.5, 6) lies in the notch between x = 3 and x = 6 above y = 3, while (1.5, 6) lies inside
    // the left arm.
    EXPECT_FALSE(fs::isPointInPolygon({4.5f, 6}, u));
    EXPECT_TRUE(fs::isPointInPolygon({1.5f, 6}, u));
}

// Recursive listings return paths relative to the root. A symlink to a folder is reported as a
// directory but not entered, and a symlink to a file counts as a file. Sorting is by bytes, so
// ".hidden" comes first and "a/sub/y.txt" precedes "a/x.txt" because 's' < 'x'.
TEST_F(FileUtilsTest, RecursiveSortedListingSkipsLinkedDirectories)
{
    makeTree();
    Names files;
    ASSERT_TRUE(fs::listFiles(root, files, true, true));
    EXPECT_EQ(files, (Names{".hidden", "a/sub/y.txt", "a/x.txt", "b.txt", "filelink"}));

    Names dirs;
    ASSERT_TRUE(fs::listDirectories(root, dirs, true, true));
    EXPECT_EQ(dirs, (Names{"a", "a/sub", "a/sub/deeper", "link"}));

    // Unsorted recursive listings are in pre-order: a directory before what lies below it.
    Names unsorted;
    ASSERT_TRUE(fs::listDirectories(root, unsorted, true, false));
    ASSERT_EQ(unsorted.size(), 4u);
    const auto pos = [&](const std::string& name) { return std::find(unsorted.begin(), unsorted.end(), name) - unsorted.begin(); };
    EXPECT_LT(pos("a"), pos("a/sub"));
    EXPECT_LT(pos("a/sub"), pos("a/sub/deeper"));

    Names flat;
    ASSERT_TRUE(fs::listFiles(root, flat, false, true));
    EXPECT_EQ(flat, (Names{".hidden", "b.txt", "filelink"}));

    // Listing a linked directory by its own path does enter it.
    Names through;
    // Only links below the listed root are skipped, and a link given as the root itself is
    // followed.
    ASSERT_TRUE(fs::listFiles(at("link"), through, true, true));
    EXPECT_EQ(through, (Names{"sub/y.txt", "x.txt"}));
}

// Results are appended after what the vector already holds, and only the new block is sorted, so
// "z" stays first. A failing call on a file or a missing path leaves the vector as it was.
TEST_F(FileUtilsTest, SortingTouchesOnlyTheAppendedBlock)
{
    makeTree();
    Names out{"z"};
    ASSERT_TRUE(fs::listFiles(at("a"), out, true, true));
    EXPECT_EQ(out, (Names{"z", "sub/y.txt", "x.txt"}));

    Names kept{"keep"};
    EXPECT_FALSE(fs::listFiles(at("b.txt"), kept, true, true));
    EXPECT_FALSE(fs::listDirectories(at("missing"), kept, false, false));
    EXPECT_EQ(kept, (Names{"keep"}));
}

TEST_F(FileUtilsTest, Queries)
{
    makeTree();
    EXPECT_TRUE(fs::exists(at("a")));
    EXPECT_TRUE(fs::exists(at("b.txt")));
    EXPECT_FALSE(fs::exists(at("nothing")));
    EXPECT_TRUE(fs::isFile(at("b.txt")));
    EXPECT_FALSE(fs::isFile(at("a")));
    EXPECT_FALSE(fs::isFile(at("nothing")));
    // A named pipe is no file to load: opening it for reading would block.
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    EXPECT_TRUE(fs::exists(at("pipe")));
    EXPECT_FALSE(fs::isFile(at("pipe")));
    EXPECT_TRUE(fs::isDirectory(at("a")));
    // isDirectory follows the link to a.
    EXPECT_TRUE(fs::isDirectory(at("link")));
    EXPECT_FALSE(fs::isDirectory(at("b.txt")));
    EXPECT_FALSE(fs::isDirectory(""));
}

// Recursive creation makes missing parents. Without recursion an existing folder counts as success
// and a missing parent as failure. A trailing slash is accepted, and an existing file at the path
// or in the way fails.
TEST_F(FileUtilsTest, CreateDirectory)
{
    EXPECT_TRUE(fs::createDirectory(at("p/q/r"), true));
    EXPECT_TRUE(fs::isDirectory(at("p/q/r")));
    EXPECT_TRUE(fs::createDirectory(at("p/q"), false)); // already there
    EXPECT_FALSE(fs::createDirectory(at("s/t"), false));
    EXPECT_FALSE(fs::exists(at("s")));
    EXPECT_TRUE(fs::createDirectory(at("u/v/"), true));
    EXPECT_TRUE(fs::isDirectory(at("u/v")));

    put("file", "");
    EXPECT_FALSE(fs::createDirectory(at("file"), true));
    EXPECT_FALSE(fs::createDirectory(at("file/below"), true));

    // In a relative path the first component is never created.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    const bool missingFirst = fs::createDirectory("m/n", true);
    // p already exists at the first component, so w and x are created below it.
    const bool existingFirst = fs::createDirectory("p/w/x", true);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_FALSE(missingFirst);
    EXPECT_FALSE(fs::exists(at("m")));
    EXPECT_TRUE(existingFirst);
    EXPECT_TRUE(fs::isDirectory(at("p/w/x")));
}

// Non-recursive removal succeeds only on an empty folder and never on a file. Recursive removal
// deletes the link a/sub/out without following it, so keep.txt in the outside folder survives.
TEST_F(FileUtilsTest, RemoveDirectoryAndFile)
{
    makeTree();
    // A link inside the tree points at a folder outside it that must survive.
    char pattern[] = "/tmp/kvn-outside-XXXXXX";
    const std::string outside = mkdtemp(pattern);
    std::FILE* f = std::fopen((outside + "/keep.txt").c_str(), "wb");
    std::fclose(f);
    std::filesystem::create_directory_symlink(outside, at("a/sub/out"));

    EXPECT_FALSE(fs::removeDirectory(at("a"), false));
    EXPECT_TRUE(fs::exists(at("a/x.txt")));
    EXPECT_TRUE(fs::removeDirectory(at("a/sub/deeper"), false));
    EXPECT_FALSE(fs::removeDirectory(at("b.txt"), false));

    EXPECT_TRUE(fs::removeDirectory(at("a"), true));
    EXPECT_FALSE(fs::exists(at("a")));
    EXPECT_TRUE(std::filesystem::exists(outside + "/keep.txt"));
    std::filesystem::remove_all(outside);

    // removeFile fails on a missing path and on a folder, and the folder stays in place.
    EXPECT_TRUE(fs::removeFile(at("b.txt")));
    EXPECT_FALSE(fs::removeFile(at("b.txt")));
    dir("d");
    EXPECT_FALSE(fs::removeFile(at("d")));
    EXPECT_TRUE(fs::isDirectory(at("d")));
}

TEST_F(FileUtilsTest, Move)
{
    put("one.txt", "1");
    dir("target");
    EXPECT_TRUE(fs::move(at("one.txt"), at("two.txt")));
    EXPECT_EQ(fs::readFile(at("two.txt")), "1");
    // Moving onto an existing folder places the source inside it under its own name.
    EXPECT_TRUE(fs::move(at("two.txt"), at("target")));
    EXPECT_EQ(fs::readFile(at("target/two.txt")), "1");

    dir("folder/inner");
    // The trailing slash on the source is accepted, and the whole folder with its inner folder
    // moves into target.
    EXPECT_TRUE(fs::move(at("folder/"), at("target")));
    EXPECT_TRUE(fs::isDirectory(at("target/folder/inner")));
    EXPECT_FALSE(fs::move(at("gone"), at("elsewhere")));
}

TEST_F(FileUtilsTest, ReadAndWriteWholeFiles)
{
    put("ten", "0123456789");
    // The second argument caps the bytes read, so 30 returns the whole 10-byte file and 4 returns
    // "0123".
    EXPECT_EQ(fs::readFile(at("ten"), 30), "0123456789");
    EXPECT_EQ(fs::readFile(at("ten"), 4), "0123");
    EXPECT_EQ(fs::readFile(at("missing")), "");

    // Embedded NUL and 0xFF bytes must survive the round trip, and a shorter write replaces the
    // longer content completely.
    const std::string binary("a\0b\xFF", 4);
    EXPECT_TRUE(fs::writeFile(at("out.bin"), binary));
    EXPECT_EQ(fs::readFile(at("out.bin")), binary);
    EXPECT_TRUE(fs::writeFile(at("out.bin"), "shorter"));
    EXPECT_EQ(fs::readFile(at("out.bin")), "shorter");
    EXPECT_TRUE(fs::writeFile(at("empty"), ""));
    EXPECT_TRUE(fs::isFile(at("empty")));

    EXPECT_FALSE(fs::writeFile(at("no/folder/file"), "x"));

    // Writing through a link updates the file it points at and keeps the link.
    std::filesystem::create_symlink(at("ten"), at("alias"));
    EXPECT_TRUE(fs::writeFile(at("alias"), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(at("alias")));
    EXPECT_EQ(fs::readFile(at("ten")), "new");

    // Nothing but the written files is left behind.
    Names all;
    // Only the four target files may remain: no temporary files from the writes above.
    ASSERT_TRUE(fs::listFiles(root, all, false, true));
    EXPECT_EQ(all, (Names{"alias", "empty", "out.bin", "ten"}));
}

namespace
{

// Every name in the folder, sorted.
Names namesIn(const std::string& folder)
{
    // Sorted so that the result compares equal to an expected list regardless of directory order.
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A writer killed in the middle of its save: it dies holding its temporary file.
void killWriterMidway(const std::string& target, const std::string& content)
{
    // The pipe byte only tells the parent that the child has started. The parent then waits 2 ms
    // and sends SIGKILL while the child is writing the 4 MiB content, so a temporary file is
    // likely left on disk.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(ready[0]);
        // A writer that never gets past its first write: the pipe tells the parent it has begun.
        const std::string big(content);
        char c = 1;
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        // The loop never ends, so the child stops only through the kill.
        for (;;)
            fs::writeFile(target, big);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    usleep(2000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

} // namespace

// Saves interrupted by kills must not fill the disk: the next successful write of the same file
// removes what killed writers left, in this build's form and in the form of earlier builds, and
// nothing else.
TEST_F(FileUtilsTest, TheNextWriteRemovesLeftoversOfKilledWriters)
{
    // Ten killed writers create leftovers in this build's naming form.
    const std::string content(4 << 20, 'k');
    for (int i = 0; i < 10; ++i)
        killWriterMidway(at("save.json"), content);
    // Names of the form target.tmp<digits>-<digits>, or target.tmp- followed by 12 letters and
    // digits, count as leftovers. Each unrelated name breaks that form once: another target, a
    // 5-char suffix, no hyphen, or a non-numeric counter.
    put("save.json.tmp1234-0", "old build");
    put("save.json.tmp99-17", "old build");
    put("save.json.tmp-AbCdEf012345", "killed");
    const Names unrelated{"other.json.tmp-AbCdEf012345", "save.json.tmp-short", "save.json.tmpl", "save.json.tmp1-x"};
    for (const std::string& name : unrelated)
        put(name, "keep");

    EXPECT_TRUE(fs::writeFile(at("save.json"), "{}"));
    Names expected = unrelated;
    expected.push_back("save.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(root), expected);
    EXPECT_EQ(fs::readFile(at("save.json")), "{}");
}

// A temporary file whose writer is alive (it holds the file's lock) is never removed: another
// process is in the middle of its save. Once that writer is gone, the next write removes it.
TEST_F(FileUtilsTest, ALiveWritersTemporaryFileIsLeftAlone)
{
    // An exclusive flock on the temporary file marks its writer as alive. writeFile must skip the
    // file while the lock is held and remove it once close releases the lock.
    put("save.json.tmp-0123456789ab", "in progress");
    const int fd = open(at("save.json.tmp-0123456789ab").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(fs::writeFile(at("save.json"), "a"));
    EXPECT_EQ(namesIn(root), (Names{"save.json", "save.json.tmp-0123456789ab"}));
    close(fd);
    EXPECT_TRUE(fs::writeFile(at("save.json"), "b"));
    EXPECT_EQ(namesIn(root), Names{"save.json"});
}

// Writers of one file in threads and in processes: every write succeeds, the file always holds
// one writer's whole content, and nothing is left behind.
TEST_F(FileUtilsTest, ConcurrentWritersOfOneFile)
{
    const std::string target = at("shared.json");
    // Writer w writes 10000 + w copies of the letter 'a' + w, so any reader can check a complete
    // content from its first byte and its size.
    auto contentOf = [](int writer) { return std::string(10000 + writer, char('a' + writer)); };
    std::vector<pid_t> children;
    // Two forked processes and four threads write the same target at the same time.
    for (int writer = 0; writer < 2; ++writer)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            bool ok = true;
            for (int i = 0; i < 200; ++i)
                ok = fs::writeFile(target, contentOf(writer)) && ok;
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    std::atomic<int> failures{0};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int writer = 2; writer < 6; ++writer)
        threads.emplace_back([&, writer] {
            for (int i = 0; i < 200; ++i)
            {
                if (!fs::writeFile(target, contentOf(writer)))
                    ++failures;
                const std::string seen = fs::readFile(target);
                // An empty read also counts as torn, since a complete content is never empty.
                if (seen.empty() || seen.size() != 10000 + std::size_t(seen[0] - 'a'))
                    ++torn;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(namesIn(root), Names{"shared.json"});
}
