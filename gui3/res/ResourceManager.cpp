/*
 * Gives the base resource records their memory estimates and the base manager its empty answers.
 */
#include "gui3/res/ResourceManager.hpp"

#include <cmath>

namespace gui3::res
{

Data::Data(std::string path) : ::res::Resource(std::move(path)) {}
Data::~Data() = default;

std::uint64_t Data::getMemoryUsage() const
{
    return getSize();
}

Image::Image(std::string path) : ::res::Resource(std::move(path)) {}
Image::~Image() = default;

std::uint64_t Image::getMemoryUsage() const
{
    // In double: truncating a huge or NaN float straight into an integer is undefined.
    const sf::FloatRect rect = getTextureRect();
    // A 10.7 x 3.2 rectangle truncates to 10 x 3, giving 120 bytes.
    const double bytes = 4.0 * std::trunc(double(rect.width)) * std::trunc(double(rect.height));
    // The negated comparison makes NaN, zero and a negative product all return 0.
    if (!(bytes > 0))
        return 0;
    // As a double this literal is 2^64, the first value the cast cannot hold.
    if (bytes >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(bytes);
}

Font::Font(std::string path) : ::res::Resource(std::move(path)) {}
Font::~Font() = default;

std::uint64_t Font::getMemoryUsage() const
{
    return 0;
}

ResourceManager::~ResourceManager() = default;

std::shared_ptr<Data> ResourceManager::getData(ResourcePath)
{
    return nullptr;
}

std::shared_ptr<Image> ResourceManager::getImage(ResourcePath)
{
    return nullptr;
}

std::shared_ptr<Font> ResourceManager::getFont(ResourcePath)
{
    return nullptr;
}

std::vector<std::string> ResourceManager::list(ResourcePath)
{
    return {};
}

NullResourceManager::~NullResourceManager() = default;

} // namespace gui3::res
