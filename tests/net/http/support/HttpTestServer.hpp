#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kvn::test
{
    // Runs record_server.py on 127.0.0.1 in a temporary folder of its own for as long as it
    // lives. The server records every request it reads byte for byte.
    class HttpTestServer
    {
    public:
        HttpTestServer();
        ~HttpTestServer();
        HttpTestServer(const HttpTestServer&) = delete;
        HttpTestServer& operator=(const HttpTestServer&) = delete;

        bool isRunning() const { return port != 0; }
        int getPort() const { return port; }
        // "http://127.0.0.1:<port>" followed by the path.
        std::string url(const std::string& path) const;

        // The requests recorded so far, in arrival order.
        std::vector<std::string> getRequests() const;
        // Places a file the server hands out under /files/<name>.
        void putFile(const std::string& name, const std::string& content) const;
        // True once the client closed a /slow transfer.
        bool sawSlowClose() const;
        // A folder for the test's own files, removed with the server.
        const std::filesystem::path& getTempFolder() const { return scratch; }

    private:
        std::filesystem::path root;
        std::filesystem::path records;
        std::filesystem::path files;
        std::filesystem::path scratch;
        pid_t pid = -1;
        int port = 0;
    };

    // Calls step until done answers true or the time runs out (generous: CI machines are
    // loaded); answers done's last answer.
    bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(60));

    std::string readWholeFile(const std::filesystem::path& path);

    // The bytes of a body or a form field as a string.
    inline std::string textOf(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }
}
