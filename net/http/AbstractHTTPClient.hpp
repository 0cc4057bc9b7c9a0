#pragma once

#include <memory>

#include "net/http/Request.hpp"
#include "net/http/Response.hpp"

namespace kvn::net::http
{
    // Runs HTTP transfers. Work happens only inside poll(), which the owner calls once per frame
    // on the one thread that uses the client.
    class AbstractHTTPClient
    {
    public:
        virtual ~AbstractHTTPClient() = default;

        // Drives every transfer as far as it can go without waiting.
        virtual void poll() = 0;
        // Starts a transfer; nothing goes on the wire before the next poll(). The transfer only
        // holds the response weakly: dropping it cancels the transfer.
        virtual std::shared_ptr<Response> send(Request request) = 0;
    };
}
