/*
 * Tests Piece, a rectangle that belongs to a Widget and can lay itself out from its owner's size.
 * The tests cover the margin bounds helpers, auto layout that runs again on each owner resize,
 * repaint flags and separate rendering passed up to the parent, and the canvas error when no
 * renderer can be found. ProbePiece counts its attach, move and resize hooks and paints one quad.
 * PieceWidget hands each new piece to addPiece, keeps a raw pointer to it, and paints the pieces
 * that are not rendered separately into its own canvas.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <SFML/Graphics/RenderTarget.hpp>

#include "core/Error.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Piece.hpp"
#include "gui3/Widget.hpp"
#include "gui3/support/TestTree.hpp"

using namespace gui3;
using gui3test::TestTree;

namespace
{

// Counts its hooks and paints one quad over its rectangle.
class ProbePiece : public Piece
{
public:
    // Goes through the canvas's renderer, so one painted piece adds the six vertices of a quad to
    // its owner's canvas.
    void paint(Canvas& canvas) override { canvas.getRenderer().drawQuad(canvas, Renderer::Quad(getRect(), sf::Color::Green)); }
    void onAttached() override { ++attached; }
    // Counts the call first, then runs the base hook so Piece's own handling still happens.
    void onMoved() override
    {
        ++moved;
        Piece::onMoved();
    }
    void onResized() override
    {
        ++resized;
        Piece::onResized();
    }
    // Read directly by the tests to count how often each hook ran.
    int attached = 0, moved = 0, resized = 0;
};

// Paints its pieces into its own canvas.
class PieceWidget : public Widget
{
public:
    void paint(Canvas& canvas) override
    {
        // Separate pieces are skipped because they render on their own; with the piece made
        // separate, the widget's vertices come out empty.
        for (Piece* piece : owned)
            if (!piece->isSeparateRendering())
                piece->paint(canvas);
    }
    // The raw pointer is taken before the move, because the unique_ptr is empty once addPiece has
    // it.
    ProbePiece* add()
    {
        auto piece = std::make_unique<ProbePiece>();
        ProbePiece* raw = piece.get();
        addPiece(std::move(piece));
        owned.push_back(raw);
        return raw;
    }
    std::vector<Piece*> owned;
};

} // namespace

TEST(PieceTest, MarginBoundsInsetTheOwnersRectangle)
{
    // The two-argument form insets each side by the same amount: 10 - 2 x 2 = 6 wide and 10 - 2 x
    // 3 = 4 high.
    EXPECT_EQ(Piece::marginBounds(2, 3)({10, 10}), sf::FloatRect(2, 3, 6, 4));
    // Sizes are not clamped, so a zero-sized owner gives a negative width and height.
    EXPECT_EQ(Piece::marginBounds(2, 3)({0, 0}), sf::FloatRect(2, 3, -4, -6));
    // The four-argument form takes left, top, right, bottom: 20 - 1 - 3 = 16 wide, 20 - 2 - 4 = 14
    // high.
    EXPECT_EQ(Piece::marginBounds(1, 2, 3, 4)({20, 20}), sf::FloatRect(1, 2, 16, 14));
    EXPECT_EQ(Piece::marginBounds()({7, 8}), sf::FloatRect(0, 0, 7, 8));
}

TEST(PieceTest, AutoLayoutFollowsEveryResizeOfTheOwner)
{
    PieceWidget widget;
    widget.setSize(10, 10);
    ProbePiece* piece = widget.add();
    EXPECT_EQ(piece->getOwner(), &widget);
    EXPECT_EQ(piece->attached, 1);
    EXPECT_EQ(piece->moved, 0); // no auto layout yet

    // Setting a bounds function applies it at once to the 10 x 10 owner: margin 1 gives 8 x 8 at
    // (1, 1).
    piece->setBoundsFunction(Piece::marginBounds(1, 1));
    EXPECT_EQ(piece->getRect(), sf::FloatRect(1, 1, 8, 8));
    const int movedBefore = piece->moved, resizedBefore = piece->resized;

    // 20 x 30 with margin 1 on each side gives 18 x 28.
    widget.setSize(20, 30);
    EXPECT_EQ(piece->getRect(), sf::FloatRect(1, 1, 18, 28));
    // Both hooks run on every update, even when the position came out unchanged.
    EXPECT_EQ(piece->moved, movedBefore + 1);
    EXPECT_EQ(piece->resized, resizedBefore + 1);

    // Manual setters keep auto layout: the next resize wins.
    piece->setRect(5, 5, 1, 1);
    EXPECT_EQ(piece->getRect(), sf::FloatRect(5, 5, 1, 1));
    widget.setSize(40, 40);
    EXPECT_EQ(piece->getRect(), sf::FloatRect(1, 1, 38, 38));

    // With auto layout off, the last computed rectangle stays through the next resize.
    piece->disableAutoLayout();
    widget.setSize(50, 50);
    EXPECT_EQ(piece->getRect(), sf::FloatRect(1, 1, 38, 38));

    ProbePiece* filler = widget.add();
    // fillOwner takes the owner's current size, 50 x 50 after the resize above.
    filler->fillOwner();
    EXPECT_EQ(filler->getRect(), sf::FloatRect(0, 0, 50, 50));

    ProbePiece* broken = widget.add();
    // An empty std::function throws bad_function_call when invoked, so the bounds function is
    // called as soon as it is set.
    EXPECT_THROW(broken->setBoundsFunction(nullptr), std::bad_function_call);
}

TEST(PieceTest, PieceChangesMarkTheOwnerAndSeparationReachesTheParent)
{
    TestTree tree;
    PieceWidget widget;
    widget.setSize(10, 10);
    tree.root.add(&widget);
    ProbePiece* piece = widget.add();
    piece->fillOwner();
    // Both are repainted first so their repaint flags start clear; otherwise the checks after
    // setPosition would pass without the move having marked anything.
    widget.repaint();
    tree.root.repaint();
    EXPECT_EQ(widget.getVertices().size(), 6u);

    piece->setPosition(1, 1);
    EXPECT_TRUE(widget.needsRepaint());
    EXPECT_TRUE(tree.root.needsRepaint());

    EXPECT_FALSE(widget.isRenderedSeparately());
    piece->setSeparateRendering(true);
    EXPECT_TRUE(widget.isRenderedSeparately());
    EXPECT_TRUE(tree.root.getSeparateRendering()); // a separate child makes its container separate
    widget.repaint();
    EXPECT_TRUE(widget.getVertices().empty()); // the separate piece paints itself
    piece->setSeparateRendering(false);
    EXPECT_FALSE(tree.root.getSeparateRendering());

    // Configuration and resources come from the owner's application.
    EXPECT_EQ(&piece->getConfig(), &tree.application.config);
    EXPECT_EQ(&piece->getResourceManager(), &tree.application.resources);
    // A piece with no owner still gives a resource manager, and asking it for a font yields null.
    ProbePiece loose;
    EXPECT_EQ(loose.getResourceManager().getFont("f.ttf"), nullptr);
}

TEST(PieceTest, SeparateRenderingNeedsTheOwnersRenderer)
{
    PieceWidget widget;
    widget.setSize(4, 4);
    ProbePiece* piece = widget.add();
    piece->fillOwner();
    // Never drawn on: the canvas fails before any drawing.
    struct NoTarget : sf::RenderTarget
    {
        // Only getSize is overridden; the test expects the error before anything is drawn on the
        // target.
        sf::Vector2u getSize() const override { return {1, 1}; }
    } target;
    // No renderer up the owner's chain: the canvas refuses.
    try
    {
        // The widget is not in any tree, so no renderer is reachable from the piece's owner.
        piece->render(target, sf::RenderStates::Default);
        // The try/catch is used instead of EXPECT_THROW so the message can be compared as well.
        ADD_FAILURE() << "no error";
    }
    catch (const Error& e)
    {
        EXPECT_EQ(e.getMessage(), "Failed to create canvas: renderer is null");
    }
}
