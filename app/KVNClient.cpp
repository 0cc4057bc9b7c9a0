#include "app/KVNClient.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Transform.hpp>

#include "app/KVNApplication.hpp"
#include "app/KVNInterface.hpp"
#include "app/SFMLErrorHandler.hpp"
#include "app/SystemGameWindow.hpp"
#include "core/cfg/CompositeKeys.hpp"
#include "game/LocalGame.hpp"
#include "game/NetworkGame.hpp"
#include "gfx/ImageDecoder.hpp"
#include "gfx/text/ToolkitTextLayout.hpp"
#include "gui3/Gradient.hpp"
#include "gui3/Panel.hpp"
#include "gui3/Window.hpp"
#include "gui3/window/WindowManager.hpp"
#include "platform/discord/DiscordService.hpp"
#include "platform/mumble/MumbleService.hpp"
#include "platform/gog/BuildSettings.hpp"
#include "platform/gog/GogAPI.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamGame.hpp"
#include "platform/steam/SteamInput.hpp"
#include "res/DirectorySource.hpp"
#include "res/ExternalAssetPath.hpp"
#include "res/SourceAggregator.hpp"
#include "res/SourcePrefixer.hpp"

namespace
{
    const cfg::TypedKey<bool> steamEnabledKey("kvn.game.steam.enabled");
    const cfg::TypedKey<std::uint64_t> steamAppIDKey("kvn.game.steam.appID");
    const cfg::TypedKey<bool> galaxyEnabledKey("kvn.game.galaxy.enabled");
    const cfg::TypedKey<std::uint64_t> atlasSizeKey("kvn.game.graphics.textureAtlasSize");
    const cfg::TypedKey<bool> filterTexturesKey("kvn.game.graphics.filterTextures");
    const cfg::TypedKey<double> framerateKey("kvn.game.framerate");
    const cfg::TypedKey<std::string> iconKey("kvn.game.icon");
    constexpr const char* glyphSourceName = "SteamInputGlyphs";

    // X takes a window's icon in one request of 32 bits a pixel, and a server ends the client
    // whose request is longer than it takes (16 MiB by default, so 2048 x 2048 is already too
    // much). An icon is shown at a few dozen pixels: one larger than this a side is averaged down
    // before it reaches the window, and every icon up to it (4 MiB) is handed over as it is.
    constexpr unsigned maxIconSide = 1024;

    // The image shrunk so that neither side exceeds maxIconSide, its shape kept (no side below
    // one pixel). Each pixel is the mean of the source pixels in its box, their colours weighted
    // by their alpha so that transparent pixels lend none; every source pixel is read once.
    sf::Image shrinkIcon(const sf::Image& image)
    {
        const std::uint64_t width = image.getSize().x, height = image.getSize().y;
        const std::uint64_t side = std::max(width, height);
        const auto scaled = [side](std::uint64_t length) {
            return std::max<std::uint64_t>(1, (length * maxIconSide + side / 2) / side);
        };
        const std::uint64_t outWidth = scaled(width), outHeight = scaled(height);
        const std::uint8_t* in = image.getPixelsPtr();
        std::vector<std::uint8_t> out(outWidth * outHeight * 4);
        std::vector<std::uint64_t> sums(outWidth * 4);
        for (std::uint64_t oy = 0; oy < outHeight; ++oy)
        {
            std::fill(sums.begin(), sums.end(), 0);
            const std::uint64_t y1 = (oy + 1) * height / outHeight;
            for (std::uint64_t y = oy * height / outHeight; y < y1; ++y)
            {
                const std::uint8_t* row = in + y * width * 4;
                for (std::uint64_t ox = 0; ox < outWidth; ++ox)
                {
                    std::uint64_t* sum = &sums[ox * 4];
                    const std::uint64_t x1 = (ox + 1) * width / outWidth;
                    for (std::uint64_t x = ox * width / outWidth; x < x1; ++x)
                    {
                        const std::uint8_t* pixel = row + x * 4;
                        sum[0] += std::uint64_t{pixel[0]} * pixel[3];
                        sum[1] += std::uint64_t{pixel[1]} * pixel[3];
                        sum[2] += std::uint64_t{pixel[2]} * pixel[3];
                        sum[3] += pixel[3];
                    }
                }
            }
            const std::uint64_t boxHeight = y1 - oy * height / outHeight;
            for (std::uint64_t ox = 0; ox < outWidth; ++ox)
            {
                const std::uint64_t* sum = &sums[ox * 4];
                std::uint8_t* pixel = &out[(oy * outWidth + ox) * 4];
                const std::uint64_t count = boxHeight * ((ox + 1) * width / outWidth - ox * width / outWidth);
                for (int k = 0; k < 3 && sum[3] > 0; ++k)
                    pixel[k] = static_cast<std::uint8_t>((sum[k] + sum[3] / 2) / sum[3]);
                pixel[3] = static_cast<std::uint8_t>((sum[3] + count / 2) / count);
            }
        }
        sf::Image result;
        result.create(static_cast<unsigned>(outWidth), static_cast<unsigned>(outHeight), out.data());
        return result;
    }

