// One thread places, writes and drops images (as an extra game instance does on its own thread)
// while the main thread looks textures up and flushes pages every frame. Also run under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <SFML/Window/Context.hpp>

#include "gfx/KVNResourceManager.hpp"

TEST(AtlasThreads, PackingThreadAndMainThreadShareTheAtlas)
{
    sf::Context context;
    KVNResourceManager manager;
    manager.setTextureAtlasSize(1024);
    ASSERT_NE(manager.getImage("$white_pixel"), nullptr);

    std::atomic<bool> done{false};
    std::vector<std::shared_ptr<gui3::res::Image>> kept;
    std::thread packer([&] {
        std::mt19937 random(7);
        std::vector<std::uint8_t> pixels(64 * 64 * 4, 0);
        for (int i = 0; i < 240; ++i)
        {
            const unsigned w = 100 + random() % 200;
            const unsigned h = 100 + random() % 200;
            auto image = manager.createFramebufferImage(w, h);
            if (!image)
                continue;
            // Each image's last write is green at its origin: checked after the last flush.
            std::fill(pixels.begin(), pixels.end(), static_cast<std::uint8_t>(i));
            manager.writeImagePixels(image, {1, 1, 32, 32}, pixels.data());
            const std::uint8_t green[] = {0, 255, 0, 255};
            manager.writeImagePixels(image, {0, 0, 1, 1}, green);
            (void)image->getTextureRect();
            if (i % 2 == 0)
                kept.push_back(image);
            manager.onResourceEvent(res::ResourceEvent(res::ResourceEvent::INVALIDATED, "$framebuffer:"));
        }
        done = true;
    });

    std::size_t frames = 0;
    while (!done)
    {
        for (std::uint64_t id = 0, n = manager.getTextureCount(); id < n; ++id)
        {
            if (const sf::Texture* texture = manager.getTexture(id))
            {
                EXPECT_EQ(texture->getSize(), sf::Vector2u(1024, 1024));
            }
        }
        // The toolkit places (and drops) images on the main thread too.
        EXPECT_NE(manager.createFramebufferImage(30, 30), nullptr);
        manager.updateFonts();
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    packer.join();
    manager.updateFonts();

    EXPECT_GT(frames, 0u);
    EXPECT_GT(manager.getTextureCount(), 4u);
    ASSERT_FALSE(kept.empty());
    std::vector<sf::Image> pages(manager.getTextureCount());
    for (const auto& image : kept)
    {
        const sf::FloatRect rect = image->getTextureRect();
        ASSERT_GT(rect.width, 0) << image->getPath();
        sf::Image& page = pages.at(image->getTexture());
        if (page.getSize().x == 0)
            page = manager.getTexture(image->getTexture())->copyToImage();
        EXPECT_EQ(page.getPixel(static_cast<unsigned>(rect.left), static_cast<unsigned>(rect.top)), sf::Color::Green)
            << image->getPath();
    }
}
