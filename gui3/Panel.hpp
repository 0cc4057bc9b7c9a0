#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gui3/Container.hpp"

namespace gui3
{

// Per-child data of the toolkit's panels: none.
struct EmptyPanelData
{
};

// A container that owns its children: it holds a shared reference to each child it was given
// and releases it when the child leaves, through remove() or by being added elsewhere. The
// release waits for the frame's deferred invocations, so a child that removes itself from
// inside one of its own listeners stays alive until the routing or iteration that runs it has
// ended. A panel that belongs to no application yet releases only when it joins one or is
// destroyed.
template <typename Data> class AbstractPanel : public Container
{
public:
    AbstractPanel() = default;
    ~AbstractPanel() override
    {
        // The children are still attached: each one detaches itself if this releases its last
        // reference.
        removed.clear();
        children.clear();
    }

    // Takes shared ownership and adds the child to the container; null or a child already
    // owned changes nothing.
    void add(std::shared_ptr<Widget> child)
    {
        if (!child)
            return;
        auto at = find(child.get());
        if (at != children.end() && at->widget.get() == child.get())
            return;
        Widget* raw = child.get();
        Child record;
        record.widget = std::move(child);
        record.subscription = raw->addStateListener(
            [this, raw](const StateEvent&) {
                if (raw->getParent() != this)
                    drop(raw);
            },
            StateEvent::ParentChanged, 0);
        at = children.insert(at, std::move(record));
        // A refused child (this panel's own ancestor) is not kept: holding it would only tie the
        // two in a cycle of shared references.
        if (!Container::add(raw))
            children.erase(at);
    }

    // Removes the child and releases the panel's reference to it (deferred); false when it was
    // not a child.
    bool remove(Widget* child)
    {
        if (!Container::remove(child))
            return false;
        drop(child);
        return true;
    }

protected:
    struct Child
    {
        std::shared_ptr<Widget> widget;
        Data data;
        Widget::StateChannel::ScopedSubscription subscription;
    };

private:
    typename std::vector<Child>::iterator find(const Widget* child)
    {
        return std::lower_bound(children.begin(), children.end(), child, [](const Child& c, const Widget* w) {
            return std::less<const Widget*>()(c.widget.get(), w);
        });
    }

    void drop(Widget* child)
    {
        auto at = find(child);
        if (at == children.end() || at->widget.get() != child)
            return;
        removed.push_back(std::move(*at));
        children.erase(at);
        invokeLater([this] { removed.clear(); }, 0);
    }

    std::vector<Child> children; // by address
    std::vector<Child> removed;
};

// The plain owning container: the root of every interface, content panels and holders.
class Panel : public AbstractPanel<EmptyPanelData>
{
public:
    Panel();
    ~Panel() override;
};

// Kept the size of its parent (seen through its own transform), with every child the size of
// itself. The client scales one to fit the game's size into its window.
class FillPanel : public AbstractPanel<EmptyPanelData>
{
public:
    FillPanel();
    explicit FillPanel(std::shared_ptr<Widget> child);
    ~FillPanel() override;

    // Parent's rectangle through the inverse of this panel's transform, then the children.
    void fitToParent();
    void fitChild(Widget* child);

private:
    Widget::StateChannel::ScopedSubscription subscription;
};

class SplitPanel : public AbstractPanel<EmptyPanelData>
{
public:
    SplitPanel();
    ~SplitPanel() override;
};

} // namespace gui3
