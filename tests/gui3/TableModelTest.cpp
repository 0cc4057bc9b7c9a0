/*
 * Tests the string models, first on their own and then inside a Table. StringList is a one-column
 * data model that answers out-of-range cells with empty strings and fires events on set, resize
 * and setStrings. StringTableViewModel keeps column names and reports geometry even with no table.
 * Its Row widget lays out cells after the configured spacing, and inside a Table its rows follow
 * data changes, selection, focus and scrolling.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui3/Table.hpp"
#include "gui3/TableModel.hpp"
#include "gui3/Text.hpp"
#include "gui3/support/Settings.hpp"
#include "gui3/support/TestTree.hpp"

using namespace gui3;

namespace
{

TEST(StringListTest, AnswersItsStringsAndAnnouncesChanges)
{
    StringList list({"A", "B"});
    std::vector<StringTableDataModel::Event> events;
    list.addListener([&](const StringTableDataModel::Event& e) { events.push_back(e); }, 7, 0);

    EXPECT_EQ(list.getString(1, 0), "B");
    // Out-of-range columns and rows answer an empty string instead of failing.
    EXPECT_EQ(list.getString(1, 1), "");
    EXPECT_EQ(list.getString(2, 0), "");
    EXPECT_EQ(list.getColumnCount(), 1u);
    EXPECT_EQ(list.get(5), "");

    list.set(2, "C"); // at the count: nothing
    EXPECT_TRUE(events.empty());
    // A set within the range fires one event naming the changed row and column.
    list.set(1, "C");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 1u);
    EXPECT_EQ(events[0].row, 1u);
    EXPECT_EQ(events[0].column, 0u);
    // resize fires even when the count does not change, so two resizes add two events.
    list.resize(2); // the same count still announces the rows
    list.resize(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].kind, 4u);
    // The row added by resize(3) is empty.
    EXPECT_EQ(list.getStrings(), std::vector<std::string>({"A", "C", ""}));
    // Replacing all strings fires the same kind as resize.
    list.setStrings({"x"});
    EXPECT_EQ(events.back().kind, 4u);
    EXPECT_EQ(list.getRowCount(), 1u);
}

TEST(StringTableViewModelTest, ColumnNamesAndGeometryWithoutATable)
{
    StringTableViewModel model;
    std::vector<TableViewModel::Event> events;
    model.addListener([&](const TableViewModel::Event& e) { events.push_back(e); }, AllKinds, 0);
    // Naming column 3 pads columns 0 to 2 with empty names.
    model.setColumnName(3, "X");
    EXPECT_EQ(model.getColumnNames(), std::vector<std::string>({"", "", "", "X"}));
    EXPECT_EQ(model.getColumnName(3), "X");
    EXPECT_EQ(model.getColumnName(7), "");
    // Clearing the last name trims the trailing empty names, so the list becomes empty.
    model.setColumnName(3, "");
    EXPECT_TRUE(model.getColumnNames().empty());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, 8u);
    EXPECT_EQ(events[1].second, 3u);

    // With no table attached, row height, row position and column width all come out as 0.
    model.setDataModel(std::make_shared<StringList>(std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(model.getRowCount(), 2u);
    EXPECT_EQ(model.getRowHeight(0), 0);
    EXPECT_EQ(model.getRowPosition(1), 0);
    EXPECT_EQ(model.getColumnWidth(4), 0);
}

TEST(StringTableViewModelTest, RowsShareTheirWidthAfterTheSpacing)
{
    gui3test::TestTree tree;
    // 5 on the left, 5 on the right and 10 between the two cells, 20 in total.
    gui3test::setSettings(tree.application.config, R"({"gui": {"models": {"table": {"string": {
        "columnSpacing": {"left": 5, "right": 5, "between": 10}}}}}})");
    StringTableViewModel model;
    auto row = std::make_shared<StringTableViewModel::Row>(model);
    tree.root.add(row.get());
    row->setCellCount(2);
    row->setCellWidth(0, 100);
    row->setCellWidth(1, 100);
    row->setSize(220, 20);

    // The widths are scaled by (220 - 20) / 220, so 100 becomes trunc(90.9) = 90 and the second
    // cell starts at trunc(5 + 90.9 + 10) = 105.
    const double factor = (220.0 - 5 - 5 - 10) / 220;
    Widget& first = *row->getCell(0)->getWidget();
    Widget& second = *row->getCell(1)->getWidget();
    EXPECT_EQ(first.getRect(), sf::FloatRect(5, 0, static_cast<float>(std::trunc(factor * 100)), 20));
    EXPECT_EQ(second.getPosition().x, static_cast<float>(std::trunc(5 + factor * 100 + 10)));
    // The highlight covers the whole row, spacing included.
    EXPECT_EQ(row->getHighlight().getRect(), sf::FloatRect(0, 0, 220, 20));

    // Cells beyond the count go, and leave the row.
    std::weak_ptr<Widget> gone = row->getCell(1)->getWidget();
    row->setCellCount(1);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(row->getChildren().size(), 2u); // the highlight and one cell
    EXPECT_EQ(row->getCellCount(), 1u);
    // row is destroyed before tree at the end of the test, so it is taken out of the root first.
    tree.root.remove(row.get());
}

// A string model shown by a table: the rows carry the data's texts, follow its changes and dim
// their highlight while the table is not focused.
TEST(StringTableViewModelTest, RowsFollowTheDataSelectionAndFocus)
{
    gui3test::TestTree tree;
    // Margin 0 and a scroll bar of size 0 give the single column the table's full 100 width; rows
    // are 25 high.
    gui3test::setSettings(tree.application.config, R"({"gui": {
        "widgets": {"table": {"margin": 0, "scrollBar": {"size": 0}}},
        "models": {"table": {"string": {"rowHeight": 25, "selection": {
            "focused": {"topColor": [255, 0, 0], "bottomColor": [200, 0, 0]},
            "unfocused": {"topColor": [90, 90, 90], "bottomColor": [80, 80, 80]}}}}}}})");
    Table table;
    tree.root.setSize(400, 400);
    tree.root.add(&table);
    table.setSize(100, 60);
    auto data = std::make_shared<StringList>(std::vector<std::string>{"zero", "one", "two", "three", "four"});
    auto model = std::make_shared<StringTableViewModel>();
    model->setDataModel(data);
    table.setModel(model);

    EXPECT_EQ(model->getRowHeight(3), 25);
    // Row 3 starts at 3 x 25 = 75.
    EXPECT_EQ(model->getRowPosition(3), 75);
    // A 60-high view touches rows 0 (0 to 25), 1 (25 to 50) and 2 (50 to 75).
    ASSERT_EQ(model->getRows().size(), 3u); // 0 to 2 in a 60-high view
    // Casts the first cell's widget to Text; dynamic_pointer_cast would give null for any other
    // widget type.
    auto text = [&](std::uint64_t row) {
        auto* cell = model->getRows().at(row)->getCell(0);
        return std::dynamic_pointer_cast<Text>(cell->getWidget())->getText();
    };
    EXPECT_EQ(text(1), "one");
    EXPECT_EQ(model->getColumnWidth(0), 100);
    // A change in the data reaches the text of the row already built.
    data->set(1, "ONE");
    EXPECT_EQ(text(1), "ONE");

    table.selectRow(2);
    StringTableViewModel::Row& row = *model->getRows().at(2);
    EXPECT_TRUE(row.isSelected());
    EXPECT_FALSE(model->getRows().at(1)->isSelected());

    // The table is not focused yet.
    EXPECT_TRUE(row.isUnfocused());
    EXPECT_EQ(row.getHighlight().getFirstColor(), sf::Color(90, 90, 90));
    table.requestFocus();
    ASSERT_TRUE(table.isFocused());
    EXPECT_FALSE(row.isUnfocused());
    EXPECT_EQ(row.getHighlight().getFirstColor(), sf::Color(255, 0, 0));
    EXPECT_EQ(row.getHighlight().getSecondColor(), sf::Color(200, 0, 0));
    table.clearParentFocus();
    EXPECT_TRUE(row.isUnfocused());

    // Scrolling away forgets rows; a selected row built again shows its highlight.
    table.setScrollPosition(1000);
    EXPECT_EQ(model->getRows().count(0), 0u);
    // Row 2 is built again and comes back selected.
    table.setScrollPosition(0);
    EXPECT_TRUE(model->getRows().at(2)->isSelected());

    // Shrinking the data reaches the table through the view model.
    data->resize(1);
    // After the data shrinks to one row, no row is selected any more and only one row widget
    // remains.
    EXPECT_EQ(table.getSelectedRow(), -1);
    EXPECT_EQ(table.getRowWidgets().size(), 1u);
    tree.application.runInvocations();
}

} // namespace
