#include "app/KVNInterface.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include <SFML/System/String.hpp>

#include "app/KVNClient.hpp"
#include "core/cfg/CompositeKeys.hpp"
#include "core/cfg/Config.hpp"

namespace
{
    const cfg::TypedKey<std::string> titleKey("kvn.game.title");
    const cfg::TypedKey<bool> maximizedKey("kvn.game.window.maximized");

    const char* const windowSizeName = "kvn.game.window.size";
    const char* const gameSizeName = "kvn.game.size";

    const cfg::Vector2fKey& windowSizeKey()
    {
        static const cfg::Vector2fKey key(windowSizeName);
        return key;
    }

    const cfg::Vector2fKey& interfaceGameSizeKey()
    {
        static const cfg::Vector2fKey key(gameSizeName);
        return key;
    }

    // Made while the engine starts, so that its settings are declared before any game runs.
    [[maybe_unused]] const cfg::Vector2fKey& windowSizeKeyAtStart = windowSizeKey();
    [[maybe_unused]] const cfg::Vector2fKey& interfaceGameSizeKeyAtStart = interfaceGameSizeKey();

    // A side as the settings give it: single precision, truncated toward zero, taken as unsigned
    // (so a negative side counts as a huge one, as it always has). Non-finite or out-of-range
    // values give 0 instead of an undefined conversion.
    std::uint32_t side(float value)
    {
        if (!(value > -2147483648.f && value < 2147483648.f))
            return 0;
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    }

    struct OpeningSize
    {
        sf::Vector2u size;
        std::string setting;
    };

    OpeningSize openingSize(cfg::Config& config)
    {
        sf::Vector2u size(0, 0);
        std::string setting = windowSizeName;
        const sf::Vector2f window = config.getVector2f(windowSizeKey());
        if (config.getUInt64(windowSizeKey().length) == 2 && side(window.x) > 1 && side(window.y) > 1)
            size = {side(window.x), side(window.y)};
        else if (config.getUInt64(interfaceGameSizeKey().length) == 2)
        {
            const sf::Vector2f game = config.getVector2f(interfaceGameSizeKey());
            size = {side(game.x), side(game.y)};
            setting = gameSizeName;
        }
        // X11 refuses a window with a side of 0 (and Xlib's default handler then ends the
        // process): such a side opens as 1.
        return {{std::max(size.x, 1u), std::max(size.y, 1u)}, setting};
    }
}

KVNInterface::KVNInterface(KVNClient* client) : gui3::Interface(client), client(client)
{
    cfg::Config& config = client->getConfig();
    // Settings files are UTF-8; SFML's locale conversion would turn every byte above 127 into an
    // invalid character.
    const std::string title = config.getString(titleKey);
    setTitle(sf::String::fromUtf8(title.begin(), title.end()));
    // A size beyond the screen is reduced when the window opens, with a warning naming the
    // setting it came from.
    const OpeningSize opening = openingSize(config);
    setMode(opening.size, false, opening.setting);
    if (config.getBool(maximizedKey))
        setMaximized(true);
    renderer.setWhitePixel(client->getWhitePixel());
    renderer.setConfig(&config);
    getRootContainer().setRenderer(&renderer);
}

// The tree still points at the renderer: detach it first, since the base outlives the member.
KVNInterface::~KVNInterface() { getRootContainer().setRenderer(nullptr); }

void KVNInterface::onUpdate()
{
    if (auto manager = client->getKVNResourceManager())
        manager->updateFonts();
}
