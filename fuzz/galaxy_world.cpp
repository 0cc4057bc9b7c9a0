// World descriptions of the stand-in Galaxy library: any text either reads as a world whose users
// all have ids and whose signed-in user is one of them, whose lobbies have distinct ids, owners and
// known types, and whose bots have ids, or is refused with a reason.

#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.hpp"
#include "platform/gog/sdk/World.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    std::string error;
    const auto world =
        kvn::gog::sdk::parseWorld(std::string_view(reinterpret_cast<const char*>(data), size), "/fuzz", &error);
    if (!world)
    {
        if (error.empty())
            std::abort();
        return 0;
    }
    for (const auto& user : world->users)
        if (user.id == 0 || world->findUser(user.id) == nullptr)
            std::abort();
    if (!world->users.empty() && world->findUser(world->signedInUser) == nullptr)
        std::abort();
    if (!world->journalFile.empty() && world->journalFile.front() != '/')
        std::abort();
    for (std::size_t i = 0; i < world->lobbies.size(); ++i)
    {
        const auto& lobby = world->lobbies[i];
        if (lobby.id == 0 || lobby.owner == 0 || lobby.type < 0 || lobby.type > 3)
            std::abort();
        for (std::size_t j = 0; j < i; ++j)
            if (world->lobbies[j].id == lobby.id)
                std::abort();
        for (const auto member : lobby.members)
            if (member == 0)
                std::abort();
    }
    for (const auto& bot : world->bots)
        if (bot.id == 0)
            std::abort();
    return 0;
}
