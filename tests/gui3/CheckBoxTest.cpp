/*
 * Tests the checkbox: which event kinds it reports, how the renderer draws its box (marked or
 * dark), and how its box and label are laid out from a widget style. It also checks that a menu's
 * table is not one of its children. Clicks go through fireMouseEvent. Layout goes through a test
 * tree whose application config holds the style.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gui3/CheckBox.hpp"
#include "gui3/Menu.hpp"
#include "gui3/pieces/Button.hpp"
#include "gui3/pieces/Text.hpp"
#include "gui3/support/RecordingRenderer.hpp"
#include "gui3/support/Settings.hpp"
#include "gui3/support/TestTree.hpp"

using namespace gui3;

namespace
{

void click(Widget& widget, std::int32_t button)
{
    MouseEvent e;
    e.kind = MouseEvent::Click;
    e.button = button;
    widget.fireMouseEvent(e);
}

TEST(CheckboxTest, ClicksAndSettersReportTheirKinds)
{
    Checkbox box;
    std::vector<std::uint32_t> all, toggles;
    // The masks split the kinds: mask 3 hears kinds 1 and 2, and mask 2 hears only kind 2.
    box.addEventListener([&](Checkbox::Event e) { all.push_back(e.kind); }, 3, 0);
    box.addEventListener([&](Checkbox::Event e) { toggles.push_back(e.kind); }, 2, 0);

    click(box, 1);
    click(box, 2);
    EXPECT_TRUE(all.empty());
    EXPECT_FALSE(box.isChecked());

    // A left click both toggles the box and reports kind 2. The setters below never report kind 2.
    click(box, 0);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(all, std::vector<std::uint32_t>({1, 2}));
    EXPECT_EQ(toggles, std::vector<std::uint32_t>({2}));

    all.clear();
    // The box is already checked, so setting the same value reports nothing. The next two calls
    // each change the state and report kind 1 once.
    box.setChecked(true);
    EXPECT_TRUE(all.empty());
    box.setChecked(false);
    box.toggle();
    EXPECT_EQ(all, std::vector<std::uint32_t>({1, 1}));
    EXPECT_EQ(toggles.size(), 1u);

    Checkbox labelled("Sound", true);
    EXPECT_TRUE(labelled.isChecked());
    EXPECT_EQ(labelled.getText(), "Sound");
}

TEST(CheckboxTest, TheBoxIsDrawnMarkedWhenChecked)
{
    gui3test::RecordingRenderer renderer;
    Checkbox box;
    box.setRenderer(&renderer);
    box.setSize(100, 20);
    box.repaint();
    ASSERT_EQ(renderer.boxes.size(), 1u);
    // Unchecked, the box is drawn Dark without Marked. After setChecked(true), the second box has
    // Marked without Dark.
    EXPECT_EQ(renderer.boxes[0].state & (Renderer::Marked | Renderer::Dark), Renderer::Dark);
    box.setChecked(true);
    box.repaint();
    ASSERT_EQ(renderer.boxes.size(), 2u);
    EXPECT_EQ(renderer.boxes[1].state & (Renderer::Marked | Renderer::Dark), Renderer::Marked);
}

TEST(CheckboxTest, LaysOutBoxAndLabelFromTheStyle)
{
    struct Case
    {
        const char* size;
        sf::FloatRect box;
        sf::FloatRect label;
    };
    // A 16x16 box is centred in the 30-pixel height, at (30 - 16) / 2 = 7. The label starts after
    // the box plus the 4-pixel gap: x 20, width 200 - 20 = 180. A size with one or three entries
    // gives an empty box at the vertical centre, y 15, and the label then starts at the gap alone,
    // with width 196.
    const Case cases[] = {
        {"[16, 16]", {0, 7, 16, 16}, {20, 0, 180, 30}},
        {"[16]", {0, 15, 0, 0}, {4, 0, 196, 30}},
        {"[16, 16, 16]", {0, 15, 0, 0}, {4, 0, 196, 30}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        gui3test::TestTree tree;
        gui3test::setSettings(tree.application.config, std::string(R"({"gui": {"widgets": {"checkbox": {"buttonSize": )") +
                                                           c.size + R"(, "buttonGap": 4}}}})");
        Checkbox box;
        box.setSize(200, 30);
        tree.root.add(&box);
        // The rects are checked after the box has joined the tree whose config holds the style.
        EXPECT_EQ(box.getBoxPiece().getRect(), c.box);
        EXPECT_EQ(box.getLabelPiece().getRect(), c.label);
        EXPECT_EQ(box.getLabelPiece().getAlignment(), sf::Vector2f(0, 0.5f));
    }
}

TEST(MenuTest, HoldsATableThatIsNoChild)
{
    Menu menu;
    EXPECT_TRUE(menu.getChildren().empty());
    EXPECT_EQ(menu.getTable().getParent(), nullptr);
}

} // namespace
