/*
 * Implements the checkbox as a box piece and a label piece, showing the value through renderer
 * states forced on the box. A left click goes through setChecked and then fires Toggled, so
 * listeners hear Changed before Toggled; setChecked alone fires only Changed. The pieces get their
 * layout from configuration whenever a ConfigChanged state event arrives.
 */
#include "gui3/CheckBox.hpp"

#include <memory>
#include <utility>

#include "core/cfg/Config.hpp"
#include "gui3/Renderer.hpp"
#include "gui3/pieces/Button.hpp"
#include "gui3/pieces/Text.hpp"

namespace gui3
{

namespace
{

struct CheckboxKeys
{
    cfg::Vector2fKey buttonSize{"gui.widgets.checkbox.buttonSize"};
    cfg::TypedKey<double> buttonGap{"gui.widgets.checkbox.buttonGap"};
};

const CheckboxKeys& checkBoxKeys()
{
    // Built on the first call only; the namespace-scope reference makes that call during start-up.
    static const CheckboxKeys instance;
    return instance;
}

// Made while the engine starts, so that its settings are declared before any game runs.
[[maybe_unused]] const CheckboxKeys& checkBoxKeysAtStart = checkBoxKeys();

} // namespace

Checkbox::Checkbox()
{
    auto boxPiece = std::make_unique<pieces::Button>();
    auto labelPiece = std::make_unique<pieces::Text>();
    // The pointers are taken before the moves empty the unique_ptrs.
    box = boxPiece.get();
    label = labelPiece.get();
    addPiece(std::move(boxPiece));
    addPiece(std::move(labelPiece));
    label->setHorizontalAlignment(0);
    addMouseListener(
        [this](const MouseEvent& event) {
            if (event.button != 0)
                return;
            setChecked(!checked);
            fireEvent(Event::Toggled);
        },
        MouseEvent::Click, 0);
    addStateListener([this](const StateEvent&) { updateLayout(); }, StateEvent::ConfigChanged, 0);
    // Styles the box as unchecked from the start, since setChecked returns early for the default
    // false.
    updateStyle();
}

Checkbox::Checkbox(std::string text, bool checked) : Checkbox()
{
    setText(std::move(text));
    setChecked(checked);
}

Checkbox::~Checkbox() = default;

void Checkbox::setChecked(bool value)
{
    // Setting the current value neither restyles nor fires.
    if (value == checked)
        return;
    checked = value;
    updateStyle();
    fireEvent(Event::Changed);
}

void Checkbox::setText(std::string text)
{
    label->setString(std::move(text));
}

const std::string& Checkbox::getText() const
{
    return label->getString();
}

Checkbox::EventChannel::Subscription Checkbox::addEventListener(std::function<void(Event)> listener,
                                                                std::uint32_t mask, std::int32_t priority)
{
    return channel.addCallback(std::move(listener), mask, priority);
}

void Checkbox::fireEvent(std::uint32_t kind)
{
    // The kind doubles as the mask bit, so only listeners whose mask includes it run.
    channel.fire(kind, Event{kind});
}

void Checkbox::updateStyle()
{
    if (checked)
    {
        // Each branch forces one state and releases the other, so the box never keeps both.
        box->forceState(Renderer::Marked);
        box->releaseState(Renderer::Dark);
    }
    else
    {
        box->forceState(Renderer::Dark);
        box->releaseState(Renderer::Marked);
    }
}

void Checkbox::updateLayout()
{
    const cfg::Config& config = getConfig();
    const sf::Vector2f size = config.getVector2f(checkBoxKeys().buttonSize);
    const float gap = static_cast<float>(config.getDouble(checkBoxKeys().buttonGap));
    box->setBoundsFunction(
        [size](sf::Vector2f owner) { return sf::FloatRect(0, (owner.y - size.y) * 0.5f, size.x, size.y); });
    // The label starts after the box and the gap: a box 16 wide and a gap of 4 give a left margin
    // of 20.
    label->setBoundsFunction(Piece::marginBounds(size.x + gap, 0, 0, 0));
}

void Checkbox::paint(Canvas& canvas)
{
    box->paint(canvas);
    label->paint(canvas);
}

} // namespace gui3
