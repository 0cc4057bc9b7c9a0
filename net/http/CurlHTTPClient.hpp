#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Logger.hpp"
#include "net/http/AbstractHTTPClient.hpp"

namespace kvn::net::http
{
    // A response filled by the transfer callbacks of CurlHTTPClient.
    class CurlResponse : public Response
    {
    public:
        std::int32_t getStatus() const override;
        std::uint64_t getReceivedBytes() const override { return receivedBytes; }
        std::uint64_t getTotalBytes() const override { return totalKnown ? totalBytes : receivedBytes; }
        std::uint64_t getUploadedBytes() const override { return uploadedBytes; }
        std::uint64_t getUploadableBytes() const override { return uploadableBytes; }
        bool isTotalKnown() const override { return totalKnown; }
        std::int32_t getResponseCode() const override { return responseCode; }
        bool hasHeader(const std::string& name) const override;
        std::string getHeader(const std::string& name) const override;
        std::vector<char> takeData() override;

        // Written by the client only.
        std::vector<char> data;
        std::int32_t status = Pending; // Pending, ReceivingHeaders, ReceivingBody or Failed
        std::unordered_map<std::string, std::string> headers;
        std::uint64_t receivedBytes = 0;
        std::uint64_t totalBytes = 0;
        std::uint64_t uploadedBytes = 0;
        std::uint64_t uploadableBytes = 0;
        std::int32_t responseCode = 0;
        bool totalKnown = false;
        bool done = false;
    };

    // The process-wide HTTP client on libcurl's multi interface: every transfer proceeds inside
    // poll(), on the calling thread; no thread of its own. Only http and https are spoken, also
    // along redirects; TLS peers are verified.
    class CurlHTTPClient : public AbstractHTTPClient
    {
    public:
        class CurlMultiHandle;
        class CurlHandle;

        // Created on first use, destroyed at process exit (before the logging it uses).
        static CurlHTTPClient& getInstance();

        CurlHTTPClient();
        ~CurlHTTPClient() override;
        CurlHTTPClient(const CurlHTTPClient&) = delete;
        CurlHTTPClient& operator=(const CurlHTTPClient&) = delete;

        // False when libcurl gave no multi handle; send() then answers responses that stay pending.
        bool isAvailable() const;

        void poll() override;
        std::shared_ptr<Response> send(Request request) override;

        // Transfers not yet cleaned up (finished ones stay until their response is released).
        std::size_t getTransferCount() const { return transfers.size(); }

    private:
        std::unordered_map<void*, std::shared_ptr<CurlHandle>> transfers;
        std::shared_ptr<CurlMultiHandle> multi;
        Logger logger{"CurlHTTPClient"};
    };
}
