/*
 * Serves files from in-memory maps to code that reads through res::AbstractSource, so graphics
 * tests can feed it images and then check how often it was read. put and putStream fill two
 * separate maps under one mutex. load and exists look only at the byte map, while open uses a
 * registered stream factory first and otherwise defers to the base class. The counters and the
 * last list arguments are public so a test can assert on them afterwards.
 */
#pragma once

// A resource source over files held in memory, counting its reads, with room for streams that
// misbehave.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SFML/Graphics/Image.hpp>
#include <SFML/System/InputStream.hpp>

#include "core/res/AbstractSource.hpp"
#include "support/TempDir.hpp"

namespace gfxtest
{

class MemorySource : public res::AbstractSource
{
public:
    using StreamFactory = std::function<std::unique_ptr<sf::InputStream>()>;

    void put(const std::string& path, std::string bytes)
    {
        std::lock_guard lock(mutex);
        files[path] = std::move(bytes);
    }
    void putStream(const std::string& path, StreamFactory factory)
    {
        std::lock_guard lock(mutex);
        streams[path] = std::move(factory);
    }

    bool load(const std::string& path, std::vector<char>& out) override
    {
        // The counter rises before the lookup, so a path that is not found still counts as a load.
        ++loads;
        std::lock_guard lock(mutex);
        auto it = files.find(path);
        if (it == files.end())
            return false;
        out.assign(it->second.begin(), it->second.end());
        return true;
    }
    std::unique_ptr<sf::InputStream> open(const std::string& path) override
    {
        ++opens;
        {
            std::lock_guard lock(mutex);
            auto it = streams.find(path);
            if (it != streams.end())
                return it->second();
        }
        return AbstractSource::open(path);
    }
    bool exists(const std::string& path) override
    {
        std::lock_guard lock(mutex);
        return files.count(path) > 0;
    }
    std::vector<std::string> list(std::string path, std::uint32_t flags) override
    {
        // Records the arguments for the test to inspect and returns the same single entry whatever
        // they are.
        listedPath = path;
        listedFlags = flags;
        return {"listed"};
    }

    std::atomic<int> loads{0};
    std::atomic<int> opens{0};
    std::string listedPath;
    std::uint32_t listedFlags = 0;

private:
    std::mutex mutex;
    std::map<std::string, std::string> files;
    std::map<std::string, StreamFactory> streams;
};

// The bytes of an image encoded as PNG.
inline std::string encodePng(const sf::Image& image)
{
    // The image is saved through a temporary file and read back, which yields its PNG bytes as a
    // string.
    kvntest::TempDir dir("kvn-png");
    image.saveToFile(dir / "image.png");
    return kvntest::readFile(dir / "image.png");
}

// The bytes of an image in the engine's raw RGBA format.
inline std::string encodeRaw(const sf::Image& image)
{
    std::string out;
    auto putU32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    };
    putU32(0x89008901u);
    putU32(image.getSize().x);
    putU32(image.getSize().y);
    out.append(reinterpret_cast<const char*>(image.getPixelsPtr()), image.getSize().x * image.getSize().y * 4);
    return out;
}

inline sf::Image solid(unsigned w, unsigned h, sf::Color color = sf::Color::White)
{
    sf::Image image;
    image.create(w, h, color);
    return image;
}

} // namespace gfxtest
