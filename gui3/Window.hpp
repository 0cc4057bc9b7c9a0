#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <SFML/Graphics/Rect.hpp>
#include <SFML/System/Vector2.hpp>

#include "gui3/Button.hpp"
#include "gui3/Container.hpp"
#include "gui3/Panel.hpp"

namespace gui3
{

namespace pieces
{
class Text;
}

// The largest rectangle with the width-to-height ratio aspect.x / aspect.y, centred in the
// area; all zero when any of the four lengths is 0.
sf::FloatRect fitToAspect(sf::Vector2f aspect, sf::FloatRect area);

// A floating, framed window inside a parent container: a title bar with a title, a close and a
// maximise button, a content panel for the window's widgets and an invisible resize band along
// the edges. It is dragged by its title bar, resized by its edges and corners, maximised to fill
// its parent and sent behind its siblings by a middle click on the title bar. Part of the title
// bar always stays reachable inside the parent; when it would leave the parent's top edge it
// moves to the window's bottom edge. Borderless, only the content panel remains.
//
// Every length is a style setting ("gui.widgets.window.") read at each use.
class Window : public Container
{
public:
    class Titlebar : public Widget
    {
    public:
        explicit Titlebar(Window& window);
        ~Titlebar() override;

        void setTitle(std::string title);
        const std::string& getTitle() const;
        bool isDragging() const { return dragging; }

        void paint(Canvas& canvas) override;

    private:
        void onMouse(const MouseEvent& event);
        void onWindowState(const StateEvent& event);
        void onParentMouse(const MouseEvent& event);

        Window& window;
        pieces::Text* title;
        bool dragging = false;
        sf::Vector2f grabOffset;
        MouseChannel::ScopedSubscription parentSubscription;
    };

    class Background : public Widget
    {
    public:
        explicit Background(Window&) {}
        ~Background() override;
        void paint(Canvas& canvas) override;
    };

    class ResizeOverlay : public Widget
    {
    public:
        explicit ResizeOverlay(Window& window);
        ~ResizeOverlay() override;

        bool contains(sf::Vector2f point) const override;
        bool isResizing() const { return resizing; }
        sf::Vector2f getResizeEdges() const
        {
            return {static_cast<float>(horizontalEdge), static_cast<float>(verticalEdge)};
        }

    private:
        void onMouse(const MouseEvent& event);
        void trackEdges(sf::Vector2f point);
        void resizeTo(sf::Vector2f pointer);

        Window& window;
        bool resizing = false;
        bool applying = false;
        std::int32_t horizontalEdge = 0;
        std::int32_t verticalEdge = 0;
        sf::Vector2f startPointer;
        sf::Vector2f startPosition;
        sf::Vector2f startSize;
        std::shared_ptr<res::Image> cursorImage;
    };

    Window();
    ~Window() override;

    // Into and out of the content panel, which owns what it holds.
    void add(std::shared_ptr<Widget> widget);
    void remove(Widget* widget);

    sf::Vector2f getContentSize() const;
    // Sizes the window around a content size; the position stays.
    void setContentSize(sf::Vector2f size);
    void setContentSize(float width, float height) { setContentSize(sf::Vector2f(width, height)); }

    void setTitle(std::string title);
    std::string getTitle() const;

    void setAspectRatio(float ratio);
    float getAspectRatio() const { return aspectRatio; }
    void setKeepAspectRatio(bool keep);
    bool isKeepingAspectRatio() const { return keepAspectRatio; }

    void setBorderless(bool borderless);
    bool isBorderless() const;
    void setMaximized(bool maximized);
    bool isMaximized() const { return maximized; }
    void setResizable(bool resizable);
    bool isResizable() const;

    // Limits of the content size, applied by interactive resizing only.
    void setMinimumSize(sf::Vector2f size) { minimumSize = size; }
    void setMaximumSize(sf::Vector2f size) { maximumSize = size; }
    sf::Vector2f getMaximumSize() const { return maximumSize; }
    // The effective minimum: the style's floor raised to the stored minimum.
    sf::Vector2f getMinimumSize() const;

    void setCloseButtonEnabled(bool enabled) { closeButton.setEnabled(enabled); }
    bool isCloseButtonEnabled() const { return closeButton.isEnabled(); }
    void setMaximizeButtonEnabled(bool enabled) { maximizeButton.setEnabled(enabled); }
    bool isMaximizeButtonEnabled() const { return maximizeButton.isEnabled(); }
    void setTitleBarEnabled(bool enabled) { titleBar.setEnabled(enabled); }
    bool isTitleBarEnabled() const { return titleBar.isEnabled(); }

    sf::Vector2f contentToWindowSize(sf::Vector2f size) const;
    sf::Vector2f windowToContentSize(sf::Vector2f size) const;
    // Mode 0: the width drives; 1: the height drives; 2: a corner (projection on (r, 1)).
    sf::Vector2f applyAspectRatio(sf::Vector2f size, std::int32_t mode) const;
    sf::Vector2f clampContentSize(sf::Vector2f size) const;

    bool isTitleBarMovedDown() const { return titleBarMovedDown; }
    void setTitleBarMovedDown(bool movedDown);
    sf::Vector2f getTitleBarOffset() const;

    void updateTitleBarPosition();
    void clampPosition();
    void fitToParent();
    void layoutChildren();

    Titlebar& getTitleBar() { return titleBar; }
    Button& getCloseButton() { return closeButton; }
    Button& getMaximizeButton() { return maximizeButton; }
    Panel& getContentPanel() { return content; }
    ResizeOverlay& getResizeOverlay() { return overlay; }

private:
    struct Style
    {
        float titleBarHeight; // T
        float margin;         // M, 0 borderless
        float overlap;        // O
        float resizeMargin;   // R
        float visibility;     // V
        float frame;          // F = T - O, 0 borderless
    };
    Style style() const;

    void onState(const StateEvent& event);
    void applyAspectRule();
    void toggleMaximized();

    Titlebar titleBar;
    Background background;
    Button closeButton;
    Button maximizeButton;
    Panel content;
    ResizeOverlay overlay;

    float aspectRatio = 1;
    bool keepAspectRatio = false;
    bool maximized = false;
    sf::FloatRect savedRect;
    sf::Vector2f minimumSize;
    sf::Vector2f maximumSize;
    bool titleBarMovedDown = false;
};

} // namespace gui3
