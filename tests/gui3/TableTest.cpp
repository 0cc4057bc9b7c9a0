/*
 * Drives Table with a LoggingModel whose rows are 20 high and which logs each row it builds,
 * removes, selects or deselects. The fixture puts a 200 x 100 table with a 10-wide scroll bar into
 * a test tree. The tests check that only the rows overlapping the view are built as it scrolls,
 * and cover empty and short models and model replacement. They also cover mouse and control
 * selection in single and multi mode, and pruning the selection when rows go. The rest cover a
 * million-row model, how decorations change the row panel, the row-location helpers, wheel speed
 * and focus shown on the background.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "gui3/Table.hpp"
#include "gui3/support/RecordingRenderer.hpp"
#include "gui3/support/Settings.hpp"
#include "gui3/support/TestTree.hpp"

using namespace gui3;

namespace
{

// Rows 20 high; every call the table makes is logged ("+3" built, "-3" removed, "s3" selected,
// "d3" deselected).
class LoggingModel : public TableViewModel
{
public:
    explicit LoggingModel(std::uint64_t rows) : rowCount(rows) {}

    std::uint64_t getColumnCount() override { return 2; }
    std::uint64_t getRowCount() override { return rowCount; }
    float getRowHeight(std::uint64_t) override { return 20; }
    // Appends "*" when the row is built already selected; built counts every call, rebuilt rows
    // included.
    std::shared_ptr<Widget> createRow(std::uint64_t row, bool selected) override
    {
        log.push_back("+" + std::to_string(row) + (selected ? "*" : ""));
        ++built;
        return std::make_shared<Widget>();
    }
    void onRowRemoved(std::uint64_t row) override { log.push_back("-" + std::to_string(row)); }
    void onRowSelected(std::uint64_t row) override { log.push_back("s" + std::to_string(row)); }
    void onRowDeselected(std::uint64_t row) override { log.push_back("d" + std::to_string(row)); }

    // The count changes before the event fires, so the table reads the new count when it reacts.
    void resize(std::uint64_t rows)
    {
        rowCount = rows;
        fireEvent({Event::RowsChanged, 0, 0});
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }

    std::uint64_t rowCount;
    std::uint64_t built = 0;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// A 200 x 100 table with no margin and a 10-wide scroll bar: the rows have a 190 x 100 panel.
class TableTest : public ::testing::Test
{
protected:
    TableTest()
    {
        gui3test::setSettings(tree.application.config,
                              R"({"gui": {"widgets": {"table": {"margin": 0, "scrollBar": {"size": 10}}}}})");
        tree.root.setSize(400, 400);
        tree.root.add(&table);
        table.setSize(200, 100);
    }

    // The returned pointer keeps the model alive after the table drops it, so its log can still be
    // read.
    std::shared_ptr<LoggingModel> adopt(std::uint64_t rows)
    {
        auto model = std::make_shared<LoggingModel>(rows);
        table.setModel(model);
        return model;
    }

    // The indices come in the order getRowWidgets iterates, which the tests expect to be
    // ascending.
    std::vector<std::uint64_t> built() const
    {
        std::vector<std::uint64_t> indices;
        for (const auto& [index, widget] : table.getRowWidgets())
            indices.push_back(index);
        return indices;
    }

    void press(std::uint64_t row, std::int32_t button = 0, std::uint32_t kind = MouseEvent::ButtonPressed)
    {
        MouseEvent e;
        e.kind = kind;
        e.x = 50;
        // The centre of the row on screen: row 3 at scroll 0 gives 3 x 20 + 10 = 70.
        e.y = static_cast<float>(row) * 20 + 10 - table.getScrollPosition();
        e.button = button;
        // Fired at the root, so the event has to find the table by position.
        tree.root.fireMouseEvent(e);
        // A press is always followed by a release; a call with the release kind sends only the
        // release.
        if (kind == MouseEvent::ButtonPressed)
        {
            e.kind = MouseEvent::ButtonReleased;
            tree.root.fireMouseEvent(e);
        }
    }

    // Sends the key state straight to the table, before the press that reads it.
    void control(bool down)
    {
        KeyEvent e;
        e.kind = down ? KeyEvent::Pressed : KeyEvent::Released;
        e.key = Key::fromCode(37);
        table.fireKeyEvent(e);
    }

    gui3test::TestTree tree;
    Table table;
};

TEST_F(TableTest, BuildsOnlyTheRowsInViewAndPlacesThem)
{
    auto model = adopt(100);
    // The scroll bar takes 10 of the 200 width, leaving 190.
    EXPECT_EQ(table.getRowPanel().getRect(), sf::FloatRect(0, 0, 190, 100));
    // 100 rows x 20 = 2000, and the scroll bar's maximum is 2000 - 100 = 1900.
    EXPECT_EQ(table.getContentHeight(), 2000);
    EXPECT_EQ(table.getScrollBar().getMaximum(), 1900);
    // A 100-high view over 20-high rows holds rows 0 to 4.
    EXPECT_EQ(built(), std::vector<std::uint64_t>({0, 1, 2, 3, 4}));
    EXPECT_EQ(model->take(), Log({"+0", "+1", "+2", "+3", "+4"}));
    // Two equal columns share the panel.
    EXPECT_EQ(model->getColumnWidth(0), 95);
    EXPECT_EQ(model->getColumnWidth(1), 95);

    // A small scroll builds only the row that entered.
    table.setScrollPosition(10);
    // At scroll 10, row 5 (100 to 120) enters the view; row 0 sits at 0 - 10 = -10 and row 5 at
    // 100 - 10 = 90.
    EXPECT_EQ(built(), std::vector<std::uint64_t>({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(model->take(), Log({"+5"}));
    EXPECT_EQ(table.getRowWidgets().at(0)->getRect(), sf::FloatRect(0, -10, 190, 20));
    EXPECT_EQ(table.getRowWidgets().at(5)->getRect(), sf::FloatRect(0, 90, 190, 20));

    // The view [30, 130) drops row 0, which ends at 20, and takes in row 6 (120 to 140).
    table.setScrollPosition(30);
    EXPECT_EQ(model->take(), Log({"-0", "+6"}));

    // A jump to a disjoint part removes every old row before building the new ones.
    table.setScrollPosition(500);
    EXPECT_EQ(built(), std::vector<std::uint64_t>({25, 26, 27, 28, 29}));
    EXPECT_EQ(model->take(), Log({"-1", "-2", "-3", "-4", "-5", "-6", "+25", "+26", "+27", "+28", "+29"}));
    EXPECT_EQ(table.getRowPanel().getChildren().size(), 5u);

    // The scroll bar clamps; the last rows end at the panel's bottom.
    table.setScrollPosition(1e9f);
    EXPECT_EQ(built(), std::vector<std::uint64_t>({95, 96, 97, 98, 99}));
}

TEST_F(TableTest, ModelsWithoutRowsOrShorterThanThePanel)
{
    auto empty = adopt(0);
    EXPECT_EQ(table.getContentHeight(), 0);
    EXPECT_TRUE(empty->take().empty());
    EXPECT_EQ(table.getVisibleRows(), Table::Range({0, 0}));

    // Three rows in a 100-high panel: the range's upper end is negative and the scroll bar's
    // clamping decides the position; every row is built either way.
    auto shortModel = adopt(3);
    // 3 x 20 - 100 = -40.
    EXPECT_EQ(table.getScrollBar().getMaximum(), -40);
    EXPECT_EQ(built(), std::vector<std::uint64_t>({0, 1, 2}));
    // Row 0 sits at minus whatever position the clamp produced.
    EXPECT_EQ(table.getRowWidgets().at(0)->getPosition().y, -table.getScrollPosition());

    // Replacing the model takes the rows out without telling the old model.
    auto next = adopt(10);
    EXPECT_EQ(shortModel->take(), Log({"+0", "+1", "+2"}));
    EXPECT_EQ(shortModel->getTable(), nullptr);
    EXPECT_EQ(next->getTable(), &table);
    // A null model is accepted and clears every row.
    table.setModel(nullptr);
    EXPECT_TRUE(built().empty());
}

TEST_F(TableTest, MouseAndControlSelectRows)
{
    auto model = adopt(10);
    model->take();
    struct Step
    {
        const char* name;
        bool multi;
        bool control;
        std::uint64_t row;
        std::int32_t button;
        std::vector<std::uint64_t> selection;
    };
    // Selection carries over from step to step, so the order of the steps matters.
    const Step steps[] = {
        {"left press selects", false, false, 1, 0, {1}},
        {"another left press replaces", false, false, 3, 0, {3}},
        {"right press changes nothing", false, false, 4, 1, {3}},
        {"control replaces in single mode", false, true, 4, 0, {4}},
        {"control on the selected row deselects", false, true, 4, 0, {}},
        {"control adds in multi mode", true, true, 2, 0, {2}},
        {"control adds a second", true, true, 3, 0, {2, 3}},
        {"control adds a third", true, true, 0, 0, {0, 2, 3}},
        {"control removes one", true, true, 2, 0, {0, 3}},
        {"plain press keeps one", true, false, 4, 0, {4}},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.name);
        // Multi-select is switched only when it changes, because switching it off clears the
        // selection, as the end of this test shows.
        if (s.multi != table.isMultiSelect())
            table.setMultiSelect(s.multi);
        control(s.control);
        press(s.row, s.button);
        EXPECT_EQ(std::vector<std::uint64_t>(table.getSelectedRows().begin(), table.getSelectedRows().end()),
                  s.selection);
    }
    // Releases the key so the release-only press below is a plain one.
    control(false);
    // A release alone selects nothing.
    press(1, 0, MouseEvent::ButtonReleased);
    EXPECT_EQ(table.getSelectedRow(), 4);

    table.clearSelection();
    EXPECT_EQ(table.getSelectedRow(), -1);
    table.setMultiSelect(true);
    for (std::uint64_t row : {6, 2, 4})
        table.selectRow(row);
    // With several rows selected, getSelectedRow gives -2; with none selected, it gives -1.
    EXPECT_EQ(table.getSelectedRow(), -2);
    // An index past the 10 rows is ignored.
    table.selectRow(42); // beyond the rows
    EXPECT_EQ(table.getSelectedRows().size(), 3u);
    model->take();
    table.setMultiSelect(false);
    // Leaving multi-select deselects every row, in ascending order.
    EXPECT_EQ(model->take(), Log({"d2", "d4", "d6"}));
    EXPECT_EQ(table.getSelectedRow(), -1);
}

TEST_F(TableTest, ShrinkingTheModelPrunesTheSelection)
{
    auto model = adopt(10);
    table.setMultiSelect(true);
    for (std::uint64_t row : {0, 2, 3, 9})
        table.selectRow(row);
    // Scrolls to rows 5 to 9 before the shrink.
    table.setScrollPosition(100);
    model->take();
    // Rows 3 and 9 are no longer within 3 rows and leave the selection; 0 and 2 stay. 60 of
    // content now fits the 100-high panel.
    model->resize(3);
    EXPECT_EQ(std::vector<std::uint64_t>(table.getSelectedRows().begin(), table.getSelectedRows().end()),
              std::vector<std::uint64_t>({0, 2}));
    // No notifications for the pruned rows; the rows now fit the panel.
    for (const std::string& entry : model->take())
        EXPECT_NE(entry[0], 'd') << entry;
    EXPECT_EQ(built(), std::vector<std::uint64_t>({0, 1, 2}));
}

TEST_F(TableTest, AMillionRowsBuildOnlyTheRowsInView)
{
    auto model = adopt(1000000);
    // 19990000 lies just below the maximum, 1000000 x 20 - 100; 1e9 clamps to that maximum.
    for (float position : {0.f, 10.f, 19990000.f, 7654321.f, 7654331.f, 123.f, 1e9f})
    {
        table.setScrollPosition(position);
        // A 100-high view over 20-high rows touches at most 6 rows, wherever it starts.
        EXPECT_LE(table.getRowWidgets().size(), 6u) << position;
        EXPECT_LE(table.getRowPanel().getChildren().size(), 6u) << position;
    }
    // Clamped at the end: 1000000 - 5 to 999999.
    EXPECT_EQ(built(), std::vector<std::uint64_t>({999995, 999996, 999997, 999998, 999999}));
    // Seven jumps build fewer than 40 rows in total, far from the whole model.
    EXPECT_LT(model->built, 40u);
    tree.application.runInvocations();
}

TEST_F(TableTest, DecorationsAndLocatingRows)
{
    gui3test::setSettings(tree.application.config,
                          R"({"gui": {"widgets": {"table": {"margin": 3, "scrollBar": {"size": 10}}}}})");
    table.setSize(200, 101);
    // Margin 3: 3 + 187 = 190 leaves the 10-wide scroll bar, and 101 - 2 x 3 = 95 high.
    EXPECT_EQ(table.getRowPanel().getRect(), sf::FloatRect(3, 3, 187, 95));
    table.setBackgroundVisible(false);
    // Without the background the margin goes, and the panel starts at (0, 0).
    EXPECT_EQ(table.getRowPanel().getRect(), sf::FloatRect(0, 0, 190, 101));
    table.setScrollBarVisible(false);
    EXPECT_EQ(table.getRowPanel().getRect(), sf::FloatRect(0, 0, 200, 101));
    EXPECT_FALSE(table.isScrollBarVisible());

    adopt(50);
    // A reversed row range {5, 2} throws.
    EXPECT_THROW(table.locateVisibleRow({0, 100}, {5, 2}, 0.5f), Error);
    // A range of width zero answers its own start.
    EXPECT_EQ(table.locateVisibleRow({0, 100}, {4, 4}, 0.5f), 4u);
    // Every start finds a row of the view [200, 260): rows 10 to 12.
    for (float t : {0.f, 0.3f, 0.99f, 1.f})
    {
        // The view [200, 260) starts at row 200 / 20 = 10 and ends in row 259 / 20 = 12.
        const std::uint64_t row = table.locateVisibleRow({200, 260}, {0, 50}, t);
        EXPECT_GE(row, 10u);
        EXPECT_LE(row, 12u);
    }
    // A view past the 50 rows of content answers 50, the end of the row range.
    EXPECT_EQ(table.locateVisibleRow({2000, 2100}, {0, 50}, 0.5f), 50u);
    // The upper end is exclusive: rows 10 to 12 give {10, 13}, the same with or without the hint
    // 11.
    EXPECT_EQ(table.computeVisibleRows({200, 260}), Table::Range({10, 13}));
    EXPECT_EQ(table.computeVisibleRows({200, 260}, 11), Table::Range({10, 13}));
    EXPECT_EQ(table.expandVisibleRange({200, 260}, 30), Table::Range({30, 30}));
}

TEST_F(TableTest, TheWheelOverTheRowsScrollsWithTheStyledSpeed)
{
    gui3test::setSettings(tree.application.config, R"({"gui": {"widgets": {
        "table": {"margin": 0, "scrollBar": {"size": 10, "speed": 3, "smooth": false}},
        "slider": {"scrolling": {"speed": 10}}}}})");
    // The style is reloaded after the settings change so the scroll bar takes the new speed and
    // turns smooth scrolling off.
    tree.root.fireStateEvent(StateEvent::ConfigChanged);
    auto model = adopt(100);
    EXPECT_FALSE(table.getScrollBar().isSmoothScrolling());
    MouseEvent e;
    e.kind = MouseEvent::VerticalWheel;
    e.x = 50;
    e.y = 50;
    e.wheelDelta = -1;
    tree.root.fireMouseEvent(e);
    // One wheel step moves 30, the product of the table's speed 3 and the slider's speed 10 set
    // here.
    EXPECT_EQ(table.getScrollPosition(), 30);
    // The view [30, 130) holds rows 1 to 6.
    EXPECT_EQ(built(), std::vector<std::uint64_t>({1, 2, 3, 4, 5, 6}));
}

TEST_F(TableTest, BackgroundShowsTheFocus)
{
    gui3test::RecordingRenderer renderer;
    table.setRenderer(&renderer);
    table.getBackground().repaint();
    ASSERT_FALSE(renderer.boxes.empty());
    // The background's box covers the whole 200 x 100 table; its state changes from 72 to 106 once
    // the table has focus.
    EXPECT_EQ(renderer.boxes.back().state, 72u);
    EXPECT_EQ(renderer.boxes.back().rect, sf::FloatRect(0, 0, 200, 100));
    table.requestFocus();
    ASSERT_TRUE(table.isFocused());
    table.getBackground().repaint();
    EXPECT_EQ(renderer.boxes.back().state, 106u);
}

} // namespace
