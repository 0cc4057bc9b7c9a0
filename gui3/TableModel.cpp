/*
 * Implements the string data models, the base view model and a string view model whose rows are
 * containers of text cells over a highlight gradient. A StringTableDataModel fires events;
 * setDataModel subscribes to them, updates the texts of rows already built, and passes the change
 * on as view model events. The table asks createRow for rows in view and reports removals and
 * selection changes, all of which look the row up in the rows map, so a row must be in that map
 * before it can be styled or selected. Row styling reads config keys from one static RowStyleKeys,
 * picking the focused or unfocused set by the attached table's focus.
 */
#include "gui3/TableModel.hpp"

#include <cmath>
#include <utility>

#include "core/cfg/Config.hpp"
#include "gui3/Application.hpp"
#include "gui3/Table.hpp"
#include "gui3/Text.hpp"

namespace gui3
{

namespace
{

struct RowStyleKeys
{
    struct Selection
    {
        // Each key is the prefix plus a fixed suffix, so the focused prefix gives
        // "gui.models.table.string.selection.focused.topColor" and so on.
        explicit Selection(const std::string& prefix)
            : topColor(prefix + "topColor"), bottomColor(prefix + "bottomColor"), outlineColor(prefix + "outlineColor"),
              outlineThickness(prefix + "outlineThickness")
        {
        }
        cfg::ColorKey topColor;
        cfg::ColorKey bottomColor;
        cfg::ColorKey outlineColor;
        cfg::TypedKey<double> outlineThickness;
    };

