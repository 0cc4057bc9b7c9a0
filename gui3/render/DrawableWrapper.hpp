#pragma once

#include <functional>

#include <SFML/Graphics/Drawable.hpp>
#include <SFML/Graphics/RenderStates.hpp>
#include <SFML/Graphics/Transform.hpp>
#include <SFML/System/Vector2.hpp>

// Any function as a drawable, so that code which draws by hand can be handed to functions that
// take a drawable (drawClipped). Drawing calls the function with the target and a copy of the
// states; an empty function throws std::bad_function_call.
class DrawableWrapper : public sf::Drawable
{
public:
    using Function = std::function<void(sf::RenderTarget&, sf::RenderStates)>;

    explicit DrawableWrapper(Function function);
    ~DrawableWrapper() override;

protected:
    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;

private:
    Function function;
};

// The vector under the transform without its translation: transform(v) - transform(0, 0).
sf::Vector2f transformVector(const sf::Transform& transform, sf::Vector2f vector);
