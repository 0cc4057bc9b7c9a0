#pragma once

#include "gui3/Container.hpp"
#include "gui3/Table.hpp"

namespace gui3
{

// A container that carries a table of its own; the table is not shown (it is no child) and
// the menu adds no behaviour yet.
class Menu : public Container
{
public:
    Menu();
    ~Menu() override;

    Table& getTable() { return table; }
    void paint(Canvas& canvas) override;

private:
    Table table;
};

} // namespace gui3
