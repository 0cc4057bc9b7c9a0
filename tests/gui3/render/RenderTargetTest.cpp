/*
 * Tests how kvn::RenderTarget manages OpenGL stencil and scissor state on a real 800x600 render
 * texture. Each test draws through the target with a kvn::StencilMode in kvn::RenderStates, or
 * sets a kvn::View with a scissor. It then checks the live GL state, the target's cached flags and
 * the captured pixels. The fixture creates and activates the texture before each test body, so
 * every GL query reads that texture's context. ErrCapture redirects sf::err() for the life of one
 * object, so fallback messages can be compared as text.
 */
#include <sstream>
#include <streambuf>

#include <gtest/gtest.h>

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/OpenGL.hpp>
#include <SFML/System/Err.hpp>

#include "gui3/render/RenderTarget.hpp"
#include "gui3/render/support/ScissorBox.hpp"
#include "support/Display.hpp"

namespace
{

using gui3rendertest::glBox;

// Reads the live GL flag rather than the target's cached one, so tests can check that the two
// agree.
bool enabled(GLenum capability)
{
    return glIsEnabled(capability) == GL_TRUE;
}

// True only when all four channels of GL_COLOR_WRITEMASK are on, so a stencil-only draw that
// leaves any channel masked fails the check.
bool colourWritesOn()
{
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    return mask[0] && mask[1] && mask[2] && mask[3];
}

sf::RectangleShape rectangle(sf::FloatRect rect, sf::Color color)
{
    sf::RectangleShape shape(sf::Vector2f(rect.width, rect.height));
    shape.setPosition(rect.left, rect.top);
    shape.setFillColor(color);
    return shape;
}

// Everything SFML writes to sf::err() while it lives.
class ErrCapture
{
public:
    // Members are initialised in declaration order, so text exists before its buffer is handed to
    // sf::err(). The old buffer is put back on destruction, so nested captures must end in reverse
    // order.
    ErrCapture() : previous(sf::err().rdbuf(text.rdbuf())) {}
    ~ErrCapture() { sf::err().rdbuf(previous); }
    std::string str() const { return text.str(); }

private:
    std::stringstream text;
    std::streambuf* previous;
};

// An 800x600 target with a stencil buffer.
class RenderTargetTest : public ::testing::Test
{
protected:
    // Eight stencil bits are requested because without a stencil buffer the stencil tests below
    // would have nothing to write or compare. The ASSERTs end the test before GL state is read
    // from a context that is not active.
    void SetUp() override
    {
        sf::ContextSettings settings;
        settings.stencilBits = 8;
        ASSERT_TRUE(texture.create(800, 600, settings));
        ASSERT_TRUE(texture.setActive(true));
    }

