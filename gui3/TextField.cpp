/*
 * An editable one-line text field that keeps a byte-indexed anchor and caret over the string held
 * by one text piece. Keys and mouse clicks come in through the listeners registered in the
 * constructor. They go through placeCaretAt, setSelection, replaceSelection and the delete
 * methods, which rebuild the string and call setText. Each step reports itself on the field's own
 * event channel. setSelection is the one place that clamps positions, fires SelectionChanged and
 * asks for a repaint. paint reads the current selection to draw either a caret box or a highlight
 * around the text.
 */
#include "gui3/TextField.hpp"

#include <algorithm>
#include <memory>

#include "core/cfg/Config.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Key.hpp"
#include "gui3/Renderer.hpp"
#include "gui3/pieces/Text.hpp"

namespace gui3
{

namespace
{

// Config keys and key codes, looked up by name once and shared by every field through fieldKeys.
struct FieldKeys
{
    cfg::Vector2fKey margins{"gui.widgets.textField.margins"};
    cfg::ColorKey topColor{"gui.widgets.textField.selection.topColor"};
    cfg::ColorKey bottomColor{"gui.widgets.textField.selection.bottomColor"};
    cfg::ColorKey outlineColor{"gui.widgets.textField.selection.outlineColor"};
    cfg::TypedKey<double> outlineThickness{"gui.widgets.textField.selection.outlineThickness"};

    // Key codes are resolved once here, so onKey only compares values on each event.
    Key lshift = Key::fromName("lshift");
    Key rshift = Key::fromName("rshift");
    Key lcontrol = Key::fromName("lcontrol");
    Key rcontrol = Key::fromName("rcontrol");
    Key backspace = Key::fromName("backspace");
    Key del = Key::fromName("delete");
    Key left = Key::fromName("left");
    Key right = Key::fromName("right");
};

const FieldKeys& fieldKeys()
{
    static const FieldKeys instance;
    return instance;
}

// Made while the engine starts, so that its settings are declared before any game runs.
[[maybe_unused]] const FieldKeys& fieldKeysAtStart = fieldKeys();

} // namespace

TextField::TextField()
{
    auto piece = std::make_unique<pieces::Text>();
    textPiece = piece.get();
    addPiece(std::move(piece));
    textPiece->setAlignment(0, 0.5f);
    // The caret and selection box are drawn only while focused, so gaining or losing focus needs
    // new vertices.
    addStateListener([this](const StateEvent&) { invalidateVertices(); },
                     StateEvent::FocusGained | StateEvent::FocusLost, 0);
    // Margins come from the application's config, so they only take effect once a ConfigChanged
    // arrives, for example when setParent moves the field into an application.
    addStateListener([this](const StateEvent&) { updateLayout(); }, StateEvent::ConfigChanged, 0);
    addMouseListener([this](const MouseEvent& event) { onMouse(event); }, MouseEvent::ButtonPressed, 0);
    // Moves matter only during a drag; onMouse checks the monitor for a held button.
    addMouseListener([this](const MouseEvent& event) { onMouse(event); }, MouseEvent::Moved, 0);
    addKeyListener([this](const KeyEvent& event) { onKey(event); }, AllKinds, 0);
}

TextField::TextField(std::string text) : TextField()
{
    setText(std::move(text));
}

TextField::~TextField() = default;

void TextField::setText(std::string text)
{
    textPiece->setString(std::move(text));
    // Re-clamps the current anchor and caret to the new length. If both already fit, setSelection
    // returns early and SelectionChanged does not fire.
    setSelection(anchor, caret);
    fireEvent(Event::TextChanged);
}

const std::string& TextField::getText() const
{
    return textPiece->getString();
}

void TextField::setSelection(std::uint64_t a, std::uint64_t c)
{
    const std::uint64_t length = getText().size();
    a = std::min(a, length);
    c = std::min(c, length);
    // The comparison uses the clamped values, so a request beyond the end that lands on the
    // current positions changes nothing and fires nothing.
    if (a == anchor && c == caret)
        return;
    anchor = a;
    caret = c;
    fireEvent(Event::SelectionChanged);
    invalidateVertices();
}

void TextField::placeCaretAt(std::int64_t position)
{
    const std::int64_t length = static_cast<std::int64_t>(getText().size());
    // Clamped in signed arithmetic so that negative results from moveCaret stop at 0. For example,
    // caret 2 moved by -5 gives -3, which becomes 0.
    const std::uint64_t c = static_cast<std::uint64_t>(std::clamp<std::int64_t>(position, 0, length));
    // With shift held the anchor stays and the selection grows; otherwise anchor and caret
    // collapse onto the new position.
    setSelection(shiftHeld ? anchor : c, c);
    // Fires even when the clamped position equals the old caret, for example pressing left at
    // position 0.
    fireEvent(Event::CaretMovedByUser);
}

void TextField::placeCaret(std::int32_t position)
{
    placeCaretAt(position);
}

void TextField::moveCaret(std::int32_t delta)
{
    placeCaretAt(static_cast<std::int64_t>(caret) + delta);
}

void TextField::replaceSelection(const std::string& replacement)
{
    const std::string& text = getText();
    const std::uint64_t start = getSelectionStart(), end = getSelectionEnd();
    // Example: "hello" with anchor 1 and caret 3 gives "h" plus the replacement plus "lo", so "X"
    // makes "hXlo".
    std::string next = text.substr(0, std::min<std::uint64_t>(start, text.size()));
    next += replacement;
    next += text.substr(std::min<std::uint64_t>(end, text.size()));
    setText(std::move(next));
    fireEvent(Event::EditedByUser);
    // After setText the old anchor and caret are still clamped positions, so the start here is the
    // start of the replaced range: 1 in the "hXlo" example.
    const std::uint64_t p = getSelectionStart();
    setSelection(p, p);
}

void TextField::deleteBackward()
{
    if (hasSelection())
        return replaceSelection(std::string());
    if (caret == 0)
        return;
    const std::uint64_t at = caret;
    std::string next = getText();
    // Example: "hello" with caret 3 erases index 2, giving "helo". setText leaves the caret at 3,
    // which still fits, and the next call moves it to 2.
    next.erase(at - 1, 1);
    setText(std::move(next));
    fireEvent(Event::EditedByUser);
    setSelection(at - 1, at - 1);
}

void TextField::deleteForward()
{
    if (hasSelection())
        return replaceSelection(std::string());
    if (caret >= getText().size())
        return;
    std::string next = getText();
    // The caret stays put, since the character after it is removed.
    next.erase(caret, 1);
    setText(std::move(next));
    fireEvent(Event::EditedByUser);
}

void TextField::updateLayout()
{
    const sf::Vector2f margins = getConfig().getVector2f(fieldKeys().margins);
    // The margins inset the piece's bounds, so text and selection boxes start inside the field's
    // edges.
    textPiece->setBoundsFunction(Piece::marginBounds(margins.x, margins.y));
}

TextField::EventChannel::Subscription TextField::addEventListener(std::function<void(Event)> listener,
                                                                  std::uint32_t mask, std::int32_t priority)
{
    return channel.addCallback(std::move(listener), mask, priority);
}

void TextField::fireEvent(std::uint32_t kind)
{
    // The kind serves both as the mask passed to the channel and as the payload carried by the
    // event.
    channel.fire(kind, Event{kind});
}

void TextField::onKey(const KeyEvent& event)
{
    const FieldKeys& k = fieldKeys();
    switch (event.kind)
    {
    case KeyEvent::Pressed:
    {
        if (event.key == k.lshift || event.key == k.rshift)
            shiftHeld = true;
        if (event.key == k.lcontrol || event.key == k.rcontrol)
            controlHeld = true;
        if (event.key == k.backspace)
            deleteBackward();
        else if (event.key == k.del)
            deleteForward();
        else if (event.key == k.left || event.key == k.right)
        {
            // Same clamping and shift rule as placeCaretAt, done inline.
            const std::int64_t step = event.key == k.left ? -1 : 1;
            const std::int64_t length = static_cast<std::int64_t>(getText().size());
            const std::uint64_t c =
                static_cast<std::uint64_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(caret) + step, 0, length));
            setSelection(shiftHeld ? anchor : c, c);
            fireEvent(Event::CaretMovedByUser);
        }
        break;
    }
    case KeyEvent::Released:
        if (event.key == k.lshift || event.key == k.rshift)
            shiftHeld = false;
        if (event.key == k.lcontrol || event.key == k.rcontrol)
            controlHeld = false;
        break;
    case KeyEvent::Text:
        // One byte per character: control characters, delete and code points from 256 up
        // have no byte here.
        if (event.character >= 32 && event.character < 256 && event.character != 127)
        {
            replaceSelection(std::string(1, static_cast<char>(event.character)));
            // replaceSelection left the caret at the insertion start; one byte was inserted, so
            // the caret moves one past it.
            const std::uint64_t p = getSelectionStart() + 1;
            setSelection(p, p);
        }
        break;
    default: break;
    }
}

