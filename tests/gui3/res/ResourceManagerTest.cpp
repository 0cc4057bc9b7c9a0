/*
 * Tests the resource record base classes and NullResourceManager through small subclasses.
 * RectImage returns a fixed texture rect and texture index, BytesData wraps a string, and NoFont
 * never has a font. The base classes compute path and memory usage from these overrides.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui3/res/ResourceManager.hpp"

namespace
{

class RectImage : public gui3::res::Image
{
public:
    RectImage(sf::FloatRect rect, std::size_t texture) : Image("img.png"), rect(rect), texture(texture) {}
    sf::FloatRect getTextureRect() const override { return rect; }
    std::size_t getTexture() const override { return texture; }

    sf::FloatRect rect;
    std::size_t texture;
};

class BytesData : public gui3::res::Data
{
public:
    explicit BytesData(std::string bytes) : Data("data.bin"), bytes(std::move(bytes)) {}
    const char* getData() const override { return bytes.data(); }
    std::size_t getSize() const override { return bytes.size(); }

    std::string bytes;
};

class NoFont : public gui3::res::Font
{
public:
    NoFont() : Font("font.ttf") {}
    std::shared_ptr<kvn::text::AbstractFont> getFont(unsigned) const override { return nullptr; }
    bool isOnMainTexture() const override { return false; }
};

} // namespace

TEST(ResourceManagerTest, NullManagerHasNothing)
{
    gui3::res::NullResourceManager manager;
    gui3::res::ResourceManager& base = manager;
    // The empty name is included, so the null manager must also answer it with nothing.
    for (const char* name : {"", "gfx/a.png", "$font_image:x"})
    {
        EXPECT_EQ(base.getData(name), nullptr) << name;
        EXPECT_EQ(base.getImage(name), nullptr) << name;
        EXPECT_EQ(base.getFont(gui3::res::ResourcePath(name)), nullptr) << name;
        EXPECT_TRUE(base.list(name).empty()) << name;
    }
}

TEST(ResourceManagerTest, RecordsKeepTheirNameAndReportMemory)
{
    struct Case
    {
        sf::FloatRect rect;
        std::uint64_t bytes;
    };
    // 16.9x8.2 gives 4 * 16 * 8 = 512, so sizes are truncated to whole pixels at four bytes each.
    // A single negative size gives 0, 0.5 truncates to 0, and 1e30 squared saturates at
    // UINT64_MAX.
    const Case cases[] = {
        {{0, 0, 16.9f, 8.2f}, 4 * 16 * 8},
        {{5, 5, -3.f, 8.f}, 0},
        {{0, 0, -3.f, -8.f}, 4 * 3 * 8}, // two negatives multiply out positive
        {{0, 0, 0.5f, 100.f}, 0},
        {{0, 0, 1e30f, 1e30f}, UINT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectImage(c.rect, 0).getMemoryUsage(), c.bytes) << c.rect.width << "x" << c.rect.height;

    BytesData data("12345");
    EXPECT_EQ(data.getPath(), "data.bin");
    // Data reports its byte count, 5 for "12345".
    EXPECT_EQ(data.getMemoryUsage(), 5u);
    EXPECT_EQ(NoFont().getMemoryUsage(), 0u);
    EXPECT_EQ(NoFont().getPath(), "font.ttf");
}

TEST(ResourceManagerTest, OnlyImagesOnTextureZeroMergeIntoTheTree)
{
    // An empty rect counts as empty on texture 0 but not on texture 3.
    EXPECT_TRUE(RectImage({}, 0).isEmpty());
    EXPECT_FALSE(RectImage({}, 3).isEmpty());
}

TEST(ResourceManagerTest, PathCarriesItsSource)
{
    gui3::res::ResourcePath plain("a/b.png");
    EXPECT_EQ(plain.path, "a/b.png");
    EXPECT_EQ(plain.source, nullptr);
    // The pointer is only stored and compared, never dereferenced.
    auto* fake = reinterpret_cast<res::AbstractSource*>(0x10);
    gui3::res::ResourcePath sourced(std::string("c"), fake);
    EXPECT_EQ(sourced.source, fake);
}
