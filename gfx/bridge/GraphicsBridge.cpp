/*
 * Exposes a `kvn::GraphicsManager` to Lua as `gfx.*` functions, plus two static helpers that work
 * on image bytes without any manager. For `gfx.drawText`, the table argument is read by
 * `readTextDrawSettings` through small typed readers that each leave a field at its default unless
 * the key holds a usable value. The manager then draws, and the resulting bounds and cursor
 * positions come back as a new table, with `vertexOffset` written back into the argument. For
 * image bytes, the data is decoded into an `sf::Image`, enlarged by pixel repetition if needed,
 * and encoded as PNG into a `std::string` through stb. Every failure on that path yields an empty
 * string.
 */
#include "gfx/bridge/GraphicsBridge.hpp"

#include <cmath>
#include <optional>
#include <tuple>

#include <SFML/Graphics/Image.hpp>
#include <SFML/System/Utf.hpp>
#include <stb/stb_image_write.h>

#include "core/Logger.hpp"
#include "gfx/GraphicsManager.hpp"
#include "gfx/ImageBlob.hpp"
#include "gfx/text/AbstractFont.hpp"

namespace lua
{
    namespace
    {
        using Settings = kvn::GraphicsManager::TextDrawSettings;

        // Numbers and numeric strings.
        std::optional<double> number(const Table& table, const char* key)
        {
            // An empty optional makes every reader below keep the field's current value, so absent
            // keys keep the `TextDrawSettings` defaults.
            return table.get<std::optional<double>>(key);
        }

        // Truncated toward zero and kept to its low 32 bits; numbers too large for that read as 0.
        std::uint32_t bits32(double value)
        {
            // Written as a negated comparison so that NaN, for which every comparison is false,
            // also returns 0. The bound keeps the `int64_t` cast defined. Examples: 4294967297.0
            // becomes 1, -1.0 becomes 0xFFFFFFFF, and 3.9 becomes 3.
            if (!(std::abs(value) < 9.2e18))
                return 0;
            return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
        }

        // Used for every float setting; a missing key leaves `field` untouched.
        void readFloat(const Table& table, const char* key, float& field)
        {
            if (auto value = number(table, key))
                field = static_cast<float>(*value);
        }

        void readInt(const Table& table, const char* key, std::int32_t& field)
        {
            // The 32-bit pattern is reinterpreted as signed, so 4294967295 reads as -1 and
            // 2147483648 as the most negative `int32`.
            if (auto value = number(table, key))
                field = static_cast<std::int32_t>(bits32(*value));
        }

        // 0xRRGGBBAA.
        void readColor(const Table& table, const char* key, sf::Color& field)
        {
            if (auto value = number(table, key))
            {
                // Each channel cast keeps only the low byte of its shift. Example: 4286578880
                // (0xFF8000C0) gives r 255, g 128, b 0, a 192.
                const std::uint32_t c = bits32(*value);
                field = sf::Color(static_cast<sf::Uint8>(c >> 24), static_cast<sf::Uint8>(c >> 16),
                                  static_cast<sf::Uint8>(c >> 8), static_cast<sf::Uint8>(c));
            }
        }

        // Only true and false count.
        void readBool(const Table& table, const char* key, bool& field)
        {
            Object value = table.get<Object>(key);
            // Numbers, strings and nil leave `field` unchanged, so 0 or "false" do not turn a flag
            // off.
            if (value.getType() == LUA_TBOOLEAN)
                field = value.as<bool>();
        }

