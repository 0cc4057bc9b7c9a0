// The graphics manager's lifetime, its context slot, images, framebuffers and screenshots.

#include "gfx/GraphicsManager.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <malloc.h>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Texture.hpp>

#include "core/AbstractGame.hpp"
#include "gfx/GraphicsContextRegistry.hpp"
#include "gfx/ImageBlob.hpp"
#include "gfx/KVNResourceManager.hpp"
#include "script/ffi/ArrayContext.hpp"

namespace kvn
{
    namespace
    {
        // Vertices are drawn straight from the buffers' storage, and the OpenGL driver copies such
        // client arrays into a buffer of its own on every draw call: megabytes per frame for a
        // large scene. With glibc's default trimming each frame then gives that memory back to
        // the system and faults it in again, which costs more than drawing; keeping up to 256 MiB
        // of freed heap avoids it.
        void keepFreedHeapForDrawing()
        {
            // A function-local static runs mallopt once per process; later managers only read the
            // flag.
            static const bool done = [] {
                mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
                return true;
            }();
            (void)done;
        }
    }

    // The slot is bound in the member initializer, so when all 256 slots are taken the constructor
    // throws before its body and no destructor runs.
    GraphicsManager::GraphicsManager(AbstractGame* game) : game(game), contextIndex(GraphicsContextRegistry::bind(this))
    {
        keepFreedHeapForDrawing();
    }

    GraphicsManager::~GraphicsManager()
    {
        // The slot is emptied before the images are released, and a later manager may bind the
        // same index.
        GraphicsContextRegistry::unbind(contextIndex);
        releaseImages();
    }

    void GraphicsManager::setResourceManager(std::shared_ptr<KVNResourceManager> manager)
    {
        resourceManager = std::move(manager);
    }

    void GraphicsManager::reset()
    {
        // Image IDs start again at 0, because storeImage then finds an empty list.
        releaseImages();
        vertexBuffers.clear();
        drawList.clear();
        fontCache.clear();
    }

    std::int32_t GraphicsManager::loadImage(const char* path)
    {
        // A null path is logged under an empty name and skips the lookup below, so it fails with
        // -1.
        const std::string name = path ? path : "";
        if (!resourceManager)
        {
            logger.error("Failed to load image '{}': not linked to application", name);
            return -1;
        }
        std::shared_ptr<gui3::res::Image> image;
        if (path)
            image = resourceManager->getImage({name, game ? game->getResourceSource() : nullptr});
        if (!image)
        {
            logger.error("Failed to load image '{}': file not found or not a valid image", name);
            return -1;
        }
        return storeImage(std::move(image));
    }

    // With images {A, null, C} a new image takes 1 and answers 1; with {A, B} it is appended and
    // answers 2.
    std::int32_t GraphicsManager::storeImage(std::shared_ptr<gui3::res::Image> image)
    {
        // The lowest free number is reused, so numbers stay small over a long game.
        auto freeSlot = std::find(images.begin(), images.end(), nullptr);
        if (freeSlot != images.end())
        {
            *freeSlot = std::move(image);
            return static_cast<std::int32_t>(freeSlot - images.begin());
        }
        images.push_back(std::move(image));
        return static_cast<std::int32_t>(images.size() - 1);
    }

    void GraphicsManager::unloadImage(std::int32_t image)
    {
        // Out-of-range IDs warn. An in-range slot that is already empty passes through: released
        // is null and releaseImage does nothing with it.
        if (image < 0 || static_cast<std::size_t>(image) >= images.size())
            return logger.warn("Attempt to unload invalid image with ID '{}'", image);
        std::shared_ptr<gui3::res::Image> released = std::move(images[static_cast<std::size_t>(image)]);
        images[static_cast<std::size_t>(image)] = nullptr;
        // Trailing empty slots are trimmed: unloading 2 from {A, null, C} leaves {A}, so the next
        // new image takes 1.
        while (!images.empty() && !images.back())
            images.pop_back();
        // The image is released only after its slot is emptied, so isImageLoaded already answers
        // false for it.
        releaseImage(std::move(released));
    }

    void GraphicsManager::releaseImage(std::shared_ptr<gui3::res::Image> image)
    {
        // A framebuffer is nobody else's: unless another ID still shows it, the resource manager
        // forgets it, and its page goes with it.
        if (image && resourceManager)
            resourceManager->releaseFramebufferImage(std::move(image));
    }

    void GraphicsManager::releaseImages()
    {
        std::vector<std::shared_ptr<gui3::res::Image>> released;
        // The swap empties the member list before any image is let go.
        released.swap(images);
        for (auto& image : released)
            releaseImage(std::move(image));
    }

    bool GraphicsManager::isImageLoaded(std::int32_t image)
    {
        return image >= 0 && static_cast<std::size_t>(image) < images.size() &&
               images[static_cast<std::size_t>(image)] != nullptr;
    }

    std::shared_ptr<gui3::res::Image> GraphicsManager::getImage(std::int32_t image)
    {
        return isImageLoaded(image) ? images[static_cast<std::size_t>(image)] : nullptr;
    }

