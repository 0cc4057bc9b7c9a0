/*
 * Starts record_server.py under python3 in a fresh temporary folder and removes both when the
 * object dies. The constructor makes the records, files and scratch subfolders, spawns the script
 * with the first two, then waits for it to write its port to records/port. Any failure along the
 * way leaves port at 0, which isRunning reports. The other members reach the running script only
 * through files in those folders.
 */
#include "net/http/support/HttpTestServer.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvn::test
{
    HttpTestServer::HttpTestServer()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvn-http-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; on failure root stays empty, so the destructor
        // removes nothing and port stays 0.
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        root = pattern;
        records = root / "records";
        files = root / "files";
        scratch = root / "scratch";
        std::filesystem::create_directories(records);
        std::filesystem::create_directories(files);
        std::filesystem::create_directories(scratch);

        std::vector<std::string> words = {"python3", KVN_SOURCE_DIR "/tests/net/http/record_server.py", records.string(),
                                          files.string()};
        std::vector<char*> argv;
        // argv points into the strings owned by words, so words must live until posix_spawnp has
        // run; the null entry ends the list.
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // The server prints nothing; its standard output must not keep a pipe of the test
        // runner open.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // posix_spawnp looks python3 up on PATH and passes the test's own environment on.
        const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
        {
            // Keeps the destructor from signalling or waiting on a child that was never started.
            pid = -1;
            return;
        }
        const std::filesystem::path portFile = records / "port";
        // Checks every 10 ms or so for up to 30 s; if the file never appears, readWholeFile
        // returns an empty string and port becomes 0.
        pumpUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); },
                  [&] { return std::filesystem::exists(portFile); }, std::chrono::seconds(30));
        const std::string text = readWholeFile(portFile);
        port = text.empty() ? 0 : std::atoi(text.c_str());
    }

    HttpTestServer::~HttpTestServer()
    {
        if (pid > 0)
        {
            // waitpid after SIGTERM reaps the child, so the script has exited before its folders
            // are removed.
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (!root.empty())
        {
            std::error_code ignored;
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::filesystem::remove_all(root, ignored);
        }
    }

    std::string HttpTestServer::url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    std::vector<std::string> HttpTestServer::getRequests() const
    {
        std::vector<std::string> result;
        // Request files are numbered from 1; the first missing number ends the list, so no
        // recorded request gives an empty vector.
        for (int n = 1;; ++n)
        {
            const std::filesystem::path path = records / ("request-" + std::to_string(n));
            if (!std::filesystem::exists(path))
                return result;
            result.push_back(readWholeFile(path));
        }
    }

    void HttpTestServer::putFile(const std::string& name, const std::string& content) const
    {
        std::ofstream out(files / name, std::ios::binary);
        out << content;
    }

    bool HttpTestServer::sawSlowClose() const
    {
        return std::filesystem::exists(records / "slow-closed");
    }

    bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            // Past the deadline, done is asked once more, so a condition that became true during
            // the last step still counts.
            if (std::chrono::steady_clock::now() > deadline)
                return done();
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::string readWholeFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}
