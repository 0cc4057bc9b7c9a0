// The graphics manager's draw list and frame drawing.

#include <algorithm>
#include <cmath>
#include <limits>

#include <SFML/Graphics/RenderTarget.hpp>

#include "gfx/GraphicsManager.hpp"
#include "gui3/Application.hpp"
#include "gui3/Interface.hpp"
#include "gui3/Widget.hpp"
#include "gui3/render/DrawableWrapper.hpp"
#include "gui3/render/ScissorGuard.hpp"

namespace kvn
{
    namespace
    {
        // Seconds between sweeps of the text cache in clear(). The clock restarts at each sweep,
        // so sweeps come at most once per 5 seconds, however many frames pass.
        constexpr float MAINTENANCE_SECONDS = 5.f;

        // NaN becomes 0, and anything else is clamped to half the int32 range before the cast.
        // That keeps the cast in range and keeps x1 - x0 in clipToPixels from overflowing: 1e12
        // gives 1073741823 and -1e12 gives -1073741824, and their difference still fits.
        std::int32_t toPixel(double value)
        {
            constexpr double low = std::numeric_limits<std::int32_t>::min() / 2;
            constexpr double high = std::numeric_limits<std::int32_t>::max() / 2;
            if (std::isnan(value))
                return 0;
            return static_cast<std::int32_t>(std::clamp(value, low, high));
        }
    }

    gui3::Application* GraphicsManager::getApplication() const
    {
        // Null without a widget, and callers then draw nothing.
        return widget ? widget->getApplication() : nullptr;
    }

    void GraphicsManager::drawVertexBuffer(std::int32_t buffer)
    {
        // An invalid ID is ignored without a warning. A pending sort is applied before queueing,
        // so the queued draw sees the quads in order; the command keeps the transform and clip
        // rectangle as they are now.
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return;
        if (b->orderPending)
            applyPendingOrder(*b);
        drawList.push_back({b->transform, b->clipRect, buffer});
    }

    void GraphicsManager::clear()
    {
        drawList.clear();
        for (VertexBuffer& buffer : vertexBuffers)
            buffer.drawCallbacks.clear();
        // The text cache is swept from here, once per frame boundary at most.
        if (maintenanceClock.getElapsedTime().asSeconds() > MAINTENANCE_SECONDS)
        {
            maintenanceClock.restart();
            expireTextCache();
        }
    }

    void GraphicsManager::displayCurrentFrame()
    {
        // Only an interface with an open window shows the game.
        gui3::Interface* interface = widget ? widget->getInterface() : nullptr;
        // Without an open interface this returns before touching the queued commands.
        if (!interface || !interface->isOpen())
            return;
        // Queued transforms are brought up to date so the redraw shows where buffers are now; clip
        // rectangles stay as queued. Buffers deleted since queueing are skipped here and warned
        // about in draw().
        for (DrawCommand& command : drawList)
            if (VertexBuffer* b = getVertexBuffer(command.bufferID))
                command.transform = b->transform;
        interface->redraw();
    }

    sf::Time GraphicsManager::getTimeSinceFrameStart() const
    {
        gui3::Application* application = getApplication();
        return application ? application->getTimeSinceFrameStart() : sf::Time::Zero;
    }

    sf::IntRect GraphicsManager::clipToPixels(const ClipRect& clip, sf::Vector2f viewSize, const sf::Transform& transform)
    {
        // Fractions times the view size give game coordinates: clip {0.25, 0, 0.5, 1} in an
        // 800x600 view is (200, 0, 400, 600).
        const sf::FloatRect game(clip[0] * viewSize.x, clip[1] * viewSize.y, clip[2] * viewSize.x, clip[3] * viewSize.y);
        // transformRect answers the axis-aligned bounding box of the transformed rectangle.
        const sf::FloatRect box = transform.transformRect(game);
        const double left = box.left, top = box.top, width = box.width, height = box.height;
        // Half-pixel edges round outward: a left of 10.5 gives ceil(10.0) = 10 and a right of 20.5
        // gives floor(21.0) = 21, a width of 11, while a left of 10.6 gives 11.
        const std::int32_t x0 = toPixel(std::ceil(left - 0.5));
        const std::int32_t y0 = toPixel(std::ceil(top - 0.5));
        const std::int32_t x1 = toPixel(std::floor(left + width + 0.5));
        const std::int32_t y1 = toPixel(std::floor(top + height + 0.5));
        return sf::IntRect(x0, y0, x1 - x0, y1 - y0);
    }

    void GraphicsManager::draw(sf::RenderTarget& target, sf::RenderStates states) const
    {
        // isVertexBufferIDValid is not const, hence the cast.
        auto* self = const_cast<GraphicsManager*>(this);
        for (const DrawCommand& command : drawList)
        {
            if (!self->isVertexBufferIDValid(command.bufferID))
            {
                logger.warn("Attempt to draw invalid vertex buffer with ID '{}'", command.bufferID);
                continue;
            }
            const VertexBuffer& buffer = vertexBuffers[static_cast<std::size_t>(command.bufferID)];
            // The buffer's own transform applies to its contents only. The clip rectangle is in
            // game view coordinates, so clipToPixels takes the outer transform.
            sf::RenderStates inner = states;
            inner.transform *= command.transform;
            if (!isClipped(command.clipRect))
                drawBufferContents(buffer, target, inner);
            else if (widget)
            {
                // The view size comes from the widget. Without a widget a clipped command is
                // skipped, and so are its draw callbacks.
                const sf::IntRect pixels = clipToPixels(command.clipRect, widget->getSize(), states.transform);
                // The lambda is wrapped as a drawable so drawClipped can draw the buffer within
                // the pixel rectangle.
                drawClipped(DrawableWrapper([this, &buffer](sf::RenderTarget& t, sf::RenderStates s) {
                                drawBufferContents(buffer, t, s);
                            }),
                            target, inner, pixels);
            }
            else
                continue;
            // Screenshots follow every drawn buffer, clipped or not.
            for (const DrawCallback& callback : buffer.drawCallbacks)
                callback(target, states);
        }
    }

    void GraphicsManager::drawBufferContents(const VertexBuffer& buffer, sf::RenderTarget& target,
                                             sf::RenderStates states) const
    {
        gui3::Application* application = getApplication();
        // Textures come from the application; without one nothing is drawn.
        if (!application)
            return;
        // A negative texture ID draws the quads untextured.
        auto textureOf = [application](std::int32_t id) -> const sf::Texture* {
            return id < 0 ? nullptr : application->getTexture(static_cast<std::size_t>(id));
        };
        // One draw call per run of equal texture IDs, straight from the buffer's storage.
        const sf::Vertex* vertices = buffer.vertices.data();
        forEachTextureRun(buffer, [&](std::size_t first, std::size_t count, std::int32_t id) {
            // An empty buffer is reported as one run of zero quads and skipped.
            if (count == 0)
                return;
            states.texture = textureOf(id);
            // Each quad is 6 vertices (two triangles), so a run with first 2 and count 3 draws
            // vertices 12 to 29.
            target.draw(vertices + 6 * first, 6 * count, sf::Triangles, states);
        });
    }
}
