#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/res/AbstractSource.hpp"

namespace res
{

// Mounts one source under a path prefix: requests under the prefix reach the inner source with
// the prefix removed; its listings and events come out with the prefix in front.
class SourcePrefixer : public AbstractSource
{
public:
    SourcePrefixer(std::shared_ptr<AbstractSource> source, std::string prefix);
    ~SourcePrefixer() override;

    // Empty stays empty; anything else is normalised with exactly one trailing '/' ("/" alone
    // becomes empty).
    void setPrefix(std::string prefix);
    const std::string& getPrefix() const { return prefix; }
    // Null leaves every request failing.
    void setSource(std::shared_ptr<AbstractSource> source);
    std::shared_ptr<AbstractSource> getSource() const { return source; }

    // The path without its first prefix-length bytes (the path is not checked).
    std::string stripPrefix(const std::string& path) const;
    // True when the prefix is empty or the path begins with it.
    bool containsPath(const std::string& path) const;
    // True when the prefix begins with the path.
    bool isBelowPath(const std::string& path) const;

    bool load(const std::string& path, std::vector<char>& out) override;
    bool loadPartial(const std::string& path, std::vector<char>& out) override;
    std::unique_ptr<sf::InputStream> open(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::vector<std::string> list(std::string path, std::uint32_t flags) override;
    std::string getSystemPath(const std::string& path) override;
    void poll() override;

private:
    // The inner path for a request, or false when the request lies outside the mount.
    bool resolve(const std::string& path, std::string& inner) const;

    std::shared_ptr<AbstractSource> source;
    std::string prefix;
    EventManager::ScopedSubscription subscription;
    // Watched by the forwarding listener (see SourceAggregator).
    std::shared_ptr<SourcePrefixer*> self;
};

} // namespace res
