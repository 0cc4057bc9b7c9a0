/*
 * Drives a Button piece through a minimal owner widget and reads the one box each repaint draws.
 * The owner receives the mouse and state events and paints only through the piece. Each box's
 * state is therefore the piece's mix of tracked input, forced and suppressed flags, and the
 * owner's enabled flag. The colour test checks when that box is a plain coloured one instead of a
 * base box.
 */
#include <gtest/gtest.h>

#include <memory>

#include "gui3/Canvas.hpp"
#include "gui3/Widget.hpp"
#include "gui3/pieces/Button.hpp"
#include "gui3/support/RecordingRenderer.hpp"

using namespace gui3;

namespace
{

class Face : public Widget
{
public:
    Face()
    {
        auto p = std::make_unique<pieces::Button>();
        piece = p.get();
        addPiece(std::move(p));
        setRenderer(&renderer);
        setSize(40, 20);
    }
    void paint(Canvas& canvas) override { piece->paint(canvas); }

    // The box of one paint.
    gui3test::RecordingRenderer::Drawn paintOnce()
    {
        renderer.boxes.clear();
        repaint();
        EXPECT_EQ(renderer.boxes.size(), 1u);
        return renderer.boxes.at(0);
    }
    // Events are sent with only their kind and button set.
    void mouse(std::uint32_t kind, std::int32_t button = 0)
    {
        MouseEvent e;
        e.kind = kind;
        e.button = button;
        fireMouseEvent(e);
    }

    gui3test::RecordingRenderer renderer;
    pieces::Button* piece;
};

TEST(ButtonPiece, StateFollowsTheOwnersMouseAndFocusAndDisablingShowsOnlyDisabled)
{
    Face face;
    EXPECT_EQ(face.paintOnce().state, 0u);
    EXPECT_EQ(face.paintOnce().rect, sf::FloatRect(0, 0, 40, 20));

    face.mouse(MouseEvent::Entered);
    face.mouse(MouseEvent::ButtonPressed, 1); // any button
    face.fireStateEvent(StateEvent::FocusGained);
    EXPECT_TRUE(face.needsRepaint());
    EXPECT_EQ(face.paintOnce().state, Renderer::Hover | Renderer::Pressed | Renderer::Focused);

    // Disabled, the box shows only Disabled while input keeps being tracked, as the later enable
    // shows.
    face.setEnabled(false);
    EXPECT_EQ(face.paintOnce().state, std::uint32_t(Renderer::Disabled));
    face.mouse(MouseEvent::ButtonReleased);
    face.piece->forceState(Renderer::Marked);
    EXPECT_EQ(face.paintOnce().state, Renderer::Disabled | Renderer::Marked);

    // Tracked meanwhile: the release counted, hover and focus still held.
    face.setEnabled(true);
    EXPECT_EQ(face.paintOnce().state, Renderer::Hover | Renderer::Focused | Renderer::Marked);
    face.mouse(MouseEvent::Left);
    face.fireStateEvent(StateEvent::FocusLost);
    face.mouse(MouseEvent::Moved); // ignored
    EXPECT_EQ(face.paintOnce().state, std::uint32_t(Renderer::Marked));
}

TEST(ButtonPiece, ForcedAndSuppressedSetsStayDisjoint)
{
    Face face;
    face.mouse(MouseEvent::Entered);
    face.piece->forceState(Renderer::Marked | Renderer::Dark);
    // Suppressing Marked removes it from the forced set. Forcing Hover afterwards wins over its
    // earlier suppression.
    face.piece->suppressState(Renderer::Marked | Renderer::Hover);
    EXPECT_EQ(face.paintOnce().state, std::uint32_t(Renderer::Dark));
    face.piece->forceState(Renderer::Hover);
    EXPECT_EQ(face.paintOnce().state, Renderer::Dark | Renderer::Hover);
    // Releasing the flags returns each one to tracking.
    face.piece->releaseState(Renderer::Marked | Renderer::Dark);
    face.piece->releaseState(Renderer::Hover);
    EXPECT_EQ(face.paintOnce().state, std::uint32_t(Renderer::Hover)); // the mouse's own hover
}

TEST(ButtonPiece, AnExplicitColourDrawsAPlainBoxUntilReset)
{
    Face face;
    EXPECT_FALSE(face.piece->hasColor());
    // With no colour set, getColor reports transparent black and the box is a base box.
    EXPECT_EQ(face.piece->getColor(), sf::Color(0, 0, 0, 0));
    EXPECT_TRUE(face.paintOnce().base);

    face.piece->setColor(sf::Color(1, 2, 3));
    EXPECT_TRUE(face.piece->hasColor());
    EXPECT_EQ(face.piece->getColor(), sf::Color(1, 2, 3));
    const auto drawn = face.paintOnce();
    EXPECT_FALSE(drawn.base);
    EXPECT_EQ(drawn.color, sf::Color(1, 2, 3));

    // After the reset it is a base box again, with the transparent default.
    face.piece->resetColor();
    EXPECT_EQ(face.piece->getColor(), sf::Color(0, 0, 0, 0));
    EXPECT_TRUE(face.paintOnce().base);
}

} // namespace
