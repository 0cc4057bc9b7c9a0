// World descriptions of the stand-in Steam library: any text either reads as a world whose apps
// and users all have ids, or is refused with a reason.

#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.hpp"
#include "platform/steam/sdk/World.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    std::string error;
    const auto world = kvn::steam::sdk::parseWorld(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!world)
    {
        if (error.empty())
            std::abort();
        return 0;
    }
    for (const auto& app : world->apps)
        if (app.appID == 0 || world->findApp(app.appID) == nullptr)
            std::abort();
    for (const auto& user : world->users)
        if (user.steamID == 0 || world->findUser(user.steamID) == nullptr)
            std::abort();
    for (const auto& lobby : world->matchmaking.lobbies)
        if (lobby.lobbyID == 0)
            std::abort();
    // Bots are users of the world; persona changes never fire before the first frame.
    for (const auto bot : world->bots.bots)
        if (world->findUser(bot) == nullptr)
            std::abort();
    for (const auto& change : world->bots.personaChanges)
        if (change.after < 0)
            std::abort();
    // Every avatar is loading, absent, or an image whose pixels fill exactly its size.
    for (const auto& user : world->social.users)
    {
        if (user.avatar < -1)
            std::abort();
        if (user.avatar > 0)
        {
            const auto* image = world->social.findImage(user.avatar);
            if (!image || image->rgba.size() != std::size_t(image->width) * image->height * 4)
                std::abort();
        }
    }
    for (const auto& controller : world->input.controllers)
        if (controller.handle == 0)
            std::abort();
    for (const auto* manifest : {&world->input.digitalActions, &world->input.analogActions, &world->input.actionSets})
        for (const auto& [name, handle] : *manifest)
            if (handle == 0)
                std::abort();
    return 0;
}
