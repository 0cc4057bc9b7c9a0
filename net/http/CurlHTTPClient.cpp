#include "net/http/CurlHTTPClient.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

// Only the declarations: the library itself is loaded when the first client is made.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "core/FileUtils.hpp"
#include "core/RuntimeLibrary.hpp"

namespace kvn::net::http
{
    namespace
    {
        // Schemes a transfer may use, also when it follows a redirect: a URL or a Location
        // header from outside must not reach local files or other protocols.
        constexpr const char* allowedProtocols = "http,https";

        // libcurl and the libraries it needs (TLS, HTTP/2, LDAP, Kerberos and more) cost a
        // game that never speaks HTTP a large share of its start-up in the dynamic loader, so
        // it is opened by the first client instead of at start-up.
#define KVN_CURL_FUNCTIONS(X, P)                                                                  \
    X(P, easy_cleanup) X(P, easy_escape) X(P, easy_getinfo) X(P, easy_init) X(P, easy_setopt)       \
    X(P, easy_strerror) X(P, free) X(P, global_cleanup) X(P, global_init) X(P, mime_addpart)         \
    X(P, mime_data) X(P, mime_filename) X(P, mime_free) X(P, mime_init) X(P, mime_name)              \
    X(P, multi_add_handle) X(P, multi_cleanup) X(P, multi_info_read) X(P, multi_init)                \
    X(P, multi_perform) X(P, multi_remove_handle) X(P, slist_append) X(P, slist_free_all)
        KVN_RUNTIME_LIBRARY(CurlLibrary, "libcurl.so.4", curl_, KVN_CURL_FUNCTIONS)
#undef KVN_CURL_FUNCTIONS

        // Never unloaded: handles may outlive any one client until process exit.
        const CurlLibrary& curl()
        {
            static const CurlLibrary library;
            return library;
        }
    }

    std::int32_t CurlResponse::getStatus() const
    {
        if (status == Failed)
            return Failed;
        return done ? Done : status;
    }

    bool CurlResponse::hasHeader(const std::string& name) const
    {
        return headers.find(name) != headers.end();
    }

    std::string CurlResponse::getHeader(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }

    std::vector<char> CurlResponse::takeData()
    {
        return std::exchange(data, std::vector<char>());
    }

    // The multi handle; cleaned up when its last owner (the client or a transfer) lets go.
    class CurlHTTPClient::CurlMultiHandle
    {
    public:
        explicit CurlMultiHandle(CURLM* handle) : handle(handle) {}
        ~CurlMultiHandle() { curl().multi_cleanup(handle); }
        CurlMultiHandle(const CurlMultiHandle&) = delete;
        CurlMultiHandle& operator=(const CurlMultiHandle&) = delete;

        CURLM* get() const { return handle; }

    private:
        CURLM* handle;
    };

    // One transfer: the easy handle with everything libcurl reads from while it runs.
    class CurlHTTPClient::CurlHandle
    {
    public:
        CurlHandle(std::shared_ptr<CurlMultiHandle> multi, Request request, std::weak_ptr<CurlResponse> response)
            : multi(std::move(multi)), request(std::move(request)), response(std::move(response))
        {
            easy = curl().easy_init();
            if (easy == nullptr)
                return;
            setUp();
            added = curl().multi_add_handle(this->multi->get(), easy) == CURLM_OK;
        }

        ~CurlHandle()
        {
            if (easy != nullptr)
            {
                if (added)
                    curl().multi_remove_handle(multi->get(), easy);
                curl().easy_cleanup(easy);
            }
            curl().mime_free(mime);
            curl().slist_free_all(headerList);
        }

        CurlHandle(const CurlHandle&) = delete;
        CurlHandle& operator=(const CurlHandle&) = delete;

        CURL* getEasy() const { return easy; }
        bool isRunning() const { return added; }
        std::shared_ptr<CurlResponse> lockResponse() const { return response.lock(); }
        bool hasResponse() const { return !response.expired(); }
        const char* getErrorText() const { return errorBuffer.data(); }