    cfg::TypedKey<double> rowHeight{"gui.models.table.string.rowHeight"};
    cfg::TypedKey<double> spacingLeft{"gui.models.table.string.columnSpacing.left"};
    cfg::TypedKey<double> spacingRight{"gui.models.table.string.columnSpacing.right"};
    cfg::TypedKey<double> spacingBetween{"gui.models.table.string.columnSpacing.between"};
    Selection focused{"gui.models.table.string.selection.focused."};
    Selection unfocused{"gui.models.table.string.selection.unfocused."};
};

const RowStyleKeys& rowStyleKeys()
{
    // A function-local static is built once, on the first call, and the same instance is returned
    // on every call after that.
    static const RowStyleKeys instance;
    return instance;
}

// Made while the engine starts, so that its settings are declared before any game runs.
[[maybe_unused]] const RowStyleKeys& rowStyleKeysAtStart = rowStyleKeys();

} // namespace

// ---- data models ----

StringTableDataModel::~StringTableDataModel() = default;

StringTableDataModel::EventChannel::Subscription StringTableDataModel::addListener(
    std::function<void(const Event&)> listener, std::uint32_t mask, std::int32_t priority)
{
    // The kinds are single bits (1, 2, 4), so one mask can combine several of them.
    return events.addCallback(std::move(listener), mask, priority);
}

void StringTableDataModel::fireEvent(const Event& event)
{
    events.fire(event.kind, event);
}

StringList::StringList() = default;

StringList::StringList(std::vector<std::string> strings) : strings(std::move(strings)) {}

StringList::~StringList() = default;

std::string StringList::getString(std::uint64_t row, std::uint64_t column)
{
    // Only column 0 exists; any other column, or a row past the end, yields an empty string rather
    // than failing.
    if (column != 0 || row >= strings.size())
        return {};
    return strings[row];
}

std::string StringList::get(std::size_t index) const
{
    return index < strings.size() ? strings[index] : std::string();
}

void StringList::resize(std::size_t count)
{
    strings.resize(count);
    // Fires with row and column 0 even when the count is unchanged.
    fireEvent({Event::RowsChanged, 0, 0});
}

void StringList::set(std::size_t index, std::string string)
{
    // An index out of range is ignored, and no event fires.
    if (index >= strings.size())
        return;
    strings[index] = std::move(string);
    fireEvent({Event::CellChanged, index, 0});
}

void StringList::setStrings(std::vector<std::string> next)
{
    strings = std::move(next);
    fireEvent({Event::RowsChanged, 0, 0});
}

// ---- view model base ----

TableViewModel::~TableViewModel() = default;

std::string TableViewModel::getColumnName(std::uint64_t)
{
    return {};
}

TableViewModel::ColumnWidth TableViewModel::getColumnWidthSpec(std::uint64_t)
{
    // A share of 1/columnCount each, so with 4 columns every column gets 0.25.
    return {1, 1.f / static_cast<float>(getColumnCount())};
}

float TableViewModel::getRowPosition(std::uint64_t row)
{
    // Uniform rows: row 3 with a row-0 height of 20 sits at 60.
    return static_cast<float>(row) * getRowHeight(0);
}

void TableViewModel::onRowRemoved(std::uint64_t) {}
void TableViewModel::onRowSelected(std::uint64_t) {}
void TableViewModel::onRowDeselected(std::uint64_t) {}
void TableViewModel::onTableChanged(Table*) {}
void TableViewModel::onColumnWidthChanged(std::uint64_t) {}

void TableViewModel::setTable(Table* next)
{
    // Setting the same table again is a no-op, so onTableChanged runs only on a real change and
    // gets the old table.
    if (next == table)
        return;
    Table* previous = table;
    table = next;
    onTableChanged(previous);
}

float TableViewModel::getColumnWidth(std::uint64_t column) const
{
    return column < columnWidths.size() ? columnWidths[column] : 0.f;
}

void TableViewModel::setColumnWidth(std::uint64_t column, float width)
{
    // Grows with zeros, so the gap columns read back as 0 from getColumnWidth.
    if (column >= columnWidths.size())
        columnWidths.resize(column + 1, 0.f);
    columnWidths[column] = width;
    onColumnWidthChanged(column);
}

TableViewModel::EventChannel::Subscription TableViewModel::addListener(std::function<void(const Event&)> listener,
                                                                       std::uint32_t mask, std::int32_t priority)
{
    return events.addCallback(std::move(listener), mask, priority);
}

void TableViewModel::fireEvent(const Event& event)
{
    events.fire(event.kind, event);
}

// ---- cells ----

StringTableViewModel::Cell::~Cell() = default;

StringTableViewModel::TextCell::TextCell() : text(std::make_shared<Text>())
{
    // Horizontal alignment 0, vertical 0.5.
    text->setAlignment(0, 0.5f);
}

StringTableViewModel::TextCell::~TextCell() = default;

std::shared_ptr<Widget> StringTableViewModel::TextCell::getWidget()
{
    return text;
}

void StringTableViewModel::TextCell::setText(std::string string)
{
    text->setText(std::move(string));
}

// ---- row ----

StringTableViewModel::Row::Row(StringTableViewModel& model)
    : model(model), highlight(1, sf::Color::Transparent, sf::Color::Transparent)
{
    // Given a negative z-order and kept hidden until setSelected shows it.
    highlight.setZOrder(-1);
    highlight.setVisible(false);
    add(&highlight);
    // A config change restyles and lays out; a resize only lays out, since cell sizes follow the
    // row width.
    addStateListener(
        [this](const StateEvent& event) {
            if (event.kind == StateEvent::ConfigChanged)
                refresh();
            else
                layout();
        },
        StateEvent::ConfigChanged | StateEvent::Resized, 0);
    // Sets the colours and geometry before any cells are added.
    refresh();
}

StringTableViewModel::Row::~Row()
{
    // Detaches the highlight and cell widgets, which are members destroyed after this body but
    // before the Container base.
    removeAll();
}

void StringTableViewModel::Row::setCellCount(std::size_t count)
{
    while (cells.size() > count)
    {
        // Trims from the end, taking each widget out of the container before its slot is
        // destroyed.
        remove(cells.back().cell->getWidget().get());
        cells.pop_back();
    }
    while (cells.size() < count)
    {
        CellSlot slot;
        // The new cell's column is the current count, so createCell sees 0, 1, 2 and so on.
        slot.cell = model.createCell(cells.size());
        add(slot.cell->getWidget().get());
        cells.push_back(std::move(slot));
    }
}

void StringTableViewModel::Row::setCellWidth(std::size_t column, float width)
{
    if (column >= cells.size())
        return;
    // Every width change runs a full layout of the row.
    cells[column].width = width;
    layout();
}

void StringTableViewModel::Row::setCellText(std::size_t column, std::string text)
{
    if (column < cells.size())
        cells[column].cell->setText(std::move(text));
}

void StringTableViewModel::Row::setUnfocused(bool value)
{
    // Restyles only when the value actually changes.
    if (value == unfocused)
        return;
    unfocused = value;
    applyStyle();
}

void StringTableViewModel::Row::setSelected(bool selected)
{
    highlight.setVisible(selected);
}

void StringTableViewModel::Row::refresh()
{
    applyStyle();
    layout();
}

void StringTableViewModel::Row::applyStyle()
{
    const RowStyleKeys::Selection& style = unfocused ? rowStyleKeys().unfocused : rowStyleKeys().focused;
    const cfg::Config& config = getConfig();
    highlight.setFirstColor(config.getColor(style.topColor));
    highlight.setSecondColor(config.getColor(style.bottomColor));
    highlight.setOutlineColor(config.getColor(style.outlineColor));
    highlight.setOutlineThickness(static_cast<float>(config.getDouble(style.outlineThickness)));
}

void StringTableViewModel::Row::layout()
{
    const sf::Vector2f size = getSize();
    highlight.setRect(0, 0, size.x, size.y);
    const cfg::Config& config = getConfig();
    const double left = config.getDouble(rowStyleKeys().spacingLeft);
    const double right = config.getDouble(rowStyleKeys().spacingRight);
    const double between = config.getDouble(rowStyleKeys().spacingBetween);
    // The spacing comes out of the columns in proportion to their widths. A row without width
    // has nothing to share out.
    double factor = 0;
    // Example: width 400, left 5, right 5, between 10, three cells of widths 100, 200 and 100;
    // factor = (400-5-5-20)/400 = 0.925, so the widths come out 92, 185 and 92 at x 5, 107 and
    // 302.
    if (size.x != 0)
        factor = (size.x - left - right - (static_cast<double>(cells.size()) - 1) * between) / size.x;
    double x = left;
    for (CellSlot& slot : cells)
    {
        Widget& widget = *slot.cell->getWidget();
        // Sizes are truncated for each cell on its own, while x keeps the untruncated sum, so
        // rounding does not pile up across the columns.
        widget.setSize(static_cast<float>(std::trunc(factor * slot.width)), size.y);
        widget.setPosition(static_cast<float>(std::trunc(x)), 0);
        x += factor * slot.width + between;
    }
}

// ---- string view model ----

StringTableViewModel::StringTableViewModel() = default;

StringTableViewModel::~StringTableViewModel() = default;

std::uint64_t StringTableViewModel::getColumnCount()
{
    // With no data model there are zero columns and zero rows.
    return dataModel ? dataModel->getColumnCount() : 0;
}

std::uint64_t StringTableViewModel::getRowCount()
{
    return dataModel ? dataModel->getRowCount() : 0;
}

std::string StringTableViewModel::getColumnName(std::uint64_t column)
{
    return column < columnNames.size() ? columnNames[column] : std::string();
}

float StringTableViewModel::getRowPosition(std::uint64_t row)
{
    return static_cast<float>(row) * getRowHeight(0);
}

float StringTableViewModel::getRowHeight(std::uint64_t)
{
    // The height comes from the config of the application of the attached table; it is 0 while
    // there is no table or the table has no application, and every row position is 0 with it.
    Table* table = getTable();
    Application* application = table ? table->getApplication() : nullptr;
    if (!application)
        return 0;
    return static_cast<float>(application->getConfig().getDouble(rowStyleKeys().rowHeight));
}

std::shared_ptr<Widget> StringTableViewModel::createRow(std::uint64_t index, bool selected)
{
    auto row = std::make_shared<Row>(*this);
    // The row goes into the map first, because refreshRow, onRowSelected and updateFocusStyle all
    // look it up there; an entry already at this index is replaced.
    rows[index] = row;
    const std::uint64_t columns = getColumnCount();
    row->setCellCount(columns);
    for (std::uint64_t c = 0; c < columns; ++c)
        row->setCellWidth(c, getColumnWidth(c));
    refreshRow(index);
    if (selected)
        onRowSelected(index);
    updateFocusStyle(index);
    return row;
}

void StringTableViewModel::onRowRemoved(std::uint64_t row)
{
    // Forgotten here, so later data and focus events no longer touch that row.
    rows.erase(row);
}

void StringTableViewModel::onRowSelected(std::uint64_t row)
{
    // Rows not built are ignored; they get their selected state from createRow's flag instead.
    auto at = rows.find(row);
    if (at != rows.end())
        at->second->setSelected(true);
}

void StringTableViewModel::onRowDeselected(std::uint64_t row)
{
    auto at = rows.find(row);
    if (at != rows.end())
        at->second->setSelected(false);
}

void StringTableViewModel::onTableChanged(Table*)
{
    // The old subscription is dropped first, so the previous table's events stop reaching this
    // model.
    tableSubscription.reset();
    if (Table* table = getTable())
        tableSubscription = table->addStateListener(
            [this](const StateEvent& event) {
                // Focus changes switch the highlight style; a config change fires GeometryChanged
                // because the row height is read from config.
                if (event.kind == StateEvent::FocusGained || event.kind == StateEvent::FocusLost)
                    updateFocusStyles();
                else if (event.kind == StateEvent::ConfigChanged)
                    fireEvent({Event::GeometryChanged, 0, 0});
            },
            AllKinds, 0);
    // Applied at once for the new table; with no table, rows take the focused style.
    updateFocusStyles();
    fireEvent({Event::GeometryChanged, 0, 0});
}

void StringTableViewModel::onColumnWidthChanged(std::uint64_t column)
{
    const float width = getColumnWidth(column);
    // Only rows already built are updated; rows built later get their widths in createRow.
    for (auto& [index, row] : rows)
        row->setCellWidth(column, width);
}

std::unique_ptr<StringTableViewModel::Cell> StringTableViewModel::createCell(std::uint64_t)
{
    return std::make_unique<TextCell>();
}

void StringTableViewModel::setDataModel(std::shared_ptr<StringTableDataModel> model)
{
    if (model == dataModel)
        return;
    // All three subscriptions are reset before the swap, so the old model's callbacks cannot reach
    // this view model.
    cellSubscription.reset();
    rowsSubscription.reset();
    columnsSubscription.reset();
    dataModel = std::move(model);
    if (dataModel)
    {
        cellSubscription = dataModel->addListener(
            [this](const StringTableDataModel::Event& event) {
                // Only a built row's text is updated, but RowChanged fires for any row.
                auto at = rows.find(event.row);
                if (at != rows.end())
                    at->second->setCellText(event.column, dataModel->getString(event.row, event.column));
                fireEvent({Event::RowChanged, event.row, event.row});
            },
            StringTableDataModel::Event::CellChanged, 0);
        rowsSubscription = dataModel->addListener(
            [this](const StringTableDataModel::Event&) {
                refreshRows();
                fireEvent({Event::RowsChanged, 0, 0});
            },
            StringTableDataModel::Event::RowsChanged, 0);
        columnsSubscription = dataModel->addListener(
            [this](const StringTableDataModel::Event&) {
                // Reapplies column 0's width before the texts are read again.
                onColumnWidthChanged(0);
                refreshRows();
                fireEvent({Event::ColumnsChanged, 0, 0});
            },
            StringTableDataModel::Event::ColumnsChanged, 0);
    }
    // Runs even when the new model is null, bringing the built rows in line with it.
    onColumnWidthChanged(0);
    refreshRows();
}

void StringTableViewModel::setColumnName(std::uint64_t column, std::string name)
{
    if (column >= columnNames.size())
        columnNames.resize(column + 1);
    columnNames[column] = std::move(name);
    // Trailing empty names are trimmed: with {"A", "", "C"}, setting column 2 to "" leaves {"A"}.
    while (!columnNames.empty() && columnNames.back().empty())
        columnNames.pop_back();
    // The column goes in second, as the event kind's rule states.
    fireEvent({Event::ColumnNameChanged, 0, column});
}

void StringTableViewModel::refresh()
{
    onColumnWidthChanged(0);
    refreshRows();
}

void StringTableViewModel::refreshRow(std::uint64_t index)
{
    const std::uint64_t columns = getColumnCount();
    // Zero columns return early; this also covers a missing data model, whose column count is 0,
    // before dataModel is used.
    if (columns == 0)
        return;
    auto at = rows.find(index);
    if (at == rows.end())
        return;
    // Bounded by both counts, since a row's cell count was fixed when it was built and may differ
    // from the current column count.
    for (std::uint64_t c = 0; c < columns && c < at->second->getCellCount(); ++c)
        at->second->setCellText(c, dataModel->getString(index, c));
}

void StringTableViewModel::refreshRows()
{
    for (auto& [index, row] : rows)
        refreshRow(index);
}

void StringTableViewModel::updateFocusStyle(std::uint64_t index)
{
    auto at = rows.find(index);
    if (at == rows.end())
        return;
    Table* table = getTable();
    // Unfocused only when a table is attached and lacks focus.
    at->second->setUnfocused(table && !table->isFocused());
}

void StringTableViewModel::updateFocusStyles()
{
    for (auto& [index, row] : rows)
        updateFocusStyle(index);
}

} // namespace gui3