    sf::RenderTexture texture;
    // Built on texture before SetUp has called create(), so the target must not be used in its own
    // constructor path for anything that needs the texture's size.
    kvn::RenderTarget target{texture};
};

TEST_F(RenderTargetTest, StencilOnlyDrawWritesNoColourAndAnEqualTestShowsOnlyTheMask)
{
    // Both the colour and the stencil start at 0, so the later Equal test with reference 1 passes
    // only where the marking draw wrote.
    target.clearWithStencil(sf::Color::Black, 0);
    kvn::StencilMode mark(kvn::StencilMode::Always, kvn::StencilMode::Replace, 1, 0xFF, true);
    target.draw(rectangle({100, 100, 200, 100}, sf::Color::Red), kvn::RenderStates(mark));
    EXPECT_TRUE(colourWritesOn());
    EXPECT_EQ(test::countOf(test::capture(texture), sf::Color::Black), 800u * 600u);

    kvn::StencilMode equal(kvn::StencilMode::Equal, kvn::StencilMode::Keep, 1, 0xFF, false);
    target.draw(rectangle({0, 0, 800, 600}, sf::Color::Green), kvn::RenderStates(equal));
    // The stencil test is still on after the Equal draw, so the next draw with the default mode
    // must switch it off itself.
    EXPECT_TRUE(enabled(GL_STENCIL_TEST));

    // The default mode switches the test off again: this one covers everything.
    target.draw(rectangle({0, 0, 50, 50}, sf::Color::Blue));
    EXPECT_FALSE(enabled(GL_STENCIL_TEST));
    EXPECT_FALSE(target.isStencilTestEnabled());
    EXPECT_TRUE(colourWritesOn());

    // Green is counted at exactly 200x100 = 20000, so the full-screen green draw was cut to the
    // marked area, and zero red confirms that the marking draw wrote no colour.
    sf::Image image = test::capture(texture);
    EXPECT_EQ(test::boundsOf(image, sf::Color::Green), sf::IntRect(100, 100, 200, 100));
    EXPECT_EQ(test::countOf(image, sf::Color::Green), 200u * 100u);
    EXPECT_EQ(test::countOf(image, sf::Color::Red), 0u);
    EXPECT_EQ(test::countOf(image, sf::Color::Blue), 50u * 50u);
}

TEST_F(RenderTargetTest, DefaultModeNeverSwitchesTheStencilTestOn)
{
    target.clearWithStencil(sf::Color::Black, 0);
    target.draw(rectangle({0, 0, 10, 10}, sf::Color::White));
    EXPECT_FALSE(enabled(GL_STENCIL_TEST));
    EXPECT_FALSE(target.isStencilTestEnabled());
}

// clearStencilOnly(1) leaves the black colour and sets the stencil to 1. The square then gets 2,
// so Equal 1 paints 480000 - 10000 = 470000 pixels green and leaves the 10000-pixel square black.
TEST_F(RenderTargetTest, ClearsTheStencilAloneOrWithTheColour)
{
    target.clearWithStencil(sf::Color::Black, 0);
    // Stencil 1 everywhere but a square set to 2 with an invert-free replace.
    target.clearStencilOnly(1);
    target.draw(rectangle({0, 0, 100, 100}, sf::Color::White),
                kvn::RenderStates(kvn::StencilMode(kvn::StencilMode::Always, kvn::StencilMode::Replace, 2, 0xFF, true)));
    target.draw(rectangle({0, 0, 800, 600}, sf::Color::Green),
                kvn::RenderStates(kvn::StencilMode(kvn::StencilMode::Equal, kvn::StencilMode::Keep, 1, 0xFF, false)));
    sf::Image image = test::capture(texture);
    EXPECT_EQ(test::countOf(image, sf::Color::Green), 800u * 600u - 100u * 100u);
    EXPECT_EQ(test::countOf(image, sf::Color::Black), 100u * 100u);

    // Clearing with stencil 3 resets both buffers, so Equal 3 now passes on all 480000 pixels.
    target.clearWithStencil(sf::Color::Blue, 3);
    target.draw(rectangle({0, 0, 800, 600}, sf::Color::Green),
                kvn::RenderStates(kvn::StencilMode(kvn::StencilMode::Equal, kvn::StencilMode::Keep, 3, 0xFF, false)));
    EXPECT_EQ(test::countOf(test::capture(texture), sf::Color::Green), 800u * 600u);
}

// Less and Decrement have values of their own: 1 and 4.
TEST_F(RenderTargetTest, ComparisonsAndOperationsMapToTheirOpenGLConstants)
{
    // The integers are cast to the enum, so this table pins each enumerator's numeric value as
    // well as its GL constant.
    const struct
    {
        int value;
        GLenum comparison;
    } comparisons[] = {{0, GL_NEVER},   {1, GL_LESS},     {2, GL_LEQUAL}, {3, GL_GREATER},
                       {4, GL_GEQUAL}, {5, GL_EQUAL},    {6, GL_NOTEQUAL}, {7, GL_ALWAYS}};
    for (const auto& c : comparisons)
        EXPECT_EQ(kvn::StencilMode::toGLComparison(static_cast<kvn::StencilMode::Comparison>(c.value)), c.comparison)
            << c.value;
    const struct
    {
        int value;
        GLenum operation;
    } operations[] = {{0, GL_KEEP}, {1, GL_ZERO}, {2, GL_REPLACE}, {3, GL_INCR}, {4, GL_DECR}, {5, GL_INVERT}};
    for (const auto& o : operations)
        EXPECT_EQ(kvn::StencilMode::toGLOperation(static_cast<kvn::StencilMode::UpdateOperation>(o.value)), o.operation)
            << o.value;

    // A mode is applied with its function, reference, mask and operation.
    target.updateStencilState(kvn::StencilMode(kvn::StencilMode::Less, kvn::StencilMode::Decrement, 5, 0x0F, false));
    // GL_STENCIL_FAIL is expected to stay GL_KEEP, so the mode's operation takes effect only where
    // the stencil test passes.
    GLint value = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    EXPECT_EQ(value, GL_LESS);
    glGetIntegerv(GL_STENCIL_REF, &value);
    EXPECT_EQ(value, 5);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &value);
    EXPECT_EQ(value, 0x0F);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    EXPECT_EQ(value, GL_DECR);
    glGetIntegerv(GL_STENCIL_FAIL, &value);
    EXPECT_EQ(value, GL_KEEP);
}

