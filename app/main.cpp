#include <string>
#include <utility>
#include <vector>

#include "app/KVNClient.hpp"
#include "app/KVNServer.hpp"
#include "app/ModeSelection.hpp"

// The engine's entry. "-s" or "--server" as the first argument runs the headless server with
// the switch removed from the arguments; anything else runs the windowed client.
int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    if (selectServerMode(arguments))
    {
        KVNServer server;
        return server.run(std::move(arguments));
    }
    KVNClient client;
    return client.run(arguments);
}
