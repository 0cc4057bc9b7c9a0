/*
 * Tests how a TextField edits its text, moves its caret and selection, and paints, by driving it
 * only through key, text and mouse events and its public setters. A fixture registers one listener
 * that logs every event kind the field reports. Each test then compares the exact order of those
 * kinds after an action, because the field reports a selection clamp, a text change and a caret
 * move as separate events in a fixed sequence. The paint test attaches the field to a test tree
 * that has a recording renderer and a fixed-advance layout, and checks the vertex layout that
 * comes out.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gui3/Key.hpp"
#include "gui3/TextField.hpp"
#include "gui3/pieces/Text.hpp"
#include "gui3/support/FixedAdvanceLayout.hpp"
#include "gui3/support/RecordingRenderer.hpp"
#include "gui3/support/Settings.hpp"
#include "gui3/support/TestTree.hpp"

using namespace gui3;
using Events = std::vector<std::uint32_t>;

namespace
{

class TextFieldTest : public ::testing::Test
{
protected:
    TextFieldTest()
    {
        // Logs the kind of every event this mask lets through, at priority 0, so take() can
        // compare the exact sequence each call produced.
        field.addEventListener([this](TextField::Event e) { events.push_back(e.kind); }, 0x7fffffff, 0);
    }

    // Kind defaults to Pressed, so a modifier such as shift stays held until the same key is sent
    // again with KeyEvent::Released.
    void press(const char* key, std::uint32_t kind = KeyEvent::Pressed)
    {
        KeyEvent e;
        e.kind = kind;
        e.key = Key::fromName(key);
        field.fireKeyEvent(e);
    }
    void type(std::uint32_t character)
    {
        KeyEvent e;
        e.kind = KeyEvent::Text;
        e.character = character;
        field.fireKeyEvent(e);
    }
    // Returns the events logged so far and empties the log, so each check sees only what the
    // latest calls produced.
    Events take() { return std::exchange(events, {}); }

    TextField field;
    Events events;
};

TEST_F(TextFieldTest, SetTextClampsTheSelectionBeforeReportingTheChange)
{
    field.setText("hello");
    EXPECT_EQ(field.getCaret(), 0u);
    EXPECT_EQ(take(), Events({1}));
    field.setSelection(2, 5);
    EXPECT_EQ(take(), Events({4}));
    // Shrinking the text from 5 to 3 bytes clamps the caret from 5 to 3 and leaves the anchor at
    // 2. The 4 arrives before the 1, so listeners of the text change already see a selection that
    // fits the text.
    field.setText("hey");
    EXPECT_EQ(field.getAnchor(), 2u);
    EXPECT_EQ(field.getCaret(), 3u);
    EXPECT_EQ(take(), Events({4, 1}));
    // Setting identical text still reports the 1. The selection already fits, so no 4 comes first.
    field.setText("hey");
    EXPECT_EQ(take(), Events({1}));
    field.setSelection(9, 9);
    EXPECT_EQ(field.getCaret(), 3u);
    EXPECT_EQ(field.getAnchor(), 3u);
}

TEST_F(TextFieldTest, BackspaceAndDeleteEditOneByteOrTheSelection)
{
    field.setText("hello");
    field.setCaret(5);
    take();
    // "hello" becomes "hell" and the caret at 5 no longer fits, so it is clamped to 4 (the 4)
    // before the text change (1, 2). The caret then already sits where it belongs, so no second 4
    // follows.
    press("backspace");
    EXPECT_EQ(field.getText(), "hell");
    EXPECT_EQ(field.getCaret(), 4u);
    EXPECT_EQ(take(), Events({4, 1, 2}));

    field.setCaret(1);
    take();
    // Here the caret at 1 still fits "ell", so the text change (1, 2) comes first and the caret
    // move from 1 to 0 (4) comes after it.
    press("backspace");
    EXPECT_EQ(field.getText(), "ell");
    EXPECT_EQ(field.getCaret(), 0u);
    EXPECT_EQ(take(), Events({1, 2, 4}));
    press("backspace"); // at the start: nothing
    press("delete");
    EXPECT_EQ(field.getText(), "ll");
    EXPECT_EQ(field.getCaret(), 0u);
    EXPECT_EQ(take(), Events({1, 2}));
    field.setCaret(2);
    take();
    press("delete"); // at the end: nothing
    EXPECT_TRUE(take().empty());

    field.setText("abcdef");
    field.setSelection(4, 1);
    take();
    // Anchor 4 and caret 1 form a reversed selection. Delete removes bytes 1 to 3 ("bcd") and
    // collapses both ends to 1.
    press("delete");
    EXPECT_EQ(field.getText(), "aef");
    EXPECT_EQ(field.getCaret(), 1u);
    EXPECT_EQ(field.getAnchor(), 1u);
}

TEST_F(TextFieldTest, TypingReplacesTheSelectionAndLeavesTheCaretAfterTheCharacter)
{
    field.setText("hello");
    field.setSelection(1, 4);
    take();
    // Replacing bytes 1 to 3 ("ell") with one character produces five events, and the caret ends
    // after the new character at 2.
    type('X');
    EXPECT_EQ(field.getText(), "hXo");
    EXPECT_EQ(field.getCaret(), 2u);
    EXPECT_EQ(field.getAnchor(), 2u);
    EXPECT_EQ(take(), Events({4, 1, 2, 4, 4}));

    // None of these values changes the text or reports anything.
    for (std::uint32_t ignored : {9u, 31u, 127u, 256u, 300u})
        type(ignored);
    EXPECT_EQ(field.getText(), "hXo");
    EXPECT_TRUE(take().empty());
    // 233 goes in as the single byte 0xE9, so the caret moves by one, from 2 to 3.
    type(233);
    EXPECT_EQ(field.getText(), std::string("hX\xE9o"));
    EXPECT_EQ(field.getCaret(), 3u);

    // replaceSelection itself leaves the caret at the start of the replaced range.
    field.setSelection(0, 2);
    field.replaceSelection("long");
    EXPECT_EQ(field.getText(), std::string("long\xE9o"));
    EXPECT_EQ(field.getCaret(), 0u);
}

TEST_F(TextFieldTest, ArrowsMoveTheCaretAndShiftExtendsTheSelection)
{
    field.setText("hello");
    field.setCaret(2);
    take();
    press("lshift");
    // With shift held, the anchor stays at 2 and only the caret moves, giving the forward
    // selection 2 to 3.
    press("right");
    EXPECT_EQ(field.getSelectionStart(), 2u);
    EXPECT_EQ(field.getSelectionEnd(), 3u);
    EXPECT_FALSE(field.isSelectionReversed());
    EXPECT_EQ(take(), Events({4, 8}));
    press("lshift", KeyEvent::Released);
    // Without shift, the anchor follows the caret, so the selection collapses at 4.
    press("right");
    EXPECT_EQ(field.getCaret(), 4u);
    EXPECT_EQ(field.getAnchor(), 4u);
    press("rshift");
    // Six steps left from 4 stop at 0, which leaves a reversed selection of length 4.
    for (int i = 0; i < 6; ++i)
        press("left");
    EXPECT_EQ(field.getCaret(), 0u);
    EXPECT_EQ(field.getAnchor(), 4u);
    EXPECT_TRUE(field.isSelectionReversed());
    EXPECT_EQ(field.getSelectionLength(), 4u);

    // The caller's caret moves follow shift the same way.
    take();
    field.moveCaret(2);
    EXPECT_EQ(field.getAnchor(), 4u);
    EXPECT_EQ(field.getCaret(), 2u);
    press("rshift", KeyEvent::Released);
    field.placeCaret(-7);
    EXPECT_EQ(field.getCaret(), 0u);
    EXPECT_EQ(field.getAnchor(), 0u);
    // The caret is already 0, so this adds only the 8 and no 4.
    field.placeCaret(0);
    EXPECT_EQ(take(), Events({4, 8, 4, 8, 8}));
}

TEST_F(TextFieldTest, AClickPutsTheCaretWhereTheTextPieceSaysAndADragSelects)
{
    field.setText("hello");
    field.setCaret(3);
    take();
    MouseEvent e;
    e.kind = MouseEvent::ButtonPressed;
    e.button = 1;
    // Button 1 is ignored. Only button 0 moves the caret.
    field.fireMouseEvent(e);
    EXPECT_TRUE(take().empty());
    e.button = 0;
    field.fireMouseEvent(e);
    EXPECT_EQ(field.getCaret(), 0u); // every point is character 0 for now
    EXPECT_EQ(take(), Events({4, 8}));

    field.setSelection(5, 5);
    take();
    e.kind = MouseEvent::Moved;
    // The button is still down, so moving extends the selection: the anchor stays at 5 and the
    // caret follows the point.
    field.fireMouseEvent(e);
    EXPECT_EQ(field.getAnchor(), 5u);
    EXPECT_EQ(field.getCaret(), 0u);
    EXPECT_EQ(take(), Events({4}));
    e.kind = MouseEvent::ButtonReleased;
    field.fireMouseEvent(e);
    field.setCaret(2);
    take();
    e.kind = MouseEvent::Moved;
    // After the release, a move changes nothing.
    field.fireMouseEvent(e);
    EXPECT_TRUE(take().empty());
}

TEST(TextFieldPaint, TheCaretAndSelectionShowOnlyWithFocusInTheirOrder)
{
    gui3test::UseFixedAdvanceLayout layouts;
    gui3test::TestTree tree;
    // Margins [4, 2] inset the text piece by 4 horizontally and 2 vertically. The selection
    // colours are set to distinct values so each quad can be told apart by its colour.
    gui3test::setSettings(tree.application.config, R"({"gui": {"widgets": {"textField": {"margins": [4, 2],
        "selection": {"topColor": [1, 1, 1], "bottomColor": [2, 2, 2], "outlineColor": [3, 3, 3], "outlineThickness": 1}}}}})");
    gui3test::RecordingRenderer renderer;
    tree.root.setRenderer(&renderer);
    TextField field("ab");
    tree.root.add(&field);
    field.setSize(100, 20);
    // 100 - 2*4 = 92 wide and 20 - 2*2 = 16 high.
    EXPECT_EQ(field.getTextPiece().getRect(), sf::FloatRect(4, 2, 92, 16));
    EXPECT_EQ(field.getTextPiece().getTextPosition(), sf::Vector2f(4, 5));

    field.repaint();
    ASSERT_EQ(renderer.boxes.size(), 1u);
    EXPECT_EQ(renderer.boxes[0].state, 72u);
    // Without focus there is a 6-vertex box plus 6 vertices for each of the 2 characters, and no
    // caret.
    EXPECT_EQ(field.getVertices().size(), 6u + 12u);

    field.requestFocus();
    EXPECT_TRUE(field.needsRepaint());
    renderer.boxes.clear();
    field.repaint();
    EXPECT_EQ(renderer.boxes.at(0).state, 104u);
    // Box, text, caret quad, caret frame.
    const VertexArray& caret = field.getVertices();
    // The caret quad takes the top colour at its first vertex (18) and the bottom colour at its
    // last (23), and its 24-vertex frame starts at 24 in the outline colour.
    ASSERT_EQ(caret.size(), 6u + 12u + 6u + 24u);
    EXPECT_EQ(caret[6].texCoords.x, float('a'));
    EXPECT_EQ(caret[18].color, sf::Color(1, 1, 1));
    EXPECT_EQ(caret[23].color, sf::Color(2, 2, 2));
    EXPECT_EQ(caret[24].color, sf::Color(3, 3, 3));

    field.setSelection(0, 2);
    field.repaint();
    const VertexArray& selection = field.getVertices();
    // A selection is drawn between the box and the text, while the caret came after the text, so
    // the text vertices move from 6 to 36.
    ASSERT_EQ(selection.size(), 6u + 6u + 24u + 12u);
    EXPECT_EQ(selection[6].color, sf::Color(1, 1, 1));
    EXPECT_EQ(selection[36].texCoords.x, float('a'));
}

} // namespace
