#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/ImageBlob.hpp"
#include "support/TempDir.hpp"

using kvn::loadImageBlob;

namespace
{

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<std::uint8_t> rawHeader(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> blob;
    putU32(blob, kvn::RAW_IMAGE_MAGIC);
    putU32(blob, width);
    putU32(blob, height);
    return blob;
}

} // namespace

TEST(ImageBlob, RawImagePixelsAreCopiedRowByRow)
{
    std::vector<std::uint8_t> blob = rawHeader(2, 3);
    ASSERT_EQ((std::vector<std::uint8_t>(blob.begin(), blob.begin() + 4)), (std::vector<std::uint8_t>{0x01, 0x89, 0x00, 0x89}));
    for (std::uint8_t i = 0; i < 2 * 3; ++i)
        blob.insert(blob.end(), {i, static_cast<std::uint8_t>(10 + i), static_cast<std::uint8_t>(20 + i), static_cast<std::uint8_t>(30 + i)});

    sf::Image image;
    ASSERT_TRUE(loadImageBlob(blob.data(), blob.size(), image));
    ASSERT_EQ(image.getSize(), sf::Vector2u(2, 3));
    EXPECT_EQ(image.getPixel(0, 0), sf::Color(0, 10, 20, 30));
    EXPECT_EQ(image.getPixel(1, 0), sf::Color(1, 11, 21, 31));
    EXPECT_EQ(image.getPixel(1, 2), sf::Color(5, 15, 25, 35));
}

TEST(ImageBlob, OnlyTheExactLengthIsRaw)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> blob;
        bool loads;
        sf::Vector2u size;
    };
    std::vector<std::uint8_t> onePixel = rawHeader(1, 1);
    onePixel.insert(onePixel.end(), {9, 8, 7, 6});
    std::vector<std::uint8_t> longer = onePixel;
    longer.push_back(0);
    std::vector<std::uint8_t> shorter(onePixel.begin(), onePixel.end() - 1);
    const std::vector<Case> cases = {
        {"one pixel", onePixel, true, {1, 1}},
        {"one byte more", longer, false, {}},
        {"one byte less", shorter, false, {}},
        {"zero width, header only", rawHeader(0, 7), true, {0, 0}},
        {"zero size, header only", rawHeader(0, 0), true, {0, 0}},
        // 65536 x 65536 x 4 and 1 x 2^30 x 4 are 0 modulo 2^32: with 32-bit arithmetic these
        // 12-byte blobs would pass as empty raw images.
        {"product wraps to 0 in 32 bits", rawHeader(65536, 65536), false, {}},
        {"product is exactly 2^32", rawHeader(1, 0x40000000), false, {}},
        {"11 bytes", std::vector<std::uint8_t>(onePixel.begin(), onePixel.begin() + 11), false, {}},
        {"magic only", std::vector<std::uint8_t>(onePixel.begin(), onePixel.begin() + 4), false, {}},
        {"nothing", {}, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        sf::Image image;
        image.create(3, 3, sf::Color::Red);
        const bool loaded = loadImageBlob(c.blob.data() ? c.blob.data() : reinterpret_cast<const std::uint8_t*>(""), c.blob.size(), image);
        EXPECT_EQ(loaded, c.loads);
        if (c.loads)
        {
            EXPECT_EQ(image.getSize(), c.size);
        }
    }
    sf::Image image;
    image.create(2, 2, sf::Color::Red);
    ASSERT_TRUE(loadImageBlob(onePixel.data(), onePixel.size(), image));
    EXPECT_EQ(image.getPixel(0, 0), sf::Color(9, 8, 7, 6));
}

TEST(ImageBlob, NullPointerLeavesTheImageAlone)
{
    sf::Image image;
    image.create(2, 2, sf::Color::Green);
    EXPECT_FALSE(loadImageBlob(nullptr, 16, image));
    EXPECT_EQ(image.getSize(), sf::Vector2u(2, 2));
    EXPECT_EQ(image.getPixel(1, 1), sf::Color::Green);
}

TEST(ImageBlob, EncodedImagesGoToTheDecoder)
{
    kvntest::TempDir dir;
    sf::Image source;
    source.create(3, 2, sf::Color(1, 2, 3, 255));
    source.setPixel(2, 1, sf::Color(200, 100, 50, 128));
    ASSERT_TRUE(source.saveToFile(dir / "x.png"));
    const std::string png = kvntest::readFile(dir / "x.png");

    sf::Image image;
    ASSERT_TRUE(loadImageBlob(png.data(), png.size(), image));
    ASSERT_EQ(image.getSize(), sf::Vector2u(3, 2));
    EXPECT_EQ(image.getPixel(0, 0), sf::Color(1, 2, 3, 255));
    EXPECT_EQ(image.getPixel(2, 1), sf::Color(200, 100, 50, 128));

    std::string broken = png.substr(0, png.size() / 2);
    EXPECT_FALSE(loadImageBlob(broken.data(), broken.size(), image));
}
