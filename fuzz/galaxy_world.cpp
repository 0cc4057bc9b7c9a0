// World descriptions of the stand-in Galaxy library: any text either reads as a world whose users
// all have ids and whose signed-in user is one of them, or is refused with a reason.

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
    return 0;
}
