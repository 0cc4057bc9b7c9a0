#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui3/CallbackList.hpp"
#include "gui3/Container.hpp"
#include "gui3/Gradient.hpp"

namespace gui3
{

class Table;
class Text;

// A grid of strings addressed by row and column, announcing its changes. Kinds: 1 one cell
// changed (row, column); 2 the columns changed; 4 the rows changed (count or content).
class StringTableDataModel
{
public:
    struct Event
    {
        enum Kind : std::uint32_t
        {
            CellChanged = 1,
            ColumnsChanged = 2,
            RowsChanged = 4
        };
        std::uint32_t kind = 0;
        std::uint64_t row = 0;
        std::uint64_t column = 0;
    };
    using EventChannel = CallbackList<const Event&>;

    virtual ~StringTableDataModel();
    virtual std::string getString(std::uint64_t row, std::uint64_t column) = 0;
    virtual std::uint64_t getRowCount() = 0;
    virtual std::uint64_t getColumnCount() = 0;

    EventChannel::Subscription addListener(std::function<void(const Event&)> listener, std::uint32_t mask,
                                           std::int32_t priority);

protected:
    void fireEvent(const Event& event);

private:
    EventChannel events;
};

// One column of strings, one row each.
class StringList : public StringTableDataModel
{
public:
    StringList();
    explicit StringList(std::vector<std::string> strings);
    ~StringList() override;

    std::string getString(std::uint64_t row, std::uint64_t column) override;
    std::uint64_t getRowCount() override { return strings.size(); }
    std::uint64_t getColumnCount() override { return 1; }

    std::size_t getSize() const { return strings.size(); }
    // A copy, or an empty string out of range.
    std::string get(std::size_t index) const;
    const std::vector<std::string>& getStrings() const { return strings; }
    // Truncates or pads with empty strings; announces the rows as changed even when the count
    // stays.
    void resize(std::size_t count);
    // Replaces one string and announces that cell (column 0); an index out of range does nothing.
    void set(std::size_t index, std::string string);
    void setStrings(std::vector<std::string> strings);

private:
    std::vector<std::string> strings;
};

// What a table asks of the rows it shows: counts, positions and heights, column widths and the
// row widgets, built only for the rows in view. The table reports rows leaving the view,
// selection changes and the column widths it lays out.
//
// Event kinds: 1 one row's texts changed (first = second = row); 2 the rows changed; 4 the
// columns changed; 8 a column name changed (second = column); 16 row geometry changed. A table
// reacts to 2 and 16.
class TableViewModel
{
public:
    struct Event
    {
        enum Kind : std::uint32_t
        {
            RowChanged = 1,
            RowsChanged = 2,
            ColumnsChanged = 4,
            ColumnNameChanged = 8,
            GeometryChanged = 16
        };
        std::uint32_t kind = 0;
        std::uint64_t first = 0;
        std::uint64_t second = 0;
    };
    using EventChannel = CallbackList<const Event&>;

    // Kind 0: a fixed width in pixels; kind 1: a share of the width the fixed columns leave;
    // any other kind: width 0.
    struct ColumnWidth
    {
        std::uint32_t kind = 1;
        float value = 0;
    };

    virtual ~TableViewModel();

    virtual std::uint64_t getColumnCount() = 0;
    virtual std::uint64_t getRowCount() = 0;
    virtual std::string getColumnName(std::uint64_t column);
    // By default the columns share the width equally.
    virtual ColumnWidth getColumnWidthSpec(std::uint64_t column);
    virtual float getRowPosition(std::uint64_t row);
    virtual float getRowHeight(std::uint64_t row) = 0;
    virtual std::shared_ptr<Widget> createRow(std::uint64_t row, bool selected) = 0;
    virtual void onRowRemoved(std::uint64_t row);
    virtual void onRowSelected(std::uint64_t row);
    virtual void onRowDeselected(std::uint64_t row);
    virtual void onTableChanged(Table* previous);
    virtual void onColumnWidthChanged(std::uint64_t column);

