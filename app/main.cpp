#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/KVNServer.hpp"
#include "app/ModeSelection.hpp"

// The engine's entry. "-s" or "--server" as the first argument runs the headless server with
// the switch removed from the arguments; anything else asks for the windowed client, which this
// build does not contain yet.
int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    if (selectServerMode(arguments))
    {
        KVNServer server;
        return server.run(std::move(arguments));
    }
    std::fputs("The windowed client is not available in this build. Run the headless server with "
               "\"kvn -s\" (or \"kvn --server\") in the game's folder.\n",
               stderr);
    return 1;
}
