/*
 * Checks how Panel owns its children. It holds them by shared pointer and ignores repeats, nulls,
 * strangers and its own ancestors. It defers releasing removed children to the application's
 * end-of-frame calls, or to its own destruction when no application runs. FillPanel sizes itself
 * to its parent's size divided by its own transform scale, then gives every child its full rect.
 */
#include <memory>

#include <gtest/gtest.h>

#include "core/cfg/Config.hpp"
#include "gui3/Application.hpp"
#include "gui3/Interface.hpp"
#include "gui3/Panel.hpp"
#include "gui3/res/ResourceManager.hpp"
#include "support/Display.hpp"
#include "gui3/support/TestTree.hpp"

namespace
{

using gui3::Container;
using gui3::FillPanel;
using gui3::Panel;
using gui3::Widget;

using gui3test::TestApplication;

class Plain : public Widget
{
public:
    void updateVertices() override {}
};

TEST(PanelTest, OwnsEachChildOnceAndIgnoresStrangers)
{
    Panel panel;
    auto child = std::make_shared<Plain>();
    panel.add(child);
    panel.add(child);
    panel.add(nullptr);
    EXPECT_EQ(panel.getChildren().size(), 1u);
    // The second add of the same child takes no second reference: one count is the local pointer
    // and the other is the panel's.
    EXPECT_EQ(child.use_count(), 2);
    Plain stranger;
    EXPECT_FALSE(panel.remove(&stranger));
    EXPECT_EQ(panel.getChildren().size(), 1u);
}

// A panel refuses its own ancestor as a child and keeps no reference to it.
TEST(PanelTest, KeepsNoReferenceToARefusedChild)
{
    auto outer = std::make_shared<Panel>();
    Panel inner;
    // The no-op deleter lets the panel hold a stack object that must never be deleted through it.
    outer->add(std::shared_ptr<Widget>(&inner, [](Widget*) {}));
    inner.add(outer);
    EXPECT_TRUE(inner.getChildren().empty());
    EXPECT_EQ(outer.use_count(), 1);
    // inner is destroyed before outer, so it is detached from outer first.
    outer->remove(&inner);
}

TEST(PanelTest, ReleasesChildrenAfterTheFramesDeferredCalls)
{
    TestApplication app;
    app.setFramerateLimit(0);
    gui3::Interface* window = app.addInterface();
    Panel& root = window->getRootContainer();
    auto self = std::make_shared<Plain>();
    auto moved = std::make_shared<Plain>();
    std::weak_ptr<Plain> selfAlive = self, movedAlive = moved;
    root.add(self);
    root.add(moved);
    bool aliveAfterRemoving = false;
    // The child removes itself from inside its own update listener.
    self->addUpdateListener([&root, s = self.get(), &selfAlive, &aliveAfterRemoving] {
        root.remove(s);
        aliveAfterRemoving = !selfAlive.expired();
    }, 0);
    // From here the panel is the only owner of each child, so the weak pointers show when it lets
    // go.
    self.reset();
    // Another container takes the second child: the panel lets go without being asked.
    Container other;
    other.add(moved.get());
    moved.reset();
    EXPECT_FALSE(movedAlive.expired()); // released with the frame's deferred calls

    // One frame runs the update listener and then the deferred releases.
    app.runFrame();
    EXPECT_TRUE(aliveAfterRemoving);
    EXPECT_TRUE(selfAlive.expired());
    EXPECT_TRUE(movedAlive.expired());
    EXPECT_TRUE(root.getChildren().empty());
}

TEST(PanelTest, DestructionReleasesEverythingAtOnce)
{
    auto panel = std::make_unique<Panel>();
    auto child = std::make_shared<Plain>();
    std::weak_ptr<Plain> alive = child;
    panel->add(child);
    child.reset();
    panel->remove(alive.lock().get()); // no application: the release waits
    EXPECT_FALSE(alive.expired());
    // Destroying the panel drops the pending reference at once.
    panel.reset();
    EXPECT_TRUE(alive.expired());
}

TEST(FillPanelTest, FitsItselfToItsParentThroughItsScaleAndItsChildrenToItself)
{
    FillPanel lonely;
    lonely.setSize(50.f, 40.f);
    auto first = std::make_shared<Plain>();
    lonely.add(first);
    // add does not size a child; fitToParent does, and with no parent it gives the child the
    // panel's own 50 by 40.
    EXPECT_EQ(first->getSize(), sf::Vector2f(0.f, 0.f)); // only at the next fit
    lonely.fitToParent();
    EXPECT_EQ(first->getRect(), sf::FloatRect(0.f, 0.f, 50.f, 40.f));

    Panel parent;
    parent.setSize(800.f, 600.f);
    auto fill = std::make_shared<FillPanel>();
    sf::Transform scale;
    scale.scale(2.f, 4.f);
    fill->setTransform(scale);
    auto child = std::make_shared<Plain>();
    fill->add(child);
    parent.add(fill); // joining a parent fits
    // The parent's 800 by 600 divided by the 2 by 4 scale gives 400 by 150, and the child fills
    // that; after the resize, 1000 / 2 = 500 and 200 / 4 = 50.
    EXPECT_EQ(fill->getRect(), sf::FloatRect(0.f, 0.f, 400.f, 150.f));
    EXPECT_EQ(child->getRect(), sf::FloatRect(0.f, 0.f, 400.f, 150.f));
    parent.setSize(1000.f, 200.f); // and so does every resize of the parent
    EXPECT_EQ(fill->getRect(), sf::FloatRect(0.f, 0.f, 500.f, 50.f));
    EXPECT_EQ(child->getRect(), sf::FloatRect(0.f, 0.f, 500.f, 50.f));
}

} // namespace