    Table* getTable() const { return table; }
    // Called by the table that adopts (or drops) the model.
    void setTable(Table* table);
    // 0 for a column without a width yet.
    float getColumnWidth(std::uint64_t column) const;
    void setColumnWidth(std::uint64_t column, float width);

    EventChannel::Subscription addListener(std::function<void(const Event&)> listener, std::uint32_t mask,
                                           std::int32_t priority);

protected:
    void fireEvent(const Event& event);

private:
    Table* table = nullptr;
    std::vector<float> columnWidths;
    EventChannel events;
};

// A view model over a string data model: each row a widget of text cells, with a selection
// highlight styled by "gui.models.table.string." settings, dimmed while the table is not
// focused.
class StringTableViewModel : public TableViewModel
{
public:
    class Cell
    {
    public:
        virtual ~Cell();
        virtual std::shared_ptr<Widget> getWidget() = 0;
        virtual void setText(std::string text) = 0;
    };

    // A left-aligned, vertically centred text.
    class TextCell : public Cell
    {
    public:
        TextCell();
        ~TextCell() override;
        std::shared_ptr<Widget> getWidget() override;
        void setText(std::string text) override;

    private:
        std::shared_ptr<Text> text;
    };

    class Row : public Container
    {
    public:
        explicit Row(StringTableViewModel& model);
        ~Row() override;

        void setCellCount(std::size_t count);
        std::size_t getCellCount() const { return cells.size(); }
        Cell* getCell(std::size_t column) const { return column < cells.size() ? cells[column].cell.get() : nullptr; }
        void setCellWidth(std::size_t column, float width);
        void setCellText(std::size_t column, std::string text);
        void setUnfocused(bool unfocused);
        bool isUnfocused() const { return unfocused; }
        void setSelected(bool selected);
        bool isSelected() const { return highlight.isVisible(); }
        Gradient& getHighlight() { return highlight; }
        // applyStyle, then layout.
        void refresh();
        void applyStyle();
        void layout();

    private:
        struct CellSlot
        {
            std::unique_ptr<Cell> cell;
            float width = 0;
        };

        StringTableViewModel& model;
        std::vector<CellSlot> cells;
        bool unfocused = false;
        Gradient highlight;
    };

    StringTableViewModel();
    ~StringTableViewModel() override;

    void setDataModel(std::shared_ptr<StringTableDataModel> model);
    const std::shared_ptr<StringTableDataModel>& getDataModel() const { return dataModel; }
    void setColumnName(std::uint64_t column, std::string name);
    const std::vector<std::string>& getColumnNames() const { return columnNames; }
    // Lays out the columns again and rereads the texts of every built row.
    void refresh();
    // The rows built and not yet reported removed.
    const std::map<std::uint64_t, std::shared_ptr<Row>>& getRows() const { return rows; }

    std::uint64_t getColumnCount() override;
    std::uint64_t getRowCount() override;
    std::string getColumnName(std::uint64_t column) override;
    float getRowPosition(std::uint64_t row) override;
    float getRowHeight(std::uint64_t row) override;
    std::shared_ptr<Widget> createRow(std::uint64_t row, bool selected) override;
    void onRowRemoved(std::uint64_t row) override;
    void onRowSelected(std::uint64_t row) override;
    void onRowDeselected(std::uint64_t row) override;
    void onTableChanged(Table* previous) override;
    void onColumnWidthChanged(std::uint64_t column) override;
    virtual std::unique_ptr<Cell> createCell(std::uint64_t column);

private:
    void refreshRow(std::uint64_t row);
    void refreshRows();
    void updateFocusStyle(std::uint64_t row);
    void updateFocusStyles();

    std::map<std::uint64_t, std::shared_ptr<Row>> rows;
    std::shared_ptr<StringTableDataModel> dataModel;
    std::vector<std::string> columnNames;
    Widget::StateChannel::ScopedSubscription tableSubscription;
    StringTableDataModel::EventChannel::ScopedSubscription cellSubscription;
    StringTableDataModel::EventChannel::ScopedSubscription rowsSubscription;
    StringTableDataModel::EventChannel::ScopedSubscription columnsSubscription;
};

} // namespace gui3