// Comparison 9 and operation -1 are out of range. Each of the two calls logs the operation message
// before the comparison message, so the expected text is that pair twice. The state falls back to
// GL_ALWAYS and GL_KEEP.
TEST_F(RenderTargetTest, OutOfRangeValuesFallBackWithAMessageEachTime)
{
    ErrCapture err;
    kvn::StencilMode odd(static_cast<kvn::StencilMode::Comparison>(9),
                         static_cast<kvn::StencilMode::UpdateOperation>(-1), 0, 0xFF, false);
    target.updateStencilState(odd);
    target.updateStencilState(odd);
    GLint value = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    EXPECT_EQ(value, GL_ALWAYS);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    EXPECT_EQ(value, GL_KEEP);
    const std::string line1 = "Invalid value for sf::StencilMode::Comparison! Fallback to sf::StencilMode::Always.\n";
    const std::string line2 = "Invalid value for sf::StencilMode::UpdateOperation! Fallback to sf::StencilMode::Keep.\n";
    EXPECT_EQ(err.str(), line2 + line1 + line2 + line1);
}

TEST_F(RenderTargetTest, ViewScissorCutsDrawingUntilTheDefaultViewComesBack)
{
    // Scissors are fractions of the view. The GL box is bottom-up, with bottom = 600 - top -
    // height. In the second case, top 0 and height 300 give bottom 300. In the third, a height of
    // 60 gives 600 - 0 - 60 = 540.
    const struct
    {
        sf::FloatRect scissor;
        sf::IntRect pixels;
        sf::IntRect box;
    } cases[] = {
        {{0.25f, 0.f, 0.5f, 1.f}, {200, 0, 400, 600}, {200, 0, 400, 600}},
        {{0.f, 0.f, 0.5f, 0.5f}, {0, 0, 400, 300}, {0, 300, 400, 300}},
        {{0.001f, 0.f, 0.3333f, 0.1f}, {1, 0, 267, 60}, {1, 540, 267, 60}}, // 0.8 + 0.5 and 266.64 + 0.5 truncated
    };
    for (const auto& c : cases)
    {
        kvn::View view(sf::FloatRect(0.f, 0.f, 800.f, 600.f));
        view.setScissor(c.scissor);
        EXPECT_EQ(target.getPixelScissor(view), c.pixels);
        target.setView(view);
        EXPECT_TRUE(enabled(GL_SCISSOR_TEST));
        EXPECT_EQ(glBox(), c.box);
    }

    // The scissor (0.25, 0.5, 0.5, 0.25) is the pixel rect (200, 300, 400, 150), so the
    // full-screen white draw fills only 400x150 pixels.
    kvn::View view(sf::FloatRect(0.f, 0.f, 800.f, 600.f));
    view.setScissor({0.25f, 0.5f, 0.5f, 0.25f});
    target.setView(view);
    texture.clear(sf::Color::Black); // the clear itself is cut to the box
    target.draw(rectangle({0, 0, 800, 600}, sf::Color::White));
    // A view with no scissor switches the test off, so the 10x10 red square lands unclipped at the
    // origin as 100 pixels.
    target.setView(kvn::View(sf::FloatRect(0.f, 0.f, 800.f, 600.f)));
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(target.isScissorTestEnabled());
    target.draw(rectangle({0, 0, 10, 10}, sf::Color::Red));

    sf::Image image = test::capture(texture);
    EXPECT_EQ(test::boundsOf(image, sf::Color::White), sf::IntRect(200, 300, 400, 150));
    EXPECT_EQ(test::countOf(image, sf::Color::White), 400u * 150u);
    EXPECT_EQ(test::countOf(image, sf::Color::Red), 100u);
}

// Turns on the scissor, a Never stencil mode and a fully masked colour write, the last one
// directly through GL and not through the target. resetGLStates must undo all three, both in GL
// and in the target's cached flags.
TEST_F(RenderTargetTest, ResetSwitchesBothTestsOffAndColourWritesOn)
{
    kvn::View view(sf::FloatRect(0.f, 0.f, 800.f, 600.f));
    view.setScissor({0.f, 0.f, 0.5f, 0.5f});
    target.setView(view);
    target.updateStencilState(kvn::StencilMode(kvn::StencilMode::Never, kvn::StencilMode::Keep, 0, 0xFF, false));
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    target.resetGLStates();
    EXPECT_FALSE(enabled(GL_STENCIL_TEST));
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(colourWritesOn());
    EXPECT_FALSE(target.isStencilTestEnabled());
    EXPECT_FALSE(target.isScissorTestEnabled());
}

} // namespace