    kvnc::ImageGeometry GraphicsManager::getImageGeometry(std::int32_t image)
    {
        if (!isImageLoaded(image))
        {
            logger.warn("Attempt to get geometry of invalid image with ID '{}'", image);
            return {};
        }
        const auto& entry = images[static_cast<std::size_t>(image)];
        const sf::FloatRect rect = entry->getTextureRect();
        // The rectangle is in texture pixels, and the texture handle is cast to the int32 texture
        // ID scripts use.
        return {rect.left, rect.top, rect.width, rect.height, static_cast<std::int32_t>(entry->getTexture())};
    }

    void GraphicsManager::preloadImage(const std::string& path)
    {
        // Without a resource manager or a game, preloading is skipped silently.
        if (!resourceManager || !game)
            return;
        resourceManager->preloadData({path, game->getResourceSource()}, *game->getThreadPool());
    }

    std::int32_t GraphicsManager::getAvailablePreloadCapacity()
    {
        if (!resourceManager || !game)
            return 0;
        // Threads minus pending loads; this can go negative, e.g. 4 threads and 6 pending loads
        // give -2.
        return static_cast<std::int32_t>(game->getThreadPool()->getThreadCount()) - resourceManager->getPendingLoadCount();
    }

    GraphicsManager::ImagePixels GraphicsManager::getImagePixels(const std::string& path)
    {
        // Every early return answers success false and array ID -1.
        ImagePixels result;
        if (!arrayContext)
        {
            logger.warn("Attempt to get image pixels without valid array context");
            return result;
        }
        if (!resourceManager)
        {
            logger.warn("Attempt to get image pixels without valid resource manager");
            return result;
        }
        auto data = resourceManager->getData({path, game ? game->getResourceSource() : nullptr});
        // A missing file returns without a warning of its own.
        if (!data)
            return result;
        // An empty file has no bytes to point at: it goes to the decoder all the same, which
        // refuses it with a line naming it like any other file that holds no image.
        const char* encoded = data->getSize() > 0 ? data->getData() : "";
        sf::Image image;
        if (!loadImageBlob(encoded, data->getSize(), image, path))
            return result;
        const sf::Vector2u size = image.getSize();
        // Byte arrays are counted in 32 bits: an image whose pixels do not fit one is refused
        // rather than copied into an array of a wrapped-around size.
        const std::uint64_t bytes = std::uint64_t{size.x} * size.y * 4;
        // 4 bytes per RGBA pixel: 30000x20000 is 2.4e9 bytes, over 2147483647, and is refused.
        if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        {
            logger.warn("Attempt to get image pixels of '{}' too large for an array ({}x{})", path, size.x, size.y);
            return result;
        }
        result.success = true;
        result.width = size.x;
        result.height = size.y;
        result.arrayID = arrayContext->createArray(static_cast<std::int32_t>(bytes));
        const ArrayInfo array = arrayContext->getArray(result.arrayID);
        // The copy needs a positive size and storage behind the new array; a 0x0 image gets an
        // empty array.
        if (bytes > 0 && array.data)
            std::memcpy(array.data, image.getPixelsPtr(), static_cast<std::size_t>(bytes));
        return result;
    }

    std::int32_t GraphicsManager::createFramebuffer(std::uint32_t width, std::uint32_t height)
    {
        // Going over the limit only warns; the resource manager still decides whether creation
        // succeeds.
        if (!fitsImageLimit(width, height))
            logger.warn("Attempt to create framebuffer of {}x{}, over the limit of {} pixels", width, height,
                        MAX_IMAGE_PIXELS);
        std::shared_ptr<gui3::res::Image> image;
        if (resourceManager)
            image = resourceManager->createFramebufferImage(width, height);
        if (!image)
        {
            logger.error("Failed to create framebuffer");
            return -1;
        }
        return storeImage(std::move(image));
    }

