/*
 * Renders a real widget tree into an off-screen RenderTexture and finds the red pixels a
 * RenderWidget draws. From them it checks the widget's place inside a Window, that it follows the
 * window when the window moves, and that nothing is drawn once the draw function is cleared.
 */
#include <gtest/gtest.h>

#include <memory>

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/RenderTexture.hpp>

#include "gui3/RenderWidget.hpp"
#include "gui3/Window.hpp"
#include "gui3/support/Settings.hpp"
#include "gui3/support/TestTree.hpp"
#include "support/Display.hpp"

using namespace gui3;

namespace
{

// A render widget in a window's content panel draws where the window puts it, and moves with
// the window.
TEST(RenderWidgetPixels, DrawsInsideAWindow)
{
    gui3test::TestTree tree;
    gui3test::setSettings(tree.application.config, R"({"gui": {"widgets": {"window": {
        "titleBar": {"height": 24, "color": [10, 20, 30]}, "margin": 4, "overlap": 2,
        "resizeMargin": 6, "visibilityThreshold": 16}}}})");
    tree.root.setSize(200, 150);
    Window window;
    tree.root.add(&window);
    window.setRect(30, 40, 120, 100);

    int calls = 0;
    // The shape is drawn at its own origin with the states it is given, so its place on the target
    // comes only from those states.
    auto widget = std::make_shared<RenderWidget>([&](sf::RenderTarget& target, sf::RenderStates states) {
        ++calls;
        sf::RectangleShape shape({20, 10});
        shape.setFillColor(sf::Color::Red);
        target.draw(shape, states);
    });
    window.add(widget);
    widget->setRect(5, 6, 20, 10);

    sf::RenderTexture target;
    ASSERT_TRUE(target.create(200, 150));
    // Repaints only when the tree asks for it, then renders and captures the whole target each
    // time.
    auto draw = [&] {
        target.clear(sf::Color::Black);
        if (tree.root.needsRepaint())
            tree.root.repaint();
        tree.root.render(target, sf::RenderStates::Default);
        return test::capture(target);
    };

    // Content panel at (4, 26) in the window.
    EXPECT_EQ(test::boundsOf(draw(), sf::Color::Red), sf::IntRect(30 + 4 + 5, 40 + 26 + 6, 20, 10));
    EXPECT_GE(calls, 1);
    // The title bar's colour is there too.
    EXPECT_EQ(draw().getPixel(40, 45), sf::Color(10, 20, 30));

    window.setPosition(60, 20);
    // Only the window moves; the widget's own rectangle is unchanged and the red area shifts by
    // the same amount.
    EXPECT_EQ(test::boundsOf(draw(), sf::Color::Red), sf::IntRect(60 + 4 + 5, 20 + 26 + 6, 20, 10));

    widget->setDrawFunction({});
    // An empty draw function draws nothing, so no red pixel is found and the bounds come out
    // empty.
    EXPECT_EQ(test::boundsOf(draw(), sf::Color::Red), sf::IntRect(0, 0, 0, 0));
}

} // namespace
