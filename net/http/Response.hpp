#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvn::net::http
{
    // The answer to one request as it arrives. Whoever holds it owns the request: releasing
    // the last reference cancels a transfer still running.
    class Response
    {
    public:
        enum Status : std::int32_t
        {
            Pending = 0,          // nothing received yet
            ReceivingHeaders = 1, // at least one header line arrived
            ReceivingBody = 2,    // at least one body byte arrived
            Done = 3,             // the transfer completed (whatever the HTTP response code)
            Failed = 4            // the transfer ended with an error
        };

        virtual ~Response() = default;

        virtual std::int32_t getStatus() const = 0;
        // Body bytes received since the start (taking the data does not lower it).
        virtual std::uint64_t getReceivedBytes() const = 0;
        // The "Content-Length" of the latest response (the last of a redirect chain) when it
        // announced one, else the bytes received so far.
        virtual std::uint64_t getTotalBytes() const = 0;
        virtual std::uint64_t getUploadedBytes() const = 0;
        virtual std::uint64_t getUploadableBytes() const = 0;
        virtual bool isTotalKnown() const = 0;
        // The HTTP response code of the latest response; 0 before the first header line.
        virtual std::int32_t getResponseCode() const = 0;
        // Header names are compared byte for byte; for a repeated name the first value counts.
        virtual bool hasHeader(const std::string& name) const = 0;
        // "" when absent.
        virtual std::string getHeader(const std::string& name) const = 0;
        // The body bytes that arrived since the previous call.
        virtual std::vector<char> takeData() = 0;
    };
}