    const cfg::Vector2fKey& gameSizeKey()
    {
        static const cfg::Vector2fKey key("kvn.game.size");
        return key;
    }

    // Made while the engine starts, so that its settings are declared before any game runs.
    [[maybe_unused]] const cfg::Vector2fKey& gameSizeKeyAtStart = gameSizeKey();

    // The shell of an extra instance as the instance creator sees it.
    class InstanceShell : public kvn::AbstractInstanceShell
    {
    public:
        explicit InstanceShell(std::shared_ptr<KVNApplication> application) : application(std::move(application)) {}
        void update() override { application->update(); }

        const std::shared_ptr<KVNApplication> application;
    };

    std::int32_t framerateLimitOf(double rate)
    {
        if (std::isnan(rate))
            return 0;
        return static_cast<std::int32_t>(std::clamp(rate, -2147483648.0, 2147483647.0));
    }
}

KVNClient::KVNClient() = default;

KVNClient::~KVNClient()
{
    // A failed start-up leaves the shell here: its settings are saved before it goes.
    if (application)
        application->saveUserConfig();
    // After a start-up that failed once the window was open: shut down in order now, while this
    // object still answers the widgets' questions.
    if (!getInterfaces().empty())
        closeAllInterfaces();
    cleanUps.clear();
    whitePixelImage.reset();
    resourceSubscription.unsubscribe();
    // The game's widget is held by the panels too; the window tree goes with the game.
    gamePanel.reset();
    gameWindow.reset();
    game.reset();
    resourceManager.reset();
    application.reset();
}

gui3::res::ResourceManager& KVNClient::getResourceManager() { return *resourceManager; }

const sf::Texture* KVNClient::getTexture(std::size_t index)
{
    return resourceManager ? resourceManager->getTexture(index) : nullptr;
}

cfg::Config& KVNClient::getConfig() { return application ? application->getConfig() : ownConfig; }

std::int32_t KVNClient::init(const std::vector<std::string>& args)
{
    arguments = args;
    try
    {
        application = std::make_shared<KVNApplication>(arguments, true);
        // Before anything is set up for the window: without a display SFML would abort the
        // process as the window is made. The connection stays open until the process ends, so
        // that an X server whose only client this is never resets under the client.
        if (!gui3::holdDisplay())
        {
            const char* display = std::getenv("DISPLAY");
            logger.error("No display could be opened ({}); `kvn -s` runs the game headless, without a window",
                         display && *display ? "DISPLAY is '" + std::string(display) + "'" : std::string("DISPLAY is not set"));
            return 1;
        }
        auto reload = application->addConfigReloadCallback([this] { applySettings(); });
        cleanUps.push_back([reload] { reload.unsubscribe(); });
        initPlatforms();
        initResources();
        initWhitePixel();
        createWindow();
        applySettings();
        application->applySettings();
        return 0;
    }
    catch (const std::exception& exception)
    {
        logger.error("Error during initialization: {}", exception.what());
        return 1;
    }
}

