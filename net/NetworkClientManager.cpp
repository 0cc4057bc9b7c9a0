/*
 * A HandleTable of clients with one added duty: update() drives each client once per tick and
 * destroys those that report they are finished.
 */
#include "net/NetworkClientManager.hpp"

#include <utility>

namespace kvn
{

NetworkClientManager::~NetworkClientManager()
{
    table.clear();
}

int NetworkClientManager::add(std::unique_ptr<net::AbstractClient> client)
{
    return table.add(std::move(client));
}

void NetworkClientManager::remove(int handle)
{
    table.take(handle).reset();
}

void NetworkClientManager::update()
{
    for (std::size_t index = 0; index < table.getSlotCount(); ++index)
    {
        const int handle = static_cast<int>(index);
        if (!table.contains(handle))
            continue;
        net::AbstractClient* client = table.get(handle);
        client->update();
        // destroyInPlace keeps the slot, so the slot count the loop reads stays the same during
        // the pass.
        if (client->isFinished())
            table.destroyInPlace(handle);
    }
}

void NetworkClientManager::clear()
{
    table.clear();
}

} // namespace kvn
