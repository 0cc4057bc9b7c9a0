#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/CallbackManager.hpp"
#include "core/DataStream.hpp"
#include "core/Logger.hpp"
#include "net/http/AbstractHTTPClient.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class AbstractGame;
}

namespace lua
{
    // The `network.http` table: requests and downloads of one game, addressed by numeric ids
    // (from 1, never reused). The bridge pumps the client once per frame through the game's
    // update callbacks and moves download bodies into their files right after.
    class NetworkHTTPBridge : public AbstractBridge
    {
    public:
        struct RequestEntry
        {
            std::shared_ptr<kvn::net::http::Response> response;
            // Only for downloads.
            std::unique_ptr<DataStream> file;
            std::string path;
            // A download whose file missed bytes reads as failed and gets no more of them.
            bool writeFailed = false;
            // The file was flushed once the transfer was done.
            bool flushed = false;
        };

        NetworkHTTPBridge(kvn::AbstractGame* game, kvn::net::http::AbstractHTTPClient* client);
        ~NetworkHTTPBridge() override;

        void registerFunctions(StateHandle& state) override;

        // Sends the request and keeps its response under a new id.
        std::uint64_t sendRequest(kvn::net::http::Request request);
        // A GET whose body goes into a new file at the path; 0 when the file cannot be created.
        std::uint64_t download(const std::string& url, const std::string& path);
        // Forgets the request: its file is closed, the response dropped.
        void release(std::uint64_t id);
        // The response under the id, or null.
        kvn::net::http::Response* getResponse(std::uint64_t id) const;
        std::size_t getRequestCount() const { return requests.size(); }

        // The per-frame work: pump the client, then append new body bytes to download files, and
        // flush the file of a download that is done, so that its bytes are in place (or its
        // failure known) by the time its status reads done.
        void update();

    private:
        kvn::AbstractGame* game;
        kvn::net::http::AbstractHTTPClient* client;
        std::unordered_map<std::uint64_t, RequestEntry> requests;
        std::uint64_t lastId = 0;
        Logger logger{"NetworkHTTPBridge"};
        // Last member: the callback goes before the entries it touches.
        CallbackManager<>::ScopedSubscription updateSubscription;
    };
}