void KVNClient::initPlatforms()
{
    cfg::Config& config = getConfig();
    if (!steam && config.getBool(steamEnabledKey))
    {
        const auto appID = static_cast<std::uint32_t>(config.getUInt64(steamAppIDKey));
        const bool steamInput = std::find(arguments.begin(), arguments.end(), "--no-steam-input") == arguments.end();
        steam = kvn::steam::SteamAPI::create(appID, steamInput);
    }
    if (!galaxy && config.getBool(galaxyEnabledKey))
        galaxy = kvn::gog::GogAPI::create(kvn::gog::build::clientID(), kvn::gog::build::clientSecret());
    kvn::installDiscordService();
    kvn::installMumbleService();
}

void KVNClient::initResources()
{
    ExternalAssetPath::getInstance().setSteamAPI(steam ? &steam->getApps() : nullptr);
    application->init();
    if (!resourceManager)
    {
        // The toolkit's text (title bars, buttons, fields) is laid out by the engine's own text
        // layout over the fonts this manager loads.
        kvn::text::installToolkitTextLayout();
        resourceManager = std::make_shared<KVNResourceManager>();
        resourceManager->setTextureAtlasSize(static_cast<std::uint32_t>(getConfig().getUInt64(atlasSizeKey)));
        resourceManager->setTextureAllocator(&KVNResourceManager::allocateClientTexture);
        resourceManager->setSource(application->getGameSources());
        std::weak_ptr<KVNResourceManager> manager = resourceManager;
        resourceSubscription = application->getRootSources()->addListener(
            [manager](res::ResourceEvent event) {
                if (auto held = manager.lock())
                    held->onResourceEvent(event);
            },
            2147483647u, 0);
    }
    // Steam's controller glyph images, for scripts under the prefix Steam Input names.
    kvn::steam::SteamInput* input = steam ? steam->getInput() : nullptr;
    const std::shared_ptr<res::SourceAggregator> gameSources = application->getGameSources();
    if (input && !gameSources->findSource(glyphSourceName) && !input->getGlyphDirectory().empty())
    {
        auto glyphs = std::make_shared<res::SourcePrefixer>(std::make_shared<res::DirectorySource>(input->getGlyphDirectory()),
                                                            kvn::steam::SteamInput::getGlyphResourcePrefix());
        gameSources->addSource(std::move(glyphs), 2000, glyphSourceName);
    }
}

void KVNClient::initWhitePixel()
{
    whitePixelImage = resourceManager->getImage("$white_pixel");
    if (!whitePixelImage)
        throw std::runtime_error("Failed to allocate white pixel");
    if (whitePixelImage->getTexture() != 0)
        throw std::runtime_error("Failed to place white pixel on primary texture");
    const sf::FloatRect rect = whitePixelImage->getTextureRect();
    whitePixel = {rect.left + 0.5f, rect.top + 0.5f};
}

sf::Vector2f KVNClient::getGameSize()
{
    const sf::Vector2f size = getConfig().getVector2f(gameSizeKey());
    if (!(size.x > 0 && size.y > 0 && std::isfinite(size.x) && std::isfinite(size.y)))
        return {0, 0};
    return size;
}