        // A UTF-8 string, or a sequence of code points.
        std::u32string readText(const Table& table)
        {
            std::u32string text;
            Object value = table.get<Object>("text");
            if (value.getType() == LUA_TSTRING)
            {
                const std::string bytes = value.as<std::string>();
                // Decoding is done by SFML's UTF-8 to UTF-32 conversion, appending each code point
                // to `text`.
                sf::Utf8::toUtf32(bytes.begin(), bytes.end(), std::back_inserter(text));
            }
            else if (value.getType() == LUA_TTABLE)
            {
                Table list(value);
                // Entries 1..n are read in order. An entry that yields no number still pushes code
                // point 0, so later characters keep their positions.
                const std::int64_t n = list.length();
                for (std::int64_t i = 1; i <= n; ++i)
                {
                    std::optional<double> c = list.get<std::optional<double>>(i);
                    // Example: {72, 105} becomes the two code points U+0048 U+0069. Values pass
                    // through `bits32`, so -1 becomes 0xFFFFFFFF.
                    text.push_back(static_cast<char32_t>(c ? bits32(*c) : 0));
                }
            }
            return text;
        }

    }

    kvn::GraphicsManager::TextDrawSettings GraphicsBridge::readTextDrawSettings(const Object& argument)
    {
        // Starts from the struct's own defaults, which are returned untouched, with empty text,
        // when the argument is not a table.
        Settings s;
        if (argument.getType() != LUA_TTABLE)
            return s;
        const Table t(argument);
        s.text = readText(t);
        // Only a string replaces the default font name; any other type is ignored.
        if (Object font = t.get<Object>("font"); font.getType() == LUA_TSTRING)
            s.font = font.as<std::string>();
        readFloat(t, "y", s.y);
        readFloat(t, "x", s.x);
        readInt(t, "vertexBuffer", s.vertexBuffer);
        readInt(t, "vertexOffset", s.vertexOffset);
        readFloat(t, "size", s.size);
        readFloat(t, "szc", s.szc);
        // Derived from `size` after `size` is read and before `characterSize` is checked, so that
        // a given `size` sets it and an explicit key still wins. Example: size 12.5 gives 25.
        s.characterSize = static_cast<std::uint32_t>(static_cast<std::int64_t>(s.size * 2.0f));
        if (auto value = number(t, "characterSize"))
            s.characterSize = bits32(*value);
        readFloat(t, "alignY", s.alignY);
        readFloat(t, "alignX", s.alignX);
        readFloat(t, "outlineThickness", s.outlineThickness);
        readColor(t, "fillColor", s.fillColor);
        readColor(t, "outlineColor", s.outlineColor);
        readColor(t, "shadowColor", s.shadowColor);
        readFloat(t, "spacingY", s.spacingY);
        readFloat(t, "spacingX", s.spacingX);
        readBool(t, "noDraw", s.noDraw);
        readFloat(t, "maxHeight", s.maxHeight);
        readFloat(t, "maxWidth", s.maxWidth);
        readBool(t, "clip", s.clip);
        readBool(t, "wordWrap", s.wordWrap);
        readInt(t, "maxLines", s.maxLines);
        readBool(t, "fixedWidth", s.fixedWidth);
        readBool(t, "useCache", s.useCache);
        return s;
    }

    namespace
    {
        Logger& bridgeLogger()
        {
            // A function-local static, built on first use and shared by every later call.
            static Logger logger("GraphicsBridge");
            return logger;
        }

