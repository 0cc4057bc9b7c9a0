/*
 * Drives the libcurl-backed client against a local test server. Each test sends Request objects
 * through send(), pumps poll() until the shared Response reaches an ended status, and then checks
 * both the Response's accessors and the raw request text the server recorded. Helpers split that
 * recorded text into head and body at the first blank line. The client keeps a transfer while its
 * Response is held, even after it has finished, so some tests release a response and poll again to
 * watch the transfer count drop. The fixture asserts that the server started before any test body
 * runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net/http/CurlHTTPClient.hpp"
#include "net/http/support/HttpTestServer.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::net::http::CurlHTTPClient;
using kvn::net::http::FormField;
using kvn::net::http::Request;
using kvn::net::http::Response;
using kvn::test::HttpTestServer;
using kvn::test::LogCapture;
using kvn::test::pumpUntil;
using kvn::test::textOf;

namespace
{

// Copies the string's bytes, embedded NULs included, into the byte-vector form that form field
// values take.
std::vector<char> bytes(const std::string& s)
{
    return std::vector<char>(s.begin(), s.end());
}

// Everything after the blank line that ends the request head.
std::string bodyOf(const std::string& raw)
{
    // A head always ends in CRLF CRLF, so the body starts 4 bytes past the match; with no blank
    // line there is no body and the result is empty.
    const std::size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

// Keeps the head through the CRLF of its last header, so a search for a whole header line ending
// in \r\n still matches the final header.
std::string headOf(const std::string& raw)
{
    return raw.substr(0, raw.find("\r\n\r\n") + 2);
}

// Builds a bare request with the method defaulting to Get; any int32 is accepted, so tests can
// pass numbers outside the known methods.
Request get(const std::string& url, std::int32_t method = kvn::net::http::Get)
{
    Request request;
    request.setUrl(url);
    request.setMethod(method);
    return request;
}

// server is declared before client, so the client is destroyed first and none of its transfers
// outlives the server.
class CurlHTTPClientTest : public ::testing::Test
{
protected:
    // A fatal assertion here skips the test body, so a server that failed to start shows up as one
    // clear failure rather than as timeouts.
    void SetUp() override { ASSERT_TRUE(server.isRunning()) << "python3 test server did not start"; }

    // Polls until the transfer has ended (done or failed).
    bool finish(const std::shared_ptr<Response>& response)
    {
        // Done and every status after it count as ended, so this returns true on success and on
        // failure alike; it is false only if pumpUntil gives up first.
        return pumpUntil([&] { client.poll(); }, [&] { return response->getStatus() >= Response::Done; });
    }

    HttpTestServer server;
    CurlHTTPClient client;
};

TEST_F(CurlHTTPClientTest, GetReadsCodeHeadersAndBodyAndKeepsTheTransferWhileHeld)
{
    ASSERT_TRUE(client.isAvailable());
    // The /dup route answers with two X-Dup headers and the 10-byte body "duplicates".
    std::shared_ptr<Response> response = client.send(get(server.url("/dup")));
    // send() returns at once and nothing is read until poll() runs, so the response code is still
    // 0.
    EXPECT_EQ(response->getStatus(), Response::Pending);
    EXPECT_EQ(response->getResponseCode(), 0);
    ASSERT_TRUE(finish(response));

    EXPECT_EQ(response->getStatus(), Response::Done);
    EXPECT_EQ(response->getResponseCode(), 200);
    // Duplicate names keep the first value; names are case-sensitive, except that
    // Content-Length counts in any letter case.
    EXPECT_EQ(response->getHeader("X-Dup"), "first");
    EXPECT_FALSE(response->hasHeader("x-dup"));
    EXPECT_EQ(response->getHeader("missing"), "");
    EXPECT_TRUE(response->isTotalKnown());
    // 10 is the announced Content-Length, which matches the length of "duplicates".
    EXPECT_EQ(response->getTotalBytes(), 10u);
    EXPECT_EQ(textOf(response->takeData()), "duplicates");
    // takeData() hands over what has arrived and empties the buffer, while the received count
    // keeps its value.
    EXPECT_TRUE(response->takeData().empty());
    EXPECT_EQ(response->getReceivedBytes(), 10u);

    const std::vector<std::string> requests = server.getRequests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind at position 0 works as a starts-with test.
    EXPECT_EQ(requests[0].rfind("GET /dup HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(bodyOf(requests[0]), "");
    // A GET with no fields must not announce a body length.
    EXPECT_EQ(requests[0].find("Content-Length"), std::string::npos);

    // A finished transfer stays until its response is released.
    client.poll();
    // One poll after completion still leaves the transfer in place, because the test holds the
    // response.
    EXPECT_EQ(client.getTransferCount(), 1u);
    response.reset();
    client.poll();
    EXPECT_EQ(client.getTransferCount(), 0u);
}

TEST_F(CurlHTTPClientTest, TotalFollowsReceivedBytesWithoutContentLength)
{
    // Reached straight, and through a redirect whose own answer announces a length (0): that
    // length is the redirect's, and the final body announces none.
    for (const std::string& url : {server.url("/chunked"), server.url("/redirect?to=" + server.url("/chunked"))})
    {
        // Chunked replies carry no length, so the total must track the received count at every
        // poll, not only once the body has ended.
        std::shared_ptr<Response> response = client.send(get(url));
        std::string body;
        bool consistent = true;
        ASSERT_TRUE(pumpUntil(
            [&] {
                client.poll();
                body += textOf(response->takeData());
                consistent = consistent && response->getTotalBytes() == response->getReceivedBytes();
            },
            [&] { return response->getStatus() >= Response::Done; }))
            << url;
        // Bytes read by the final poll are still buffered when the loop stops.
        body += textOf(response->takeData());
        EXPECT_EQ(response->getStatus(), Response::Done) << url;
        EXPECT_TRUE(consistent) << url;
        EXPECT_FALSE(response->isTotalKnown()) << url;
        EXPECT_EQ(body, "firstsecond") << url;
        // 11 is the length of "firstsecond", which is the total once the body has ended.
        EXPECT_EQ(response->getTotalBytes(), 11u) << url;
    }
}

TEST_F(CurlHTTPClientTest, FormBodiesGoOnTheWireAsGiven)
{
    Request encoded = get(server.url("/form"), kvn::net::http::Post);
    encoded.setUrlEncoded(true);
    // Only a=1 and c=x y go out: the field with an empty value and the field with an empty name
    // are dropped, the filename is ignored and the space becomes %20, giving the 11-byte body
    // checked below.
    encoded.getFields() = {{"a", "", bytes("1")}, {"b", "", {}}, {"c", "ignored.txt", bytes("x y")}, {"", "", bytes("v")}};

    Request multipart = get(server.url("/form"), kvn::net::http::Put);
    // 12 bytes with an embedded NUL and a CRLF, so the multipart part must carry its content byte
    // for byte.
    const std::string binary("line\0bytes\r\n", 12);
    multipart.getFields() = {{"upload", "notes.txt", bytes(binary)}, {"empty", "", {}}};

    // The two requests are finished one after the other, so the server records them in a known
    // order.
    std::shared_ptr<Response> first = client.send(std::move(encoded));
    ASSERT_TRUE(finish(first));
    std::shared_ptr<Response> second = client.send(std::move(multipart));
    ASSERT_TRUE(finish(second));
    EXPECT_EQ(second->getStatus(), Response::Done);

    const std::vector<std::string> requests = server.getRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("POST /form HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(headOf(requests[0]).find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(requests[0]), "a=1&c=x%20y");
    // Both upload counters equal the 11 bytes of "a=1&c=x%20y".
    EXPECT_EQ(first->getUploadableBytes(), 11u);
    EXPECT_EQ(first->getUploadedBytes(), 11u);

    const std::string& raw = requests[1];
    EXPECT_EQ(raw.rfind("PUT /form HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(headOf(raw).find("Content-Type: multipart/form-data; boundary="), std::string::npos);
    const std::string body = bodyOf(raw);
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"upload\"; filename=\"notes.txt\"\r\n"), std::string::npos);
    // A part's content sits between its own blank line and the CRLF that comes before the next
    // boundary.
    EXPECT_NE(body.find("\r\n\r\n" + binary + "\r\n--"), std::string::npos);
    // The empty field is a part of its own with nothing in it.
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n--"), std::string::npos);
}

TEST_F(CurlHTTPClientTest, RequestHeadersAreSentAndEmptyValuesRemoveLibraryHeaders)
{
    Request request = get(server.url("/plain"));
    request.setHeader("X-Custom", "first");
    // A second setHeader with the same name replaces the first value, and the double space inside
    // the value survives.
    request.setHeader("X-Custom", "value with  spaces");
    // Empty values stop the library from adding these headers on its own.
    request.setHeader("Accept", "");
    request.setHeader("User-Agent", "");
    std::shared_ptr<Response> response = client.send(std::move(request));
    ASSERT_TRUE(finish(response));

    const std::vector<std::string> requests = server.getRequests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string head = headOf(requests[0]);
    EXPECT_NE(head.find("\r\nX-Custom: value with  spaces\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("first"), std::string::npos);
    EXPECT_EQ(head.find("Accept:"), std::string::npos) << head;
    EXPECT_EQ(head.find("User-Agent:"), std::string::npos) << head;
}

TEST_F(CurlHTTPClientTest, InvalidHeadersFailTheRequestWithoutTraffic)
{
    // Names with a space or a colon, an empty name, and values holding CR, LF or NUL must each be
    // rejected.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Bad Name", "v"},
        {"Bad:Name", "v"},
        {"", "v"},
        {"X-Split", "a\r\nInjected: yes"},
        {"X-Feed", "a\nb"},
        {"X-Return", "a\rb"},
        {"X-Zero", std::string("a\0b", 3)},
    };
    LogCapture log({"CurlHTTPClient"});
    for (const auto& [name, value] : cases)
    {
        Request request = get(server.url("/never"));
        request.setHeader("X-Fine", "ok");
        // A valid header sits beside each bad one, so a single bad header is enough to fail the
        // request.
        request.setHeader(name, value);
        std::shared_ptr<Response> response = client.send(std::move(request));
        // The failure is already visible when send() returns, and a poll does not change it.
        EXPECT_EQ(response->getStatus(), Response::Failed) << name;
        client.poll();
        EXPECT_EQ(response->getStatus(), Response::Failed) << name;
    }
    // One warning is logged per rejected request, and none of them leaves a transfer behind.
    EXPECT_EQ(log.count("[warning] HTTP request to '" + server.url("/never") + "' not sent: invalid header"), cases.size());
    EXPECT_EQ(client.getTransferCount(), 0u);

    // The server sees only the request that follows.
    std::shared_ptr<Response> valid = client.send(get(server.url("/after")));
    ASSERT_TRUE(finish(valid));
    const std::vector<std::string> requests = server.getRequests();
    // Only one request reached the server, so none of the rejected ones produced traffic.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /after ", 0), 0u);
}

TEST_F(CurlHTTPClientTest, MethodNumbersSendTheirNames)
{
    // HEAD gets an announced length and no body on a connection that stays open: a client
    // waiting for that body would never finish. Unknown numbers send an empty method name.
    const std::vector<std::pair<std::int32_t, std::string>> methods = {
        {1, "GET"},   {2, "HEAD"},    {3, "POST"},  {4, "PUT"}, {5, "DELETE"}, {6, "CONNECT"},
        {7, "OPTIONS"}, {8, "TRACE"}, {9, "PATCH"}, {0, ""},    {10, ""},      {-1, ""},
    };
    for (const auto& [number, name] : methods)
    {
        std::shared_ptr<Response> response = client.send(get(server.url("/m"), number));
        ASSERT_TRUE(finish(response)) << name;
        EXPECT_EQ(response->getStatus(), Response::Done) << number;
        EXPECT_EQ(response->getResponseCode(), 200) << number;
        // A HEAD reply carries no body, so only number 2 reads as empty.
        EXPECT_EQ(textOf(response->takeData()), number == 2 ? "" : "hello") << number;
    }
    const std::vector<std::string> requests = server.getRequests();
    ASSERT_EQ(requests.size(), methods.size());
    for (std::size_t i = 0; i < methods.size(); ++i)
        EXPECT_EQ(requests[i].substr(0, requests[i].find("\r\n")), methods[i].second + " /m HTTP/1.1");
}

TEST_F(CurlHTTPClientTest, RedirectsAreFollowedOverHttpOnly)
{
    // The refused URLs point at this file, and its content must never appear in any response data.
    const std::string secret = "local secret";
    const std::filesystem::path secretFile = server.getTempFolder() / "secret.txt";
    {
        std::ofstream out(secretFile, std::ios::binary);
        out << secret;
    }

    // Headers of the whole chain arrive; the first value of a name stays, the code is the last.
    std::shared_ptr<Response> followed = client.send(get(server.url("/redirect?to=" + server.url("/plain"))));
    ASSERT_TRUE(finish(followed));
    EXPECT_EQ(followed->getStatus(), Response::Done);
    EXPECT_EQ(followed->getResponseCode(), 200);
    EXPECT_EQ(followed->getHeader("X-Hop"), "1");
    EXPECT_EQ(textOf(followed->takeData()), "hello");

    LogCapture log({"CurlHTTPClient"});
    // libcurl's own redirect defaults would still allow FTP: nothing listens on port 1, so a
    // followed redirect would fail with "could not connect" instead.
    const std::string fileUrl = "file://" + secretFile.string();
    // There are three URLs: a file URL given directly, an HTTP redirect to that file, and an HTTP
    // redirect to FTP.
    for (const std::string& url : {fileUrl, server.url("/redirect?to=" + fileUrl), server.url("/redirect?to=ftp://127.0.0.1:1/x")})
    {
        std::shared_ptr<Response> refused = client.send(get(url));
        ASSERT_TRUE(finish(refused)) << url;
        EXPECT_EQ(refused->getStatus(), Response::Failed) << url;
        EXPECT_EQ(textOf(refused->takeData()).find(secret), std::string::npos) << url;
    }
    // libcurl code 1 is its unsupported-protocol error, so all three were refused by protocol and
    // not by a failed connect.
    EXPECT_EQ(log.count("[error] HTTP request failed with code 1: "), 3u) << log.str();
}

TEST_F(CurlHTTPClientTest, UnresolvableHostFails)
{
    LogCapture log({"CurlHTTPClient"});
    // .invalid is a reserved top-level domain that never resolves, so the failure comes from name
    // lookup.
    std::shared_ptr<Response> response = client.send(get("http://nonexistent-host.invalid/"));
    EXPECT_EQ(response->getStatus(), Response::Pending);
    ASSERT_TRUE(finish(response));
    EXPECT_EQ(response->getStatus(), Response::Failed);
    EXPECT_EQ(response->getResponseCode(), 0);
    // Code 6 is libcurl's could-not-resolve-host error.
    EXPECT_TRUE(log.has("[error] HTTP request failed with code 6: ")) << log.str();
}

TEST_F(CurlHTTPClientTest, ReleasingAResponseMidTransferCancelsItQuietly)
{
    std::shared_ptr<Response> response = client.send(get(server.url("/slow")));
    // /slow announces 100000000 bytes, and the test acts while that body is still arriving.
    ASSERT_TRUE(pumpUntil([&] { client.poll(); }, [&] { return response->getStatus() == Response::ReceivingBody; }));
    EXPECT_TRUE(response->isTotalKnown());
    EXPECT_EQ(response->getTotalBytes(), 100000000u);
    EXPECT_EQ(client.getTransferCount(), 1u);

    LogCapture log({"CurlHTTPClient"});
    // Dropping the only holder in mid-body makes the next poll remove the transfer; the server
    // then sees the connection close, and nothing is logged.
    response.reset();
    client.poll();
    EXPECT_EQ(client.getTransferCount(), 0u);
    EXPECT_TRUE(pumpUntil([&] { client.poll(); }, [&] { return server.sawSlowClose(); }));
    EXPECT_EQ(log.str(), "");
}

// Keeps a response alive until the process ends.
std::shared_ptr<Response>* heldAtExit = nullptr;

// Runs in a child process. The singleton client has one transfer held through exit by heldAtExit,
// which is never deleted, and one released while running. Exit code 7 confirms that the held one
// was still receiving, and the empty pattern accepts any stderr output.
TEST_F(CurlHTTPClientTest, ProcessExitWithTransfersInFlightIsClean)
{
    const std::string url = server.url("/slow");
    EXPECT_EXIT(
        {
            CurlHTTPClient& shared = CurlHTTPClient::getInstance();
            heldAtExit = new std::shared_ptr<Response>(shared.send(get(url)));
            std::shared_ptr<Response> released = shared.send(get(url));
            pumpUntil([&] { shared.poll(); }, [&] { return (*heldAtExit)->getStatus() == Response::ReceivingBody; });
            released.reset();
            Logger("AtExit").info("exiting with a transfer running");
            std::exit((*heldAtExit)->getStatus() == Response::ReceivingBody ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
