/*
 * Checks two things about the button. Its click listeners fire in ascending priority, and only for
 * a left click or a direct click() call. Its vertices are the face box from the renderer followed
 * by the label, centred and snapped to whole pixels.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gui3/Button.hpp"
#include "gui3/pieces/Button.hpp"
#include "gui3/pieces/Text.hpp"
#include "gui3/support/FixedAdvanceLayout.hpp"
#include "gui3/support/RecordingRenderer.hpp"

using namespace gui3;

namespace
{

void clickWith(Widget& widget, std::int32_t button)
{
    MouseEvent e;
    e.kind = MouseEvent::Click;
    e.button = button;
    widget.fireMouseEvent(e);
}

TEST(Button, OnlyALeftClickFiresTheListenersInPriorityOrder)
{
    Button button("OK");
    std::vector<int> heard;
    // Priority -5 runs before 5, so the expected order is 1 then 2. The reset subscription removes
    // listener 9 before any click.
    button.addClickListener([&] { heard.push_back(2); }, 5);
    button.addClickListener([&] { heard.push_back(1); }, -5);
    Button::ClickChannel::ScopedSubscription gone = button.addClickListener([&] { heard.push_back(9); }, 0);
    gone.reset();

    // Buttons 1 and 2 are not left clicks, so they must fire nothing. Button 0 is a left click.
    clickWith(button, 1);
    clickWith(button, 2);
    EXPECT_TRUE(heard.empty());
    clickWith(button, 0);
    EXPECT_EQ(heard, std::vector<int>({1, 2}));
    button.click();
    EXPECT_EQ(heard, std::vector<int>({1, 2, 1, 2}));
}

TEST(Button, PaintsItsFaceThenItsCentredSnappedLabel)
{
    gui3test::UseFixedAdvanceLayout layouts;
    gui3test::RecordingRenderer renderer;
    Button button("OK");
    EXPECT_EQ(button.getText(), "OK");
    button.setRenderer(&renderer);
    button.setSize(51, 31);
    EXPECT_TRUE(button.getTextPiece().isPixelSnapping());
    button.repaint();
    const VertexArray& v = button.getVertices();
    // Six face vertices come first, then twelve label vertices, so v[6] is the label's first
    // corner.
    ASSERT_EQ(v.size(), 6u + 12u);
    ASSERT_EQ(renderer.boxes.size(), 1u);
    EXPECT_TRUE(renderer.boxes[0].base);
    EXPECT_EQ(renderer.boxes[0].rect, sf::FloatRect(0, 0, 51, 31));
    EXPECT_EQ(v[6].position, sf::Vector2f(18, 11)); // 17.5 and 10.5, snapped
}

} // namespace
