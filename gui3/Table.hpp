#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "gui3/Container.hpp"
#include "gui3/Panel.hpp"
#include "gui3/Slider.hpp"
#include "gui3/TableModel.hpp"

namespace gui3
{

// A scrolling list of rows supplied by a view model. Row widgets exist only for the rows in
// view and go when they leave it, so a model may hold any number of rows; every row's position
// and height come from the model. A left press selects one row; with a Control key held it
// toggles one (adding it only in multi-select mode). A vertical scroll bar and a background box
// can each be switched off.
class Table : public Container
{
public:
    // A vertical interval of content coordinates.
    struct View
    {
        float top = 0;
        float bottom = 0;
    };
    // Row indices [first, end).
    struct Range
    {
        std::uint64_t first = 0;
        std::uint64_t end = 0;
        bool operator==(const Range&) const = default;
    };

    class Background : public Widget
    {
    public:
        explicit Background(Table& table);
        ~Background() override;
        void paint(Canvas& canvas) override;

    private:
        Table& table;
    };

    Table();
    ~Table() override;

    void setModel(std::shared_ptr<TableViewModel> model);
    const std::shared_ptr<TableViewModel>& getModel() const { return model; }

    void selectRow(std::uint64_t row);
    void deselectRow(std::uint64_t row);
    void clearSelection();
    bool isRowSelected(std::uint64_t row) const { return selection.count(row) != 0; }
    // -1 for none, -2 for several, else the row.
    std::int64_t getSelectedRow() const;
    const std::set<std::uint64_t>& getSelectedRows() const { return selection; }
    void setMultiSelect(bool multiSelect);
    bool isMultiSelect() const { return multiSelect; }

    // The content coordinate at the top of the view.
    float getScrollPosition() const { return scrollBar.getValue(); }
    float getScrollBottom() const { return getScrollPosition() + rowPanel.getSize().y; }
    // Clamped to the scroll range.
    void setScrollPosition(float position) { scrollBar.setValue(position); }

    void setBackgroundVisible(bool visible);
    bool isBackgroundVisible() const { return background.isVisible(); }
    void setScrollBarVisible(bool visible);
    bool isScrollBarVisible() const { return scrollBar.isVisible(); }

    float getContentHeight() const;
    // -1 above the view, 0 in it, 1 below it.
    int getRowPlacement(View view, std::uint64_t row) const;
    // A row of the range that lies in view, found by interpolation starting at the fraction t
    // of the range; the range's end when none does. Throws Error for a range ending before it
    // starts.
    std::uint64_t locateVisibleRow(View view, Range range, float fraction) const;
    // The run of rows in view around a row in view; empty at the row otherwise.
    Range expandVisibleRange(View view, std::uint64_t row) const;
    Range computeVisibleRows(View view) const;
    Range computeVisibleRows(View view, std::uint64_t hint) const;
    Range getVisibleRows() const { return {visibleFirst, visibleEnd}; }
    // The rows that have widgets, by index.
    std::map<std::uint64_t, Widget*> getRowWidgets() const;

    void updateLayout();
    void updateColumnWidths();
    void updateScrollRange();
    void updateVisibleRows();
    void positionRows();
    void reloadStyle();

    Panel& getRowPanel() { return rowPanel; }
    Slider& getScrollBar() { return scrollBar; }
    Background& getBackground() { return background; }

private:
    struct RowEntry
    {
        std::shared_ptr<Widget> widget;
        Widget::MouseChannel::ScopedSubscription mouseSubscription;
    };

    void createRow(std::uint64_t row);
    void removeRow(std::uint64_t row, bool notifyModel);
    void onRowMouse(std::uint64_t row, const MouseEvent& event);
    void pruneSelection();
    std::uint64_t getRowCount() const;

    std::shared_ptr<TableViewModel> model;
    TableViewModel::EventChannel::ScopedSubscription modelSubscription;
    bool multiSelect = false;
    bool controlHeld = false;
    std::set<std::uint64_t> selection;
    std::uint64_t visibleFirst = 0;
    std::uint64_t visibleEnd = 0;
    Panel rowPanel;
    Slider scrollBar;
    Background background;
    std::map<std::uint64_t, RowEntry> rows;
};

} // namespace gui3
