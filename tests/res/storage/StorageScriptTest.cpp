/*
 * Drives the storage, compiler and file chooser tables from Lua. A fixture builds a Lua state,
 * opens its libraries and registers a resource bridge over a loader, a package compiler and a
 * two-worker pool. Each test runs chunks through eval, run or failure and checks the results
 * against files on disk under the process-wide home folder, whose location roots are fixed at
 * first use. Asynchronous work is settled before anything is read back, either by draining the
 * pool or by polling a script-visible status with a timeout. The chooser test puts a scripted
 * zenity first on PATH so that dialogs answer from files.
 */
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ThreadPool.hpp"
#include "res/ExternalAssetPath.hpp"
#include "res/ResourceLoader.hpp"
#include "res/SourceAggregator.hpp"
#include "res/bridge/ResourceBridge.hpp"
#include "res/package/AsyncPackageCompiler.hpp"
#include "res/package/PackageReader.hpp"
#include "res/storage/LocalStorage.hpp"
#include "res/storage/support/StorageFixture.hpp"
#include "res/support/MountFixture.hpp"
#include "script/lua/Lua.hpp"

using storagetest::FakeZenity;
using storagetest::Home;
using storagetest::readText;
using treetest::TempDir;
using namespace std::chrono_literals;

namespace
{

// A Lua state with the res table of a bridge over a loader, a package compiler and a pool.
class StorageScriptTest : public testing::Test
{
protected:
    // Every test starts with the fixture's state already opened over the fixture's bridge, so
    // scripts can reach `bridge.res` without any setup.
    StorageScriptTest() { open(state, bridge); }

    // Static so that a test can open a second state over another bridge, as the asynchronous test
    // does. The steps run in this order: new state, standard libraries, then the bridge's
    // registration.
    static void open(lua::StateHolder& holder, lua::ResourceBridge& over)
    {
        lua::newState(holder);
        lua::openLibraries(holder);
        over.registerWith(&holder);
    }

    // Prefixing "return" makes the expression the chunk's first result. A failing chunk is only
    // reported as a non-fatal expectation, and get<T>(0) is still returned, so the test goes on. A
    // null holder means the fixture's own state.
    template <class T> T eval(const std::string& expression, lua::StateHolder* holder = nullptr)
    {
        lua::CallResult result = lua::loadChunk(holder ? *holder : state, "return " + expression, "eval").call();
        EXPECT_TRUE(result.valid()) << expression << ": " << result.getErrorText();
        return result.get<T>(0);
    }

    // The error text of a chunk expected to fail.
    std::string failure(const std::string& code)
    {
        // The failure is checked with EXPECT, so a chunk that unexpectedly succeeds still yields
        // its (empty) error text for the caller's find.
        lua::CallResult result = lua::loadChunk(state, code, "failure").call();
        EXPECT_FALSE(result.valid()) << code;
        return result.getErrorText();
    }

    // ASSERT inside a void helper returns only from this helper and not from the calling test, so
    // the test continues after a failed chunk.
    void run(const std::string& code)
    {
        lua::CallResult result = lua::loadChunk(state, code, "run").call();
        ASSERT_TRUE(result.valid()) << result.getErrorText();
    }

    // Reads from the shared location table, whose roots were fixed from the Home environment
    // before any test ran.
    static std::string root(int location) { return fs::LocalStorage::get(location).getRoot(); }

    // Members are built in declaration order: the loader takes tree.get(), and the bridge takes
    // the compiler and the pool. They must therefore stay above the bridge, and the state is
    // destroyed first.
    std::shared_ptr<res::SourceAggregator> tree = std::make_shared<res::SourceAggregator>();
    kvn::ResourceLoader loader{tree.get()};
    ThreadPool pool{2};
    kvn::AsyncPackageCompiler compiler;
    lua::ResourceBridge bridge{loader, &compiler, &pool};
    lua::StateHolder state;
};

} // namespace

