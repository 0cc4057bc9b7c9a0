#pragma once

// Two Steam users in one test process, each a simulated process with its own Steam API object,
// and a clock that the tests step by hand.

#include <cstdint>
#include <memory>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include <SFML/System/Time.hpp>

#include "net/Event.hpp"
#include "platform/steam/AbstractLobbyConnection.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "SteamTestSupport.hpp"

namespace kvntest
{

// A user with a running Steam API object; run() makes it the current process for the call.
class SteamUser
{
public:
    template <typename Function> decltype(auto) run(Function&& function)
    {
        struct Leave
        {
            SimulatedProcess& process;
            ~Leave() { process.leave(); }
        };
        process.enter();
        Leave leave{process};
        return function();
    }

    SteamUser(std::string name, std::uint64_t steamID) : process(std::move(name)), steamID(steamID)
    {
        process.context.setUser(steamID);
        run([&] { api = kvn::steam::SteamAPI::create(0, false); });
    }
    ~SteamUser()
    {
        run([&] {
            connections.clear();
            api.reset();
        });
    }

    // One frame of the owner: the Steam API's frame work, then update() of every connection.
    void frame()
    {
        run([&] {
            api->runFrame();
            for (auto& connection : connections)
                connection->update();
        });
    }

    // Adds a connection made inside this process.
    template <typename Make> kvn::net::steam::AbstractLobbyConnection& add(Make&& make)
    {
        connections.push_back(run(make));
        return *connections.back();
    }

    // Every event queued so far.
    std::vector<kvn::net::Event> drain(kvn::net::steam::AbstractLobbyConnection& connection)
    {
        std::vector<kvn::net::Event> events;
        kvn::net::Event event;
        while (connection.poll(event))
            events.push_back(std::move(event));
        return events;
    }

    kvn::steam::sdk::Context& sdk() { return process.context; }

    SimulatedProcess process;
    std::uint64_t steamID;
    std::unique_ptr<kvn::steam::SteamAPI> api;
    std::vector<std::unique_ptr<kvn::net::steam::AbstractLobbyConnection>> connections;
};

// A clock for connections that take one.
struct ManualClock
{
    sf::Time now;
    std::function<sf::Time()> source()
    {
        return [this] { return now; };
    }
    void advance(sf::Time step) { now += step; }
};

inline std::vector<char> bytesOf(const std::string& text)
{
    return std::vector<char>(text.begin(), text.end());
}

inline std::string textOf(const kvn::net::Event& event)
{
    return std::string(event.message.begin(), event.message.end());
}

} // namespace kvntest
