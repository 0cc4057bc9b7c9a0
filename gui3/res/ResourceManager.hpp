#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <SFML/Graphics/Rect.hpp>

#include "core/res/ResourcePath.hpp"

namespace res
{
class AbstractSource;
}

namespace kvn::text
{
class AbstractFont;
}

// How the widget toolkit obtains outside resources: raw data, images placed on the
// application's textures, and fonts. The application supplies the manager; widgets hold the
// records by shared pointer. An empty pointer means "not available"; nothing here throws for a
// missing resource.
namespace gui3::res
{

// What the toolkit asks for: a resource path (normalised by the manager) or one of the
// manager's virtual names, and the source to read it from (null: the manager's own source).
// The toolkit itself always passes a null source.
struct ResourcePath
{
    ResourcePath() = default;
    ResourcePath(std::string path, ::res::AbstractSource* source = nullptr) : path(std::move(path)), source(source) {}
    ResourcePath(const char* path, ::res::AbstractSource* source = nullptr) : path(path), source(source) {}

    std::string path;
    ::res::AbstractSource* source = nullptr;
};

// Raw bytes. The memory usage is the byte count.
class Data : public ::res::Resource
{
public:
    explicit Data(std::string path);
    ~Data() override;

    std::uint64_t getMemoryUsage() const override;
    virtual const char* getData() const = 0;
    virtual std::size_t getSize() const = 0;
};

// An image placed on one of the application's textures.
class Image : public ::res::Resource
{
public:
    explicit Image(std::string path);
    ~Image() override;

    // Four bytes per pixel of the texture rectangle (width and height truncated); 0 when the
    // rectangle is negative.
    std::uint64_t getMemoryUsage() const override;
    // The image's rectangle on its texture, in pixels.
    virtual sf::FloatRect getTextureRect() const = 0;
    // The texture that holds the image (as gui3::Application::getTexture takes it). Texture 0 is
    // the one every interface draws its whole widget tree with.
    virtual std::size_t getTexture() const = 0;

    // True when the image lies on texture 0, so its quads can join the tree's single draw; any
    // other image must be drawn on its own with its own texture.
    bool isEmpty() const { return getTexture() == 0; }
};

// A font, handed out per character size.
class Font : public ::res::Resource
{
public:
    explicit Font(std::string path);
    ~Font() override;

    std::uint64_t getMemoryUsage() const override;
    virtual std::shared_ptr<kvn::text::AbstractFont> getFont(unsigned characterSize) const = 0;
    // True when the glyphs lie on texture 0 (see Image::isEmpty).
    virtual bool isOnMainTexture() const = 0;
};

// The base answers nothing: empty pointers and empty lists.
class ResourceManager
{
public:
    virtual ~ResourceManager();

    virtual std::shared_ptr<Data> getData(ResourcePath path);
    virtual std::shared_ptr<Image> getImage(ResourcePath path);
    virtual std::shared_ptr<Font> getFont(ResourcePath path);
    // The file names under the path of the given source, recursively and sorted. The toolkit
    // never calls it.
    virtual std::vector<std::string> list(ResourcePath path);
};

// What widgets outside any application see: a manager that has nothing.
class NullResourceManager : public ResourceManager
{
public:
    ~NullResourceManager() override;
};

} // namespace gui3::res