void TextField::onMouse(const MouseEvent& event)
{
    if (event.kind == MouseEvent::ButtonPressed)
    {
        // Only button 0 places the caret.
        if (event.button != 0)
            return;
        // -1 means the point maps to no character index, and the click is ignored.
        const std::int64_t i = textPiece->getCharacterIndex({event.x, event.y});
        if (i != -1)
            placeCaretAt(i);
    }
    else if (event.kind == MouseEvent::Moved && monitor.isButtonPressed(0))
    {
        const std::int64_t i = textPiece->getCharacterIndex({event.x, event.y});
        if (i != -1)
            setSelection(anchor, static_cast<std::uint64_t>(i));
    }
}

void TextField::paint(Canvas& canvas)
{
    Renderer& renderer = canvas.getRenderer();
    const bool focused = isFocused();
    // The Focused flag changes only the base box. The caret and selection drawing below depend on
    // the same test.
    const std::uint32_t state =
        focused ? Renderer::Background | Renderer::Dark | Renderer::Focused : Renderer::Background | Renderer::Dark;
    renderer.drawBaseBox(canvas, Renderer::Box(getLocalRect(), state, 0));
    if (!focused)
    {
        textPiece->paint(canvas);
        return;
    }
    const FieldKeys& k = fieldKeys();
    const cfg::Config& config = getConfig();
    // With no selection the length is 0, so the rectangle is the box at the caret position;
    // otherwise it covers the selected bytes.
    const sf::FloatRect r = textPiece->getRangeBounds(getSelectionStart(), getSelectionLength());
    const Renderer::Quad box(r, 1, config.getColor(k.topColor), config.getColor(k.bottomColor));
    // The outline thickness from config is passed negated.
    const Renderer::Outline frame(r, -static_cast<float>(config.getDouble(k.outlineThickness)),
                                  config.getColor(k.outlineColor), Renderer::Outline::All);
    // The caret is drawn over the text; a selection's highlight goes under it.
    if (!hasSelection())
        textPiece->paint(canvas);
    renderer.drawQuad(canvas, box);
    renderer.drawOutline(canvas, frame);
    if (hasSelection())
        textPiece->paint(canvas);
}

} // namespace gui3
