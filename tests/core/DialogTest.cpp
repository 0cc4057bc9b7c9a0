#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Dialog.hpp"
#include "core/Process.hpp"
#include "support/TempDir.hpp"

namespace
{

class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::string& value) : name(name)
    {
        const char* old = std::getenv(name);
        had = old != nullptr;
        if (had)
            saved = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (had)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    bool had = false;
    std::string saved;
};

// Descriptors of the kinds the engine holds (a file, a socket, a pipe), opened without
// close-on-exec as a library might open them.
struct EngineDescriptors
{
    explicit EngineDescriptors(const std::string& markerPath)
    {
        file = ::open(markerPath.c_str(), O_RDWR | O_CREAT, 0644);
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets);
        ::pipe(pipeFds);
    }
    ~EngineDescriptors()
    {
        for (int fd : {file, sockets[0], sockets[1], pipeFds[0], pipeFds[1]})
            ::close(fd);
    }
    // The /proc link text of the socket, "socket:[inode]".
    std::string socketName() const
    {
        struct stat info;
        ::fstat(sockets[0], &info);
        return "socket:[" + std::to_string(info.st_ino) + "]";
    }
    int file = -1;
    int sockets[2] = {-1, -1};
    int pipeFds[2] = {-1, -1};
};

// What `ls -l /proc/<pid>/fd` of a child says: each of its descriptors and what it refers to.
void expectOnlyStandardStreams(const std::string& listing, const std::string& marker, const EngineDescriptors& fds)
{
    EXPECT_NE(listing.find(" 0 -> /dev/null"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" 1 -> pipe:"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" 2 -> /dev/null"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(marker), std::string::npos) << listing;
    EXPECT_EQ(listing.find(fds.socketName()), std::string::npos) << listing;
    // The only pipe is the child's own standard output.
    EXPECT_EQ(listing.find("pipe:"), listing.rfind("pipe:")) << listing;
}

TEST(RunAndCapture, TheChildSeesOnlyItsStandardStreams)
{
    kvntest::TempDir dir("kvn-capture");
    const std::string marker = dir / "engine-file";
    EngineDescriptors fds(marker);
    const CapturedRun run = runAndCapture("sh", {"sh", "-c", "ls -l /proc/$$/fd; exit 3"});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 3);
    expectOnlyStandardStreams(run.output, marker, fds);

    EXPECT_FALSE(runAndCapture("kvn-no-such-program", {"x"}).started);
    EXPECT_FALSE(runAndCapture("", {}).started);
}

// The dialog child (a stand-in zenity on PATH) holds none of the engine's sockets and files.
TEST(Dialog, ZenityGetsNoDescriptorOfTheEngine)
{
    kvntest::TempDir dir("kvn-dialog");
    kvntest::writeFile(dir / "zenity", "#!/bin/sh\nls -l /proc/$$/fd\necho \"$@\" >&2\nexit 5\n");
    ::chmod((dir / "zenity").c_str(), 0755);
    const char* path = std::getenv("PATH");
    ScopedEnvironment searchPath("PATH", dir.path() + ":" + (path ? path : ""));
    ScopedEnvironment display("DISPLAY", ":kvn-test");
    const std::string marker = dir / "engine-file";
    EngineDescriptors fds(marker);

    const dialog::Result result = dialog::runZenity({"--error", "--text", "x"});
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 5);
    expectOnlyStandardStreams(result.output, marker, fds);
}

} // namespace
