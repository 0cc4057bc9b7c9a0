/*
 * Styles boxes from configuration keys that are built once for the process and read again at every
 * draw. drawBox starts from the configured outline colour, outline thickness and gradient and the
 * box's own colour. It then folds in each state flagged on the box, in the fixed order of the
 * table, and draws an outline with a two-colour quad inside it. drawBaseBox swaps in the
 * configured base colour and takes the same path. settings() stands in an empty configuration
 * while none is set.
 */
#include "gui3/KVNRenderer.hpp"

#include <array>
#include <string>

#include "core/cfg/Config.hpp"
#include "gui3/FloatColor.hpp"

namespace
{

struct StateStyle
{
    // Each key name is the prefix, the state and a suffix: "hover" gives
    // "kvn.gui.renderer.box.hover.color" and so on for the five other keys.
    StateStyle(std::uint32_t bit, const std::string& state)
        : bit(bit),
          color(prefix() + state + ".color"),
          interpolation(prefix() + state + ".interpolation"),
          gradientChange(prefix() + state + ".gradientChange"),
          outlineColor(prefix() + state + ".outlineColor"),
          outlineInterpolation(prefix() + state + ".outlineInterpolation"),
          fade(prefix() + state + ".fade")
    {
    }

    static std::string prefix() { return "kvn.gui.renderer.box."; }

    std::uint32_t bit;
    cfg::ColorKey color;
    cfg::TypedKey<double> interpolation;
    cfg::TypedKey<double> gradientChange;
    cfg::ColorKey outlineColor;
    cfg::TypedKey<double> outlineInterpolation;
    cfg::TypedKey<double> fade;
};

// Built once per process: a draw does no string work, only cached reads.
struct BoxStyleKeys
{
    cfg::ColorKey baseColor{"kvn.gui.renderer.box.baseColor"};
    cfg::ColorKey outlineColor{"kvn.gui.renderer.box.outlineColor"};
    cfg::TypedKey<double> outlineThickness{"kvn.gui.renderer.box.outlineThickness"};
    cfg::TypedKey<double> baseGradient{"kvn.gui.renderer.box.baseGradient"};
    // In the order the states are applied: later states blend into the earlier results.
    std::array<StateStyle, 7> states{{{gui3::Renderer::Marked, "marked"},
                                      {gui3::Renderer::Selection, "selection"},
                                      {gui3::Renderer::Hover, "hover"},
                                      {gui3::Renderer::Focused, "focused"},
                                      {gui3::Renderer::Background, "background"},
                                      {gui3::Renderer::Dark, "dark"},
                                      {gui3::Renderer::Disabled, "disabled"}}};
};

// A function-local static, so the keys exist before the first draw no matter which static
// initialiser asks first.
const BoxStyleKeys& boxStyleKeys()
{
    static const BoxStyleKeys instance;
    return instance;
}

// Made while the engine starts, so that its settings are declared before any game runs.
[[maybe_unused]] const BoxStyleKeys& boxStyleKeysAtStart = boxStyleKeys();

} // namespace

KVNRenderer::KVNRenderer() = default;
KVNRenderer::~KVNRenderer() = default;

sf::Vector2f KVNRenderer::getWhitePixel()
{
    return whitePixel;
}

cfg::Config& KVNRenderer::settings() const
{
    if (config)
        return *config;
    // Drawing before the owner set the configuration: every style setting reads as absent.
    static cfg::Config empty;
    return empty;
}

void KVNRenderer::drawBox(gui3::Canvas& canvas, const Box& box)
{
    const BoxStyleKeys& k = boxStyleKeys();
    const cfg::Config& cfg = settings();

    FloatColor outline = FloatColor::fromInteger(cfg.getColor(k.outlineColor));
    FloatColor fill = FloatColor::fromInteger(box.color);
    const float thickness = static_cast<float>(cfg.getDouble(k.outlineThickness));
    float gradient = static_cast<float>(cfg.getDouble(k.baseGradient));
    float opacity = 1;

    // States are applied in table order, and each blend starts from the result of the ones before,
    // so the order changes the colour. Fades multiply: fades of 0.5 and 0.2 leave an opacity of
    // 0.5 × 0.8 = 0.4. Gradient changes add to the base gradient.
    for (const StateStyle& state : k.states)
    {
        if ((box.state & state.bit) == 0)
            continue;
        // State colours tint; only the fade changes opacity.
        FloatColor c = FloatColor::fromInteger(cfg.getColor(state.color));
        c.a = fill.a;
        fill = FloatColor::lerp(fill, c, static_cast<float>(cfg.getDouble(state.interpolation)));
        gradient = static_cast<float>(gradient + cfg.getDouble(state.gradientChange));
        FloatColor o = FloatColor::fromInteger(cfg.getColor(state.outlineColor));
        o.a = outline.a;
        outline = FloatColor::lerp(outline, o, static_cast<float>(cfg.getDouble(state.outlineInterpolation)));
        opacity = static_cast<float>((1.0 - cfg.getDouble(state.fade)) * opacity);
    }

    fill.a *= opacity;
    outline.a *= opacity;

    // The fill is pulled toward white for the top edge and toward black for the bottom edge by the
    // gradient amount, keeping the fill's alpha.
    FloatColor top = FloatColor::lerp(fill, FloatColor(1, 1, 1, fill.a), gradient);
    FloatColor bottom = FloatColor::lerp(fill, FloatColor(0, 0, 0, fill.a), gradient);
    // A pressed box swaps the colours, so the light edge moves to the bottom.
    if (box.state & Pressed)
        std::swap(top, bottom);

    const sf::Color outlineColor = outline.toColor();
    // Skipped when the thickness is zero or the faded outline becomes fully transparent once
    // converted to 8-bit colour.
    if (thickness != 0 && outlineColor.a != 0)
        drawOutline(canvas, Outline(box.rect, thickness, outlineColor, Outline::All));

    // The outline is already drawn, so a transparent fill still shows its outline.
    if (fill.toColor().a == 0)
        return;

    sf::FloatRect rect = box.rect;
    // The quad is inset so that it sits inside the outline: a 100×40 rect with thickness 2 gives a
    // 96×36 quad moved by (2, 2). A negative thickness leaves the rect unchanged.
    if (thickness > 0)
    {
        rect.left += thickness;
        rect.top += thickness;
        rect.width -= 2 * thickness;
        rect.height -= 2 * thickness;
    }
    drawQuad(canvas, Quad(rect, 1, top.toColor(), bottom.toColor()));
}

void KVNRenderer::drawBaseBox(gui3::Canvas& canvas, const Box& box)
{
    // The same styling and states apply; only the box colour is replaced by the base colour
    // setting.
    drawBox(canvas, Box(box, settings().getColor(boxStyleKeys().baseColor)));
}
