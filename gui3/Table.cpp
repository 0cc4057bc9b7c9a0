/*
 * Table shows rows from a TableViewModel as widgets inside rowPanel, and only rows whose vertical
 * extent overlaps the current view have a widget. Rows are found by an interpolation search over
 * the model's row positions, then widened row by row in both directions. Scroll-bar changes,
 * layout changes and model notices all end in updateVisibleRows, which creates or removes only the
 * rows that entered or left the view and then repositions all of them. The selection is a set of
 * row indices, and each addition or removal is reported to the model.
 */
#include "gui3/Table.hpp"

#include <algorithm>
#include <utility>

#include "core/Error.hpp"
#include "core/cfg/Config.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Renderer.hpp"

namespace gui3
{

namespace
{

struct TableKeys
{
    cfg::TypedKey<double> margin{"gui.widgets.table.margin"};
    cfg::TypedKey<double> scrollBarSize{"gui.widgets.table.scrollBar.size"};
    cfg::TypedKey<double> scrollBarSpeed{"gui.widgets.table.scrollBar.speed"};
    cfg::TypedKey<bool> scrollBarSmooth{"gui.widgets.table.scrollBar.smooth"};
};

const TableKeys& tableKeys()
{
    // Built once, on the first call, and shared by every table.
    static const TableKeys instance;
    return instance;
}

// Made while the engine starts, so that its settings are declared before any game runs.
[[maybe_unused]] const TableKeys& tableKeysAtStart = tableKeys();

} // namespace

Table::Background::Background(Table& table) : table(table)
{
    // The background follows the table's rectangle and repaints on focus changes, because its look
    // depends on focus.
    table.addStateListener(
        [this](const StateEvent&) {
            setRect(this->table.getLocalRect());
            invalidateVertices();
        },
        StateEvent::Resized | StateEvent::FocusGained | StateEvent::FocusLost, 0);
    setRect(table.getLocalRect());
}

Table::Background::~Background() = default;

void Table::Background::paint(Canvas& canvas)
{
    const std::uint32_t state = table.isFocused()
                                    ? Renderer::Pressed | Renderer::Background | Renderer::Focused | Renderer::Dark
                                    : Renderer::Background | Renderer::Dark;
    canvas.getRenderer().drawBaseBox(canvas, Renderer::Box(getLocalRect(), state));
}

Table::Table() : background(*this)
{
    addStateListener(
        [this](const StateEvent& event) {
            if (event.kind == StateEvent::Resized)
                updateLayout();
            else if (event.kind == StateEvent::ConfigChanged)
                reloadStyle();
        },
        AllKinds, 0);
    // Every change of scroll position recomputes which rows exist.
    scrollBar.addEventListener([this](Slider::Event) { updateVisibleRows(); }, Slider::Event::ValueChanged, 0);
    addKeyListener(
        [this](const KeyEvent& event) {
            // The flag reflects the most recent control-key event: a press sets it and a release
            // clears it.
            if (event.key.isControl())
                controlHeld = event.kind == KeyEvent::Pressed;
        },
        KeyEvent::Pressed | KeyEvent::Released, 0);
    // Drawn behind the rows and the scroll bar.
    background.setZOrder(-1);
    // Setting orientation 2 makes the slider vertical, so the vertical wheel over the row area
    // scrolls it.
    scrollBar.addScrollSource(rowPanel, -50);
    scrollBar.setOrientation(2);
    // The three parts are members added as raw pointers; the table owns them itself.
    Container::add(&background);
    Container::add(&rowPanel);
    Container::add(&scrollBar);
}

Table::~Table()
{
    if (model)
    {
        // The listener is ended before the model is unlinked, so the model's reaction cannot call
        // back into a table being destroyed.
        modelSubscription.reset();
        model->setTable(nullptr);
    }
    rows.clear();
    removeAll();
}

// ---- model and selection ----

std::uint64_t Table::getRowCount() const
{
    return model ? model->getRowCount() : 0;
}

void Table::setModel(std::shared_ptr<TableViewModel> next)
{
    // Setting the same model again changes nothing.
    if (next == model)
        return;
    // The rows go without the old model hearing of it: it is being replaced as a whole.
    while (!rows.empty())
        removeRow(rows.begin()->first, false);
    // The old range must not be compared against the new model's rows.
    visibleFirst = visibleEnd = 0;
    std::shared_ptr<TableViewModel> previous = std::move(model);
    if (previous)
    {
        modelSubscription.reset();
        previous->setTable(nullptr);
    }
    model = std::move(next);
    if (model)
    {
        model->setTable(this);
        modelSubscription = model->addListener(
            [this](const TableViewModel::Event& event) {
                // A shrinking row count can leave selected indices past the end.
                if (event.kind == TableViewModel::Event::RowsChanged)
                    pruneSelection();
                if (event.kind == TableViewModel::Event::RowsChanged ||
                    event.kind == TableViewModel::Event::GeometryChanged)
                {
                    updateScrollRange();
                    updateVisibleRows();
                }
            },
            AllKinds, 0);
    }
    // Indices past the new row count leave the selection without the model hearing of it. With no
    // model, the count is 0, so the whole selection goes.
    pruneSelection();
    if (model)
        updateColumnWidths();
    // The new model's content decides the scroll range: without this a table laid out before
    // adopting a model kept the old range (and position) and showed none of its rows. The
    // geometry notice a model may send from setTable comes before the listener above exists.
    updateScrollRange();
    updateVisibleRows();
}

void Table::selectRow(std::uint64_t row)
{
    // In single-select mode, selecting the sole selected row reports a deselect and then a new
    // select for it.
    if (!multiSelect)
        clearSelection();
    if (!model || row >= model->getRowCount() || selection.count(row))
        return;
    selection.insert(row);
    model->onRowSelected(row);
}

void Table::deselectRow(std::uint64_t row)
{
    if (!model || row >= model->getRowCount() || !selection.count(row))
        return;
    selection.erase(row);
    model->onRowDeselected(row);
}

void Table::clearSelection()
{
    std::set<std::uint64_t> former;
    former.swap(selection);
    if (model)
        for (std::uint64_t row : former)
            model->onRowDeselected(row);
}

std::int64_t Table::getSelectedRow() const
{
    // −1 means no row is selected; −2 means more than one is.
    if (selection.empty())
        return -1;
    if (selection.size() > 1)
        return -2;
    return static_cast<std::int64_t>(*selection.begin());
}

void Table::setMultiSelect(bool value)
{
    multiSelect = value;
    // A single-select table keeps at most one row, so a larger selection is dropped.
    if (selection.size() > 1)
        clearSelection();
}

void Table::pruneSelection()
{
    // Erases every index at or past the row count. For example, with 5 rows, {1, 4, 7} becomes {1,
    // 4}.
    selection.erase(selection.lower_bound(getRowCount()), selection.end());
}

void Table::onRowMouse(std::uint64_t row, const MouseEvent& event)
{
    // Only a press of button 0 changes the selection.
    if (event.kind != MouseEvent::ButtonPressed || event.button != 0)
        return;
    if (controlHeld)
    {
        // With control held, the row is toggled. In single-select mode, selectRow still drops the
        // others.
        if (isRowSelected(row))
            deselectRow(row);
        else
            selectRow(row);
        return;
    }
    clearSelection();
    selectRow(row);
}

// ---- decorations and layout ----

void Table::setBackgroundVisible(bool visible)
{
    if (visible == background.isVisible())
        return;
    background.setVisible(visible);
    updateLayout();
}

void Table::setScrollBarVisible(bool visible)
{
    if (visible == scrollBar.isVisible())
        return;
    scrollBar.setVisible(visible);
    updateLayout();
}

void Table::updateLayout()
{
    const cfg::Config& config = getConfig();
    // The margin applies only while the background is visible, and the bar's width only while the
    // bar is visible.
    const float m = background.isVisible() ? static_cast<float>(config.getDouble(tableKeys().margin)) : 0.f;
    const float s = scrollBar.isVisible() ? static_cast<float>(config.getDouble(tableKeys().scrollBarSize)) : 0.f;
    const sf::Vector2f size = getSize();
    // For example, with a 300 × 200 table, m = 4 and s = 12, rowPanel is (4, 4, 284, 192) and the
    // scroll bar is (288, 0, 12, 200).
    rowPanel.setRect(m, m, size.x - m - s, size.y - 2 * m);
    scrollBar.setRect(size.x - s, 0, s, size.y);
    updateColumnWidths();
    updateScrollRange();
    updateVisibleRows();
}

void Table::reloadStyle()
{
    const cfg::Config& config = getConfig();
    scrollBar.setScrollFactor(static_cast<float>(config.getDouble(tableKeys().scrollBarSpeed)));
    scrollBar.setSmoothScrolling(config.getBool(tableKeys().scrollBarSmooth));
    updateLayout();
}

void Table::updateColumnWidths()
{
    // Nothing is sized until a model is set.
    if (!model)
        return;
    const std::uint64_t columns = model->getColumnCount();
    float rest = rowPanel.getSize().x;
    for (std::uint64_t c = 0; c < columns; ++c)
    {
        const TableViewModel::ColumnWidth spec = model->getColumnWidthSpec(c);
        // Kind 0 is a fixed width, and those widths are subtracted first.
        if (spec.kind == 0)
            rest -= spec.value;
    }
    rest = std::max(rest, 0.f);
    for (std::uint64_t c = 0; c < columns; ++c)
    {
        const TableViewModel::ColumnWidth spec = model->getColumnWidthSpec(c);
        // Kind 1 takes its fraction of what the fixed columns left; any other kind gets 0. For
        // example, on a 300-wide panel with columns fixed 100, 0.5 and 0.5, the widths are 100,
        // 100 and 100.
        model->setColumnWidth(c, spec.kind == 0 ? spec.value : spec.kind == 1 ? spec.value * rest : 0.f);
    }
}

float Table::getContentHeight() const
{
    const std::uint64_t n = getRowCount();
    if (n == 0)
        return 0;
    // The bottom of the last row. This holds only while rows are laid out in index order.
    return model->getRowPosition(n - 1) + model->getRowHeight(n - 1);
}

void Table::updateScrollRange()
{
    // Content shorter than the panel gives a negative upper end; the scroll bar's clamping then
    // decides the position.
    scrollBar.setRange(0, getContentHeight() - rowPanel.getSize().y);
}

// ---- visible rows ----

int Table::getRowPlacement(View view, std::uint64_t row) const
{
    // −1 means the row ends at or above the view's top, 1 means it starts at or below the bottom,
    // and 0 means it overlaps the view.
    const float p = model->getRowPosition(row);
    const float h = model->getRowHeight(row);
    if (view.top >= p + h)
        return -1;
    if (p >= view.bottom)
        return 1;
    return 0;
}

// Narrows [lo, hi) by probing the row at fraction t of the way between the bounds. When the range
// closes without a hit, lo is returned, which expandVisibleRange turns into an empty range.
std::uint64_t Table::locateVisibleRow(View view, Range range, float t) const
{
    const float contentHeight = getContentHeight();
    std::uint64_t lo = range.first, hi = range.end;
    for (;;)
    {
        if (hi == lo)
            return lo;
        if (hi < lo)
            throw Error("Invalid bounds for Table::locateVisibleRow");
        const float guess = (1 - t) * static_cast<float>(lo) + t * static_cast<float>(hi);
        std::uint64_t k;
        // The guess is kept within [lo, hi − 1]. For example, lo 0, hi 100 and t 0.25 give k = 25.
        if (guess >= static_cast<float>(hi - 1))
            k = hi - 1;
        else if (guess > static_cast<float>(lo)) // also false for a fraction that is not a number
            k = std::max(static_cast<std::uint64_t>(guess), lo);
        else
            k = lo;
        const float p = model->getRowPosition(k);
        const float h = model->getRowHeight(k);
        // The next probe's fraction is the probed row's centre as a share of the content height.
        t = (((p + h) - p) * 0.5f + p) / contentHeight;
        if (view.top >= p + h)
            lo = k + 1;
        else if (p >= view.bottom)
            hi = k;
        else
            return k;
    }
}

Table::Range Table::expandVisibleRange(View view, std::uint64_t row) const
{
    const std::uint64_t count = getRowCount();
    // A row that is out of range or not in view gives an empty range at that row.
    if (row >= count || getRowPlacement(view, row) != 0)
        return {row, row};
    std::uint64_t first = row;
    // Walks one row at a time in both directions while rows still overlap the view.
    while (first > 0 && getRowPlacement(view, first - 1) == 0)
        --first;
    std::uint64_t last = row;
    while (last + 1 < count && getRowPlacement(view, last + 1) == 0)
        ++last;
    return {first, last + 1};
}

Table::Range Table::computeVisibleRows(View view) const
{
    const std::uint64_t count = getRowCount();
    if (count == 0)
        return {0, 0};
    // The search starts at the view's centre as a share of the content. For example, a view of
    // 100..300 over content 1000 gives 0.2.
    const float t = ((view.bottom - view.top) * 0.5f + view.top) / getContentHeight();
    return expandVisibleRange(view, locateVisibleRow(view, {0, count}, t));
}

Table::Range Table::computeVisibleRows(View view, std::uint64_t hint) const
{
    const std::uint64_t count = getRowCount();
    if (count == 0)
        return {0, 0};
    // The hint is the middle of the previous range. If that row is still in view, the search is
    // skipped; otherwise a full search is done.
    if (hint < count && getRowPlacement(view, hint) == 0)
        return expandVisibleRange(view, hint);
    return computeVisibleRows(view);
}

void Table::updateVisibleRows()
{
    if (model)
    {
        const float top = getScrollPosition();
        const View view{top, top + rowPanel.getSize().y};
        // For example, a previous range of [10, 20) gives a hint of 15. Before any rows exist, the
        // hint is 0.
        const Range next = computeVisibleRows(view, visibleFirst + (visibleEnd - visibleFirst) / 2);
        const Range old{visibleFirst, visibleEnd};
        // When the ranges overlap, only the difference is touched. For example, going from [10,
        // 20) to [15, 25) removes rows 10 to 14 and creates rows 20 to 24.
        if (next.end > old.first && next.first < old.end)
        {
            for (std::uint64_t i = std::min(old.first, next.first); i < std::max(old.end, next.end); ++i)
            {
                const bool inOld = i >= old.first && i < old.end;
                const bool inNew = i >= next.first && i < next.end;
                if (inOld && !inNew)
                    removeRow(i, true);
                else if (inNew && !inOld)
                    createRow(i);
            }
        }
        else
        {
            for (std::uint64_t i = old.first; i < old.end; ++i)
                removeRow(i, true);
            for (std::uint64_t i = next.first; i < next.end; ++i)
                createRow(i);
        }
        visibleFirst = next.first;
        visibleEnd = next.end;
    }
    else
        visibleFirst = visibleEnd = 0;
    // This runs even when the range is unchanged, because scrolling moves the rows within the same
    // range.
    positionRows();
}

void Table::positionRows()
{
    const float scroll = getScrollPosition();
    const float width = rowPanel.getSize().x;
    for (auto& [index, entry] : rows)
        entry.widget->setRect(0, model->getRowPosition(index) - scroll, width, model->getRowHeight(index));
}

void Table::createRow(std::uint64_t index)
{
    // The model builds the widget and is told whether the row is selected.
    std::shared_ptr<Widget> widget = model->createRow(index, isRowSelected(index));
    // removeRow hides the widgets it drops, so a widget handed out again is shown here.
    widget->setVisible(true);
    RowEntry entry;
    // The listener captures the row's index. Its subscription lives in the entry and ends when the
    // entry is erased.
    entry.mouseSubscription =
        widget->addMouseListener([this, index](const MouseEvent& event) { onRowMouse(index, event); }, AllKinds, 0);
    // rowPanel takes a shared reference to the widget.
    rowPanel.add(widget);
    entry.widget = std::move(widget);
    rows[index] = std::move(entry);
}

void Table::removeRow(std::uint64_t index, bool notifyModel)
{
    // The model is told about the removal before the lookup, whether or not the row has an entry.
    if (notifyModel)
        model->onRowRemoved(index);
    auto at = rows.find(index);
    if (at == rows.end())
        return;
    rowPanel.remove(at->second.widget.get());
    // Hidden after leaving the panel; the panel's own release of it is deferred.
    at->second.widget->setVisible(false);
    rows.erase(at);
}

std::map<std::uint64_t, Widget*> Table::getRowWidgets() const
{
    // The pointers stay valid only while these rows exist.
    std::map<std::uint64_t, Widget*> widgets;
    for (const auto& [index, entry] : rows)
        widgets.emplace(index, entry.widget.get());
    return widgets;
}

} // namespace gui3
