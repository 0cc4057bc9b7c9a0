#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kvn::net::http
{
    // Method numbers as scripts pass them; any other number stands for the empty method name.
    enum Method : std::int32_t
    {
        Get = 1,
        Head = 2,
        Post = 3,
        Put = 4,
        Delete = 5,
        Connect = 6,
        Options = 7,
        Trace = 8,
        Patch = 9
    };

    // "GET", "HEAD", ... for 1 to 9; "" for any other number.
    const char* getMethodName(std::int32_t method);

    // One form field of a request body. An empty filename means the field is no file.
    struct FormField
    {
        std::string name;
        std::string filename;
        std::vector<char> value;
    };

    // What to send: URL, method number, headers, and optional form fields sent as the body
    // (URL-encoded or as a multipart form).
    class Request
    {
    public:
        using HeaderMap = std::map<std::string, std::string>;

        void setUrl(std::string value) { url = std::move(value); }
        // Any number is kept; numbers outside 1..9 send the empty method name.
        void setMethod(std::int32_t value) { method = value; }
        // Replaces an earlier value of the same name (names compared byte for byte). An empty
        // value removes the header the transfer library would otherwise send itself.
        void setHeader(std::string name, std::string value) { headers[std::move(name)] = std::move(value); }
        void setUrlEncoded(bool value) { urlEncoded = value; }

        const std::string& getUrl() const { return url; }
        std::int32_t getMethod() const { return method; }
        const HeaderMap& getHeaders() const { return headers; }
        // Fields are sent in list order; an empty list sends no body.
        std::vector<FormField>& getFields() { return fields; }
        const std::vector<FormField>& getFields() const { return fields; }
        bool isUrlEncoded() const { return urlEncoded; }

    private:
        std::string url;
        std::int32_t method = Get;
        HeaderMap headers;
        std::vector<FormField> fields;
        bool urlEncoded = false;
    };

    // True when the name is a non-empty HTTP token (letters, digits and !#$%&'*+-.^_`|~).
    bool isValidHeaderName(const std::string& name);
    // True when the value holds no carriage return, line feed or zero byte.
    bool isValidHeaderValue(const std::string& value);
}
