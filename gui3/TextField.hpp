#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui3/CallbackList.hpp"
#include "gui3/Container.hpp"
#include "gui3/Widget.hpp"

namespace gui3
{

namespace pieces
{
class Text;
}

// A single line of 8-bit text to edit: typed characters, backspace and delete, the caret moved
// by the left and right keys (extending the selection while shift is held) and by the mouse.
// Positions are byte indexes; the selection runs between the anchor (the end that stays put)
// and the caret (the end that moves). The caret and selection box show only while focused.
class TextField : public Widget
{
public:
    struct Event
    {
        enum Kind : std::uint32_t
        {
            TextChanged = 1,     // setText, by anyone
            EditedByUser = 2,    // typing, backspace, delete, replaceSelection
            SelectionChanged = 4,
            CaretMovedByUser = 8 // a click or an arrow key
        };
        std::uint32_t kind;
    };
    using EventChannel = CallbackList<Event>;

    TextField();
    explicit TextField(std::string text);
    ~TextField() override;

    // Fires TextChanged also for an unchanged text; anchor and caret are cut to the new length.
    void setText(std::string text);
    const std::string& getText() const;

    // Both are cut to the text's length; SelectionChanged fires when either moved.
    void setSelection(std::uint64_t anchor, std::uint64_t caret);
    void setCaret(std::uint64_t position) { setSelection(position, position); }
    void setCaretKeepingAnchor(std::uint64_t position) { setSelection(anchor, position); }
    void setAnchor(std::uint64_t position) { setSelection(position, caret); }
    // The user's caret move: with shift held the anchor stays. Fires CaretMovedByUser.
    void placeCaret(std::int32_t position);
    void moveCaret(std::int32_t delta);

    std::uint64_t getCaret() const { return caret; }
    std::uint64_t getAnchor() const { return anchor; }
    std::uint64_t getSelectionStart() const { return anchor < caret ? anchor : caret; }
    std::uint64_t getSelectionEnd() const { return anchor < caret ? caret : anchor; }
    std::uint64_t getSelectionLength() const { return getSelectionEnd() - getSelectionStart(); }
    bool hasSelection() const { return anchor != caret; }
    bool isSelectionReversed() const { return caret < anchor; }

    // The caret ends at the start of the replaced range.
    void replaceSelection(const std::string& replacement);
    void deleteBackward();
    void deleteForward();

    // Insets the text by "gui.widgets.textField.margins".
    void updateLayout();

    EventChannel::Subscription addEventListener(std::function<void(Event)> listener, std::uint32_t mask,
                                                std::int32_t priority);
    void fireEvent(std::uint32_t kind);

    pieces::Text& getTextPiece() const { return *textPiece; }

    void paint(Canvas& canvas) override;

private:
    void placeCaretAt(std::int64_t position);
    void onKey(const KeyEvent& event);
    void onMouse(const MouseEvent& event);

    EventChannel channel;
    std::uint64_t anchor = 0;
    std::uint64_t caret = 0;
    bool shiftHeld = false;
    bool controlHeld = false;
    // Sees each mouse event before the widget's own listener, so a drag knows the button is held.
    MouseMonitor monitor{*this, -50};
    pieces::Text* textPiece;
};

} // namespace gui3
