// The hand-over of an extra game instance's frames to the main thread.

#include <algorithm>
#include <cmath>
#include <limits>

#include <SFML/Graphics/RenderTarget.hpp>

#include "gfx/GraphicsManager.hpp"
#include "gui3/Application.hpp"
#include "gui3/render/DrawableWrapper.hpp"
#include "gui3/render/ScissorGuard.hpp"

namespace kvn
{
    namespace
    {
        // Script-made rectangles may hold anything: kept where the subtraction cannot overflow.
        int boundedPixel(double value)
        {
            // The bounds are half of int's range, so the width and height that toWholePixels gets
            // by subtracting two bounded edges always fit in an int. For example, high minus low
            // is 1073741823 + 1073741824 = 2147483647, which is exactly the largest int.
            constexpr double low = std::numeric_limits<int>::min() / 2;
            constexpr double high = std::numeric_limits<int>::max() / 2;
            // std::clamp hands a NaN back unchanged, because every comparison with it is false,
            // and converting a NaN to int is undefined. It is therefore mapped to 0 first.
            if (std::isnan(value))
                return 0;
            return static_cast<int>(std::clamp(value, low, high));
        }

        // Half-pixel edges move outward.
        sf::IntRect toWholePixels(double left, double top, double width, double height)
        {
            // Each edge is rounded to the nearest pixel, and a half moves it outward. With left
            // 10.5 and width 3, x0 = ceil(10.0) = 10 and x1 = floor(14.0) = 14, so the rectangle
            // is 4 wide. A left of 10.6 would give x0 = ceil(10.1) = 11.
            const int x0 = boundedPixel(std::ceil(left - 0.5));
            const int y0 = boundedPixel(std::ceil(top - 0.5));
            const int x1 = boundedPixel(std::floor(left + width + 0.5));
            const int y1 = boundedPixel(std::floor(top + height + 0.5));
            return sf::IntRect(x0, y0, x1 - x0, y1 - y0);
        }

        // The clip holds left, top, width and height as fractions of the widget's rectangle. One
        // that starts at or before 0 and spans at least 1 on both axes hides nothing, so its batch
        // is drawn without a scissor of its own.
        bool coversView(const GraphicsManager::ClipRect& clip)
        {
            return clip[0] <= 0.f && clip[1] <= 0.f && clip[2] >= 1.f && clip[3] >= 1.f;
        }
    }

    // The thread that builds frames fills whichever buffer is not front, under that buffer's own
    // mutex, so the main thread can keep drawing the front one meanwhile. Commands whose buffer ID
    // no longer resolves are skipped.
    void GraphicsManager::swapBuffers()
    {
        const std::int32_t front = frontIndex.load();
        DrawBuffer& back = drawBuffers[static_cast<std::size_t>(1 - front)];
        {
            std::lock_guard lock(back.mutex);
            back.vertices.clear();
            back.batches.clear();
            for (const DrawCommand& command : drawList)
                if (const VertexBuffer* buffer = getVertexBuffer(command.bufferID))
                    appendToDrawBuffer(*buffer, back, command);
        }
        // The flip happens after the back buffer's lock is released. A drawBatches call already
        // holding the old front's lock finishes the frame it started.
        frontIndex.exchange(1 - front);
    }

    void GraphicsManager::appendToDrawBuffer(const VertexBuffer& buffer, DrawBuffer& drawBuffer,
                                             const DrawCommand& command)
    {
        // This is the offset of this command's vertices in the shared array. Runs are counted in
        // quads of six vertices, so a run with first 2 and count 3 after base 12 covers vertices
        // 24 to 41.
        const std::uint64_t base = drawBuffer.vertices.size();
        // A trailing incomplete quad is copied too; no batch covers it.
        drawBuffer.vertices.insert(drawBuffer.vertices.end(), buffer.vertices.begin(), buffer.vertices.end());
        forEachTextureRun(buffer, [&](std::size_t first, std::size_t count, std::int32_t id) {
            drawBuffer.batches.push_back({base + 6 * first, 6 * count, command.transform, command.clipRect, id});
        });
    }

    void GraphicsManager::drawFrontBuffer(sf::RenderTarget& target, const sf::RenderStates& states,
                                          gui3::Application& source, sf::FloatRect rect) const
    {
        // The wrapper defers drawing to drawBatches, so that drawClipped can set the widget-wide
        // scissor around the whole batch list. The wrapper's own target and states arguments are
        // ignored in favour of the captured ones.
        const DrawableWrapper wrapper([this, &target, &states, &source, rect](sf::RenderTarget&, sf::RenderStates) {
            drawBatches(target, states, source, rect);
        });
        drawClipped(wrapper, target, states, toWholePixels(rect.left, rect.top, rect.width, rect.height));
    }

    void GraphicsManager::drawBatches(sf::RenderTarget& target, sf::RenderStates states, gui3::Application& source,
                                      sf::FloatRect rect) const
    {
        // Holding the front buffer's mutex keeps a later swapBuffers, which writes to whichever
        // buffer is back at the time, from refilling this one while it is being drawn.
        DrawBuffer& front = drawBuffers[static_cast<std::size_t>(frontIndex.load())];
        std::lock_guard lock(front.mutex);
        const sf::Transform outer = states.transform;
        for (const DrawBatch& batch : front.batches)
        {
            // A negative texture ID draws the batch untextured.
            states.texture = batch.textureID < 0 ? nullptr : source.getTexture(static_cast<std::size_t>(batch.textureID));
            states.transform = outer * batch.transform;
            const sf::Vertex* vertices = front.vertices.data() + batch.firstVertex;
            const auto count = static_cast<std::size_t>(batch.vertexCount);
            if (coversView(batch.clipRect))
            {
                if (count > 0)
                    target.draw(vertices, count, sf::Triangles, states);
                continue;
            }
            // The clip follows the widget's rectangle, not the transform.
            const auto& clip = batch.clipRect;
            // For a rect with left 100 and width 200, a clip with left 0.25 and width 0.5 gives a
            // scissor from x 150 that is 100 wide. The outer scissor from drawFrontBuffer still
            // applies.
            const double x = rect.left + double(rect.width) * clip[0];
            const double y = rect.top + double(rect.height) * clip[1];
            drawClipped(vertices, count, sf::Triangles, target, states,
                        toWholePixels(x, y, double(rect.width) * clip[2], double(rect.height) * clip[3]));
        }
    }
}