TEST_F(StorageScriptTest, StoragePathsNameALocationAndAPath)
{
    // These two asserts tie the expected strings below to Home, so a mismatch stops here instead
    // of failing every case.
    ASSERT_EQ(root(2), Home::get().config() + "/LanternWright");
    ASSERT_EQ(root(3), Home::get().data() + "/LanternWright");
    struct Case
    {
        std::string argument;
        std::string expected;
    };
    // Location numbers are truncated toward zero: 2.9 gives 2, so root(2)+"/x", and -0.5 gives 0,
    // where paths carry no root, so "x". Out-of-range or non-numeric locations fall back to
    // location 3. The metatable case shows elements are read through __index: element 1 yields 1
    // and element 2 yields 'indexed', so root(1)+"/indexed".
    const std::vector<Case> cases{
        {"{2, 'x'}", root(2) + "/x"},
        {"'x'", root(3) + "/x"},
        {"nil", root(3)},
        {"", root(3)},
        {"{nil, 'x'}", root(3) + "/x"}, // no element 1: location 3
        {"{}", root(3)},
        {"{2, 5}", root(2)},            // a path that is no string: the root itself
        {"{'2', 'x'}", root(2) + "/x"}, // numeric strings count
        {"{2.9, 'x'}", root(2) + "/x"}, // toward zero
        {"{-0.5, 'x'}", "x"},
        {"{0, '/abs/x'}", "abs/x"},
        {"{5, 'x'}", "../x"},
        {"{7, 'x'}", root(3) + "/x"},
        {"{-1, 'x'}", root(3) + "/x"},
        {"{1e300, 'x'}", root(3) + "/x"},
        {"{'two', 'x'}", root(3) + "/x"},
        {"5", root(3)},
        {"true", root(3)},
        {"{2, '..\\\\..\\\\x'}", root(2) + "/x"},
        {"setmetatable({}, {__index = function(t, k) return k == 1 and 1 or 'indexed' end})", root(1) + "/indexed"},
        {"FileChooser.new()", root(3)}, // an indexable userdata without the elements
    };
    // The argument is spliced into the call text, so the empty case calls resolve() with no
    // argument and gets root(3).
    for (const Case& c : cases)
        EXPECT_EQ(eval<std::string>("bridge.res.storage.resolve(" + c.argument + ")"), c.expected) << c.argument;
}

TEST_F(StorageScriptTest, FilesAreWrittenReadInspectedMovedAndDeleted)
{
    run("storage = bridge.res.storage");
    // Recursive creation makes both folders at once, while the non-recursive call below fails
    // because "x" does not exist.
    EXPECT_TRUE(eval<bool>("storage.createDirectory({3, 'files/sub'}, true)"));
    EXPECT_FALSE(eval<bool>("storage.createDirectory('x/y', false)"));

    // The C++ escape leaves \0 in the Lua source, which Lua reads as a NUL byte. The seven-byte
    // check below shows writes are binary.
    EXPECT_TRUE(eval<bool>("storage.writeFile('files/a.txt', 'abc\\0def')"));
    EXPECT_EQ(readText(root(3) + "/files/a.txt"), std::string("abc\0def", 7));
    // With no count nothing is read; -1 reads the whole file and 3 reads the first three bytes.
    EXPECT_EQ(eval<std::string>("storage.readFile('files/a.txt')"), "");
    EXPECT_TRUE(eval<bool>("storage.readFile('files/a.txt', -1) == 'abc\\0def'"));
    EXPECT_EQ(eval<std::string>("storage.readFile('files/a.txt', 3)"), "abc");
    EXPECT_TRUE(eval<bool>("storage.readFile('files/missing.txt', -1) == nil"));
    // A write that cannot happen says so.
    EXPECT_FALSE(eval<bool>("storage.writeFile('nowhere/b.txt', 'x')"));
    // A failed write leaves no folder behind.
    EXPECT_FALSE(std::filesystem::exists(root(3) + "/nowhere"));

    EXPECT_TRUE(eval<bool>("storage.getInfo('files/a.txt').file == true"));
    EXPECT_TRUE(eval<bool>("storage.getInfo('files/a.txt').directory == nil"));
    EXPECT_TRUE(eval<bool>("storage.getInfo('files/missing.txt') == nil"));
    // Passing list flags fills contents; with FILES only, the subfolder is left out.
    run("info = storage.getInfo('files', bridge.res.getListFlags().FILES)");
    EXPECT_TRUE(eval<bool>("info.directory == true and info.file == nil"));
    EXPECT_EQ(eval<std::string>("table.concat(info.contents, ',')"), "a.txt");
    EXPECT_EQ(eval<std::string>("table.concat(storage.getInfo('files', 1 + 2 + 8).contents, ',')"), "a.txt,sub");
    // Flags of 0 still give a contents table, just an empty one.
    EXPECT_EQ(eval<int>("#storage.getInfo('files', 0).contents"), 0);

    EXPECT_TRUE(eval<bool>("storage.move('files/a.txt', 'files/sub/a.txt')"));
    EXPECT_TRUE(eval<bool>("storage.readFile('files/sub/a.txt', -1) == 'abc\\0def'"));
    EXPECT_FALSE(eval<bool>("storage.move('files/a.txt', 'files/b.txt')"));

    // Non-recursive delete refuses a folder with entries. Recursive delete removes the whole tree,
    // and a second delete of anything missing returns false.
    EXPECT_FALSE(eval<bool>("storage.delete('files', false)")); // not empty
    EXPECT_TRUE(eval<bool>("storage.delete('files/sub/a.txt', false)"));
    EXPECT_FALSE(eval<bool>("storage.delete('files/sub/a.txt', true)"));
    EXPECT_TRUE(eval<bool>("storage.createDirectory('files/sub/deeper', false)"));
    EXPECT_TRUE(eval<bool>("storage.delete('files', true)"));
    EXPECT_TRUE(eval<bool>("storage.getInfo('files') == nil"));
    EXPECT_FALSE(eval<bool>("storage.delete('files', true)"));
}

