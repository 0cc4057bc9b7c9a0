/*
 * Builds the button from a box piece and a text piece handed to addPiece, and paints the box first
 * so the label lies on top. A left-button Click from the mouse channel becomes a fire of the click
 * channel, the same path click() takes.
 */
#include "gui3/Button.hpp"

#include <memory>

#include "gui3/pieces/Button.hpp"
#include "gui3/pieces/Text.hpp"

namespace gui3
{

Button::Button()
{
    auto button = std::make_unique<pieces::Button>();
    auto text = std::make_unique<pieces::Text>();
    // The raw pointers are taken before the moves, which leave the unique_ptrs empty.
    buttonPiece = button.get();
    textPiece = text.get();
    addPiece(std::move(button));
    addPiece(std::move(text));
    textPiece->setPixelSnapping(true);
    addMouseListener(
        [this](const MouseEvent& event) {
            if (event.button == 0)
                click();
        },
        MouseEvent::Click, 0);
}

Button::Button(std::string text) : Button()
{
    setText(std::move(text));
}

Button::~Button() = default;

Button::ClickChannel::Subscription Button::addClickListener(std::function<void()> callback, std::int32_t priority)
{
    return clickChannel.addCallback(std::move(callback), 1, priority);
}

void Button::click()
{
    // Kind 1 matches the mask every click listener is added with, so each of them runs.
    clickChannel.fire(1);
}

void Button::setText(std::string text)
{
    textPiece->setString(std::move(text));
}

const std::string& Button::getText() const
{
    return textPiece->getString();
}

void Button::paint(Canvas& canvas)
{
    buttonPiece->paint(canvas);
    textPiece->paint(canvas);
}

} // namespace gui3
