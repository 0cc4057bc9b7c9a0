#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Drawable.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderStates.hpp>
#include <SFML/Graphics/Transform.hpp>
#include <SFML/System/Clock.hpp>
#include <SFML/System/Time.hpp>

#include "core/Logger.hpp"
#include "gfx/Graphics.hpp"
#include "gfx/text/Text.hpp"

class ArrayContext;
class KVNResourceManager;

namespace sf
{
    class RenderTarget;
}

namespace gui3
{
    class Application;
    class Widget;
    namespace res
    {
        class Image;
    }
}

namespace kvn
{
    class AbstractGame;

    // One game's 2D back end. Scripts fill numbered vertex buffers of textured quads, sort and
    // merge them by z-order, and queue them in the draw list, which the game's widget draws once
    // per frame as an sf::Drawable: runs of quads with one texture ID make one draw call each,
    // straight from the buffer's storage. Images and framebuffers live in the client's resource
    // manager; scripts hold small image IDs for them.
    //
    // The manager binds itself to a slot of GraphicsContextRegistry when it is built, so the
    // exported kvnC_gfx_ functions find it by index (getID). Everything runs on the game's
    // thread. Bad IDs and ranges log a warning and change nothing; nothing here throws to a
    // caller but the constructor.
    class GraphicsManager : public kvnc::Graphics, public sf::Drawable
    {
    public:
        using DrawCallback = std::function<void(sf::RenderTarget&, const sf::RenderStates&)>;

        // Clipping rectangle as fractions of the game view: left, top, width, height.
        using ClipRect = std::array<float, 4>;

        struct VertexBuffer
        {
            std::vector<sf::Vertex> vertices;
            sf::Transform transform;
            ClipRect clipRect{0.f, 0.f, 1.f, 1.f};
            // Texture of every quad when textureIDs does not cover them all.
            std::int32_t defaultTexture = -1;
            std::vector<std::int32_t> textureIDs;
            std::vector<double> zOrders;
            // Position i of the buffer receives quad pendingOrder[i] when the order is applied.
            std::vector<std::uint32_t> pendingOrder;
            bool orderPending = false;
            bool inUse = true;
            std::vector<DrawCallback> drawCallbacks;
        };

        // Calls run(firstQuad, quadCount, textureID) for each run of neighbouring quads that share
        // a texture ID; a buffer whose IDs do not cover every quad is one run in its default
        // texture (possibly of no quads).
        template <typename Run> static void forEachTextureRun(const VertexBuffer& buffer, Run&& run)
        {
            const std::size_t quads = buffer.vertices.size() / 6;
            if (quads == 0 || buffer.textureIDs.size() < quads)
            {
                run(std::size_t(0), quads, buffer.defaultTexture);
                return;
            }
            const std::int32_t* ids = buffer.textureIDs.data();
            std::size_t start = 0;
            for (std::size_t i = 1; i <= quads; ++i)
            {
                if (i < quads && ids[i] == ids[start])
                    continue;
                run(start, i - start, ids[start]);
                start = i;
            }
        }

        // One queued draw: the buffer's transform and clipping rectangle when it was queued.
        struct DrawCommand
        {
            sf::Transform transform;
            ClipRect clipRect;
            std::int32_t bufferID;
        };

        struct ImagePixels
        {
            bool success = false;
            std::int32_t arrayID = -1;
            std::uint32_t width = 0;
            std::uint32_t height = 0;
        };

        // Throws std::runtime_error "Failed to bind graphics context" when 256 managers live.
        explicit GraphicsManager(AbstractGame* game);
        ~GraphicsManager() override;
        GraphicsManager(const GraphicsManager&) = delete;
        GraphicsManager& operator=(const GraphicsManager&) = delete;

        // The widget that shows the game: its size is the game view, and through it the manager
        // finds the application (textures, frame clock) and the interface (immediate redraws).
        // Without one nothing is drawn.
        void setWidget(gui3::Widget* widget) { this->widget = widget; }
        gui3::Widget* getWidget() const { return widget; }
        gui3::Application* getApplication() const;
        AbstractGame* getGame() const { return game; }

        void setArrayContext(ArrayContext* context) { arrayContext = context; }
        ArrayContext* getArrayContext() const { return arrayContext; }
        void setResourceManager(std::shared_ptr<KVNResourceManager> manager);
        const std::shared_ptr<KVNResourceManager>& getResourceManager() const { return resourceManager; }

        // Drops every image ID, vertex buffer and queued draw; IDs start again at 0.
        void reset();
        // The context index scripts pass to the exported functions.
        std::int32_t getID() const { return contextIndex; }

        // Images.
        std::int32_t loadImage(const char* path) override;
        void unloadImage(std::int32_t image) override;
        bool isImageLoaded(std::int32_t image) override;
        kvnc::ImageGeometry getImageGeometry(std::int32_t image) override;
        // The image behind an ID, or null.
        std::shared_ptr<gui3::res::Image> getImage(std::int32_t image);