TEST_F(StorageScriptTest, AsynchronousWritesLeaveTheLastBytesAndNeedAPool)
{
    run("storage = bridge.res.storage");
    ASSERT_TRUE(eval<bool>("storage.createDirectory('async', true)"));
    // The three writes are queued before any drain; the table form resolves to the same path, so
    // 'third' must be what lands.
    EXPECT_TRUE(eval<bool>("storage.writeFileAsync('async/save.dat', 'first')"));
    EXPECT_TRUE(eval<bool>("storage.writeFileAsync('async/save.dat', 'second')"));
    EXPECT_TRUE(eval<bool>("storage.writeFileAsync({3, 'async/save.dat'}, 'third')"));
    pool.drain();
    EXPECT_EQ(readText(root(3) + "/async/save.dat"), "third");

    // The plain bridge has neither a pool nor a compiler.
    lua::ResourceBridge plain(loader);
    // A second state over a bridge built from the loader alone, with no pool and no compiler.
    lua::StateHolder other;
    open(other, plain);
    // Without a pool the call returns false and schedules nothing; the drain and read below show
    // 'third' is untouched.
    EXPECT_FALSE(eval<bool>("bridge.res.storage.writeFileAsync('async/save.dat', 'fourth')", &other));
    EXPECT_TRUE(eval<bool>("bridge.res.compiler == nil", &other));
    EXPECT_TRUE(eval<bool>("type(bridge.res.storage.writeFile) == 'function'", &other));
    pool.drain();
    EXPECT_EQ(readText(root(3) + "/async/save.dat"), "third");
}

TEST_F(StorageScriptTest, EntriesArePeekedFromZipsAndPackages)
{
    // Created through the C++ table so the script calls below read from location 3's root.
    ASSERT_TRUE(fs::LocalStorage::get(3).createDirectory("peek", true));
    mounttest::writeZip(root(3) + "/peek/archive.dat", {{"dir/entry.txt", "from zip"}});
    mounttest::writePackage(root(3) + "/peek/assets.kvp", {{"dir/entry.txt", "from package"}});
    // A three-byte file that is no complete archive; peek must answer nil rather than fail.
    treetest::writeFile(root(3) + "/peek/short.bin", std::string("PK\x03", 3));
    run("peek = bridge.res.storage.peekPackageFile");
    EXPECT_EQ(eval<std::string>("peek('peek/archive.dat', 'dir/entry.txt')"), "from zip");
    EXPECT_EQ(eval<std::string>("peek({3, 'peek/assets.kvp'}, 'dir/entry.txt')"), "from package");
    EXPECT_TRUE(eval<bool>("peek('peek/archive.dat', 'dir/missing.txt') == nil"));
    EXPECT_TRUE(eval<bool>("peek('peek/assets.kvp', 'dir/missing.txt') == nil"));
    EXPECT_TRUE(eval<bool>("peek('peek/none.kvp', 'dir/entry.txt') == nil"));
    EXPECT_TRUE(eval<bool>("peek('peek/short.bin', 'dir/entry.txt') == nil"));
}

