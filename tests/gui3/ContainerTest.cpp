/*
 * Exercises the container's event routing, child ordering, vertex merging and clipping through
 * small widgets. Probe records every mouse event it receives, in its own coordinates, and paints
 * one quad of its colour. SelfDrawn renders itself straight onto the target, so clipping shows in
 * pixels. Helpers build mouse events that are fired at the root container. The tests compare what
 * each child saw, which child is pressed, hovered or focused, the order of the children, and the
 * positions and colours of the merged vertices. The Pixels fixture repaints a tree when needed and
 * renders it into an offscreen texture for pixel checks.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <SFML/Graphics/RenderTexture.hpp>

#include "core/Error.hpp"
#include "gui3/Container.hpp"
#include "support/Display.hpp"

namespace
{

using gui3::Container;
using gui3::MouseEvent;
using gui3::StateEvent;
using gui3::Widget;

// What a widget's mouse channel received, in its own coordinates.
struct Seen
{
    std::uint32_t kind;
    float x, y;
    std::int32_t button;
    // The defaulted comparison lets whole recorded sequences be compared with EXPECT_EQ. The
    // stream operator below prints them on failure.
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{" << s.kind << " " << s.x << "," << s.y << " " << s.button << "}";
}

// A plain widget of its own colour that records its mouse events; its vertices are one quad
// over its rectangle, so it needs no renderer.
class Probe : public Widget
{
public:
    explicit Probe(sf::FloatRect rect, sf::Color color = sf::Color::White) : color(color)
    {
        setRect(rect);
        // Mask 0x7fffffff with priority 0 hears every kind. For wheel kinds the recorded button is
        // 0 whatever the event holds, so wheel records compare without a button.
        addMouseListener([this](const MouseEvent& e) {
            seen.push_back(Seen{e.kind, e.x, e.y, e.kind == MouseEvent::HorizontalWheel || e.kind == MouseEvent::VerticalWheel ? 0 : e.button});
        }, 0x7fffffff, 0);
    }

    void updateVertices() override
    {
        auto& v = getVertices();
        float w = getSize().x, h = getSize().y;
        // Two triangles cover (0, 0) to (w, h) in the widget's own coordinates. That makes six
        // vertices per probe, which the vertex counts below rely on.
        v.assign({sf::Vertex({0, 0}, color), sf::Vertex({w, 0}, color), sf::Vertex({w, h}, color),
                  sf::Vertex({0, 0}, color), sf::Vertex({w, h}, color), sf::Vertex({0, h}, color)});
    }

    // Returns only the kinds, for tests that ignore coordinates.
    std::vector<std::uint32_t> kinds() const
    {
        std::vector<std::uint32_t> k;
        for (const Seen& s : seen)
            k.push_back(s.kind);
        return k;
    }

    sf::Color color;
    std::vector<Seen> seen;
};

// A widget that draws itself: a quad over the whole target, whatever its own size.
class SelfDrawn : public Widget
{
public:
    explicit SelfDrawn(sf::FloatRect rect, sf::Color color) : color(color)
    {
        setRect(rect);
        // With separate rendering this widget is drawn through render rather than through merged
        // vertices, so updateVertices stays empty.
        setSeparateRendering(true);
    }
    void updateVertices() override {}
    void render(sf::RenderTarget& target, sf::RenderStates) override
    {
        // The states passed in are ignored and the quad covers the whole target. The red pixels
        // that survive therefore show exactly the clip the containers set.
        float w = static_cast<float>(target.getSize().x), h = static_cast<float>(target.getSize().y);
        sf::Vertex quad[6] = {sf::Vertex({0, 0}, color), sf::Vertex({w, 0}, color), sf::Vertex({w, h}, color),
                              sf::Vertex({0, 0}, color), sf::Vertex({w, h}, color), sf::Vertex({0, h}, color)};
        target.draw(quad, 6, sf::Triangles); // identity transform: target pixels
    }
    sf::Color color;
};

MouseEvent mouse(std::uint32_t kind, float x, float y, std::int32_t button = 0)
{
    // Value-initialised, so any field not set below is zero.
    MouseEvent e{};
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.button = button;
    return e;
}

MouseEvent wheel(std::uint32_t kind, float x, float y, float delta)
{
    // The button stays zero; only position and delta are set for a wheel event.
    MouseEvent e{};
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.wheelDelta = delta;
    return e;
}

void fireMouse(Container& c, const MouseEvent& e)
{
    c.fireMouseEvent(e);
}

// A at (0, 0, 100, 100) and B at (200, 0, 100, 100) in a 400x200 container.
struct TwoChildren : ::testing::Test
{
    // The children are added in order, so B sits above A until something raises A.
    TwoChildren()
    {
        root.setSize(400.f, 200.f);
        root.add(&a);
        root.add(&b);
    }
    Container root;
    Probe a{{0, 0, 100, 100}};
    Probe b{{200, 0, 100, 100}};
};

TEST_F(TwoChildren, DragFromOneChildOntoAnotherReleasesOnlyToTheFirstAndClicksNobody)
{
    // The drag: hover A, press left on it, move across the gap and onto B, then release there.
    fireMouse(root, mouse(MouseEvent::Moved, 10, 10));
    fireMouse(root, mouse(MouseEvent::ButtonPressed, 10, 10, 0));
    fireMouse(root, mouse(MouseEvent::Moved, 150, 20));
    fireMouse(root, mouse(MouseEvent::Moved, 250, 30));
    fireMouse(root, mouse(MouseEvent::ButtonReleased, 250, 30, 0));

    // The left press raises A above B; the re-layout routes a Moved at the pointer first.
    const std::vector<Seen> expectedA = {
        {MouseEvent::Moved, 10, 10, 0},          {MouseEvent::Entered, 10, 10, 0},
        {MouseEvent::Moved, 10, 10, 0},
        {MouseEvent::ButtonPressed, 10, 10, 0},  {MouseEvent::Left, 150, 20, 0},
        {MouseEvent::Moved, 150, 20, 0},         {MouseEvent::Moved, 250, 30, 0}, // followed outside itself
        {MouseEvent::ButtonReleased, 250, 30, 0}};
    // A receives the whole drag in its own coordinates, even after the pointer leaves it. A sits
    // at the origin, so these equal the root's coordinates.
    EXPECT_EQ(a.seen, expectedA);
    // B's local x is 250 - 200 = 50. B hears the hover, but not the release, which goes to the
    // pressed A. It gets no click either, because the press began elsewhere.
    const std::vector<Seen> expectedB = {{MouseEvent::Moved, 50, 30, 0}, {MouseEvent::Entered, 50, 30, 0}};
    EXPECT_EQ(b.seen, expectedB);
    // After the release no child holds button 0, and the pointer rests over B.
    EXPECT_EQ(root.getPressedChild(0), nullptr);
    EXPECT_EQ(root.getHoveredChild(), &b);
}

TEST_F(TwoChildren, PressAndReleaseOnOneChildClicksIt)
{
    // Button 2 is pressed and released inside B. B's local coordinates are the root's with 200
    // taken off x.
    fireMouse(root, mouse(MouseEvent::ButtonPressed, 220, 40, 2));
    fireMouse(root, mouse(MouseEvent::ButtonReleased, 230, 45, 2));
    // A release within the same child and with the same button adds a Click after it.
    const std::vector<Seen> expected = {{MouseEvent::ButtonPressed, 20, 40, 2},
                                        {MouseEvent::ButtonReleased, 30, 45, 2},
                                        {MouseEvent::Click, 30, 45, 2}};
    EXPECT_EQ(b.seen, expected);
    EXPECT_TRUE(a.seen.empty());
}

TEST_F(TwoChildren, WheelGoesOnlyToTheChildUnderThePointerNeverToCapturedOnes)
{
    // A left press on A captures button 0 for A.
    fireMouse(root, mouse(MouseEvent::ButtonPressed, 10, 10, 0));
    fireMouse(root, wheel(MouseEvent::VerticalWheel, 150, 50, 1.f));   // over nothing
    fireMouse(root, wheel(MouseEvent::HorizontalWheel, 250, 50, -2.f)); // over B
    for (std::uint32_t kind : a.kinds())
        EXPECT_TRUE(kind != MouseEvent::VerticalWheel && kind != MouseEvent::HorizontalWheel);
    // Only the wheel over B reached a child, at local x 250 - 200 = 50.
    ASSERT_EQ(b.kinds(), std::vector<std::uint32_t>{MouseEvent::HorizontalWheel});
    EXPECT_EQ(b.seen[0].x, 50.f);
}

TEST_F(TwoChildren, ARightPressCapturesWithoutRaisingOrFocusing)
{
    // over spans x 50 to 150 and lies above A where the two overlap.
    Probe over{{50, 0, 100, 100}}; // overlaps A, added last: on top
    root.add(&over);
    // Button 1, a right press at x 60, hits over rather than the covered A.
    fireMouse(root, mouse(MouseEvent::ButtonPressed, 60, 10, 1));
    EXPECT_EQ(over.kinds(), std::vector<std::uint32_t>{MouseEvent::ButtonPressed});
    EXPECT_TRUE(a.seen.empty());
    EXPECT_EQ(root.getPressedChild(1), &over);
    EXPECT_EQ(root.getFocusedChild(), nullptr);

    // A left press on A (where it is not covered) raises it above `over` and focuses it.
    fireMouse(root, mouse(MouseEvent::ButtonPressed, 10, 10, 0));
    // A has moved to the end of the children, the top of the stack.
    EXPECT_EQ(root.getChildren().back(), &a);
    EXPECT_EQ(root.getFocusedChild(), &a);
    // A now covers x 60, so a press with button 2 there reaches A instead of over.
    fireMouse(root, mouse(MouseEvent::ButtonPressed, 60, 10, 2));
    EXPECT_EQ(a.seen.back().kind, MouseEvent::ButtonPressed);
    EXPECT_EQ(a.seen.back().button, 2);
}

TEST(ContainerTest, ZOrderPlacesChildrenLastInTheirLayer)
{
    Container c;
    Probe p1{{}}, p3a{{}}, p3b{{}}, p7{{}}, added{{}};
    p1.setZOrder(1);
    p3a.setZOrder(3);
    p3b.setZOrder(3);
    p7.setZOrder(7);
    added.setZOrder(3);
    for (Widget* w : std::initializer_list<Widget*>{&p7, &p3a, &p1, &p3b})
        c.add(w);
    EXPECT_EQ(c.getChildren(), (std::vector<Widget*>{&p1, &p3a, &p3b, &p7}));
    c.add(&added);
    // A child added later to layer 3 goes after the existing members of that layer, but still
    // before layer 7.
    EXPECT_EQ(c.getChildren(), (std::vector<Widget*>{&p1, &p3a, &p3b, &added, &p7}));

    p1.setZOrder(3); // behind every child of z-order 3 and below
    EXPECT_EQ(c.getChildren(), (std::vector<Widget*>{&p3a, &p3b, &added, &p1, &p7}));
    c.sendToBack(&p1); // before every child of z-order 3 and above
    EXPECT_EQ(c.getChildren(), (std::vector<Widget*>{&p1, &p3a, &p3b, &added, &p7}));
    // bringToFront moves p3a to the end of its own layer, still below p7.
    c.bringToFront(&p3a);
    EXPECT_EQ(c.getChildren(), (std::vector<Widget*>{&p1, &p3b, &added, &p3a, &p7}));
    // Lowering p7 to z-order 0 puts it at the front of the list, below every other child.
    p7.setZOrder(0);
    EXPECT_EQ(c.getChildren().front(), &p7);
}

TEST(ContainerTest, MovesChildrenWithTheirVertexSections)
{
    Container c;
    c.setSize(300.f, 100.f);
    Probe r{{0, 0, 10, 10}, sf::Color::Red}, g{{0, 0, 10, 10}, sf::Color::Green}, b{{0, 0, 10, 10}, sf::Color::Blue};
    c.add(&r);
    c.add(&g);
    c.add(&b);
    c.repaint();
    // Three probes of six vertices each.
    ASSERT_EQ(c.getVertices().size(), 18u);
    // Moving r from index 0 to index 2 moves its vertex section too. Green now starts at 0 and red
    // at offset 2 * 6 = 12.
    c.moveChild(0, 2);
    EXPECT_EQ(c.getChildren(), (std::vector<Widget*>{&g, &b, &r}));
    EXPECT_EQ(c.getVertices()[0].color, sf::Color::Green);
    EXPECT_EQ(c.getVertices()[12].color, sf::Color::Red);
    EXPECT_EQ(c.getChildVertexOffset(&r), 12u);
    // Moving r back restores red at 0 and green at 6.
    c.moveChild(2, 0);
    EXPECT_EQ(c.getVertices()[0].color, sf::Color::Red);
    EXPECT_EQ(c.getVertices()[6].color, sf::Color::Green);

    c.moveChild(4, 4); // equal indices: not even checked
    try
    {
        // An index past the three children throws an Error and leaves the order as it was.
        c.moveChild(0, 5);
        FAIL() << "no error";
    }
    catch (const Error& e)
    {
        EXPECT_EQ(e.getMessage(), "Invalid widget move");
    }
    EXPECT_EQ(c.getChildren(), (std::vector<Widget*>{&r, &g, &b}));
}

TEST(ContainerTest, KeysGoToTheFocusedChildAndRemovingItDropsFocusSilently)
{
    Container c;
    Probe a{{}}, b{{}};
    int keysA = 0, keysB = 0, focusLostB = 0;
    a.addKeyListener([&](const gui3::KeyEvent&) { ++keysA; }, 0x7fffffff, 0);
    b.addKeyListener([&](const gui3::KeyEvent&) { ++keysB; }, 0x7fffffff, 0);
    b.addStateListener([&](const StateEvent&) { ++focusLostB; }, StateEvent::FocusLost, 0);
    c.add(&a);
    c.add(&b);
    gui3::KeyEvent key{};
    key.kind = gui3::KeyEvent::Pressed;
    c.fireKeyEvent(key); // nobody focused
    c.setFocusedChild(&b);
    c.fireKeyEvent(key);
    // Only the focused child hears keys.
    EXPECT_EQ(keysA, 0);
    EXPECT_EQ(keysB, 1);
    // Removing the focused child clears the focus without sending FocusLost to it.
    c.remove(&b);
    EXPECT_EQ(c.getFocusedChild(), nullptr);
    EXPECT_EQ(focusLostB, 0);
}

TEST(ContainerTest, ClosingReachesTheWholeTreeFocusOnlyTheFocusChain)
{
    Container root, middle;
    Probe leaf{{}}, other{{}}, side{{}};
    root.add(&middle);
    root.add(&side);
    middle.add(&leaf);
    middle.add(&other);
    // The focus chain runs from root to middle to leaf; other and side are off it.
    root.setFocusedChild(&middle);
    middle.setFocusedChild(&leaf);

    std::vector<std::string> closing, gained;
    auto watch = [&](Widget& w, const char* name) {
        w.addStateListener([&closing, name](const StateEvent&) { closing.push_back(name); },
                           StateEvent::InterfaceClosing, 0);
        w.addStateListener([&gained, name](const StateEvent&) { gained.push_back(name); }, StateEvent::FocusGained, 0);
    };
    watch(middle, "middle");
    watch(leaf, "leaf");
    watch(other, "other");
    watch(side, "side");
    // InterfaceClosing goes to every widget in the tree. FocusGained goes only along the focus
    // chain, so other and side never hear it.
    root.fireStateEvent(StateEvent::InterfaceClosing);
    root.fireStateEvent(StateEvent::FocusGained);
    // A container's router runs before listeners added to it later: children hear first.
    EXPECT_EQ(closing, (std::vector<std::string>{"leaf", "other", "middle", "side"}));
    EXPECT_EQ(gained, (std::vector<std::string>{"leaf", "middle"}));
}

TEST(ContainerTest, AChildAddedDuringUpdateWaitsAndARemovedOneIsStillUpdated)
{
    Container c;
    Probe first{{}}, second{{}}, late{{}};
    int firstUpdates = 0, secondUpdates = 0, lateUpdates = 0;
    // While the first child updates, it removes the second child and adds late.
    first.addUpdateListener([&] {
        ++firstUpdates;
        c.remove(&second);
        c.add(&late);
    }, 0);
    second.addUpdateListener([&] { ++secondUpdates; }, 0);
    late.addUpdateListener([&] { ++lateUpdates; }, 0);
    c.add(&first);
    c.add(&second);
    c.fireUpdate();
    // The second child, removed in the middle of the pass, is still updated in that pass. late,
    // added in the middle of the pass, waits for the next one.
    EXPECT_EQ(firstUpdates, 1);
    EXPECT_EQ(secondUpdates, 1);
    EXPECT_EQ(lateUpdates, 0);
    // On the next pass the removed child is no longer updated, and late is.
    c.fireUpdate();
    EXPECT_EQ(secondUpdates, 1);
    EXPECT_EQ(lateUpdates, 1);
}

TEST(ContainerTest, MonitorKeepsAButtonUntilItsReleaseIsRoutedToTheWidget)
{
    Container root;
    root.setSize(300.f, 100.f);
    Probe a{{0, 0, 100, 100}};
    // The monitor watches A from before A joins the tree.
    gui3::MouseMonitor monitor(a, 0);
    root.add(&a);
    fireMouse(root, mouse(MouseEvent::Moved, 50, 50));
    fireMouse(root, mouse(MouseEvent::ButtonPressed, 50, 50, 0));
    EXPECT_TRUE(monitor.isMouseOver());
    EXPECT_TRUE(monitor.isButtonPressed(0));
    // The pointer leaves A while button 0 still holds A captured. The monitor reports the pointer
    // as outside but keeps following its position.
    fireMouse(root, mouse(MouseEvent::Moved, 250, 50));
    EXPECT_FALSE(monitor.isMouseOver());
    EXPECT_EQ(monitor.getPosition(), sf::Vector2f(250.f, 50.f)); // the captured drag
    // Once the release has been routed to A, no button counts as pressed.
    fireMouse(root, mouse(MouseEvent::ButtonReleased, 250, 50, 0));
    EXPECT_FALSE(monitor.isAnyButtonPressed());
    try
    {
        // Button 6 is outside the range the monitor tracks, and the test expects
        // std::out_of_range.
        monitor.isButtonPressed(6);
        FAIL() << "no error";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid bitset position");
    }
}

TEST(ContainerTest, MergedChildrenAreClippedToTheContainer)
{
    Container c;
    c.setSize(100.f, 100.f);
    // across spans x 80 to 120, so 20 pixels of it lie past the container's 100-pixel width.
    Probe inside{{10, 10, 20, 20}}, across{{80, 0, 40, 10}};
    c.add(&inside);
    c.add(&across);
    c.repaint();
    const auto& v = c.getVertices();
    ASSERT_EQ(c.getChildVertexCount(&inside), 6u);
    // inside is the first child, so its section starts at vertex 0, with its top-left corner at
    // (10, 10).
    EXPECT_EQ(v[0].position, sf::Vector2f(10.f, 10.f));
    // The part of `across` beyond x = 100 is cut off.
    float maxX = 0.f;
    for (std::size_t i = c.getChildVertexOffset(&across); i < v.size(); ++i)
        maxX = std::max(maxX, v[i].position.x);
    EXPECT_EQ(maxX, 100.f);

    // With clipping off, the full extent of 80 + 40 = 120 is kept.
    c.setClippingEnabled(false);
    c.repaint();
    maxX = 0.f;
    for (std::size_t i = c.getChildVertexOffset(&across); i < c.getVertices().size(); ++i)
        maxX = std::max(maxX, c.getVertices()[i].position.x);
    EXPECT_EQ(maxX, 120.f);
}

// Removing a child from a nested container must reach the merged copy in the outer one.
TEST(ContainerTest, RemovingANestedChildUpdatesTheOuterMergedCopy)
{
    Container outer, inner;
    outer.setSize(100.f, 100.f);
    inner.setSize(100.f, 100.f);
    Probe p{{0, 0, 10, 10}};
    inner.add(&p);
    outer.add(&inner);
    outer.repaint();
    ASSERT_EQ(outer.getVertices().size(), 6u);
    // The probe leaves only inner, but outer must still be marked for repaint so that its merged
    // copy of the probe's six vertices goes too.
    inner.remove(&p);
    EXPECT_TRUE(outer.needsRepaint());
    outer.repaint();
    EXPECT_TRUE(outer.getVertices().empty());
}

// Pixels: a 400x300 target; containers draw with the identity transform as the interface does.
struct Pixels : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(target.create(400, 300));
        target.clear(sf::Color::Black);
    }
    // Repaints only if the tree asks for it, then renders with the default states.
    void draw(Container& root)
    {
        if (root.needsRepaint())
            root.repaint();
        root.render(target, sf::RenderStates::Default);
    }
    sf::RenderTexture target;
};

TEST_F(Pixels, MergedChildrenAreOneVertexArrayWithEveryChild)
{
    Container root;
    root.setSize(400.f, 300.f);
    Probe red{{0, 0, 50, 50}, sf::Color::Red}, green{{100, 100, 30, 20}, sf::Color::Green};
    root.add(&red);
    root.add(&green);
    draw(root);
    // With no separately rendered child the root stays merged: 2 * 6 = 12 vertices, and each
    // probe's colour fills exactly its rectangle.
    EXPECT_FALSE(root.isRenderedSeparately());
    EXPECT_EQ(root.getVertices().size(), 12u);
    sf::Image image = test::capture(target);
    EXPECT_EQ(test::boundsOf(image, sf::Color::Red), sf::IntRect(0, 0, 50, 50));
    EXPECT_EQ(test::boundsOf(image, sf::Color::Green), sf::IntRect(100, 100, 30, 20));
}

TEST_F(Pixels, ASeparatelyRenderedChildIsCutToTheContainerRoundedToWholePixels)
{
    Container root;
    root.setClippingEnabled(false);
    root.setSize(400.f, 300.f);
    Container box;
    box.setRect(sf::FloatRect(10.4f, 20.6f, 100.3f, 50.2f));
    Probe before{{0, 0, 5, 5}, sf::Color::Green}, after{{95, 45, 5, 5}, sf::Color::Blue};
    // The self-drawn child sits between two merged probes inside box. The test expects box, and
    // therefore root, to render separately.
    SelfDrawn self{{0, 0, 10, 10}, sf::Color::Red};
    box.add(&before);
    box.add(&self);
    box.add(&after);
    root.add(&box);
    draw(root);
    EXPECT_TRUE(box.isRenderedSeparately());
    EXPECT_TRUE(root.isRenderedSeparately());
    // The red bounds are the scissor itself, because the self-drawn quad covers the whole target.
    sf::Image image = test::capture(target);
    // (10.4, 20.6, 100.3, 50.2): left ceil(9.9) = 10, top ceil(20.1) = 21, right floor(111.2) = 111,
    // bottom floor(71.3) = 71. The merged children are drawn before and after it.
    EXPECT_EQ(test::boundsOf(image, sf::Color::Red), sf::IntRect(10, 21, 101, 50));
    // Blue belongs to after, which is drawn following the self-drawn red, so some of it shows on
    // top.
    EXPECT_GT(test::countOf(image, sf::Color::Blue), 0u);
    EXPECT_EQ(test::countOf(image, sf::Color::Green), 0u); // drawn before, then covered
}

TEST_F(Pixels, NestedClippingContainersLightOnlyTheirOverlap)
{
    Container root;
    root.setClippingEnabled(false);
    root.setSize(400.f, 300.f);
    Container outer, inner;
    outer.setRect(sf::FloatRect(100, 100, 200, 100));
    inner.setRect(sf::FloatRect(100, 50, 200, 100)); // half outside on each axis
    SelfDrawn self{{0, 0, 1, 1}, sf::Color::Red};
    inner.add(&self);
    outer.add(&inner);
    root.add(&outer);
    draw(root);
    sf::Image image = test::capture(target);
    // outer covers x 100 to 300 and y 100 to 200. inner, at (100, 50) within it, covers x 200 to
    // 400 and y 150 to 250. Their overlap is x 200 to 300 and y 150 to 200, which is 100 by 50
    // pixels, every one of them red.
    EXPECT_EQ(test::boundsOf(image, sf::Color::Red), sf::IntRect(200, 150, 100, 50));
    EXPECT_EQ(test::countOf(image, sf::Color::Red), 100u * 50u);
}

} // namespace
