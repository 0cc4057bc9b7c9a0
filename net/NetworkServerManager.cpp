/*
 * A HandleTable of servers, plus moving a server into, or out of, a multi-server that is itself
 * held in the same table.
 */
#include "net/NetworkServerManager.hpp"

#include <utility>

#include "net/MultiServer.hpp"

namespace kvn
{

NetworkServerManager::~NetworkServerManager()
{
    table.clear();
}

int NetworkServerManager::add(std::unique_ptr<net::AbstractServer> server)
{
    return table.add(std::move(server));
}

std::unique_ptr<net::AbstractServer> NetworkServerManager::take(int handle)
{
    return table.take(handle);
}

void NetworkServerManager::update()
{
    for (std::size_t index = 0; index < table.getSlotCount(); ++index)
    {
        const int handle = static_cast<int>(index);
        if (table.contains(handle))
            table.get(handle)->update();
    }
}

void NetworkServerManager::clear()
{
    table.clear();
}

void NetworkServerManager::moveIntoMulti(int multiHandle, std::string name, int serverHandle)
{
    std::unique_ptr<net::AbstractServer> server = take(serverHandle);
    if (!server)
        return;
    // Looked up after the take: naming the same handle twice finds no multi-server and the
    // server is destroyed.
    auto* multi = contains(multiHandle) ? dynamic_cast<net::MultiServer*>(get(multiHandle)) : nullptr;
    // dynamic_cast yields null when the handle holds a server that is not a MultiServer; the taken
    // server is then destroyed as the unique_ptr leaves scope.
    if (multi)
        multi->addServer(std::move(name), std::shared_ptr<net::AbstractServer>(std::move(server)));
}

void NetworkServerManager::removeFromMulti(int multiHandle, std::string name)
{
    // The same lookup as moveIntoMulti: a server under the handle that is not a MultiServer is
    // ignored, and so is an empty slot.
    auto* multi = contains(multiHandle) ? dynamic_cast<net::MultiServer*>(get(multiHandle)) : nullptr;
    if (multi)
        multi->removeServer(std::move(name));
}

} // namespace kvn
