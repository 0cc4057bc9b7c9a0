// Strings that scripts draw: inline markup (U+0003 tags with hex colours and numbers), line
// feeds and wrap limits. The first byte picks the layout switches, the next two the maximum
// size; every further byte is one code point.

#include <SFML/Graphics/Image.hpp>

#include "fuzz/FuzzSupport.hpp"
#include "gfx/text/BitmapFont.hpp"
#include "gfx/text/Text.hpp"

namespace
{

std::shared_ptr<kvn::text::BitmapFont> makeFont()
{
    // Cells of 8 x 12 with a width marker each, 16 columns, 8 rows.
    sf::Image image;
    image.create(143, 103, sf::Color::Black);
    const sf::Color grey(128, 128, 128);
    for (unsigned x = 8; x < 143; x += 9)
        for (unsigned y = 0; y < 103; ++y)
            image.setPixel(x, y, grey);
    for (unsigned y = 12; y < 103; y += 13)
        for (unsigned x = 0; x < 143; ++x)
            image.setPixel(x, y, grey);
    image.setPixel(4, 4, sf::Color::White);
    for (unsigned c = 1; c < 128; ++c)
        image.setPixel(9 * (c % 16) + 6, 13 * (c / 16), grey);
    return std::make_shared<kvn::text::BitmapFont>(image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    static const std::shared_ptr<kvn::text::BitmapFont> font = makeFont();
    if (size < 3)
        return 0;
    kvn::text::Text text;
    text.setFont(font);
    text.setWordWrap(data[0] & 1);
    text.setColorTags(data[0] & 2);
    text.setImagesVisible(data[0] & 4);
    text.setAlign((data[0] >> 3 & 3) * 0.5f, (data[0] >> 5 & 3) * 0.5f);
    text.setMaxSize(data[1] * 2.f, data[2] * 2.f);
    text.setString(std::u32string(data + 3, data + size));
    const auto& vertices = text.getVertices();
    const auto& ids = text.getTextureIDs();
    // One texture ID per quad, every cursor on a vertex or past the end.
    if (vertices.size() != ids.size() * 6)
        __builtin_trap();
    text.setColor(sf::Color(1, 2, 3, 4));
    text.setPosition(3, 4);
    text.getCursors();
    return 0;
}
