/*
 * MemorySource stores files under normalizePath, so a test may write and read a path in any
 * spelling, and it answers list from the stored names alone. TestGame hands out its own Config and
 * MemorySource. For leaderboards, statistics and arguments it returns AbstractGame's objects until
 * a test sets its own. Frames pass only when the test calls update.
 */
#pragma once

// A game for tests of services and bridges that need a kvn::AbstractGame: it owns an empty
// configuration, an in-memory resource tree and a per-frame channel the test fires itself, and
// records what the services asked of it. Header-only, so tests of any folder can use it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/AbstractGame.hpp"
#include "core/CallbackManager.hpp"
#include "core/cfg/Config.hpp"
#include "core/res/AbstractSource.hpp"
#include "core/res/ResourcePath.hpp"

namespace kvn::test
{
    // Resources held in memory under their normalised paths.
    class MemorySource : public res::AbstractSource
    {
    public:
        // Keyed by normalised path, so "/a//b" and "a/b" name the same file.
        void setFile(const std::string& path, std::string content) { files[res::normalizePath(path)] = std::move(content); }
        void removeFile(const std::string& path) { files.erase(res::normalizePath(path)); }

        bool load(const std::string& path, std::vector<char>& out) override
        {
            auto it = files.find(res::normalizePath(path));
            if (it == files.end())
                return false;
            out.assign(it->second.begin(), it->second.end());
            return true;
        }

        bool exists(const std::string& path) override { return files.count(res::normalizePath(path)) != 0; }

        std::vector<std::string> list(std::string path, std::uint32_t flags) override
        {
            // Trailing slashes are stripped so "a", "a/" and "a//" all list under the prefix "a/";
            // an empty folder lists from the root.
            std::string folder = res::normalizePath(std::move(path));
            while (!folder.empty() && folder.back() == '/')
                folder.pop_back();
            const std::string prefix = folder.empty() ? std::string() : folder + "/";
            // The set drops directories reached through several files and sorts the result.
            std::set<std::string> found;
            for (const auto& [name, content] : files)
            {
                // Skips names outside the folder and an entry equal to the prefix itself.
                if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size())
                    continue;
                const std::string relative = name.substr(prefix.size());
                std::size_t slash = relative.find('/');
                // Without RECURSIVE, a name with no further slash is a file and otherwise its
                // first segment is a directory: with "a/b/c.txt" stored, listing "a" for
                // directories finds "b".
                if ((flags & res::RECURSIVE) == 0)
                {
                    if (slash == std::string::npos ? (flags & res::FILES) != 0 : (flags & res::DIRECTORIES) != 0)
                        found.insert(slash == std::string::npos ? relative : relative.substr(0, slash));
                    continue;
                }
                if ((flags & res::FILES) != 0)
                    found.insert(relative);
                // With RECURSIVE, each slash marks an ancestor, so "b/c.txt" adds the directory
                // "b" and, with FILES, the file "b/c.txt".
                for (; slash != std::string::npos; slash = relative.find('/', slash + 1))
                    if ((flags & res::DIRECTORIES) != 0)
                        found.insert(relative.substr(0, slash));
            }
            std::vector<std::string> result;
            for (const std::string& entry : found)
                result.push_back((flags & res::FULL_PATH) != 0 ? res::normalizePath(prefix + entry) : entry);
            return result;
        }

    private:
        std::map<std::string, std::string> files;
    };

    class TestGame : public AbstractGame
    {
    public:
        TestGame() : source(std::make_shared<MemorySource>()) {}

        // As every most-derived game object does: queued jobs run while the game is whole.
        ~TestGame() override { getThreadPool()->drain(); }

        cfg::Config* getConfig() override { return &config; }
        res::AbstractSource* getResourceSource() override { return source.get(); }

        leaderboards::AbstractLeaderboardProvider* getLeaderboardProvider() override
        {
            // A null pointer, the default, gives the base's object.
            return leaderboardProvider != nullptr ? leaderboardProvider : AbstractGame::getLeaderboardProvider();
        }

        AbstractUserStatistics* getUserStatistics() override
        {
            return userStatistics != nullptr ? userStatistics : AbstractGame::getUserStatistics();
        }

        const std::vector<std::string>& getCommandLineArguments() override
        {
            // Unset arguments give the base's list; the optional keeps a set empty list distinct
            // from none.
            return arguments ? *arguments : AbstractGame::getCommandLineArguments();
        }

        CallbackManager<>::Subscription addUpdateCallback(std::function<void()> callback, std::int32_t priority) override
        {
            // Registered with the same 1 that update passes to fire.
            return updateCallbacks.addCallback(std::move(callback), 1, priority);
        }

        void showError(std::string message) override { errors.push_back(std::move(message)); }
        void requestReset() override { ++resetRequests; }
        void requestExit() override { exitRequested = true; }
        void deallocateUnusedResources() override { ++deallocations; }

        // One frame: fires the per-frame callbacks.
        void update() { updateCallbacks.fire(1); }

        void setArguments(std::vector<std::string> list) { arguments = std::move(list); }
        // Null gives the base's null objects back.
        void setLeaderboardProvider(leaderboards::AbstractLeaderboardProvider* provider) { leaderboardProvider = provider; }
        void setUserStatistics(AbstractUserStatistics* statistics) { userStatistics = statistics; }

        MemorySource& getMemorySource() { return *source; }
        CallbackManager<>& getUpdateCallbacks() { return updateCallbacks; }

        // What the services asked of the game.
        std::vector<std::string> errors;
        int resetRequests = 0;
        int deallocations = 0;
        bool exitRequested = false;

    private:
        cfg::Config config;
        std::shared_ptr<MemorySource> source;
        CallbackManager<> updateCallbacks;
        std::optional<std::vector<std::string>> arguments;
        leaderboards::AbstractLeaderboardProvider* leaderboardProvider = nullptr;
        AbstractUserStatistics* userStatistics = nullptr;
    };
}