    private:
        void setUp()
        {
            const std::int32_t method = request.getMethod();
            curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, allowedProtocols);
            curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocols);
            curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlHandle::onHeader);
            curl().easy_setopt(easy, CURLOPT_HEADERDATA, this);
            curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlHandle::onBody);
            curl().easy_setopt(easy, CURLOPT_WRITEDATA, this);
            curl().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlHandle::onProgress);
            curl().easy_setopt(easy, CURLOPT_XFERINFODATA, this);
            curl().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer.data());
            curl().easy_setopt(easy, CURLOPT_URL, request.getUrl().c_str());
            // A HEAD answer announces a body it never sends: without NOBODY libcurl would wait
            // for those bytes until the server closes the connection.
            if (method == Head)
                curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
            curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, getMethodName(method));

            for (const auto& [name, value] : request.getHeaders())
            {
                // "Name:" with nothing after the colon tells libcurl to leave its own header of
                // that name out.
                std::string line = name + ":";
                if (!value.empty())
                    line += " " + value;
                if (curl_slist* list = curl().slist_append(headerList, line.c_str()))
                    headerList = list;
            }
            if (headerList != nullptr)
                curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

            const std::vector<FormField>& fields = request.getFields();
            if (fields.empty())
                return;
            if (request.isUrlEncoded())
            {
                for (const FormField& field : fields)
                    appendEncoded(field);
                curl().easy_setopt(easy, CURLOPT_POSTFIELDS, postFields.c_str());
                return;
            }
            mime = curl().mime_init(easy);
            for (const FormField& field : fields)
            {
                curl_mimepart* part = curl().mime_addpart(mime);
                if (part == nullptr)
                    continue;
                curl().mime_name(part, field.name.c_str());
                curl().mime_data(part, field.value.data(), field.value.size());
                if (!field.filename.empty())
                    curl().mime_filename(part, field.filename.c_str());
            }
            curl().easy_setopt(easy, CURLOPT_MIMEPOST, mime);
        }

        // Appends "name=value" (with "&" before every pair but the first) when both are
        // non-empty and escape.
        void appendEncoded(const FormField& field)
        {
            if (field.name.empty() || field.value.empty())
                return;
            char* name = curl().easy_escape(easy, field.name.data(), static_cast<int>(field.name.size()));
            char* value = curl().easy_escape(easy, field.value.data(), static_cast<int>(field.value.size()));
            if (name != nullptr && value != nullptr)
            {
                if (!postFields.empty())
                    postFields += '&';
                postFields += name;
                postFields += '=';
                postFields += value;
            }
            curl().free(name);
            curl().free(value);
        }

        static std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* user)
        {
            auto* self = static_cast<CurlHandle*>(user);
            std::shared_ptr<CurlResponse> response = self->response.lock();
            if (!response)
                return 0;
            const std::size_t length = size * count;

            long code = 0;
            if (curl().easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
                response->responseCode = static_cast<std::int32_t>(code);
            if (response->status == Response::Pending)
                response->status = Response::ReceivingHeaders;

            const std::string_view line(buffer, length);
            // A status line starts the next response of a redirect chain: a length announced by
            // an earlier one described that response's body, not the one still to come.
            if (line.starts_with("HTTP/"))
            {
                response->totalBytes = 0;
                response->totalKnown = false;
                return length;
            }
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                return length;
            const std::size_t start = line.find_first_not_of(" \t", colon + 1);
            if (start == std::string_view::npos)
                return length;
            std::string_view value = line.substr(start);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                value.remove_suffix(1);
            std::string name(line.substr(0, colon));

            if (fs::equalsIgnoreCase(name, "Content-Length"))
            {
                response->totalBytes = std::strtoull(std::string(value).c_str(), nullptr, 10);
                response->totalKnown = true;
            }
            // Along a redirect chain the first value of a name wins.
            response->headers.emplace(std::move(name), std::string(value));
            return length;
        }

        static std::size_t onBody(char* buffer, std::size_t size, std::size_t count, void* user)
        {
            auto* self = static_cast<CurlHandle*>(user);
            std::shared_ptr<CurlResponse> response = self->response.lock();
            if (!response)
                return 0;
            const std::size_t length = size * count;
            if (response->status == Response::Pending || response->status == Response::ReceivingHeaders)
                response->status = Response::ReceivingBody;
            response->data.insert(response->data.end(), buffer, buffer + length);
            response->receivedBytes += length;
            return length;
        }

        static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded)
        {
            auto* self = static_cast<CurlHandle*>(user);
            std::shared_ptr<CurlResponse> response = self->response.lock();
            if (!response)
                return 1;
            response->uploadedBytes = static_cast<std::uint64_t>(uploaded);
            response->uploadableBytes = static_cast<std::uint64_t>(uploadTotal);
            return 0;
        }

        std::shared_ptr<CurlMultiHandle> multi;
        Request request;
        std::weak_ptr<CurlResponse> response;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        curl_mime* mime = nullptr;
        std::array<char, CURL_ERROR_SIZE> errorBuffer{};
        std::string postFields;
        bool added = false;
    };

    CurlHTTPClient& CurlHTTPClient::getInstance()
    {
        // The root logger is complete before the client, so the client (and its transfers) is
        // destroyed first at exit, while logging still works.
        Logger::getRootLogger();
        static CurlHTTPClient instance;
        return instance;
    }

    CurlHTTPClient::CurlHTTPClient()
    {
        if (!curl().loaded)
        {
            logger.error("libcurl.so.4 could not be loaded: no HTTP request will be sent");
            return;
        }
        curl().global_init(CURL_GLOBAL_ALL);
        if (CURLM* handle = curl().multi_init())
            multi = std::make_shared<CurlMultiHandle>(handle);
    }

    CurlHTTPClient::~CurlHTTPClient()
    {
        transfers.clear();
        multi.reset();
        if (curl().loaded)
            curl().global_cleanup();
    }

    bool CurlHTTPClient::isAvailable() const
    {
        return multi != nullptr;
    }

    std::shared_ptr<Response> CurlHTTPClient::send(Request request)
    {
        auto response = std::make_shared<CurlResponse>();
        if (!multi)
        {
            logger.error("Failed to send HTTP request: curl is unavailable");
            return response;
        }
        // Header lines are written as they are; one holding a line break could smuggle headers
        // or a second request onto the connection, so such a request never leaves.
        for (const auto& [name, value] : request.getHeaders())
        {
            if (!isValidHeaderName(name) || !isValidHeaderValue(value))
            {
                logger.warn("HTTP request to '{}' not sent: invalid header '{}'", request.getUrl(), name);
                response->status = Response::Failed;
                response->done = true;
                return response;
            }
        }
        auto handle = std::make_shared<CurlHandle>(multi, std::move(request), response);
        if (!handle->isRunning())
        {
            logger.error("HTTP request failed: curl could not start the transfer");
            response->status = Response::Failed;
            response->done = true;
            return response;
        }
        transfers.emplace(handle->getEasy(), std::move(handle));
        return response;
    }

    void CurlHTTPClient::poll()
    {
        if (!multi)
            return;
        CURLM* handle = multi->get();
        int running = 0;
        if (curl().multi_perform(handle, &running) == CURLM_OK)
        {
            // Bounded, so one frame never spends long here; what is left goes on next frame.
            for (int pass = 0; pass < 10; ++pass)
            {
                int queued = 0;
                while (CURLMsg* message = curl().multi_info_read(handle, &queued))
                {
                    if (message->msg != CURLMSG_DONE)
                        continue;
                    auto it = transfers.find(message->easy_handle);
                    if (it == transfers.end())
                    {
                        logger.warn("Received CURL event for unknown handle");
                        continue;
                    }
                    std::shared_ptr<CurlResponse> response = it->second->lockResponse();
                    if (!response)
                        continue;
                    response->done = true;
                    const CURLcode result = message->data.result;
                    if (result != CURLE_OK)
                    {
                        const char* text = it->second->getErrorText();
                        logger.error("HTTP request failed with code {}: {}", static_cast<int>(result),
                                     text[0] != '\0' ? text : curl().easy_strerror(result));
                        response->status = Response::Failed;
                    }
                }
                if (running == 0)
                    break;
                if (curl().multi_perform(handle, &running) != CURLM_OK)
                    break;
            }
        }
        std::erase_if(transfers, [](const auto& entry) { return !entry.second->hasResponse(); });
    }
}
