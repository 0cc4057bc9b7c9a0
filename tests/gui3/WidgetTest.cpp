/*
 * Tests the Widget base: listener channels, state setters, transforms, dirty-flag propagation,
 * painting into the shared vertex array, attachment, deferred invocations, focus, z-order and
 * container forwarding. Channels call listeners by ascending priority and then by registration
 * order. They work over a copy, so changes made during a fire wait for the next one. A widget's
 * own listener is registered first, so at priority 0 it runs before user listeners of the same
 * priority. Changes to size, position or vertices climb the parent chain as stale flags only as
 * far as the first ancestor already stale. Containers forward updates and some state kinds to
 * their children. The tests build trees with gui3test::TestTree, whose root supplies the
 * application, config, resources and renderer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "core/cfg/Config.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Widget.hpp"
#include "gui3/support/TestTree.hpp"

using namespace gui3;
using gui3test::recordStates;
using gui3test::TestTree;
using K = StateEvent::Kind;

namespace
{

// Paints n quads; counts its paints.
class QuadWidget : public Widget
{
public:
    void paint(Canvas& canvas) override
    {
        // Counts real paint calls, so a test can tell whether a repaint skipped painting.
        ++paints;
        for (int i = 0; i < quads; ++i)
            canvas.getRenderer().drawQuad(canvas, Renderer::Quad({0, 0, getSize().x, getSize().y}, sf::Color::Blue));
    }
    int quads = 1;
    int paints = 0;
};

// Brings every flag of a tree to "clean", as a container rebuilding its buffer would.
void cleanAll(std::initializer_list<Widget*> widgets)
{
    for (Widget* w : widgets)
    {
        w->repaint();
        // A widget moved while clean keeps its placement flag (see the ChangeNotice test), so both
        // flags must be cleared for needsUpdate() to turn false.
        w->clearPlacementChanged();
    }
}

} // namespace

TEST(WidgetTest, ChannelsRunByPriorityThenRegistrationOverACopy)
{
    Widget widget;
    std::vector<std::string> calls;
    MouseEvent event;
    event.kind = MouseEvent::Moved;

    Widget::MouseChannel::Subscription later;
    // Listeners are added in the order b0, c5, a-1, d0, so the first fire shows that priority
    // decides first: a-1 at -1 runs first and c5 at 5 runs last. Registration order only separates
    // b0 from d0 at 0.
    widget.addMouseListener([&](const MouseEvent&) { calls.push_back("b0"); }, AllKinds, 0);
    widget.addMouseListener([&](const MouseEvent&) { calls.push_back("c5"); }, AllKinds, 5);
    widget.addMouseListener([&](const MouseEvent&) {
        calls.push_back("a-1");
        // Changes made during a fire wait for the next one: the removed listener still runs,
        // the added one does not.
        later.unsubscribe();
        widget.addMouseListener([&](const MouseEvent&) { calls.push_back("new"); }, AllKinds, -10);
    }, AllKinds, -1);
    later = widget.addMouseListener([&](const MouseEvent&) { calls.push_back("d0"); }, AllKinds, 0);
    // The Click mask does not match Moved, so this listener never runs here.
    widget.addMouseListener([&](const MouseEvent&) { calls.push_back("click only"); }, MouseEvent::Click, 0);

    widget.fireMouseEvent(event);
    EXPECT_EQ(calls, (std::vector<std::string>{"a-1", "b0", "d0", "c5"}));

    calls.clear();
    widget.fireMouseEvent(event);
    // Now the "new" listener added during the first fire runs first at -10, and d0 is gone. The
    // a-1 listener adds another "new" during this fire, which would only run on a third fire.
    EXPECT_EQ(calls, (std::vector<std::string>{"new", "a-1", "b0", "c5"}));
}

TEST(WidgetTest, ThrowingListenerEndsTheFireAndTheChannelStaysUsable)
{
    Widget widget;
    int after = 0;
    bool throwing = true;
    widget.addUpdateListener([&] {
        if (throwing)
            throw std::runtime_error("boom");
    }, 0);
    widget.addUpdateListener([&] { ++after; }, 1);
    // The throw leaves fireUpdate and skips the listener at priority 1.
    EXPECT_THROW(widget.fireUpdate(), std::runtime_error);
    EXPECT_EQ(after, 0);
    throwing = false;
    // The same channel still fires normally once the listener stops throwing.
    widget.fireUpdate();
    EXPECT_EQ(after, 1);

    // An empty std::function is accepted when added and throws std::bad_function_call only when
    // the fire calls it.
    widget.addKeyListener(nullptr, AllKinds, 0);
    KeyEvent key;
    key.kind = KeyEvent::Pressed;
    EXPECT_THROW(widget.fireKeyEvent(key), std::bad_function_call);
}

TEST(WidgetTest, ListenersMatchByMaskAndTheOwnListenerRunsFirstAtPriorityZero)
{
    Widget widget;
    std::vector<std::uint32_t> all;
    widget.addStateListener([&](const StateEvent& e) { all.push_back(e.kind); }, AllKinds, 0);
    int resized = 0;
    widget.addStateListener([&](const StateEvent&) { ++resized; }, K::Resized, 0);
    // The AllKinds listener sees all three kinds, while exactly one of the three matches the
    // K::Resized mask.
    for (std::uint32_t kind : {1u, 2u, 16384u})
        widget.fireStateEvent(kind);
    EXPECT_EQ(all, (std::vector<std::uint32_t>{1, 2, 16384}));
    EXPECT_EQ(resized, 1);

    // The widget's own listener (renderer changes mark the vertices stale) is registered first:
    // a priority -1 listener sees the flag before, a priority 1 listener after.
    TestTree tree;
    Widget child;
    tree.root.add(&child);
    // Clears the child's stale flag, so any later needsRepaint() true must come from the
    // RendererChanged event itself.
    child.repaint();
    bool before = true, afterFlag = false;
    child.addStateListener([&](const StateEvent&) { before = child.needsRepaint(); }, K::RendererChanged, -1);
    child.addStateListener([&](const StateEvent&) { afterFlag = child.needsRepaint(); }, K::RendererChanged, 1);
    child.fireStateEvent(K::RendererChanged);
    EXPECT_FALSE(before);
    EXPECT_TRUE(afterFlag);
}

TEST(WidgetTest, SettersFireOnlyOnChangeAndSetRectMovesBeforeResizing)
{
    Widget widget;
    std::vector<std::uint32_t> kinds;
    recordStates(widget, kinds);

    // A new widget's rect is already all zero, and the first setTransform and setInnerTransform to
    // the identity create them without firing.
    widget.setRect(0, 0, 0, 0);
    widget.setTransform(sf::Transform::Identity); // first call creates it, fires nothing
    widget.setInnerTransform(sf::Transform::Identity);
    EXPECT_TRUE(kinds.empty());

    // Both position and size change, so Moved is reported before Resized.
    widget.setRect(1, 2, 3, 4);
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{K::Moved, K::Resized}));
    kinds.clear();
    widget.setRect(1, 2, 5, 6);
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{K::Resized}));
    kinds.clear();
    // Each of these values equals the current one, so none of these calls fires anything.
    widget.setPosition(1, 2);
    widget.setSize(5, 6);
    widget.setVisible(true);
    widget.setEnabled(true);
    EXPECT_TRUE(kinds.empty());

    widget.setTransform(sf::Transform().scale(2, 2));
    widget.setInnerTransform(sf::Transform().rotate(90));
    widget.setVisible(false);
    widget.setEnabled(false);
    // This equals the transform just set, so no second Transformed is reported.
    widget.setTransform(sf::Transform().scale(2, 2));
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{K::Transformed, K::InnerTransformed, K::VisibilityChanged, K::EnabledChanged}));

    // A NaN coordinate never equals itself: always a change.
    kinds.clear();
    // A NaN position compares unequal to itself, so each call is reported as a move.
    widget.setPosition(NAN, 0);
    widget.setPosition(NAN, 0);
    EXPECT_EQ(kinds.size(), 2u);
}

TEST(WidgetTest, TransformsComposeTranslateThenTransformThenInner)
{
    Widget widget;
    widget.setTransform(sf::Transform::Identity);
    widget.setPosition(10, 20);
    EXPECT_EQ(widget.getLocalToParentTransform().transformPoint(1, 1), sf::Vector2f(11, 21));

    widget.setTransform(sf::Transform().scale(2, 3));
    widget.setInnerTransform(sf::Transform().translate(5, 0));
    // translate(10, 20) x scale(2, 3) x translate(5, 0): (1, 1) -> (6, 1) -> (12, 3) -> (22, 23)
    EXPECT_EQ(widget.getLocalToParentTransform().transformPoint(1, 1), sf::Vector2f(22, 23));
    // Inverting the composed transform maps (22, 23) back to (1, 1) within float tolerance.
    const sf::Vector2f back = widget.getParentToLocalTransform().transformPoint(22, 23);
    EXPECT_NEAR(back.x, 1, 1e-5);
    EXPECT_NEAR(back.y, 1, 1e-5);

    // Cached until something changes; invalidateTransform alone recomputes the same values.
    widget.setPosition(0, 0);
    // Without the translation, the scale and inner shift give (1, 1) -> (6, 1) -> (12, 3).
    EXPECT_EQ(widget.getLocalToParentTransform().transformPoint(1, 1), sf::Vector2f(12, 3));
    widget.invalidateTransform();
    const sf::Vector2f again = widget.getParentToLocalTransform().transformPoint(12, 3);
    EXPECT_NEAR(again.x, 1, 1e-5);
    EXPECT_NEAR(again.y, 1, 1e-5);

    // A singular transform inverts to the identity.
    widget.setTransform(sf::Transform().scale(0, 1));
    EXPECT_EQ(widget.getParentToLocalTransform(), sf::Transform::Identity);
    EXPECT_EQ(widget.getTransform(), sf::Transform().scale(0, 1));
    EXPECT_EQ(widget.getInnerTransform(), sf::Transform().translate(5, 0));
}

TEST(WidgetTest, ChangeNoticeClimbsOnlyToTheFirstStaleAncestor)
{
    TestTree tree;
    Container middle;
    QuadWidget leaf;
    tree.root.add(&middle);
    middle.add(&leaf);
    // Every widget in the chain starts clean, so each flag seen below comes from the change that
    // follows.
    cleanAll({&tree.root, &middle, &leaf});
    ASSERT_FALSE(tree.root.needsUpdate() || middle.needsUpdate() || leaf.needsUpdate());

    // A resize marks the leaf and every ancestor up to the root.
    leaf.setSize(5, 5);
    EXPECT_TRUE(leaf.needsRepaint() && middle.needsRepaint() && tree.root.needsRepaint());

    // With the middle already stale, the notice stops there: the clean root stays clean. A
    // visible container's repaint also repaints its stale children, so the two containers are
    // hidden while they are cleaned: they clear their own flag and leave their children stale.
    tree.root.setVisible(false);
    middle.setVisible(false);
    cleanAll({&tree.root, &leaf});
    leaf.setSize(6, 6);
    EXPECT_TRUE(leaf.needsRepaint());
    EXPECT_FALSE(tree.root.needsRepaint());

    // A burst of changes on a stale leaf sends no further notice at all.
    cleanAll({&tree.root, &middle});
    leaf.setSize(7, 7);
    leaf.setPosition(3, 3);
    // The leaf is already stale, so none of these three changes reports anything upward again.
    leaf.invalidateVertices();
    EXPECT_FALSE(middle.needsUpdate());
    EXPECT_FALSE(tree.root.needsUpdate());
    tree.root.setVisible(true);
    middle.setVisible(true);

    // A move of a clean leaf is a placement change only: the parent copies its vertices again.
    cleanAll({&tree.root, &middle, &leaf});
    // The leaf is clean, so a move leaves its own vertices valid but sets its placement flag,
    // which makes needsUpdate() true while needsRepaint() stays false. Both ancestors are marked
    // for repaint.
    leaf.setPosition(9, 9);
    EXPECT_FALSE(leaf.needsRepaint());
    EXPECT_TRUE(leaf.needsUpdate());
    EXPECT_TRUE(middle.needsRepaint());
    EXPECT_TRUE(tree.root.needsRepaint());

    // A parent resize sets the placement flag of each child.
    cleanAll({&tree.root, &middle, &leaf});
    // The parent's resize sets only the child's placement flag, not its repaint flag.
    middle.setSize(50, 50);
    EXPECT_TRUE(leaf.needsUpdate());
    EXPECT_FALSE(leaf.needsRepaint());
}

TEST(WidgetTest, RepaintCutsTheArrayAndAHiddenWidgetKeepsItsVertices)
{
    TestTree tree;
    QuadWidget widget;
    widget.setSize(4, 4);
    tree.root.add(&widget);
    widget.quads = 3;
    // Three quads of 6 vertices each give 18.
    widget.repaint();
    EXPECT_EQ(widget.getVertices().size(), 18u);
    widget.quads = 1;
    // Painting one quad cuts the array from 18 to 6, so no vertices from the larger paint remain.
    widget.repaint();
    EXPECT_EQ(widget.getVertices().size(), 6u);
    EXPECT_FALSE(widget.needsRepaint());

    widget.setVisible(false);
    widget.quads = 2;
    // A hidden widget's repaint does not call paint(): the count stays at 2 and the 6 vertices
    // stay.
    widget.repaint();
    EXPECT_EQ(widget.getVertices().size(), 6u);
    EXPECT_EQ(widget.paints, 2);

    // Without a renderer anywhere up the chain the paint fails and the flag stays set.
    QuadWidget orphan;
    try
    {
        // The orphan has no parent and no renderer of its own, so creating its Canvas fails. The
        // stale flag stays set, so a later repaint tries again.
        orphan.repaint();
        ADD_FAILURE() << "no error";
    }
    catch (const Error& e)
    {
        EXPECT_EQ(e.getMessage(), "Failed to create canvas: renderer is null");
    }
    EXPECT_TRUE(orphan.needsRepaint());
}

TEST(WidgetTest, AttachingTellsTheSubtreeAboutApplicationAndRenderer)
{
    TestTree tree;
    Container branch;
    Widget leaf;
    branch.add(&leaf);
    std::vector<std::uint32_t> branchKinds, leafKinds;
    recordStates(branch, branchKinds);
    recordStates(leaf, leafKinds);

    // While detached, the widget has no application, and the config and resource manager it
    // returns give an empty string and a null image.
    EXPECT_EQ(leaf.getApplication(), nullptr);
    EXPECT_EQ(leaf.getConfig().getString(cfg::Key("gui.anything")), "");
    EXPECT_EQ(leaf.getResourceManager().getImage("x.png"), nullptr);

    // Attaching the branch reports ParentChanged to the branch only. Both the branch and its child
    // then get the four environment changes in the same order.
    tree.root.add(&branch);
    const std::vector<std::uint32_t> attached = {K::ParentChanged, K::ApplicationChanged, K::ResourceManagerChanged,
                                                 K::ConfigChanged, K::RendererChanged};
    EXPECT_EQ(branchKinds, attached);
    EXPECT_EQ(leafKinds, (std::vector<std::uint32_t>{K::ApplicationChanged, K::ResourceManagerChanged, K::ConfigChanged,
                                                     K::RendererChanged}));
    EXPECT_EQ(leaf.getApplication(), &tree.application);
    EXPECT_EQ(&leaf.getResourceManager(), &tree.application.resources);
    EXPECT_EQ(&leaf.getConfig(), &tree.application.config);
    EXPECT_EQ(leaf.getRenderer(), &tree.renderer);
    EXPECT_TRUE(leaf.isDescendantOf(&tree.root));
    EXPECT_FALSE(leaf.isDescendantOf(&leaf));

    // A widget with its own renderer is not told when an ancestor's renderer changes.
    Renderer own, other;
    // The leaf now has its own renderer, so the root's renderer change passes it by and reaches
    // only the branch.
    leaf.setRenderer(&own);
    leafKinds.clear();
    tree.root.setRenderer(&other);
    EXPECT_TRUE(leafKinds.empty());
    EXPECT_EQ(branch.getRenderer(), &other);
}

TEST(WidgetTest, InvocationsWaitForAnApplicationAndDieWithTheWidget)
{
    TestTree tree;
    int runs = 0;
    auto widget = std::make_unique<Widget>();
    // A detached widget holds the invocation itself and posts it to the application when it is
    // attached.
    widget->invokeLater([&] { ++runs; }, 0);
    EXPECT_EQ(tree.application.getPendingInvocationCount(), 0u);

    tree.root.add(widget.get());
    EXPECT_EQ(tree.application.getPendingInvocationCount(), 1u);
    tree.application.runInvocations();
    EXPECT_EQ(runs, 1);

    // Posted directly when attached; cancelled when the widget goes before the batch runs.
    widget->invokeLater([&] { ++runs; }, 0);
    // Destroying the widget cancels its pending invocation, so the run that follows does not call
    // it.
    widget.reset();
    tree.application.runInvocations();
    EXPECT_EQ(runs, 1);
}

TEST(WidgetTest, ApplicationRunsInvocationsByPriorityAndDefersNewOnes)
{
    TestTree tree;
    std::vector<std::string> order;
    // Invocations with equal priority keep their posting order ("5" before "5b"). Lower priorities
    // run first.
    tree.application.invokeLater([&] { order.push_back("5"); }, 5);
    tree.application.invokeLater([&] {
        order.push_back("-3");
        // Posted during a run, this waits for the next run despite its lower priority.
        tree.application.invokeLater([&] { order.push_back("posted"); }, -100);
    }, -3);
    tree.application.invokeLater([&] { order.push_back("5b"); }, 5);
    auto cancelled = tree.application.invokeLater([&] { order.push_back("cancelled"); }, 0);
    // invokeLater hands back a weak pointer. A cancelled invocation never runs, and after the run
    // the pointer has expired.
    cancelled.lock()->cancel();
    tree.application.runInvocations();
    EXPECT_EQ(order, (std::vector<std::string>{"-3", "5", "5b"}));
    EXPECT_TRUE(cancelled.expired());
    tree.application.runInvocations();
    EXPECT_EQ(order.back(), "posted");

    // A throwing invocation drops the rest of its batch; the base handler rethrows.
    tree.application.invokeLater([] { throw std::runtime_error("boom"); }, 0);
    tree.application.invokeLater([&] { order.push_back("dropped"); }, 1);
    // The throw propagates out of runInvocations, and the priority 1 invocation in the same batch
    // is discarded rather than kept for the next run.
    EXPECT_THROW(tree.application.runInvocations(), std::runtime_error);
    tree.application.runInvocations();
    EXPECT_NE(order.back(), "dropped");
}

TEST(WidgetTest, FocusWalksUpAndSkipsNonFocusableWidgets)
{
    TestTree tree;
    Container middle;
    Widget leaf, sibling;
    tree.root.add(&middle);
    middle.add(&leaf);
    middle.add(&sibling);
    std::vector<std::uint32_t> leafKinds;
    recordStates(leaf, leafKinds);

    middle.setFocusable(false);
    // The request walks up and sets each focusable ancestor's focused child. Because the middle is
    // not focusable, it stops at the middle, so the root keeps no focused child and the leaf is
    // not focused.
    leaf.requestFocus();
    EXPECT_EQ(middle.getFocusedChild(), &leaf);
    EXPECT_EQ(tree.root.getFocusedChild(), nullptr); // the non-focusable middle was skipped
    EXPECT_FALSE(leaf.isFocused());
    EXPECT_TRUE(leafKinds.empty()); // no focus events while the middle is not focused

    middle.setFocusable(true);
    // Focusing the middle completes the chain, so the leaf, already the middle's focused child,
    // gains focus.
    middle.requestFocus();
    EXPECT_TRUE(leaf.isFocused());
    EXPECT_EQ(leafKinds, (std::vector<std::uint32_t>{K::FocusGained}));

    // Focusing the sibling in the same parent takes focus from the leaf.
    sibling.focusInParent();
    EXPECT_EQ(leafKinds.back(), K::FocusLost);
    // A focused child that becomes non-focusable is dropped from its parent's focus.
    sibling.setFocusable(false);
    EXPECT_EQ(middle.getFocusedChild(), nullptr);
    leaf.focusInParent();
    // clearParentFocus empties the parent's focused child again.
    leaf.clearParentFocus();
    EXPECT_EQ(middle.getFocusedChild(), nullptr);
}

TEST(WidgetTest, ZOrderPlacesChildrenAfterTheirLayer)
{
    TestTree tree;
    Widget a, b, c, d, added;
    a.setZOrder(1);
    b.setZOrder(3);
    c.setZOrder(3);
    d.setZOrder(7);
    for (Widget* w : {&a, &b, &c, &d})
        tree.root.add(w);
    added.setZOrder(3);
    // A newly added child goes after every child already in its z layer, so this one follows b and
    // c.
    tree.root.add(&added);
    EXPECT_EQ(tree.root.getChildren(), (std::vector<Widget*>{&a, &b, &c, &added, &d}));

    // Changing the layer moves b behind all of layer 3 and ahead of layer 7.
    b.setZOrder(5);
    EXPECT_EQ(tree.root.getChildren(), (std::vector<Widget*>{&a, &c, &added, &b, &d}));
    // bringToFront moves c only to the end of its own layer 3, not past b or d.
    c.bringToFront();
    EXPECT_EQ(tree.root.getChildren(), (std::vector<Widget*>{&a, &added, &c, &b, &d}));
    // sendToBack moves c to the start of layer 3, still after a.
    c.sendToBack();
    EXPECT_EQ(tree.root.getChildren(), (std::vector<Widget*>{&a, &c, &added, &b, &d}));

    // A detached widget only stores the value.
    Widget loose;
    loose.setZOrder(4);
    EXPECT_EQ(loose.getZOrder(), 4);

    try
    {
        // With 5 children, index 5 is out of range.
        tree.root.moveChild(0, 5);
        ADD_FAILURE() << "no error";
    }
    catch (const Error& e)
    {
        EXPECT_EQ(e.getMessage(), "Invalid widget move");
    }
    // Equal source and target indices do nothing, so no range check fails even though 7 is past
    // the end.
    EXPECT_NO_THROW(tree.root.moveChild(7, 7));
}

TEST(WidgetTest, ContainersForwardUpdatesOverTheChildrenAsTheyWere)
{
    TestTree tree;
    Widget first, second, late;
    tree.root.add(&first);
    tree.root.add(&second);
    std::vector<std::string> order;
    tree.root.addUpdateListener([&] { order.push_back("root before"); }, -1);
    // The container forwards updates to its children from its own listener at priority 0. That
    // listener was registered first, so it runs between "root before" and "root after".
    tree.root.addUpdateListener([&] { order.push_back("root after"); }, 0);
    first.addUpdateListener([&] {
        order.push_back("first");
        tree.root.remove(&second); // still updated in this pass
        tree.root.add(&late);      // first updated in the next pass
    }, 0);
    second.addUpdateListener([&] { order.push_back("second"); }, 0);
    late.addUpdateListener([&] { order.push_back("late"); }, 0);

    // The children are updated from a copy of the list as it was when the pass began, so the
    // removed second still runs and late waits for the second pass.
    tree.root.fireUpdate();
    EXPECT_EQ(order, (std::vector<std::string>{"root before", "first", "second", "root after"}));
    order.clear();
    tree.root.fireUpdate();
    EXPECT_EQ(order, (std::vector<std::string>{"root before", "first", "late", "root after"}));
}

TEST(WidgetTest, DestroyingAChildDetachesItAndItsListenersGo)
{
    TestTree tree;
    int calls = 0;
    Widget::UpdateChannel::Subscription subscription;
    {
        Widget child;
        tree.root.add(&child);
        // The subscription belongs to the child's channel, so it stays valid only while the child
        // lives.
        subscription = child.addUpdateListener([&] { ++calls; }, 0);
        EXPECT_TRUE(subscription.isManagerAlive());
    }
    // The child's destructor removed it from the root and destroyed its channel.
    EXPECT_TRUE(tree.root.getChildren().empty());
    EXPECT_FALSE(subscription.isManagerAlive());
    subscription.unsubscribe(); // does nothing once the channel is gone
    tree.root.fireUpdate();
    EXPECT_EQ(calls, 0);

    // Refused adds.
    Container inner;
    tree.root.add(&inner);
    // Refused adds return false: an ancestor into its descendant, a widget into itself, and a
    // child that is already attached. Removing a widget that is not a child also returns false.
    EXPECT_FALSE(inner.add(&tree.root));
    EXPECT_FALSE(inner.add(&inner));
    EXPECT_FALSE(tree.root.add(&inner));
    EXPECT_FALSE(tree.root.remove(&tree.root));
}

TEST(WidgetTest, ContainersPassSubtreeStateDownAndFocusOnlyAlongTheFocusChain)
{
    TestTree tree;
    Container branch;
    Widget focused, other;
    tree.root.add(&branch);
    branch.add(&focused);
    branch.add(&other);
    focused.requestFocus();
    std::vector<std::uint32_t> focusedKinds, otherKinds;
    recordStates(focused, focusedKinds);
    recordStates(other, otherKinds);

    // InterfaceClosing reaches every child, FocusLost reaches only the child on the focus chain,
    // and Moved reaches no child.
    tree.root.fireStateEvent(K::InterfaceClosing);
    tree.root.fireStateEvent(K::FocusLost);
    tree.root.fireStateEvent(K::Moved); // not passed on
    EXPECT_EQ(focusedKinds, (std::vector<std::uint32_t>{K::InterfaceClosing, K::FocusLost}));
    EXPECT_EQ(otherKinds, (std::vector<std::uint32_t>{K::InterfaceClosing}));

    // A resize reaches the children as ParentResized, the grandchildren not at all.
    focusedKinds.clear();
    otherKinds.clear();
    std::vector<std::uint32_t> branchKinds;
    recordStates(branch, branchKinds);
    // Only the direct child gets ParentResized. The branch does not pass it on to its own
    // children.
    tree.root.setSize(100, 100);
    EXPECT_EQ(branchKinds, (std::vector<std::uint32_t>{K::ParentResized}));
    EXPECT_TRUE(focusedKinds.empty());
}