        std::string encodePNG(const sf::Image& image)
        {
            const sf::Vector2u size = image.getSize();
            // A zero-sized image encodes to an empty string, the same result as a failed encode.
            if (size.x == 0 || size.y == 0)
                return {};
            std::string out;
            // stb calls this once per chunk of output, and each chunk is appended to the string
            // passed as `context`.
            auto write = [](void* context, void* data, int length) {
                static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(length));
            };
            // Four components per pixel (RGBA from `getPixelsPtr`). A stride of 0 lets stb derive
            // the row length from the width. A zero return means failure and gives an empty
            // string.
            if (!stbi_write_png_to_func(write, &out, static_cast<int>(size.x), static_cast<int>(size.y), 4,
                                        image.getPixelsPtr(), 0))
                return {};
            return out;
        }
    }

    GraphicsBridge::GraphicsBridge(kvn::GraphicsManager* graphics) : graphics(graphics) {}

    void GraphicsBridge::registerFunctions(StateHandle& state)
    {
        // The pointer is copied into each closure, so the registered functions keep the manager
        // that was current at registration.
        kvn::GraphicsManager* g = graphics;
        // Answers the context index that the `kvnC_gfx_` exports take as their first argument.
        registerFunction(state, "gfx.getID", [g]() { return g->getID(); });
        registerFunction(state, "gfx.clear", [g]() { g->clear(); });
        registerFunction(state, "gfx.loadImage", [g](std::string path) { return g->loadImage(path.c_str()); });
        registerFunction(state, "gfx.preloadImage", [g](std::string path) { g->preloadImage(path); });
        registerFunction(state, "gfx.getAvailablePreloadCapacity", [g]() { return g->getAvailablePreloadCapacity(); });
        registerFunction(state, "gfx.getImagePixels", [g](std::string path) {
            const kvn::GraphicsManager::ImagePixels pixels = g->getImagePixels(path);
            // Always three results; on failure they are -1, 0 and 0, so scripts can test the first
            // one alone.
            if (!pixels.success)
                return std::make_tuple(std::int32_t(-1), std::uint32_t(0), std::uint32_t(0));
            return std::make_tuple(pixels.arrayID, pixels.width, pixels.height);
        });
        registerFunction(state, "gfx.createFramebuffer", [g](std::int32_t width, std::int32_t height) {
            // Non-positive sizes return -1 before the manager is called, which also keeps the
            // unsigned casts from wrapping.
            if (width <= 0 || height <= 0)
                return std::int32_t(-1);
            return g->createFramebuffer(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        });
        registerFunction(state, "gfx.updateFramebuffer",
                         [g](std::int32_t image, std::int32_t left, std::int32_t top, std::int32_t width,
                             std::int32_t height, std::int32_t array, std::int32_t offset) {
                             // The rectangle is built as {left, top, width, height}. The offset is
                             // sign-extended before becoming unsigned, so -1 becomes
                             // 18446744073709551615.
                             return g->updateFramebuffer(image, {left, top, width, height}, array,
                                                         static_cast<std::uint64_t>(static_cast<std::int64_t>(offset)));
                         });
        registerFunction(state, "gfx.takeScreenshot",
                         [g](std::int32_t buffer, std::string path, float left, float top, float width, float height,
                             std::int32_t outputWidth, std::int32_t outputHeight) {
                             g->takeScreenshot(buffer, path, {left, top, width, height}, outputWidth, outputHeight);
                         });
        // Captures nothing: the static helper needs no manager.
        registerFunction(state, "gfx.resizeImageInMemory", [](std::string data, std::int32_t minWidth, std::int32_t minHeight) {
            return resizeImageInMemory(data, minWidth, minHeight);
        });
        registerFunction(state, "gfx.imageToPNG",
                         [](std::string data, std::optional<std::int32_t>, std::optional<std::int32_t>) { return imageToPNG(data); });
        registerFunction(state, "gfx.displayCurrentFrame", [g]() { g->displayCurrentFrame(); });
        registerFunction(state, "gfx.getTimeSinceFrameStart", [g]() {
            // Microseconds to seconds in float, e.g. 16667 becomes 0.016667.
            return static_cast<float>(g->getTimeSinceFrameStart().asMicroseconds()) / 1000000.f;
        });
        registerFunction(state, "gfx.getFontTexturePage", [g](std::string name) {
            auto font = g->getFont(name, 12);
            // The texture page of one fixed glyph of that font at a fixed size, or -1 when
            // `getFont` gives nothing.
            return font ? static_cast<std::int64_t>(font->getGlyph(65)->textureID) : std::int64_t(-1);
        });
        registerFunction(state, "gfx.drawText", [g](ThisState L, Object argument) -> Object {
            // A non-table argument yields default settings and still draws.
            Settings settings = readTextDrawSettings(argument);
            kvn::text::Text* text = g->drawText(settings);
            const sf::FloatRect bounds = text->getLocalBounds();
            // Preallocates five hash slots: x, y, width, height and the optional cursors.
            Table result = Table::create(L, 0, 5);
            result.rawSet("x", bounds.left);
            result.rawSet("y", bounds.top);
            result.rawSet("width", bounds.width);
            result.rawSet("height", bounds.height);
            const std::vector<kvn::text::Cursor>& cursors = text->getCursors();
            if (!cursors.empty())
            {
                // A flat list of two entries per cursor, e.g. two cursors give {x0, y0, x1, y1}.
                // The `cursors` key is omitted when there are none.
                Table list = Table::create(L, static_cast<int>(cursors.size() * 2), 0);
                for (std::size_t k = 0; k < cursors.size(); ++k)
                {
                    list.rawSet(static_cast<std::int64_t>(2 * k + 1), cursors[k].position.x);
                    list.rawSet(static_cast<std::int64_t>(2 * k + 2), cursors[k].position.y);
                }
                result.rawSet("cursors", list);
            }
            // Written back whatever happened, so the next call with this table appends; a value
            // that is no table raises the Lua error for indexing it.
            Table(argument).set("vertexOffset", settings.vertexOffset);
            return result;
        });
    }

    std::string GraphicsBridge::resizeImageInMemory(const std::string& data, std::int32_t minWidth, std::int32_t minHeight)
    {
        sf::Image source;
        // Empty data is rejected before the decoder sees it.
        if (data.empty() || !kvn::decodeImage(data.data(), data.size(), source, "image data from the script"))
            return {};
        const sf::Vector2u size = source.getSize();
        if (size.x == 0 || size.y == 0)
            return {};
        // Each axis below its minimum needs a ceiling division. Example: a 30x20 image with
        // minimums 100x50 gives (99/30)+1 = 4 and (49/20)+1 = 3, so factor 4 and a 120x80 result.
        // Minimums of 0 or less are ignored.
        std::uint32_t factor = 1;
        if (minWidth > 0 && size.x < static_cast<std::uint32_t>(minWidth))
            factor = std::max(factor, (static_cast<std::uint32_t>(minWidth) - 1) / size.x + 1);
        if (minHeight > 0 && size.y < static_cast<std::uint32_t>(minHeight))
            factor = std::max(factor, (static_cast<std::uint32_t>(minHeight) - 1) / size.y + 1);
        // A factor of 1 means both minimums are already met; the result is then empty, not the
        // original bytes.
        if (factor < 2)
            return {};
        // The products are 64-bit so they cannot wrap before the limit check, which also keeps the
        // later unsigned loop bounds within range.
        const std::uint64_t width = std::uint64_t{size.x} * factor, height = std::uint64_t{size.y} * factor;
        if (!kvn::fitsImageLimit(width, height))
        {
            bridgeLogger().warn("Attempt to resize image to {}x{}, over the limit of {} pixels", width, height,
                                kvn::MAX_IMAGE_PIXELS);
            return {};
        }
        sf::Image large;
        large.create(static_cast<unsigned>(width), static_cast<unsigned>(height));
        // Nearest-neighbour enlargement: each source pixel fills a factor-by-factor block.
        for (unsigned y = 0; y < size.y * factor; ++y)
            for (unsigned x = 0; x < size.x * factor; ++x)
                large.setPixel(x, y, source.getPixel(x / factor, y / factor));
        return encodePNG(large);
    }

    std::string GraphicsBridge::imageToPNG(const std::string& data)
    {
        sf::Image image;
        // The label names the data's origin for `loadImageBlob`; any decode failure yields an
        // empty string.
        if (!kvn::loadImageBlob(data.data(), data.size(), image, "image data from the script"))
            return {};
        return encodePNG(image);
    }
}
