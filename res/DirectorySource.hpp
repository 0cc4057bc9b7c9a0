#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Logger.hpp"
#include "core/res/AbstractSource.hpp"
#include "res/observer/DirectoryObserver.hpp"

namespace res
{

// Serves one directory tree of the local file system. With watching on, an observer reports
// changes on every poll, and they are fired as resource events (directories as INVALIDATED).
// Paths with ".." parts or NUL bytes are refused, so no request reaches outside the root.
class DirectorySource : public AbstractSource
{
public:
    DirectorySource();
    explicit DirectorySource(std::string root);
    ~DirectorySource() override;

    // A different root restarts the observer and fires {INVALIDATED, ""}; the same root does
    // nothing. A root that is not a directory is kept anyway, with a warning.
    void setRoot(std::string root);
    const std::string& getRoot() const { return root; }
    bool isValid() const;

    void setWatching(bool watching);
    bool isWatching() const { return watching; }

    void setCoalescenceSettings(const fs::DirectoryObserver::CoalescenceSettings& settings);
    const fs::DirectoryObserver::CoalescenceSettings& getCoalescenceSettings() const;

    bool load(const std::string& path, std::vector<char>& out) override;
    bool loadPartial(const std::string& path, std::vector<char>& out) override;
    std::unique_ptr<sf::InputStream> open(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::vector<std::string> list(std::string path, std::uint32_t flags) override;
    std::string getSystemPath(const std::string& path) override;
    void poll() override;

private:
    // Warns and answers false for an uninitialised source or an invalid path.
    bool check(const std::string& path);
    void rebuildDirectoryIndex(const std::string& subPath);
    // Erases path and everything below it from the index; answers how many entries went.
    std::size_t eraseFromIndex(const std::string& path);
    void handleObserverEvent(const fs::DirectoryObserver::Event& event);
    std::string toResourcePath(const std::string& observerPath);

    std::string root;
    bool watching = false;
    fs::DirectoryObserver observer;
    // Resource paths of the directories below the root ("" for the root), kept while watching
    // so that a path that disappeared can still be told to have been a directory.
    std::set<std::string> directoryIndex;
    Logger logger;
};

} // namespace res
