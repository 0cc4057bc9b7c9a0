#pragma once

#include <memory>

#include <SFML/Graphics/Rect.hpp>
#include <SFML/System/Vector2.hpp>

#include "gui3/Widget.hpp"

namespace gui3
{

// A cursor drawn by the toolkit: it follows the pointer over its parent and shows the cursor
// image of the deepest hovered widget that has one. Its own rectangle stays empty, so it never
// takes mouse input. An image on the GUI atlas page is merged into the parent's vertices; an
// image on any other texture is drawn on its own as a sprite.
class MouseCursor : public Widget
{
public:
    MouseCursor();
    ~MouseCursor() override;

    void setImage(std::shared_ptr<res::Image> image);
    const std::shared_ptr<res::Image>& getImage() const { return image; }
    void setPosition(sf::Vector2f position);
    sf::Vector2f getPosition() const { return position; }
    // (x, y, image width, image height); all zero without an image.
    sf::FloatRect getBounds() const;
    // Separate rendering follows the image again; the vertices are rebuilt.
    void updateRendering();

    void paint(Canvas& canvas) override;
    void render(sf::RenderTarget& target, sf::RenderStates states) override;

private:
    void onState(const StateEvent& event);
    void onUpdate();

    sf::Vector2f position;
    std::shared_ptr<res::Image> image;
    MouseChannel::ScopedSubscription mouseSubscription;
};

} // namespace gui3