TEST_F(StorageScriptTest, PackagesAreCompiledInTheBackground)
{
    TempDir dir;
    treetest::makeDirs(dir / "source/sub");
    treetest::writeFile(dir / "source/a.txt", "alpha");
    treetest::writeFile(dir / "source/sub/b.txt", std::string(500, 'b'));
    // SOURCE and OUT become globals used by every later chunk in this test.
    run("compiler = bridge.res.compiler; SOURCE = '" + (dir / "source") + "'; OUT = '" + (dir / "out.kvp") + "'");

    EXPECT_TRUE(eval<bool>("compiler.createPackage(SOURCE, OUT, {'a.txt', 'sub/b.txt'})"));
    // A second request for an output still held returns false until release.
    EXPECT_FALSE(eval<bool>("compiler.createPackage(SOURCE, OUT, {'a.txt'})")); // not released yet
    // Status 1 means running; the wait ends on 2 for success or 3 for failure, as checked after
    // each poll.
    ASSERT_TRUE(treetest::pollUntil([] {}, [&] { return eval<int>("compiler.getStatus(OUT)") != 1; }, 20s));
    EXPECT_EQ(eval<int>("compiler.getStatus(OUT)"), 2);
    const double progress = eval<double>("compiler.getProgress(OUT)");
    EXPECT_GE(progress, 0.0);
    EXPECT_LE(progress, 1.0);
    // The log lines come out oldest first, each as a level name and a message, then nil.
    run("lines = {} repeat local level, message = compiler.pollLogOutput(OUT) "
        "if level then lines[#lines + 1] = level .. ':' .. message end until level == nil");
    // Once the loop has seen nil, the log queue stays empty.
    EXPECT_TRUE(eval<bool>("compiler.pollLogOutput(OUT) == nil"));
    const int lines = eval<int>("#lines");
    EXPECT_GT(lines, 0);
    for (int i = 1; i <= lines; ++i)
    {
        const std::string line = eval<std::string>("lines[" + std::to_string(i) + "]");
        const std::string level = line.substr(0, line.find(':'));
        // A successful build logs only these levels; the failing build below is expected to log
        // 'error'.
        EXPECT_TRUE(level == "trace" || level == "debug" || level == "info" || level == "warning") << line;
    }

    // Opens the written package directly to confirm the 500-byte entry was stored whole.
    PackageReader reader;
    ASSERT_TRUE(reader.open(dir / "out.kvp"));
    ASSERT_TRUE(reader.seekEntry("sub/b.txt"));
    EXPECT_EQ(reader.getEntryData().size(), 500u);
    reader.close();

    // Release drops the status to 0 and clears the log, which lets the same output be requested
    // again.
    run("compiler.release(OUT)");
    EXPECT_EQ(eval<int>("compiler.getStatus(OUT)"), 0);
    EXPECT_TRUE(eval<bool>("compiler.pollLogOutput(OUT) == nil"));
    EXPECT_TRUE(eval<bool>("compiler.createPackage(SOURCE, OUT, {'a.txt'})"));
    run("compiler.release(OUT)");

    // A failing compilation ends with status 3 and error lines.
    EXPECT_TRUE(eval<bool>("compiler.createPackage(SOURCE, OUT, {'missing.txt'})"));
    ASSERT_TRUE(treetest::pollUntil([] {}, [&] { return eval<int>("compiler.getStatus(OUT)") != 1; }, 20s));
    EXPECT_EQ(eval<int>("compiler.getStatus(OUT)"), 3);
    run("errors = 0 repeat local level = compiler.pollLogOutput(OUT) "
        "if level == 'error' then errors = errors + 1 end until level == nil");
    EXPECT_GT(eval<int>("errors"), 0);
    run("compiler.release(OUT)");

    // A missing source folder is refused at once, so there is no status to poll.
    EXPECT_FALSE(eval<bool>("compiler.createPackage(OUT .. '-nothing', OUT, {})")); // no such directory
    // A non-table file list raises a Lua error from the length operator, and the status check
    // after it shows nothing was registered.
    EXPECT_NE(failure("bridge.res.compiler.createPackage(SOURCE, OUT, 5)").find("attempt to get length of a number value"),
              std::string::npos);
    EXPECT_EQ(eval<int>("compiler.getStatus(OUT)"), 0);
}

TEST_F(StorageScriptTest, TheAssetLocationWithoutADirectoryChangesNothing)
{
    // Location 6 must have no directory yet, or its root would not be empty.
    ASSERT_FALSE(ExternalAssetPath::getInstance().hasPath());
    TempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working directory is put back at the end; because run and eval do not end the test
    // early, the restore still happens after a failed check.
    std::filesystem::current_path(dir.path());
    treetest::writeFile(dir / "present.txt", "keep");
    run("storage = bridge.res.storage");
    // Without a directory, location 6 resolves like location 0, relative to the working directory.
    EXPECT_EQ(eval<std::string>("storage.resolve({6, 'x.txt'})"), "x.txt");
    EXPECT_FALSE(eval<bool>("storage.writeFile({6, 'x.txt'}, 'data')"));
    EXPECT_FALSE(eval<bool>("storage.writeFileAsync({6, 'y.txt'}, 'data')"));
    EXPECT_FALSE(eval<bool>("storage.createDirectory({6, 'newdir'}, true)"));
    EXPECT_FALSE(eval<bool>("storage.delete({6, 'present.txt'}, true)"));
    EXPECT_FALSE(eval<bool>("storage.move({6, 'present.txt'}, 'moved.txt')"));
    EXPECT_EQ(eval<std::string>("storage.readFile({6, 'present.txt'}, -1)"), "keep");
    // Draining first means any queued asynchronous write would have landed before the folder is
    // listed.
    pool.drain();
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"present.txt"});
    std::filesystem::current_path(previous);
}