        // Vertex buffers.
        std::int32_t newVertexBuffer() override;
        void deleteVertexBuffer(std::int32_t buffer) override;
        bool isVertexBufferIDValid(std::int32_t buffer) override;
        std::int64_t getVertexBufferSize(std::int32_t buffer) override;
        void clearVertexBuffer(std::int32_t buffer) override;
        void setVertexBufferTexture(std::int32_t buffer, std::int32_t textureID) override;
        std::int32_t getVertexBufferTexture(std::int32_t buffer) override;
        void insertVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count) override;
        void removeVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count) override;
        void setVertex(std::int32_t buffer, std::int32_t index, kvnc::Vertex vertex) override;
        kvnc::Vertex getVertex(std::int32_t buffer, std::int32_t index) override;
        void copyVertices(std::int32_t buffer, std::int32_t from, std::int32_t to, std::int32_t count) override;
        void writeVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count,
                           const kvnc::Vertex* source) override;
        void readVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count,
                          kvnc::Vertex* destination) override;
        void writeVertexTextureIDs(std::int32_t buffer, std::int32_t offset, std::int32_t count,
                                   const std::int32_t* source) override;
        void writeVertexZOrders(std::int32_t buffer, std::int32_t offset, std::int32_t count,
                                const double* source) override;
        void setVertexPosition(std::int32_t buffer, std::int32_t index, double x, double y) override;
        // The colour as 0xRRGGBBAA (the number truncated to 64 bits, its low 32 bits read).
        void setVertexColor(std::int32_t buffer, std::int32_t index, double color) override;
        void setVertexTextureCoordinate(std::int32_t buffer, std::int32_t index, double u, double v) override;
        // The matrix column by column.
        void setTransform(std::int32_t buffer, const double* matrix) override;
        // The matrix row by row; valid until the next call (so handing it back transposes).
        const double* getTransform(std::int32_t buffer) override;
        void setClippingRectangle(std::int32_t buffer, const double* rectangle) override;
        const double* getClippingRectangle(std::int32_t buffer) override;
        void sortBuffer(std::int32_t buffer) override;
        void mergeSortedBuffers(const std::int32_t* sources, std::int32_t count, std::int32_t target) override;
        // The buffer's record for engine code that fills buffers itself; null when invalid.
        VertexBuffer* getVertexBuffer(std::int32_t buffer);
        // Puts the buffer's vertices, texture IDs and z-orders into their pending order.
        static void applyPendingOrder(VertexBuffer& buffer);

        // Draw list.
        void drawVertexBuffer(std::int32_t buffer) override;
        const std::vector<DrawCommand>& getDrawList() const { return drawList; }
        // Empties the draw list and every buffer's draw callbacks.
        void clear();
        // Drops cached text unused for more than 5 seconds.
        void expireTextCache();
        // Redraws the game's interface now with the buffers' current transforms.
        void displayCurrentFrame();
        sf::Time getTimeSinceFrameStart() const;
        // One buffer's quads in runs of one texture.
        void drawBufferContents(const VertexBuffer& buffer, sf::RenderTarget& target, sf::RenderStates states) const;

        // Preloading, pixels, framebuffers and screenshots.
        void preloadImage(const std::string& path);
        std::int32_t getAvailablePreloadCapacity();
        ImagePixels getImagePixels(const std::string& path);
        std::int32_t createFramebuffer(std::uint32_t width, std::uint32_t height);
        // Copies region.width x region.height RGBA pixels from the array at the byte offset.
        bool updateFramebuffer(std::int32_t image, sf::IntRect region, std::int32_t arrayID, std::uint64_t offset);
        bool updateFramebuffer(std::int32_t image, sf::IntRect region, const std::uint8_t* pixels);
        // Saves what the target holds right after the buffer is next drawn unclipped: the game
        // rectangle resized to width x height, nearest neighbour.
        void takeScreenshot(std::int32_t buffer, const std::string& path, sf::FloatRect rect, std::int32_t width,
                            std::int32_t height);
        void captureScreenshot(sf::RenderTarget& target, const sf::RenderStates& states, const std::string& path,
                               sf::FloatRect rect, std::int32_t width, std::int32_t height) const;

        // Text drawing (TextDrawing.cpp). The settings a script gives gfx.drawText.
        struct TextDrawSettings
        {
            std::string font;
            float x = 0;
            float y = 0;
            std::u32string text;
            std::uint32_t characterSize = 24;
            // Displayed size: the text is scaled by size / the font's character size.
            float size = 12;
            // The text's unit scale.
            float szc = 1;
            float alignX = 0;
            float alignY = 0;
            sf::Color fillColor = sf::Color::White;
            sf::Color outlineColor = sf::Color::Transparent;
            // Offset of the outline passes and of the shadow.
            float outlineThickness = 0;
            std::int32_t vertexBuffer = -1;
            // Where the quads are written; moved on past them.
            std::int32_t vertexOffset = 0;
            sf::Color shadowColor = sf::Color::Transparent;
            float spacingX = 0;
            float spacingY = 0;
            // In displayed units; 0 or less: no limit.
            float maxWidth = -1;
            float maxHeight = -1;
            bool clip = false;
            bool wordWrap = false;
            // When > 0, the maximum height grows to fit that many lines.
            std::int32_t maxLines = 0;
            // Lay out and measure only.
            bool noDraw = false;
            bool fixedWidth = false;
            // A text object of its own for this (text, font) pair, so it is laid out once.
            bool useCache = true;
        };
        // Lays the text out and writes its shadow, outline and fill passes into the vertex
        // buffer. The text object answered belongs to the text cache: read it right away.
        kvn::text::Text* drawText(TextDrawSettings& settings);
        // The font of a name at a character size, remembered (failures too) until reset(). An
        // extra instance gets a concurrent wrapper whose glyphs the main thread loads.
        std::shared_ptr<kvn::text::AbstractFont> getFont(const std::string& name, std::uint32_t characterSize);
        void appendTextGeometry(kvn::text::Text& text, VertexBuffer& buffer, TextDrawSettings& settings);
        // An extra instance, once per tick: hands its fonts' glyph requests over and drops the
        // laid-out texts when glyphs arrived.
        void updateConcurrentFonts();
        // False for an extra game instance, whose thread must not read fonts directly.
        void setPrimary(bool value) { primary = value; }
        bool isPrimary() const { return primary; }

        // Extra game instances (InstanceDrawBuffers.cpp). Their thread copies each tick's draw
        // list into the back one of two draw buffers and flips the front index; the main thread
        // draws the front buffer, under its mutex, inside the widget that shows the instance.
        struct DrawBatch
        {
            std::uint64_t firstVertex = 0;
            // A multiple of 6.
            std::uint64_t vertexCount = 0;
            sf::Transform transform;
            ClipRect clipRect{0.f, 0.f, 1.f, 1.f};
            std::int32_t textureID = -1;
        };
        struct DrawBuffer
        {
            std::vector<sf::Vertex> vertices;
            std::vector<DrawBatch> batches;
            std::mutex mutex;
        };
        // The instance thread, after each tick. Draw callbacks are not carried over.
        void swapBuffers();
        static void appendToDrawBuffer(const VertexBuffer& buffer, DrawBuffer& drawBuffer, const DrawCommand& command);
        // The main thread: the states map the instance's game onto the widget, whose area in
        // target pixels (top-down) is the rectangle; nothing is drawn outside it. Textures come
        // from the source application.
        void drawFrontBuffer(sf::RenderTarget& target, const sf::RenderStates& states, gui3::Application& source,
                             sf::FloatRect rect) const;
        void drawBatches(sf::RenderTarget& target, sf::RenderStates states, gui3::Application& source,
                         sf::FloatRect rect) const;

        // The pixel rectangle (top-down) that a clipping rectangle covers for a view of the
        // given size drawn with the transform; half-pixel edges move outward.
        static sf::IntRect clipToPixels(const ClipRect& clip, sf::Vector2f viewSize, const sf::Transform& transform);

    protected:
        void draw(sf::RenderTarget& target, sf::RenderStates states) const override;

    private:
        // Files the image under the lowest free image number and returns that number.
        std::int32_t storeImage(std::shared_ptr<gui3::res::Image> image);
        // Lets go of an image that left the list; a framebuffer no one else shows is freed.
        void releaseImage(std::shared_ptr<gui3::res::Image> image);
        // Empties the list, releasing each image.
        void releaseImages();

        bool isClipped(const ClipRect& clip) const
        {
            return clip[0] > 0.f || clip[1] > 0.f || clip[2] < 1.f || clip[3] < 1.f;
        }

        AbstractGame* game;
        std::int32_t contextIndex;
        ArrayContext* arrayContext = nullptr;
        std::shared_ptr<KVNResourceManager> resourceManager;
        gui3::Widget* widget = nullptr;
        std::vector<std::shared_ptr<gui3::res::Image>> images;
        std::vector<VertexBuffer> vertexBuffers;
        std::vector<DrawCommand> drawList;
        std::array<double, 9> transformResult{};
        std::array<double, 4> clipResult{};
        sf::Clock maintenanceClock;
        mutable Logger logger{"GraphicsManager"};
        mutable std::array<DrawBuffer, 2> drawBuffers;

        struct FontKey
        {
            std::string name;
            std::uint32_t characterSize;
            bool operator==(const FontKey& other) const = default;
        };
        struct FontKeyHash
        {
            std::size_t operator()(const FontKey& key) const;
        };
        struct CachedText
        {
            std::unique_ptr<kvn::text::Text> text;
            sf::Clock lastUse;
        };
        bool primary = true;
        std::unordered_map<FontKey, std::shared_ptr<kvn::text::AbstractFont>, FontKeyHash> fontCache;
        std::unordered_map<std::uint64_t, CachedText> textCache;
        std::atomic<std::int32_t> frontIndex{0};
    };
}
