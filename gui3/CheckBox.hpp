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

// A two-state widget: a square box, drawn marked when checked, then a left-aligned label. A left
// click toggles it. Its channel reports kind 1 for every change of the value and kind 2, right
// after it, for a change the user made by clicking.
class Checkbox : public Widget
{
public:
    struct Event
    {
        enum Kind : std::uint32_t
        {
            Changed = 1,
            Toggled = 2
        };
        std::uint32_t kind;
    };
    using EventChannel = CallbackList<Event>;

    Checkbox();
    Checkbox(std::string text, bool checked);
    ~Checkbox() override;

    void setChecked(bool checked);
    bool isChecked() const { return checked; }
    void toggle() { setChecked(!checked); }

    void setText(std::string text);
    const std::string& getText() const;

    EventChannel::Subscription addEventListener(std::function<void(Event)> listener, std::uint32_t mask,
                                                std::int32_t priority);
    void fireEvent(std::uint32_t kind);

    void updateStyle();
    // Box size and gap from "gui.widgets.checkbox."; the box sits at the left edge, centred
    // vertically, the label fills the rest.
    void updateLayout();

    pieces::Button& getBoxPiece() const { return *box; }
    pieces::Text& getLabelPiece() const { return *label; }

    void paint(Canvas& canvas) override;

private:
    pieces::Button* box;
    pieces::Text* label;
    bool checked = false;
    EventChannel channel;
};

} // namespace gui3
