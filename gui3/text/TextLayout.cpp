/*
 * Keeps the process-wide text layout factory and falls back to a layout without glyphs when none
 * is installed or the installed one yields nothing.
 */
#include "gui3/text/TextLayout.hpp"

namespace gui3
{

namespace
{

class EmptyTextLayout : public TextLayout
{
public:
    void setString(std::u32string) override {}
    void setFont(std::shared_ptr<kvn::text::AbstractFont>) override {}
    void setColor(sf::Color) override {}
    void setMaxSize(float, float) override {}
    sf::FloatRect getLocalBounds() override { return {}; }
    const std::vector<sf::Vertex>& getVertices() override { return none; }

private:
    // Always empty; getVertices returns a reference to it that stays valid for the layout's
    // lifetime.
    std::vector<sf::Vertex> none;
};

TextLayout::Factory& factorySlot()
{
    // A function-local static is built on first use, so setFactory may run during other static
    // initialisation.
    static TextLayout::Factory factory;
    return factory;
}

} // namespace

TextLayout::~TextLayout() = default;

void TextLayout::setFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

std::unique_ptr<TextLayout> TextLayout::create()
{
    const Factory& factory = factorySlot();
    // A factory that returns null also yields the empty layout, so create never returns null.
    if (factory)
        if (std::unique_ptr<TextLayout> layout = factory())
            return layout;
    return std::make_unique<EmptyTextLayout>();
}

} // namespace gui3
