/*
 * Lays out a string with inline markup into triangle vertices and per-quad texture IDs, and caches
 * them. Text setters only raise the relayout or rebuild flag on its TextLayout. Every getter calls
 * update, which reruns layout after a change to the text, font or layout options, or runs only
 * rebuildVertices when the transform, alignment, size limit or plain fill colour changed. layout
 * walks the string once with a Pass holding pen and style stack, emitting quads in layout units
 * and recording line ends and cursors. rebuildVertices then applies alignment, shrink and
 * transform to a copy.
 */
#include "gfx/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kvn::text
{

namespace
{

// A TAG character is followed by one command letter and its arguments, read by layout; the offset
// is added to code points inside an alternate-font span.
constexpr char32_t TAG = 0x0003;
constexpr char32_t ZERO_WIDTH_SPACE = 0x200B;
constexpr std::uint32_t ALTERNATE_FONT_OFFSET = 0xF0000;

// Any character that is no hex digit, and any position past the end, reads as 0.
int hexDigit(const std::u32string& string, std::size_t index)
{
    if (index >= string.size())
        return 0;
    const char32_t c = string[index];
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return 0;
}

int hexByte(const std::u32string& string, std::size_t index)
{
    // Two digits, high first: "7f" gives 7 * 16 + 15 = 127, and "zz" gives 0.
    return hexDigit(string, index) * 16 + hexDigit(string, index + 1);
}

bool isBreakCharacter(char32_t c)
{
    // Characters at which word wrap measures the following word before deciding whether the line
    // still has room.
    return c == '\t' || c == '\n' || c == ' ' || c == '+' || c == '-' || c == '/';
}

// Markup numbers may be anything; out-of-range values saturate instead of overflowing.
std::int32_t toInt(float value)
{
    // Only NaN fails value == value, so NaN maps to 0 before the range tests.
    if (!(value == value))
        return 0;
    if (value >= 2147483647.f)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Floats compare exactly; a NaN always counts as a change.
bool differs(float a, float b)
{
    return !(a == b);
}

// Appends six vertices, two triangles sharing the top-right and bottom-left corners, so each quad
// fills six consecutive entries. Entry 4 of a quad is its top-right corner, which alignLine reads.
void appendQuad(std::vector<sf::Vertex>& out, sf::FloatRect rect, sf::FloatRect texture, sf::Color color)
{
    const float r = rect.left + rect.width, b = rect.top + rect.height;
    const float tr = texture.left + texture.width, tb = texture.top + texture.height;
    const sf::Vertex topLeft({rect.left, rect.top}, color, {texture.left, texture.top});
    const sf::Vertex topRight({r, rect.top}, color, {tr, texture.top});
    const sf::Vertex bottomLeft({rect.left, b}, color, {texture.left, tb});
    const sf::Vertex bottomRight({r, b}, color, {tr, tb});
    out.insert(out.end(), {topLeft, topRight, bottomLeft, bottomLeft, topRight, bottomRight});
}

} // namespace

// ---- TextLayout ------------------------------------------------------------------------------

struct TextLayout::Pass
{
    // Holds the mutable state of one layout run: the pen in layout units, the current style and
    // the saved styles. Line spacing is read from the font once.
    explicit Pass(AbstractFont& font) : font(font), lineSpacing(font.getLineSpacing()) {}

    AbstractFont& font;
    float lineSpacing;
    sf::Vector2f pen;
    TextStyle style;
    std::vector<TextStyle> stack;
    bool firstGlyph = true;

    void push() { stack.push_back(style); }
    void pop()
    {
        // Popping with nothing saved keeps the current style, so an unmatched reset tag does
        // nothing.
        if (stack.empty())
            return;
        style = stack.back();
        stack.pop_back();
    }
};

TextLayout::TextLayout(Text& owner) : owner(&owner)
{
}

void TextLayout::update()
{
    // layout ends by calling rebuildVertices, so a relayout also covers any pending rebuild.
    if (relayout)
    {
        layout();
        return;
    }
    if (!rebuild)
    {
        // The transform is compared element by element with the copy taken at the last rebuild;
        // any difference, or a NaN, forces a rebuild.
        const float* now = owner->getTransform().getMatrix();
        const float* then = transformCopy.getMatrix();
        for (int i = 0; i < 16 && !rebuild; ++i)
            rebuild = differs(now[i], then[i]);
    }
    if (rebuild)
        rebuildVertices();
}

// Reads the number starting just after position and leaves position on the first character that is
// not a digit, '-' or '.', which the caller's loop then steps over. For TAG M12;x with position at
// M, "12" is read, position lands on ';', and the loop's increment skips it, so 'x' comes next.
// Several arguments chain the same way, each separator skipped by the next call.
float TextLayout::parseNumber(const std::u32string& string, std::size_t& position, float fallback)
{
    std::string digits;
    std::size_t i = position + 1;
    for (; i < string.size(); ++i)
    {
        const char32_t c = string[i];
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.'))
            break;
        // Nothing longer is a useful number; the rest is still skipped.
        if (digits.size() < 64)
            digits.push_back(static_cast<char>(c));
    }
    position = i;
    if (digits.empty())
        return fallback;
    // Text such as "-" or "." passes the filter but gives 0 from strtof.
    return std::strtof(digits.c_str(), nullptr);
}

void TextLayout::layout()
{
    // Every output is cleared first, so an empty string or a missing font leaves no vertices and a
    // zero layout rectangle before the rebuild.
    relayout = false;
    hasColorTags = false;
    hasImages = false;
    layoutVertices.clear();
    cursors.clear();
    textureIDs.clear();
    lineEnds.clear();
    layoutRect = {};

    const std::u32string& string = owner->string;
    if (!string.empty() && owner->font)
    {
        AbstractFont& font = *owner->font;
        constexpr float INF = std::numeric_limits<float>::infinity();
        const float storedMaxWidth = owner->maxSize.x;
        // A size limit of zero or below means unlimited; the stored width is kept to tell whether
        // wrapping by width applies at all.
        const float maxWidth = storedMaxWidth <= 0 ? INF : storedMaxWidth;
        const float maxHeight = owner->maxSize.y <= 0 ? INF : owner->maxSize.y;
        const sf::Color fill = owner->fillColor;
        const float unitScale = owner->unitScale;
        // Tag alphas are relative to the fill: with fill alpha 128, a tag alpha of 255 gives 128
        // and 64 gives 32.
        auto scaledAlpha = [&](int alpha) { return static_cast<sf::Uint8>(fill.a * alpha / 255); };

        Pass pass(font);
        pass.style.color = fill;
        bool breakPending = false;
        bool restoreDue = false;
        bool stopped = false;

        // False when the text has run out of height and ended with dots.
        auto lineBreak = [&]() {
            // The line advance rounds up to whole units: line spacing 9, vertical spacing 0 and
            // unit scale 2 give ceil(4.5) * 2 = 10.
            const float advance = std::ceil((pass.lineSpacing + owner->spacing.y) / unitScale) * unitScale;
            const float y = pass.pen.y + advance;
            // Only word-wrapped text is cut by height: when the next line would start below the
            // limit, up to three dots are appended while each still fits the width, and layout
            // stops.
            if (owner->wordWrap && y > maxHeight)
            {
                const Glyph dot = *font.getGlyph('.');
                for (int k = 0; k < 3 && pass.pen.x + dot.advance < maxWidth; ++k)
                    emitGlyph(pass, dot);
                return false;
            }
            // Each break records the vertex count so far, marking where the next line's vertices
            // begin for alignLine.
            lineEnds.push_back(layoutVertices.size());
            pass.pen = {0, y};
            return true;
        };

        const std::size_t n = string.size();
        for (std::size_t i = 0; i < n && !stopped; ++i)
        {
            const char32_t ch = string[i];
            // Inside an alternate-font span every code point, tags and newlines included, is
            // looked up shifted by the offset; ch itself stays unshifted for the tests below.
            const std::uint32_t codePoint = pass.style.alternateFont ? ch + ALTERNATE_FONT_OFFSET : ch;
            Glyph glyph = *font.getGlyph(codePoint);
            // A zero-width space keeps its place as a character but takes no room and draws a
            // zero-width quad.
            if (ch == ZERO_WIDTH_SPACE)
            {
                glyph.advance = 0;
                glyph.bounds.width = 0;
            }
            // An image tag's style is popped before the character after it, so the image's colour
            // or hiding covers only the image.
            if (restoreDue)
            {
                pass.pop();
                restoreDue = false;
            }
            const float fixed = pass.style.fixedAdvance;
            if (fixed > 0)
            {
                // A fixed advance centres the glyph in its cell: fixed 8 and advance 5 move it
                // right by floor(1.5) = 1.
                glyph.bounds.left += std::floor((fixed - glyph.advance) * 0.5f);
                glyph.advance = fixed;
            }
            // A wrap decided at the previous character takes effect here, before this character is
            // placed.
            const bool wrapPending = breakPending;
            breakPending = false;

            if (ch == '\n')
            {
                stopped = !lineBreak();
                continue;
            }
            if (ch == TAG)
            {
                // A TAG as the last character has no command and is dropped.
                if (i + 1 >= n)
                    continue;
                const char32_t tag = string[++i];
                switch (tag)
                {
                case '#':
                    hasColorTags = true;
                    if (owner->colorTags)
                    {
                        pass.push();
                        // '#' takes RRGGBB; the alpha comes from the fill, not the tag.
                        pass.style.color = sf::Color(hexByte(string, i + 1), hexByte(string, i + 3),
                                                     hexByte(string, i + 5), scaledAlpha(255));
                    }
                    // Arguments are skipped even when colour tags are off, so they never show as
                    // text.
                    i += 6;
                    break;
                case '*':
                    hasColorTags = true;
                    if (owner->colorTags)
                    {
                        pass.push();
                        // '*' takes RGB, one hex digit each, widened by 17: 'f' gives 255 and '8'
                        // gives 136.
                        pass.style.color = sf::Color(hexDigit(string, i + 1) * 17, hexDigit(string, i + 2) * 17,
                                                     hexDigit(string, i + 3) * 17, scaledAlpha(255));
                    }
                    i += 3;
                    break;
                case 'T':
                case 't':
                    hasColorTags = true;
                    if (owner->colorTags)
                    {
                        pass.push();
                        // 'T' changes only the alpha: two hex digits, scaled by the fill alpha.
                        pass.style.color.a = scaledAlpha(hexByte(string, i + 1));
                    }
                    i += 2;
                    break;
                case 'B':
                case 'b':
                    hasColorTags = true;
                    if (owner->colorTags)
                    {
                        pass.push();
                        // 'B' sets a background with its own alpha, not scaled by the fill; alpha
                        // 0 draws no background.
                        pass.style.background = sf::Color(hexByte(string, i + 1), hexByte(string, i + 3),
                                                          hexByte(string, i + 5), hexByte(string, i + 7));
                    }
                    i += 8;
                    break;
                case 'U':
                case 'u':
                    // Underline, alternate font and fixed advance apply whether or not colour tags
                    // are enabled; each pushes so that 'R' can undo it.
                    pass.push();
                    pass.style.underline = true;
                    break;
                case 'F':
                case 'f':
                    pass.push();
                    pass.style.alternateFont = true;
                    break;
                case 'M':
                case 'm':
                {
                    pass.push();
                    // A missing or zero width uses the advance of the digit '0', giving a grid one
                    // digit wide.
                    float advance = parseNumber(string, i, 0);
                    if (advance == 0)
                        advance = font.getGlyph('0')->advance;
                    pass.style.fixedAdvance = advance;
                    break;
                }
                case 'C':
                case 'c':
                    // The cursor stores the index of a zero-size transparent quad at the pen;
                    // rebuildVertices later copies that quad's first, top-left, vertex position
                    // into it.
                    cursors.push_back({layoutVertices.size(), {0, 0}});
                    emitSolidQuad({pass.pen.x, pass.pen.y, 0, 0}, sf::Color::Transparent);
                    break;
                case 'R':
                case 'r':
                    // Reset restores the style saved by the latest push.
                    pass.pop();
                    break;
                case 'I':
                case 'i':
                {
                    hasImages = true;
                    // With colour tags on, a shown image is tinted white at the fill's alpha so
                    // its texture keeps its colours. hasColorTags is set either way, so
                    // rebuildVertices keeps the layout colours.
                    if (owner->imagesVisible)
                    {
                        hasColorTags = true;
                        pass.push();
                        if (owner->colorTags)
                            pass.style.color = sf::Color(255, 255, 255, fill.a);
                    }
                    else
                    {
                        // A hidden image keeps its advance and any background or underline, but
                        // draws no quad of its own.
                        pass.push();
                        pass.style.hidden = true;
                    }
                    restoreDue = true;
                    const float textureID = parseNumber(string, i, 0);
                    const float left = parseNumber(string, i, 0);
                    const float top = parseNumber(string, i, 0);
                    const float width = parseNumber(string, i, 0);
                    const float height = parseNumber(string, i, 0);
                    // Arguments are texture ID, left, top, width and height in texture pixels,
                    // then scale, which is -1 when absent.
                    const float scale = parseNumber(string, i, -1);
                    const Glyph reference = *font.getGlyph('A');
                    // A negative scale sizes the image against the height of 'A': scale -1, 'A' 10
                    // high and an image 20 high give 0.5, so before the unit scale it is drawn 10
                    // high.
                    const float effective = scale >= 0 ? scale : -scale * reference.bounds.height / height;
                    const float s = effective * unitScale;
                    Glyph image;
                    image.advance = s * width;
                    // The image is centred vertically on 'A', then raised by half an effective
                    // font pixel, floored. With 'A' at top 2 and 10 high, an image 20 high and
                    // effective scale 1 starts at 2 - 5 = -3, less floor(0.5 * the font's y
                    // scale).
                    const float imageTop = reference.bounds.top - (s * height - reference.bounds.height) * 0.5f -
                                           std::floor(effective * font.getScale().second * 0.5f);
                    image.bounds = {0, imageTop, s * width, s * height};
                    image.textureRect = {left, top, width, height};
                    image.textureID = static_cast<std::uint32_t>(toInt(textureID));
                    image.valid = true;
                    // An image is placed as one glyph: a pending wrap breaks before it, and it
                    // skips the kerning and width checks of ordinary characters.
                    if (wrapPending && !lineBreak())
                    {
                        stopped = true;
                        break;
                    }
                    emitGlyph(pass, image);
                    continue;
                }
                default:
                    break;
                }
                // A wrap decided at the character before a style tag moves on to the next glyph.
                breakPending = wrapPending;
                continue;
            }

            if (wrapPending)
            {
                if (!lineBreak())
                    break;
            }
            else if (owner->wordWrap && storedMaxWidth > 0)
            {
                bool wrap = false;
                if (isBreakCharacter(ch))
                {
                    // The word after a break character is measured with spacing and kerning up to
                    // the next break character, stopping as soon as it exceeds the width limit;
                    // the measuring uses unshifted code points.
                    float word = 0;
                    for (std::size_t j = i + 1; j < n && !isBreakCharacter(string[j]); ++j)
                    {
                        word += owner->spacing.x + font.getGlyph(string[j])->advance;
                        if (j + 1 < n)
                            word += font.getKerning(string[j], string[j + 1]);
                        if (word > storedMaxWidth)
                            break;
                    }
                    if (pass.pen.x + glyph.advance + word > maxWidth)
                        wrap = true;
                }
                // A space may hang past the edge, since it needs no room. Any other character
                // wraps once its advance would cross the limit.
                const float room = ch == ' ' ? 0.f : glyph.advance;
                if (pass.pen.x + room > maxWidth)
                    wrap = true;
                if (wrap)
                {
                    // The overflowing character still goes on this line and the break comes before
                    // the next glyph. Its advance shrinks to the room figure, so a wrapped space
                    // adds nothing to the width.
                    breakPending = true;
                    glyph.advance = room;
                }
            }
            // Proportional text is kerned; text with a fixed advance keeps its grid.
            if (fixed <= 0 && i + 1 < n && string[i + 1] != 0)
            {
                // Kerning pairs the current code point with the next character, shifted the same
                // way inside an alternate-font span.
                const char32_t next = string[i + 1];
                glyph.advance += font.getKerning(codePoint, pass.style.alternateFont ? next + ALTERNATE_FONT_OFFSET : next);
            }
            emitGlyph(pass, glyph);
        }

        // Vertically the box is rebuilt from metrics rather than glyph quads: the font's line
        // spacing, without vertical spacing, times the number of breaks, plus the character size.
        // Two breaks, spacing 10 and size 8 give 28. Left and width keep the glyph union.
        layoutRect.top = 0;
        layoutRect.height = font.getLineSpacing() * static_cast<float>(lineEnds.size()) + font.getCharacterSize();
        // The bounds adjustment is added to the finished box, which rebuildVertices uses for
        // alignment and shrinking.
        const sf::FloatRect& adjustment = owner->boundsAdjustment;
        layoutRect.left += adjustment.left;
        layoutRect.top += adjustment.top;
        layoutRect.width += adjustment.width;
        layoutRect.height += adjustment.height;
    }
    rebuildVertices();
}

void TextLayout::emitGlyph(Pass& pass, const Glyph& glyph)
{
    // Positions are in layout units relative to the text origin: the quad goes at the pen plus the
    // glyph bounds, and the pen moves by the advance plus horizontal spacing.
    const float px = pass.pen.x, py = pass.pen.y;
    const float x = px + glyph.bounds.left, y = py + glyph.bounds.top;
    const float w = glyph.bounds.width, h = glyph.bounds.height;
    const float advance = glyph.advance + owner->spacing.x;
    TextStyle& style = pass.style;
    // A background covers the full advance and one line spacing, starting one unit up and left of
    // the pen.
    if (style.background.a != 0)
        emitSolidQuad({px - 1, py - 1, advance, pass.lineSpacing}, style.background);
    if (!style.hidden)
    {
        appendQuad(layoutVertices, {x, y, w, h}, glyph.textureRect, style.color);
        textureIDs.push_back(glyph.textureID);
    }
    if (style.underline)
    {
        // Underline segments sit one line spacing below the pen, one unit high. The first spans
        // advance - 1, and later ones start one unit earlier and span the advance. Adjacent
        // segments therefore join, and the run ends one unit short of the final pen.
        const float c = style.underlineContinued ? 1.f : 0.f;
        emitSolidQuad({px - c, py + pass.lineSpacing, c + advance - 1, 1}, style.color);
        style.underlineContinued = true;
    }
    pass.pen.x += advance;

    // The layout box is the union of glyph quads only; backgrounds, underlines and cursor quads do
    // not widen it.
    if (pass.firstGlyph)
    {
        layoutRect = {x, y, w, h};
        pass.firstGlyph = false;
        return;
    }
    const float right = std::max(layoutRect.left + layoutRect.width, x + w);
    const float bottom = std::max(layoutRect.top + layoutRect.height, y + h);
    layoutRect.left = std::min(layoutRect.left, x);
    layoutRect.top = std::min(layoutRect.top, y);
    layoutRect.width = right - layoutRect.left;
    layoutRect.height = bottom - layoutRect.top;
}

void TextLayout::emitSolidQuad(sf::FloatRect rect, sf::Color color)
{
    // Solid quads use glyph 0 of the text's font, which BitmapFont points at the centre of one
    // white pixel.
    const Glyph& solid = *owner->font->getGlyph(0);
    appendQuad(layoutVertices, rect, solid.textureRect, color);
    textureIDs.push_back(solid.textureID);
}

void TextLayout::rebuildVertices()
{
    // The transform is copied so update can detect later changes; the vertices are rebuilt from
    // the untransformed layout copy each time.
    rebuild = false;
    const sf::Transform& transform = owner->getTransform();
    transformCopy = transform;
    vertices = layoutVertices;

    const std::pair<float, float> scale = owner->font ? owner->font->getScale() : std::pair<float, float>(1.f, 1.f);
    // The alignment origin is a fraction of the box size rounded to whole font pixels: width 101,
    // align 0.5 and x scale 2 give floor(25.25 + 0.5) * 2 = 50.
    const sf::FloatRect& rect = layoutRect;
    // The origin snaps to whole font pixels.
    const float ox = std::floor(rect.width * owner->align.x / scale.first + 0.5f) * scale.first;
    const float oy = std::floor(rect.height * owner->align.y / scale.second + 0.5f) * scale.second;

    // Without word wrap, a positive size limit shrinks the text to fit and never enlarges it:
    // limit 100 and width 150 give 2/3. Wrapped text, no limit or a zero size gives 1.
    auto factor = [&](float limit, float size) {
        if (owner->wordWrap || limit <= 0 || size == 0)
            return 1.f;
        return std::min(limit / size, 1.f);
    };
    const float fx = factor(owner->maxSize.x, rect.width);
    const float fy = factor(owner->maxSize.y, rect.height);
    shrinkFactors = {fx, fy};
    // Bounds are the shrunk, origin-shifted box passed through the transform, so they share the
    // space the vertices end in.
    bounds = transform.transformRect({(rect.left - ox) * fx, (rect.top - oy) * fy, rect.width * fx, rect.height * fy});

    const sf::Color fill = owner->fillColor;
    for (sf::Vertex& vertex : vertices)
    {
        vertex.position = transform.transformPoint((vertex.position.x - ox) * fx, (vertex.position.y - oy) * fy);
        // Without colour tags every vertex takes the current fill, so a colour change needs only
        // this rebuild.
        if (!hasColorTags)
            vertex.color = fill;
    }

    // Lines are aligned one by one only for a non-zero horizontal alignment. Each segment runs up
    // to the next recorded line end, and the last runs to the end of the vertices.
    if (!lineEnds.empty() && std::abs(owner->align.x) > 0.0001f)
    {
        std::size_t first = 0;
        for (const std::uint64_t end : lineEnds)
        {
            alignLine(first, static_cast<std::size_t>(end));
            first = static_cast<std::size_t>(end);
        }
        alignLine(first, vertices.size());
    }

    // A cursor takes the final position of its quad's first vertex; an out-of-range index is
    // skipped.
    for (Cursor& cursor : cursors)
        if (cursor.index < vertices.size())
            cursor.position = vertices[static_cast<std::size_t>(cursor.index)].position;
}

void TextLayout::alignLine(std::size_t first, std::size_t last)
{
    // Empty ranges, ranges too short to reach a quad's top-right vertex, and ranges past the end
    // are left alone.
    if (first >= last || last <= 2 || last > vertices.size())
        return;
    // Line width runs from the line's first vertex to the top-right corner of its last quad, in
    // transformed units.
    const float lineWidth = vertices[last - 2].position.x - vertices[first].position.x;
    const float scaleX = owner->getScale().x;
    const float shift =
        std::floor(((bounds.width - lineWidth) / scaleX - owner->boundsAdjustment.width) * owner->align.x + 0.5f) *
        scaleX;
    for (std::size_t i = first; i < last; ++i)
        vertices[i].position.x += shift;
}

// ---- Text ------------------------------------------------------------------------------------

Text::Text() : layoutState(*this)
{
}

Text::~Text() = default;

// Setters given an equal value return without marking anything. Otherwise they mark relayout when
// line breaks or glyph placement can change, and rebuild when only the final placement or plain
// colour does.
void Text::setString(std::u32string value)
{
    if (value == string)
        return;
    string = std::move(value);
    layoutState.relayout = true;
}

void Text::setFont(std::shared_ptr<AbstractFont> value)
{
    if (value == font)
        return;
    font = std::move(value);
    layoutState.relayout = true;
}

void Text::setColor(sf::Color color)
{
    if (color == fillColor)
        return;
    fillColor = color;
    // With colour tags present, tag colours were computed from the fill alpha during layout, so a
    // new fill needs a full relayout.
    if (layoutState.hasColorTags)
        layoutState.relayout = true;
    else
        layoutState.rebuild = true;
}

void Text::setAlign(float x, float y)
{
    if (!differs(x, align.x) && !differs(y, align.y))
        return;
    align = {x, y};
    layoutState.rebuild = true;
}

void Text::setMaxSize(float width, float height)
{
    if (!differs(width, maxSize.x) && !differs(height, maxSize.y))
        return;
    maxSize = {width, height};
    // The size limit drives line breaks only with word wrap; otherwise it only sets the shrink
    // factors in the rebuild.
    if (wordWrap)
        layoutState.relayout = true;
    else
        layoutState.rebuild = true;
}

void Text::setSpacing(float x, float y)
{
    if (!differs(x, spacing.x) && !differs(y, spacing.y))
        return;
    spacing = {x, y};
    layoutState.relayout = true;
}

void Text::setBoundsAdjustment(sf::FloatRect adjustment)
{
    if (!differs(adjustment.left, boundsAdjustment.left) && !differs(adjustment.top, boundsAdjustment.top) &&
        !differs(adjustment.width, boundsAdjustment.width) && !differs(adjustment.height, boundsAdjustment.height))
        return;
    boundsAdjustment = adjustment;
    layoutState.relayout = true;
}

void Text::setUnitScale(float scale)
{
    if (!differs(scale, unitScale))
        return;
    unitScale = scale;
    layoutState.relayout = true;
}

void Text::setWordWrap(bool wrap)
{
    if (wrap == wordWrap)
        return;
    wordWrap = wrap;
    layoutState.relayout = true;
}

void Text::setColorTags(bool enabled)
{
    if (enabled == colorTags)
        return;
    colorTags = enabled;
    // Toggling tags matters only if the last layout found any; hasImages plays the same role for
    // the image switch below.
    if (layoutState.hasColorTags)
        layoutState.relayout = true;
}

void Text::setImagesVisible(bool visible)
{
    if (visible == imagesVisible)
        return;
    imagesVisible = visible;
    if (layoutState.hasImages)
        layoutState.relayout = true;
}

// Each getter brings the cache up to date first; the returned reference is to state that the next
// update overwrites.
const std::vector<sf::Vertex>& Text::getVertices()
{
    layoutState.update();
    return layoutState.vertices;
}

const std::vector<std::uint32_t>& Text::getTextureIDs()
{
    layoutState.update();
    return layoutState.textureIDs;
}

const sf::FloatRect& Text::getLocalBounds()
{
    layoutState.update();
    return layoutState.bounds;
}

std::pair<float, float> Text::getShrinkFactors()
{
    layoutState.update();
    return layoutState.shrinkFactors;
}

const std::vector<Cursor>& Text::getCursors()
{
    layoutState.update();
    return layoutState.cursors;
}

} // namespace kvn::text
