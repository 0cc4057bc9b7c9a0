/*
 * Exercises AsyncPackageCompiler, which runs package compilations in the background as jobs keyed
 * by their output path. Each job has its own status, its own progress and a queue of log lines
 * that pollLogOutput hands out one at a time. A job's entry stays until release or joinAll removes
 * it, and while it stays, createPackage refuses the same output path. waitForJob polls a job's
 * status and drain empties its log queue; the tests use them to check results after the worker
 * thread has finished.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "res/package/AsyncPackageCompiler.hpp"
#include "res/package/PackageReader.hpp"
#include "res/package/support/PackageTestSupport.hpp"
#include "support/Wait.hpp"

using namespace packagetest;
using kvn::AsyncPackageCompiler;

namespace
{

// Waits (generously, for a loaded machine) until the job has finished.
int waitForJob(const AsyncPackageCompiler& compiler, const std::string& name)
{
    // If the job is still Running after 120 s, the next line returns Running, which makes the
    // caller's comparison fail instead of hanging the test.
    kvntest::waitUntil([&] { return compiler.getStatus(name) != AsyncPackageCompiler::Running; },
                       std::chrono::seconds(120), std::chrono::milliseconds(5));
    return compiler.getStatus(name);
}

struct Line
{
    int level;
    std::string message;
};

std::vector<Line> drain(AsyncPackageCompiler& compiler, const std::string& name)
{
    std::vector<Line> lines;
    int level;
    std::string message;
    // Each true return pops one line into `level` and `message`; the first false ends the drain.
    while (compiler.pollLogOutput(name, level, message))
        lines.push_back({level, message});
    return lines;
}

class AsyncPackageCompilerTest : public ::testing::Test
{
protected:
    std::vector<std::string> addFiles(const std::string& folder, int n)
    {
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i)
        {
            names.push_back("f" + std::to_string(i) + ".dat");
            // Each file is 3000 bytes with its own seed (i + 1), so the four contents differ.
            writeFile(dir / folder, names.back(), makeContent(3000, i + 1));
        }
        return names;
    }

    TempDir dir;
};

TEST_F(AsyncPackageCompilerTest, CompilesWithLogLinesInOrderAndFinalProgress)
{
    AsyncPackageCompiler compiler;
    std::vector<std::string> names = addFiles("src", 4);
    std::string package = dir / "out.kvp";
    // True means a job was started.
    ASSERT_TRUE(compiler.createPackage(dir / "src", names, package));
    EXPECT_FALSE(compiler.createPackage(dir / "src", names, package)); // running or finished
    ASSERT_EQ(waitForJob(compiler, package), AsyncPackageCompiler::Succeeded);
    EXPECT_FALSE(compiler.createPackage(dir / "src", names, package)); // finished, not released

    // Progress is the last reported index over the total. With four files the last index is 3,
    // giving 3/4 rather than 1.
    EXPECT_FLOAT_EQ(compiler.getProgress(package), 3.f / 4.f);
    std::vector<Line> lines = drain(compiler, package);
    // One opening line, one line per added file and the closing "Done!" line.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.front().level, 2);
    EXPECT_EQ(lines.front().message, "Compiling package from source path '" + dir / "src" + "'");
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(lines[i].message.rfind("Added file '", 0), 0u) << lines[i].message;
    EXPECT_EQ(lines.back().message, "Done! Wrote package file to '" + package + "'.");

    // The compiler sorts the names into package order; the log follows that order.
    PackageReader reader;
    ASSERT_TRUE(reader.open(package));
    int i = 1;
    for (bool ok = reader.firstEntry(); ok; ok = reader.nextEntry(), ++i)
        EXPECT_EQ(lines[i].message.find("Added file '" + reader.getEntryName() + "'"), 0u);
    EXPECT_EQ(i, 5);

    // When the queue is empty, pollLogOutput returns false and leaves both output arguments as
    // they were.
    int level = -7;
    std::string message = "untouched";
    EXPECT_FALSE(compiler.pollLogOutput(package, level, message));
    EXPECT_EQ(level, -7);
    EXPECT_EQ(message, "untouched");

    // After release the path has no job, its progress reads 0, and a new job for the same output
    // can start.
    compiler.release(package);
    EXPECT_EQ(compiler.getStatus(package), AsyncPackageCompiler::NoJob);
    EXPECT_EQ(compiler.getProgress(package), 0.f);
    EXPECT_TRUE(compiler.createPackage(dir / "src", names, package));
    compiler.release(package); // waits for the job
    EXPECT_EQ(compiler.getStatus(package), AsyncPackageCompiler::NoJob);
    EXPECT_TRUE(fileExists(package));
}

TEST_F(AsyncPackageCompilerTest, JobsRunSideBySideWithTheirOwnStatusAndLines)
{
    AsyncPackageCompiler compiler;
    std::vector<std::string> good = addFiles("good", 3);
    writeFile(dir / "bad", "present.txt", "here");
    std::string okPackage = dir / "ok.kvp", badPackage = dir / "bad.kvp";

    ASSERT_TRUE(compiler.createPackage(dir / "good", good, okPackage));
    // The second job names a file that does not exist, so it fails while the first still succeeds;
    // each job keeps its own status.
    ASSERT_TRUE(compiler.createPackage(dir / "bad", {"present.txt", "missing.txt"}, badPackage));
    EXPECT_EQ(waitForJob(compiler, okPackage), AsyncPackageCompiler::Succeeded);
    EXPECT_EQ(waitForJob(compiler, badPackage), AsyncPackageCompiler::Failed);

    std::vector<Line> bad = drain(compiler, badPackage);
    bool sawError = false;
    for (const Line& l : bad)
    {
        // A missing file is logged at level 4 with the exact text below, and a failed job never
        // logs "Done!".
        sawError = sawError || (l.level == 4 && l.message == "Failed to open file 'missing.txt' for reading");
        EXPECT_EQ(l.message.find("Done!"), std::string::npos);
    }
    EXPECT_TRUE(sawError);
    // A failed job leaves neither the package nor its temporary .tmp file.
    EXPECT_FALSE(fileExists(badPackage));
    EXPECT_FALSE(fileExists(badPackage + ".tmp"));

    std::vector<Line> ok = drain(compiler, okPackage);
    ASSERT_FALSE(ok.empty());
    EXPECT_EQ(ok.back().message, "Done! Wrote package file to '" + okPackage + "'.");

    // joinAll waits for the jobs and removes them, so both paths go back to NoJob.
    compiler.joinAll();
    EXPECT_EQ(compiler.getStatus(okPackage), AsyncPackageCompiler::NoJob);
    EXPECT_EQ(compiler.getStatus(badPackage), AsyncPackageCompiler::NoJob);
}

TEST_F(AsyncPackageCompilerTest, RefusalsAndNoOps)
{
    AsyncPackageCompiler compiler;
    writeFile(dir.path(), "file.txt", "not a folder");
    // A source path that is a regular file or does not exist is refused at once, and no job is
    // recorded for the output.
    EXPECT_FALSE(compiler.createPackage(dir / "file.txt", {"x"}, dir / "x.kvp"));
    EXPECT_FALSE(compiler.createPackage(dir / "missing", {"x"}, dir / "x.kvp"));
    EXPECT_EQ(compiler.getStatus(dir / "x.kvp"), AsyncPackageCompiler::NoJob);

    // Release, joinAll and polling on a path with no job are harmless no-ops.
    compiler.release("nothing");
    compiler.joinAll();
    int level = 0;
    std::string message;
    EXPECT_FALSE(compiler.pollLogOutput("nothing", level, message));

    // An empty list compiles to an empty package; progress stays 0 (no file was reported).
    ASSERT_TRUE(compiler.createPackage(dir.path(), {}, dir / "empty.kvp"));
    EXPECT_EQ(waitForJob(compiler, dir / "empty.kvp"), AsyncPackageCompiler::Succeeded);
    // With no files there is no progress report, so progress stays at its initial 0.
    EXPECT_EQ(compiler.getProgress(dir / "empty.kvp"), 0.f);
    // Destruction joins what is left in the table.
}

} // namespace
