/*
 * FillPanel sizes itself to its parent's local rectangle taken through the inverse of its own
 * transform, then gives every child its own local rectangle. A state listener installed in the
 * default constructor reruns this whenever the parent changes or is resized, and the other
 * constructor delegates to it so the listener exists before the first child is added.
 */
#include "gui3/Panel.hpp"

namespace gui3
{

Panel::Panel() = default;
Panel::~Panel() = default;

SplitPanel::SplitPanel() = default;
SplitPanel::~SplitPanel() = default;

FillPanel::FillPanel()
    : subscription(addStateListener([this](const StateEvent&) { fitToParent(); },
                                    StateEvent::ParentChanged | StateEvent::ParentResized, 0))
{
}

FillPanel::FillPanel(std::shared_ptr<Widget> child) : FillPanel()
{
    add(std::move(child));
}

FillPanel::~FillPanel()
{
    subscription.reset();
}

void FillPanel::fitToParent()
{
    if (Container* parent = getParent())
    {
        // sf::Transform::getInverse gives the identity for a transform without an inverse.
        sf::FloatRect rect = getTransform().getInverse().transformRect(parent->getLocalRect());
        setRect(rect);
    }
    // Runs even without a parent, so children still follow this panel's current size.
    for (Widget* child : getChildren())
        child->setRect(getLocalRect());
}

void FillPanel::fitChild(Widget* child)
{
    if (child)
        child->setRect(getLocalRect());
}

} // namespace gui3
