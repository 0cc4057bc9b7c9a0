/*
 * Exercises Slider through a fixture that places it in a test tree, styles it with config JSON and
 * records the kind of each event it fires. The tests cover the default range and handle placement,
 * and clamping when the range changes. They also cover pointer presses and drags, wheel and scroll
 * steps with and without smooth scrolling, and per-frame animation toward a target value. The
 * remaining tests cover empty ranges and tracks, wheels forwarded from another widget, and the
 * boxes painted for track and handle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gui3/Slider.hpp"
#include "gui3/pieces/Button.hpp"
#include "gui3/support/RecordingRenderer.hpp"
#include "gui3/support/Settings.hpp"
#include "gui3/support/TestTree.hpp"

using namespace gui3;

namespace
{

class SliderTest : public ::testing::Test
{
protected:
    SliderTest()
    {
        // Handle size 20 and scroll speed 2. The huge animation speed lets one fireUpdate reach
        // the target, as the smooth scrolling test relies on.
        style(R"("handle": {"size": 20}, "scrolling": {"speed": 2, "animationSpeed": 1e9})");
        tree.root.add(&slider);
        slider.setSize(200, 20);
        // Only each event's kind is kept; take() drains the list between checks.
        slider.addEventListener([this](Slider::Event e) { events.push_back(e.kind); }, 0x7fffffff, 0);
    }

    void style(const std::string& fields)
    {
        gui3test::setSettings(tree.application.config, R"({"gui": {"widgets": {"slider": {)" + fields + "}}}}");
    }

    // y is fixed at 10, the middle of the 20-high slider; only x moves the handle.
    void mouse(std::uint32_t kind, float x, std::int32_t button = 0)
    {
        MouseEvent e;
        e.kind = kind;
        e.x = x;
        e.y = 10;
        e.button = button;
        slider.fireMouseEvent(e);
    }

    // Takes any widget, so wheels can be fired both at the slider and at a forwarded source.
    void wheel(Widget& on, std::uint32_t kind, float delta)
    {
        MouseEvent e;
        e.kind = kind;
        e.wheelDelta = delta;
        on.fireMouseEvent(e);
    }

    // The events since the last call.
    std::vector<std::uint32_t> take() { return std::exchange(events, {}); }

    gui3test::TestTree tree;
    Slider slider;
    std::vector<std::uint32_t> events;
};

TEST_F(SliderTest, StartsAtTheLowEndAndARangeChangeClampsWithoutAUserEvent)
{
    EXPECT_EQ(slider.getMinimum(), 0);
    EXPECT_EQ(slider.getMaximum(), 10);
    EXPECT_EQ(slider.getValue(), 0);
    // A 200-wide track and a 20 x 20 handle at the low end.
    EXPECT_EQ(slider.getHandle().getRect(), sf::FloatRect(0, 0, 20, 20));

    // Widening the range leaves the value at 0 and fires nothing.
    slider.setRange(0, 100);
    EXPECT_TRUE(take().empty());
    // Raising the minimum to 5 drags both value and target up to 5 and fires a single kind-1
    // event.
    slider.setRange(5, 10);
    EXPECT_EQ(slider.getValue(), 5);
    EXPECT_EQ(slider.getTargetValue(), 5);
    EXPECT_EQ(take(), std::vector<std::uint32_t>({1}));
    // Setting the same maximum and value again fires nothing.
    slider.setMaximum(10);
    slider.setValue(5);
    EXPECT_TRUE(take().empty());

    slider.setValue(7.5f);
    // (7.5 - 5) / (10 - 5) = 0.5 of the free track, 200 - 20 = 180, puts the handle at 90.
    EXPECT_EQ(slider.getHandle().getRect(), sf::FloatRect(90, 0, 20, 20));
    slider.setOrientation(2);
    EXPECT_EQ(slider.getHandle().getRect(), sf::FloatRect(0, 0, 200, 20)); // (20 - 20) x 0.5
    slider.setSize(20, 200);
    // With orientation 0 on a 20 x 200 slider, the effective orientation comes out as 2 and the
    // handle moves (200 - 20) x 0.5 = 90 down.
    slider.setOrientation(0);
    EXPECT_EQ(slider.getEffectiveOrientation(), 2);
    EXPECT_EQ(slider.getHandle().getRect(), sf::FloatRect(0, 90, 20, 20));
}

TEST_F(SliderTest, PressAndDragPutTheHandlesCentreOnThePointer)
{
    // The handle's centre goes to the pointer: (100 - 10) / 180 x 10 = 5, firing kind 1 then kind
    // 2.
    mouse(MouseEvent::ButtonPressed, 100);
    EXPECT_FLOAT_EQ(slider.getValue(), 5);
    EXPECT_EQ(take(), std::vector<std::uint32_t>({1, 2}));

    // (190 - 10) / 180 = 1 gives the maximum, 10. At x 5, (5 - 10) / 180 is negative and clamps to
    // 0.
    mouse(MouseEvent::Moved, 190);
    EXPECT_FLOAT_EQ(slider.getValue(), 10);
    mouse(MouseEvent::Moved, 5);
    EXPECT_EQ(slider.getValue(), 0);
    EXPECT_EQ(take(), std::vector<std::uint32_t>({1, 2, 1, 2}));

    // After the release, moving does not drag, and a press with button 1 leaves the value alone.
    mouse(MouseEvent::ButtonReleased, 5);
    mouse(MouseEvent::Moved, 100);
    mouse(MouseEvent::ButtonPressed, 100, 1);
    EXPECT_EQ(slider.getValue(), 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(SliderTest, WheelStepsWithoutSmoothScrollingMoveAtOnce)
{
    slider.setSmoothScrolling(false);
    slider.setScrollFactor(0.5f);
    slider.setValue(5);
    take();
    wheel(slider, MouseEvent::VerticalWheel, 1); // 2 x -1 x 0.5
    EXPECT_EQ(slider.getValue(), 4);
    EXPECT_EQ(take(), std::vector<std::uint32_t>({1, 2}));
    // scroll(-100) at speed 2 and factor 0.5 moves by +100 and clamps to 10.
    slider.scroll(-100);
    EXPECT_EQ(slider.getValue(), 10);
    slider.scroll(-1);
    // At the maximum, a further scroll leaves the value and fires only a kind-2 event.
    EXPECT_EQ(take(), std::vector<std::uint32_t>({1, 2, 2}));
}

TEST_F(SliderTest, SmoothScrollingMovesTheTargetAndTheFramesClampAtTheMaximum)
{
    slider.setValue(5);
    take();
    // With smooth scrolling the wheel moves only the target: 5 + 2 = 7, and no event fires until a
    // frame runs.
    wheel(slider, MouseEvent::HorizontalWheel, -1);
    EXPECT_EQ(slider.getValue(), 5);
    EXPECT_EQ(slider.getTargetValue(), 7);
    EXPECT_TRUE(take().empty());

    slider.fireUpdate();
    EXPECT_FLOAT_EQ(slider.getValue(), 7);
    EXPECT_EQ(take(), std::vector<std::uint32_t>({1, 2}));
    // A frame already at the target fires nothing.
    slider.fireUpdate();
    EXPECT_TRUE(take().empty());

    // Past the maximum: the value stops at the bound and the target is pulled back to it.
    slider.scroll(-10);
    // scroll(-10) adds 10 x 2 to the target of 7, giving 27.
    EXPECT_EQ(slider.getTargetValue(), 27);
    slider.fireUpdate();
    EXPECT_EQ(slider.getValue(), 10);
    EXPECT_EQ(slider.getTargetValue(), 10);
    EXPECT_EQ(take(), std::vector<std::uint32_t>({1, 2}));
    slider.fireUpdate();
    EXPECT_TRUE(take().empty());
}

TEST_F(SliderTest, WithoutAnimationSpeedTheValueStaysButEveryFrameReportsAMove)
{
    style(R"("handle": {"size": 20}, "scrolling": {"speed": 2, "animationSpeed": 0})");
    slider.setTargetValue(3);
    for (int i = 0; i < 3; ++i)
        slider.fireUpdate();
    EXPECT_EQ(slider.getValue(), 0);
    EXPECT_EQ(take(), std::vector<std::uint32_t>({2, 2, 2}));

    // Within the tolerance the value snaps to the target.
    slider.setTargetValue(0.000001f);
    slider.fireUpdate();
    EXPECT_EQ(slider.getValue(), 0.000001f);
    EXPECT_EQ(take(), std::vector<std::uint32_t>({1, 2}));
}

TEST_F(SliderTest, EmptyRangesAndTracksAsLongAsTheHandleStayOnTheirBounds)
{
    // A range of width zero must not divide into NaN; the handle stays at the start.
    slider.setRange(3, 3);
    EXPECT_EQ(slider.getValue(), 3);
    const sf::FloatRect rect = slider.getHandle().getRect();
    EXPECT_FALSE(std::isnan(rect.left));
    EXPECT_EQ(rect, sf::FloatRect(0, 0, 20, 20));

    slider.setRange(0, 10);
    slider.setSize(20, 20);
    slider.setOrientation(1);
    // On a 20-wide track with a 20-wide handle, the free length is 0. Pressing at x 15 gives (15 -
    // 10) / 0 = +inf, at x 5 gives -inf, and at x 10 gives 0 / 0 = NaN.
    struct Case
    {
        float x;
        float value;
    };
    for (const Case c : {Case{15, 10}, Case{5, 0}, Case{10, 10}}) // +inf, -inf, NaN
    {
        // The value is reset to 4 so each case has to move it.
        slider.setValue(4);
        mouse(MouseEvent::ButtonPressed, c.x);
        mouse(MouseEvent::ButtonReleased, c.x);
        EXPECT_EQ(slider.getValue(), c.value) << c.x;
    }
    // NaN clamps to the maximum.
    EXPECT_EQ(slider.clampValue(NAN), 10);
}

TEST_F(SliderTest, ForwardedWheelsScrollOnlyAlongTheSlider)
{
    Widget body;
    slider.setSmoothScrolling(false);
    // Forwarding lasts while the returned subscription is held; resetting it stops the wheels from
    // reaching the slider.
    Widget::MouseChannel::ScopedSubscription forward = slider.addScrollSource(body, -50);
    wheel(body, MouseEvent::VerticalWheel, -1);
    // The 200 x 20 slider ignores the vertical wheel and takes the horizontal one: 0 + 2 = 2.
    EXPECT_EQ(slider.getValue(), 0);
    wheel(body, MouseEvent::HorizontalWheel, -1);
    EXPECT_EQ(slider.getValue(), 2);
    slider.setOrientation(2);
    wheel(body, MouseEvent::VerticalWheel, -1);
    wheel(body, MouseEvent::HorizontalWheel, -1);
    // After setOrientation(2) only the vertical wheel moves it: 2 + 2 = 4.
    EXPECT_EQ(slider.getValue(), 4);
    forward.reset();
    wheel(body, MouseEvent::VerticalWheel, -1);
    EXPECT_EQ(slider.getValue(), 4);
}

TEST_F(SliderTest, TrackShowsFocusAndTheHandleIsDrawnOnIt)
{
    gui3test::RecordingRenderer renderer;
    slider.setRenderer(&renderer);
    slider.setValue(10);
    slider.repaint();
    // The first recorded box is the track and the second is the handle.
    ASSERT_EQ(renderer.boxes.size(), 2u);
    EXPECT_EQ(renderer.boxes[0].state, 72u);
    EXPECT_EQ(renderer.boxes[0].rect, sf::FloatRect(0, 0, 200, 20));
    // At value 10 the handle sits at the track's end: 200 - 20 = 180.
    EXPECT_EQ(renderer.boxes[1].rect, sf::FloatRect(180, 0, 20, 20));
    slider.requestFocus();
    ASSERT_TRUE(slider.isFocused());
    renderer.boxes.clear();
    slider.repaint();
    // Focus changes the track box's state from 72 to 106.
    EXPECT_EQ(renderer.boxes.at(0).state, 106u);
}

} // namespace
