/*
 * Exposes `kvn::filters` to Lua as `gfx.filter.*`. Each function takes one table argument. Its
 * "input" and "output" image descriptions are resolved through the manager's array context into
 * filter images, then the filter's own keys are read and the filter runs. All numbers here must be
 * real Lua numbers; strings count as absent, unlike the readers in GraphicsBridge. Absent keys
 * read as 0, and a description that is not a table gives a default-constructed image.
 */
#include "gfx/bridge/GraphicsFilterBridge.hpp"

#include <cmath>
#include <optional>

#include "gfx/GraphicsManager.hpp"
#include "gfx/ImageFilters.hpp"

namespace lua
{
    namespace
    {
        namespace f = kvn::filters;

        std::optional<double> filterNumber(const Table& table, const char* key)
        {
            Object value = table.get<Object>(key);
            // Checks the Lua type itself, so a numeric string such as "5" counts as absent.
            if (value.getType() != LUA_TNUMBER)
                return std::nullopt;
            return value.as<double>();
        }

        // Truncated toward zero to 32 bits; numbers beyond that range read as 0.
        std::int32_t integer(const Table& table, const char* key, std::int32_t fallback = 0)
        {
            std::optional<double> value = filterNumber(table, key);
            if (!value)
                return fallback;
            // The bounds keep the cast defined, and NaN fails both comparisons. Examples: -2.7
            // becomes -2, 3000000000 becomes 0, and an absent key gives `fallback`.
            if (!(*value > -2147483649.0 && *value < 2147483648.0))
                return 0;
            return static_cast<std::int32_t>(*value);
        }

        float single(const Table& table, const char* key)
        {
            // Absent or non-numeric keys read as 0.
            return static_cast<float>(filterNumber(table, key).value_or(0.0));
        }

        std::uint32_t color(const Table& table, const char* key)
        {
            // The signed value is reinterpreted as unsigned, so -1 gives 0xFFFFFFFF.
            return static_cast<std::uint32_t>(integer(table, key));
        }

        struct Pair
        {
            f::Image input;
            f::Image output;
        };

        // "input" is read first, so an argument that cannot be indexed raises its Lua error here.
        f::Image image(kvn::GraphicsManager* graphics, const Table& args, const char* key)
        {
            Object field = args.get<Object>(key);
            // A missing or non-table description yields a default-constructed image.
            if (field.getType() != LUA_TTABLE)
                return {};
            Table t(field);
            f::ImageDescription d;
            d.id = integer(t, "id");
            d.width = integer(t, "width");
            d.height = integer(t, "height");
            d.x1 = integer(t, "x1");
            d.y1 = integer(t, "y1");
            // Recorded separately because `integer` gives 0 both for an absent key and for an
            // explicit 0.
            d.hasX2 = filterNumber(t, "x2").has_value();
            d.hasY2 = filterNumber(t, "y2").has_value();
            d.x2 = integer(t, "x2");
            d.y2 = integer(t, "y2");
            // A null manager passes a null context to `resolve`.
            return f::resolve(graphics ? graphics->getArrayContext() : nullptr, d);
        }

        Pair images(kvn::GraphicsManager* graphics, const Object& argument)
        {
            Table args(argument);
            Pair pair;
            // Resolved in this order, input first, and both before any filter-specific key is
            // read.
            pair.input = image(graphics, args, "input");
            pair.output = image(graphics, args, "output");
            return pair;
        }
    }

    GraphicsFilterBridge::GraphicsFilterBridge(kvn::GraphicsManager* graphics) : graphics(graphics) {}

    void GraphicsFilterBridge::registerFunctions(StateHandle& state)
    {
        // Captures `this`, so `graphics` is read at each call rather than at registration.
        registerFunction(state, "gfx.filter.outline", [this](Object a) {
            Pair p = images(graphics, a);
            // The colors come from the "color" and "eyes" keys as 32-bit values, absent ones as 0.
            f::outline(p.input, p.output, color(Table(a), "color"), color(Table(a), "eyes"));
        });
        registerFunction(state, "gfx.filter.hsv", [this](Object a) {
            Pair p = images(graphics, a);
            Table t(a);
            // h, s and v are floats that default to 0 when absent.
            f::hsv(p.input, p.output, single(t, "h"), single(t, "s"), single(t, "v"));
        });
        registerFunction(state, "gfx.filter.grayscale", [this](Object a) {
            Pair p = images(graphics, a);
            f::grayscale(p.input, p.output);
        });
        registerFunction(state, "gfx.filter.trapBlood", [this](Object a) {
            Pair p = images(graphics, a);
            f::trapBlood(p.input, p.output, color(Table(a), "color"));
        });
        registerFunction(state, "gfx.filter.copy", [this](Object a) {
            Pair p = images(graphics, a);
            f::copy(p.input, p.output);
        });
        registerFunction(state, "gfx.filter.alphaBlend", [this](Object a) {
            Pair p = images(graphics, a);
            f::alphaBlend(p.input, p.output);
        });
        registerFunction(state, "gfx.filter.interlace", [this](Object a) {
            Pair p = images(graphics, a);
            // Parity is an integer; it reads as 0 when absent.
            f::interlace(p.input, p.output, integer(Table(a), "parity"));
        });
    }
}