void KVNClient::createWindow()
{
    gui3::Interface* interface = addInterface();

    const std::string icon = getConfig().getString(iconKey);
    if (!icon.empty())
    {
        std::vector<char> bytes;
        sf::Image image;
        if (application->getRootSources()->load(icon, bytes) && !bytes.empty() &&
            kvn::decodeImage(bytes.data(), bytes.size(), image, icon))
        {
            if (image.getSize().x > maxIconSide || image.getSize().y > maxIconSide)
            {
                const sf::Vector2u size = image.getSize();
                image = shrinkIcon(image);
                logger.info("The window's icon from '{}' ({} x {} pixels) is scaled down to {} x {}", icon, size.x,
                            size.y, image.getSize().x, image.getSize().y);
            }
            // SFML reports an icon the window system refuses on its error stream, without the
            // file's name.
            const std::uint32_t complaints = SFMLErrorHandler::getThreadLineCount();
            interface->setIcon(image);
            if (SFMLErrorHandler::getThreadLineCount() != complaints)
                logger.error("Failed to set the window's icon from '{}' ({} x {} pixels)", icon, image.getSize().x,
                             image.getSize().y);
        }
    }

    game = createGame(application);

    const sf::Vector2f size = getGameSize();
    gameWindow = std::make_shared<gui3::Window>();
    // Without a game size there is no ratio to keep: the game fills the window unscaled.
    if (size.x > 0)
    {
        gameWindow->setAspectRatio(size.x / size.y);
        gameWindow->setKeepAspectRatio(true);
    }
    gameWindow->setBorderless(true);
    gameWindow->setMaximized(true);
    gameWindow->setZOrder(0);
    interface->getRootContainer().add(gameWindow);

    gamePanel = std::make_shared<gui3::FillPanel>();
    gameWindow->add(gamePanel);
    auto background = std::make_shared<gui3::Gradient>(sf::Color::Black);
    background->setZOrder(-1);
    gamePanel->add(background);

    game->setWindow(std::make_shared<kvn::SystemGameWindow>(game.get(), interface));
    gamePanel->add(game);
    game->reset();
    game->requestFocus();

    scaleGame();
    auto scaling = gamePanel->addStateListener([this](const gui3::StateEvent&) { scaleGame(); },
                                               gui3::StateEvent::ParentResized, -1);
    cleanUps.push_back([scaling] { scaling.unsubscribe(); });

    auto root = interface->getRootContainer().addUpdateListener(
        [this] {
            application->update();
            if (application->isCloseRequested() || game->isExitRequested())
                invokeLater([this] { closeAllInterfaces(); }, 0);
        },
        0);
    cleanUps.push_back([root] { root.unsubscribe(); });
}

void KVNClient::scaleGame()
{
    const sf::Vector2f size = getGameSize();
    sf::Transform transform;
    if (size.x > 0)
    {
        const sf::Vector2f content = gameWindow->getContentSize();
        transform.scale(content.x / size.x, content.y / size.y);
    }
    gamePanel->setTransform(transform);
    gamePanel->fitToParent();
}

std::shared_ptr<kvn::LocalGame> KVNClient::createGame(const std::shared_ptr<KVNApplication>& shell)
{
    const sf::Vector2f size = getGameSize();
    std::shared_ptr<kvn::LocalGame> created;
    if (shell->isMainInstance())
    {
        auto main = std::make_shared<kvn::SteamGame>(shell->getRootSources().get(), std::move(steam));
        if (galaxy)
            main->setGogAPI(std::move(galaxy));
        created = main;
    }
    else
        created = std::make_shared<kvn::NetworkGame>(shell->getRootSources().get(), false);
    created->setSize(size);
    created->setResourceManager(resourceManager);
    created->setCommandLineArguments(shell->getArguments());
    if (!shell->isMainInstance())
    {
        created->getResourceLoader().setCoalescenceSettings(application->getAutoReloadSettings());
        created->setConfig(&shell->getConfig());
    }
    return created;
}

std::shared_ptr<kvn::AbstractInstanceShell> KVNClient::createInstanceShell(std::vector<std::string> args)
{
    auto shell = std::make_shared<KVNApplication>(std::move(args), false);
    shell->init();
    return std::make_shared<InstanceShell>(std::move(shell));
}

std::shared_ptr<kvn::LocalGame> KVNClient::createInstanceGame(kvn::AbstractInstanceShell& shell)
{
    auto* own = dynamic_cast<InstanceShell*>(&shell);
    if (!own)
        throw std::logic_error("Instance shell of another host");
    return createGame(own->application);
}

void KVNClient::applySettings()
{
    cfg::Config& config = getConfig();
    setFramerateLimit(framerateLimitOf(config.getDouble(framerateKey)));
    if (resourceManager)
        resourceManager->setFilterTextures(config.getBool(filterTexturesKey));
    if (game)
        game->getResourceLoader().setCoalescenceSettings(application->getAutoReloadSettings());
}

gui3::Interface* KVNClient::createInterface() { return new KVNInterface(this); }

void KVNClient::onLastInterfaceClosed()
{
    if (game)
        game->cleanUpOnce();
    for (auto& cleanUp : cleanUps)
        cleanUp();
    cleanUps.clear();
    if (resourceManager)
        resourceManager->clear();
    application.reset();
    kvn::steam::SteamAPI::shutdown();
    kvn::gog::GogAPI::shutdown();
}
