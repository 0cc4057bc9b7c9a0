/*
 * Renders a configured button once for each of its visual states into an offscreen texture, then
 * checks single pixels: the first and last rows of the fill, the outline corners and the pixels
 * just outside them. The box style is written into a config through the settings helper, and the
 * renderer is given that config. Each case builds a fresh button, drives it into its state,
 * repaints it and draws it onto a blue background, translated by (10, 10).
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <SFML/Graphics/RenderTexture.hpp>

#include "core/cfg/Config.hpp"
#include "gui3/Button.hpp"
#include "gui3/KVNRenderer.hpp"
#include "gui3/support/Settings.hpp"
#include "support/Display.hpp"

using namespace gui3;

namespace
{

// Channels may differ by a step or two where the gradient is interpolated across a row.
::testing::AssertionResult near(sf::Color actual, sf::Color expected, int tolerance = 3)
{
    // Red, green and blue may each differ by up to the tolerance, but alpha must match exactly. On
    // failure the message prints both colours as integers.
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance && actual.a == expected.a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b) << ", "
                                         << int(actual.a) << ") instead of (" << int(expected.r) << ", " << int(expected.g)
                                         << ", " << int(expected.b) << ", " << int(expected.a) << ")";
}

// Fires a mouse event with only its kind set, which is enough to drive the hover and press states.
void fireMouseKind(Widget& widget, std::uint32_t kind)
{
    MouseEvent e;
    e.kind = kind;
    widget.fireMouseEvent(e);
}

TEST(ButtonPixels, EachStateReachesTheScreenInItsStyle)
{
    cfg::Config config;
    gui3test::setSettings(config, R"({"kvn": {"gui": {"renderer": {"box": {
        "baseColor": [100, 100, 100], "baseGradient": 0.2,
        "outlineColor": [0, 0, 0], "outlineThickness": 2,
        "hover": {"color": [255, 0, 0], "interpolation": 1},
        "focused": {"color": [0, 255, 0], "interpolation": 1},
        "disabled": {"fade": 1}
    }}}}})");
    KVNRenderer renderer;
    renderer.setConfig(&config);

    // Each case is one state. setup puts the fresh button into that state, and top and bottom are
    // the fill colours expected at its first and last inner rows.
    struct Case
    {
        const char* name;
        std::function<void(Button&)> setup;
        sf::Color top;    // the fill's first row
        sf::Color bottom; // the fill's last row
    };
    // The pressed case expects the normal gradient upside down. The disabled case, with fade 1,
    // expects nothing but the blue background, so both of its colours are Blue.
    const sf::Color light(131, 131, 131), dark(80, 80, 80);
    const Case cases[] = {
        {"normal", [](Button&) {}, light, dark},
        {"pressed", [](Button& b) { fireMouseKind(b, MouseEvent::ButtonPressed); }, dark, light},
        {"hover", [](Button& b) { fireMouseKind(b, MouseEvent::Entered); }, sf::Color(255, 51, 51), sf::Color(204, 0, 0)},
        {"focused", [](Button& b) { b.fireStateEvent(StateEvent::FocusGained); }, sf::Color(51, 255, 51),
         sf::Color(0, 204, 0)},
        {"disabled", [](Button& b) { b.setEnabled(false); }, sf::Color::Blue, sf::Color::Blue},
    };

    sf::RenderTexture target;
    ASSERT_TRUE(target.create(80, 50));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new button for each case keeps one state from carrying over into the next.
        Button button("OK");
        button.setRenderer(&renderer);
        button.setSize(60, 30);
        c.setup(button);
        button.repaint();

        target.clear(sf::Color::Blue);
        sf::RenderStates states;
        states.transform.translate(10, 10);
        button.render(target, states);
        const sf::Image image = test::capture(target);

        // The 60x30 button spans x 10 to 69 and y 10 to 39. With a 2-pixel outline inside it, the
        // fill's rows run from 12 to 37, so these are its first and last rows at the centre
        // column.
        EXPECT_TRUE(near(image.getPixel(40, 12), c.top));
        EXPECT_TRUE(near(image.getPixel(40, 37), c.bottom));
        // A case whose top colour is the background counts as not drawn at all. Here that is only
        // the disabled case.
        const bool drawn = c.top != sf::Color::Blue;
        // The outline is two pixels inside the button's rectangle; outside it nothing is drawn.
        EXPECT_EQ(image.getPixel(10, 10), drawn ? sf::Color::Black : sf::Color::Blue);
        EXPECT_EQ(image.getPixel(69, 39), drawn ? sf::Color::Black : sf::Color::Blue);
        EXPECT_EQ(image.getPixel(9, 9), sf::Color::Blue);
        EXPECT_EQ(image.getPixel(70, 40), sf::Color::Blue);
    }
}

} // namespace
