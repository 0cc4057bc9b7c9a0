#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui3/CallbackList.hpp"
#include "gui3/Widget.hpp"

namespace gui3
{

namespace pieces
{
class Button;
class Text;
} // namespace pieces

// A push button: a styled box with a centred label. A left click (or click()) fires the click
// listeners once each, in ascending priority.
class Button : public Widget
{
public:
    using ClickChannel = CallbackList<>;

    Button();
    explicit Button(std::string text);
    ~Button() override;

    ClickChannel::Subscription addClickListener(std::function<void()> callback, std::int32_t priority);
    void click();

    void setText(std::string text);
    const std::string& getText() const;

    pieces::Button& getButtonPiece() const { return *buttonPiece; }
    pieces::Text& getTextPiece() const { return *textPiece; }

    void paint(Canvas& canvas) override;

private:
    pieces::Button* buttonPiece;
    pieces::Text* textPiece;
    ClickChannel clickChannel;
};

} // namespace gui3