TEST_F(StorageScriptTest, ScriptsDriveFileChoosers)
{
    FakeZenity zenity;
    // The answer uses the '|' separator that the multi-select arguments request.
    zenity.answer("/p/a.png|/p/b.jpg");
    run("c = FileChooser.new() c:setTitle('Pick') c:setFilterDescription('Pictures') "
        "c:setFilterPatterns('*.png\\0*.jpg\\0\\0') c:setMultiSelectAllowed(true)");
    EXPECT_FALSE(eval<bool>("c:isOpen() or c:isDone() or c:isCancelled()"));
    // showDialog returns true once the dialog has started; the result comes later, so isOpen is
    // polled.
    ASSERT_TRUE(eval<bool>("c:showDialog(0)"));
    ASSERT_TRUE(treetest::pollUntil([] {}, [&] { return !eval<bool>("c:isOpen()"); }, 10s));
    ASSERT_TRUE(eval<bool>("c:isDone()"));
    EXPECT_EQ(eval<int>("c:getSelectedFileCount()"), 2);
    EXPECT_EQ(eval<std::string>("c:getSelectedFile(0)"), "/p/a.png");
    EXPECT_EQ(eval<std::string>("c:getSelectedFile(1)"), "/p/b.jpg");
    // Indexes outside 0 to count-1 give an empty string.
    EXPECT_EQ(eval<std::string>("c:getSelectedFile(2)"), "");
    EXPECT_EQ(eval<std::string>("c:getSelectedFile(-1)"), "");
    // The NUL-separated patterns become one space-joined filter, and allowing multi-select adds
    // both --multiple and the separator.
    EXPECT_EQ(zenity.arguments(1), (std::vector<std::string>{"--file-selection", "--title=Pick",
                                                             "--file-filter=Pictures | *.png *.jpg", "--multiple",
                                                             "--separator=|"}));
    run("c:clear()");
    EXPECT_FALSE(eval<bool>("c:isDone() or c:isCancelled()"));
    EXPECT_EQ(eval<int>("c:getSelectedFileCount()"), 0);

    // res.fileChooser.new gives the same type; settings from scripts reach the dialog.
    zenity.cancel();
    // The expected arguments show that '/ok' is kept while the later value with a backtick is not
    // taken. The empty pattern string adds no filter.
    run("d = bridge.res.fileChooser.new() d:setAutoSetDefault(false) d:setDefaultPath('/ok') "
        "d:setDefaultPath('/bad`') d:setFilterPatterns('')");
    EXPECT_FALSE(eval<bool>("FileChooser.isOpen(d)"));
    // The argument to showDialog chooses the dialog kind: 1 produces the save form with overwrite
    // confirmation.
    ASSERT_TRUE(eval<bool>("d:showDialog(1)"));
    ASSERT_TRUE(treetest::pollUntil([] {}, [&] { return !eval<bool>("d:isOpen()"); }, 10s));
    EXPECT_TRUE(eval<bool>("d:isCancelled()"));
    EXPECT_EQ(zenity.arguments(2),
              (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--filename=/ok"}));
    EXPECT_TRUE(eval<bool>("getmetatable(c) == getmetatable(d)"));

    // Methods refuse another receiver.
    EXPECT_NE(failure("FileChooser.showDialog({}, 0)").find("FileChooser expected"), std::string::npos);
    // A nil receiver is refused with the same message as a plain table.
    EXPECT_NE(failure("c.isOpen(nil)").find("FileChooser expected"), std::string::npos);

    // A chooser dropped while its dialog is open is collected without waiting for it.
    zenity.hold();
    // With hold set, the third run blocks inside the script, so the dialog is still open when the
    // chooser is dropped.
    run("e = FileChooser.new() e:showDialog(2)");
    ASSERT_TRUE(zenity.waitForRun(3));
    // Two collection cycles are run so that the dropped chooser is finalised.
    run("e = nil collectgarbage() collectgarbage()");
    // Signal 0 only checks that the process exists; 0 means the dialog process survived the
    // collection.
    EXPECT_EQ(::kill(zenity.lastPid(), 0), 0); // the dialog still runs
    // Releasing lets the held script exit before the fake zenity and its folder are torn down.
    zenity.release();
}