    bool GraphicsManager::updateFramebuffer(std::int32_t image, sf::IntRect region, std::int32_t arrayID,
                                            std::uint64_t offset)
    {
        if (!arrayContext)
        {
            logger.warn("Attempt to update framebuffer without valid array context");
            return false;
        }
        const ArrayInfo array = arrayContext->getArray(arrayID);
        if (!array.data)
        {
            logger.warn("Invalid array specified for framebuffer update");
            return false;
        }
        if (region.width < 0 || region.height < 0)
        {
            logger.warn("Attempt to update framebuffer with invalid region size ({}x{})", region.width, region.height);
            return false;
        }
        // In 64 bits: neither the product nor the bytes left after the offset wrap around.
        const std::uint64_t size = static_cast<std::uint64_t>(std::max(array.size, 0));
        const std::uint64_t needed = std::uint64_t(std::uint32_t(region.width)) * std::uint32_t(region.height) * 4;
        // Written as size - offset < needed so nothing can overflow. For a 1000-byte array and a
        // 10x20 region (800 bytes), offset 200 fits exactly and offset 201 is refused.
        if (offset > size || size - offset < needed)
        {
            // The logged count is the bytes left after the offset, negative by how far the offset
            // passes the end: offset 1200 on 1000 bytes logs -200.
            const std::int64_t left = offset > size ? -static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                          offset - size, std::numeric_limits<std::int64_t>::max()))
                                                    : static_cast<std::int64_t>(size - offset);
            logger.warn("Pixel array size ({}) is too small for framebuffer update region ({}x{})", left, region.width,
                        region.height);
            return false;
        }
        // A missing resource manager fails without a warning.
        if (!resourceManager)
            return false;
        if (!isImageLoaded(image))
        {
            logger.warn("Attempt to update non-existent framebuffer");
            return false;
        }
        return resourceManager->writeImagePixels(images[static_cast<std::size_t>(image)], region, array.data + offset);
    }

    bool GraphicsManager::updateFramebuffer(std::int32_t image, sf::IntRect region, const std::uint8_t* pixels)
    {
        if (!resourceManager)
            return false;
        if (!isImageLoaded(image))
        {
            logger.warn("Attempt to update non-existent framebuffer");
            return false;
        }
        // The pointer carries no length, so the region cannot be checked against it; null pixels
        // or a negative size fail quietly.
        if (region.width < 0 || region.height < 0 || pixels == nullptr)
            return false;
        return resourceManager->writeImagePixels(images[static_cast<std::size_t>(image)], region, pixels);
    }

    void GraphicsManager::takeScreenshot(std::int32_t buffer, const std::string& path, sf::FloatRect rect,
                                         std::int32_t width, std::int32_t height)
    {
        // Sizes are checked here, when queued, so the callback itself can assume width and height
        // of at least 1.
        if (width < 1 || height < 1)
            return logger.warn("Attempt to take screenshot with invalid size {}x{}", width, height);
        if (!fitsImageLimit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
            return logger.warn("Attempt to take screenshot of {}x{}, over the limit of {} pixels", width, height,
                               MAX_IMAGE_PIXELS);
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to inject custom draw call into invalid vertex buffer with ID '{}'", buffer);
        // The callback runs in draw() right after this buffer is drawn, and it stays queued until
        // clear() empties the buffer's callbacks.
        b->drawCallbacks.push_back([this, path, rect, width, height](sf::RenderTarget& target,
                                                                      const sf::RenderStates& states) {
            captureScreenshot(target, states, path, rect, width, height);
        });
    }

    void GraphicsManager::captureScreenshot(sf::RenderTarget& target, const sf::RenderStates& states,
                                            const std::string& path, sf::FloatRect rect, std::int32_t width,
                                            std::int32_t height) const
    {
        // draw() passes the game's outer states, so the rectangle maps from game coordinates into
        // target pixels.
        const sf::FloatRect box = states.transform.transformRect(rect);
        sf::Image copied;
        // A window is read back by copying its current contents into a texture of its size.
        if (auto* window = dynamic_cast<sf::RenderWindow*>(&target))
        {
            sf::Texture texture;
            if (!texture.create(window->getSize().x, window->getSize().y))
                return logger.warn("Failed to take screenshot (could not create texture)");
            texture.update(*window);
            copied = texture.copyToImage();
        }
        else if (auto* renderTexture = dynamic_cast<sf::RenderTexture*>(&target))
        {
            // Resolves what was drawn so far; nothing is cleared.
            renderTexture->display();
            copied = renderTexture->getTexture().copyToImage();
        }
        else
        {
            return logger.warn("Failed to take screenshot (unsupported RenderTarget)");
        }
        const sf::Vector2u source = copied.getSize();
        sf::Image output;
        // The output starts opaque black and stays so when the source is empty.
        output.create(static_cast<unsigned>(width), static_cast<unsigned>(height), sf::Color(0, 0, 0, 255));
        if (source.x > 0 && source.y > 0)
        {
            const std::uint8_t* from = copied.getPixelsPtr();
            auto pick = [](double v, unsigned n) {
                // The negated test also sends NaN to 0; values past the edge clamp to n - 1.
                if (!(v >= 0.0))
                    return 0u;
                return v >= n - 1 ? n - 1 : static_cast<unsigned>(v);
            };
            for (std::int32_t i = 0; i < height; ++i)
            {
                // Nearest neighbour: with height 100 and box top 50, height 200, row 10 reads
                // floor(10/100*200 + 50 + 0.5) = floor(70.5) = 70.
                const unsigned sy = pick(std::floor(double(i) / height * box.height + box.top + 0.5), source.y);
                for (std::int32_t j = 0; j < width; ++j)
                {
                    const unsigned sx = pick(std::floor(double(j) / width * box.width + box.left + 0.5), source.x);
                    // The source pixels are RGBA, 4 bytes each, row by row.
                    const std::uint8_t* p = from + (std::size_t(sy) * source.x + sx) * 4;
                    output.setPixel(unsigned(j), unsigned(i), sf::Color(p[0], p[1], p[2], p[3]));
                }
            }
        }
        // sf::Image picks the file format from the path's extension.
        if (!output.saveToFile(path))
            logger.warn("Failed to take screenshot (failed to save file '{}')", path);
    }
}
