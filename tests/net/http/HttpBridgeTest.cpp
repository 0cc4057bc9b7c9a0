/*
 * Checks the Lua network.http bridge from two sides. Most tests wire it to RecordingClient, which
 * keeps each Request and hands out StubResponse objects that it holds only weakly. A test can
 * therefore set a response's state by hand, see which responses the bridge still holds, and count
 * the polls made by game frames. Scripts get integer ids from sendRequest and download and pass
 * them to the getters, pollData and release; ids start at 1, a failed download answers 0 and takes
 * no id, and unknown ids answer neutral values. The remaining tests run scripts against the real
 * client and local server, and check the file stream that downloads are written through.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.hpp"
#include "net/bridge/HttpBridge.hpp"
#include "net/http/CurlHTTPClient.hpp"
#include "net/http/support/HttpTestServer.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::net::http::AbstractHTTPClient;
using kvn::net::http::FormField;
using kvn::net::http::Request;
using kvn::net::http::Response;
using kvn::test::HttpTestServer;
using kvn::test::LogCapture;
using kvn::test::pumpUntil;
using kvn::test::readWholeFile;
using kvn::test::textOf;

namespace
{

// A response the test fills by hand.
class StubResponse : public Response
{
public:
    // Fixed, distinct numbers let the tests tell the getters apart: total 1000, uploaded 7,
    // uploadable 9, code 201.
    std::int32_t getStatus() const override { return status; }
    std::uint64_t getReceivedBytes() const override { return received; }
    std::uint64_t getTotalBytes() const override { return 1000; }
    std::uint64_t getUploadedBytes() const override { return 7; }
    std::uint64_t getUploadableBytes() const override { return 9; }
    bool isTotalKnown() const override { return true; }
    std::int32_t getResponseCode() const override { return 201; }
    bool hasHeader(const std::string& name) const override { return name == "X-Stub"; }
    std::string getHeader(const std::string& name) const override { return name == "X-Stub" ? "stub" : ""; }
    // Hands over the buffered bytes and leaves the buffer empty, so a second call returns nothing.
    std::vector<char> takeData() override { return std::exchange(data, {}); }

    // Acts as an arriving body chunk: the bytes are buffered for takeData() and added to the
    // received count, which takeData() leaves untouched.
    void arrive(const std::string& bytes)
    {
        data.insert(data.end(), bytes.begin(), bytes.end());
        received += bytes.size();
    }

    // Public so tests can move the response to any status, such as ReceivingBody or Done.
    std::int32_t status = Pending;
    std::uint64_t received = 0;
    std::vector<char> data;
};

// Records what is sent and hands out stub responses, held weakly as a real client does.
class RecordingClient : public AbstractHTTPClient
{
public:
    void poll() override { ++polls; }
    // Each call makes a new stub. The client keeps only a weak reference, so the bridge's copy
    // decides how long the stub lives.
    std::shared_ptr<Response> send(Request request) override
    {
        requests.push_back(std::move(request));
        auto response = std::make_shared<StubResponse>();
        responses.push_back(response);
        return response;
    }

    // Returns an empty pointer once no one holds that response any more.
    std::shared_ptr<StubResponse> response(std::size_t i) const { return responses.at(i).lock(); }
    // Counts the responses still held somewhere, which means the bridge's entries plus any pointer
    // the test has locked and kept.
    std::size_t liveResponses() const
    {
        std::size_t n = 0;
        for (const auto& weak : responses)
            n += weak.expired() ? 0 : 1;
        return n;
    }

    int polls = 0;
    std::vector<Request> requests;
    std::vector<std::weak_ptr<StubResponse>> responses;
};

// The harness game: the script test game with the network.http table added.
class HttpGame : public kvn::test::ScriptTestGame
{
public:
    // The bridge joins the manager's list before any script runs, so init scripts can reach
    // bridge.network.http.
    explicit HttpGame(AbstractHTTPClient* client) : bridge(std::make_shared<lua::NetworkHTTPBridge>(this, client))
    {
        auto bridges = manager.getBridges();
        bridges.push_back(bridge);
        manager.setBridges(bridges);
    }

    // Runs code that must not raise.
    lua::CallResult expectRuns(const std::string& code)
    {
        // A raised error becomes a non-fatal failure that shows the error text, and the result is
        // still returned.
        lua::CallResult result = run(code);
        EXPECT_TRUE(result.valid()) << result.getErrorText();
        return result;
    }

    std::shared_ptr<lua::NetworkHTTPBridge> bridge;
};

class TempFolder
{
public:
    // mkdtemp fills in the Xs in place; if it fails, path stays empty.
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvn-httpbridge-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TempFolder()
    {
        // Errors are swallowed so cleanup never fails a test; with an empty path there is nothing
        // to remove.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

class HttpBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // init binds the global http that the test scripts use.
        game.setScript("init", "http = bridge.network.http return true");
        game.reset();
        ASSERT_TRUE(game.manager.hasInitSucceeded()) << game.manager.getError();
    }

    // client is declared before game, which stores a pointer to it, so game is built after the
    // client and destroyed before it.
    RecordingClient client;
    HttpGame game{&client};
};

TEST_F(HttpBridgeTest, RequestTablesBecomeRequests)
{
    // Probes how loosely typed tables convert. Numeric methods are cut toward zero (3.9 gives
    // Post, -1.5 gives -1), the string "4" gives Put, and 1e12 gives 0. Non-table headers and a
    // string for fields are ignored. Header keys and values become strings, with true becoming
    // empty. Among the fields, the nil slot is skipped while 42 gives an empty field. A number for
    // fields raises, and pcall catches it.
    game.expectRuns(R"(
        ids = {}
        ids[1] = http.sendRequest({})
        local fields = setmetatable({
            {key = "k1", value = "v\0x", filename = "f.txt"},
            nil,
            42,
            {key = 9, value = "val", filename = {}},
        }, {__len = function() return 4 end})
        ids[2] = http.sendRequest({method = 3.9, url = "http://host/path", urlEncoded = true,
                                   headers = {["X-A"] = "1", [7] = 8, ["X-T"] = true}, fields = fields})
        ids[3] = http.sendRequest({method = -1.5, headers = "not a table", fields = "abc", urlEncoded = 1})
        ids[4] = http.sendRequest({method = "4", url = 5})
        ok, err = pcall(http.sendRequest, {url = "http://never/", fields = 5})
        ids[5] = http.sendRequest({method = 1e12})
    )");
    // The raising call takes no id, so the call after it still gets 5.
    EXPECT_FALSE(game.global<bool>("ok"));
    EXPECT_NE(game.global<std::string>("err").find("attempt to get length of a number value"), std::string::npos)
        << game.global<std::string>("err");
    // Ids run from 1 to 5 in call order.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(game.run("return ids[" + std::to_string(i) + "]").get<int>(0), i);

    ASSERT_EQ(client.requests.size(), 5u);
    const Request& empty = client.requests[0];
    EXPECT_EQ(empty.getMethod(), kvn::net::http::Get);
    EXPECT_EQ(empty.getUrl(), "");
    EXPECT_TRUE(empty.getHeaders().empty());
    EXPECT_TRUE(empty.getFields().empty());
    EXPECT_FALSE(empty.isUrlEncoded());

    const Request& full = client.requests[1];
    EXPECT_EQ(full.getMethod(), kvn::net::http::Post);
    EXPECT_EQ(full.getUrl(), "http://host/path");
    EXPECT_TRUE(full.isUrlEncoded());
    // Key 7 and value 8 arrive as strings, and true becomes an empty value.
    EXPECT_EQ(full.getHeaders(), (Request::HeaderMap{{"X-A", "1"}, {"7", "8"}, {"X-T", ""}}));
    ASSERT_EQ(full.getFields().size(), 3u);
    EXPECT_EQ(full.getFields()[0].name, "k1");
    EXPECT_EQ(textOf(full.getFields()[0].value), std::string("v\0x", 3));
    EXPECT_EQ(full.getFields()[0].filename, "f.txt");
    // The 42 entry and the entry with key 9 and a table filename both end up with an empty name
    // and filename.
    for (const FormField* field : {&full.getFields()[1], &full.getFields()[2]})
    {
        EXPECT_EQ(field->name, "");
        EXPECT_EQ(field->filename, "");
    }
    EXPECT_TRUE(full.getFields()[1].value.empty());
    EXPECT_EQ(textOf(full.getFields()[2].value), "val");

    // -1.5 is cut to -1, and headers, fields and urlEncoded of the wrong types fall back to their
    // defaults.
    EXPECT_EQ(client.requests[2].getMethod(), -1);
    EXPECT_TRUE(client.requests[2].getHeaders().empty());
    EXPECT_TRUE(client.requests[2].getFields().empty());
    EXPECT_FALSE(client.requests[2].isUrlEncoded());
    EXPECT_EQ(client.requests[3].getMethod(), kvn::net::http::Put);
    EXPECT_EQ(client.requests[3].getUrl(), "");
    // 1e12 ends up as method 0.
    EXPECT_EQ(client.requests[4].getMethod(), 0);
}

TEST_F(HttpBridgeTest, IdsAnswerFromTheirResponsesAndUnknownIdsAnswerNeutrally)
{
    game.expectRuns("first = http.sendRequest({}) second = http.sendRequest({})");
    // Response 0 belongs to id 1.
    client.response(0)->status = Response::ReceivingBody;
    client.response(0)->arrive("abc");

    // getStatus(0.6) rounds to id 1, and the second pollData gets nothing because the first one
    // took "abc".
    lua::CallResult known = game.expectRuns(R"(
        return http.getStatus(0.6), http.getResponseCode(1), http.getHeader(1, "X-Stub"), http.getTotalBytes(1),
               http.getReceivedBytes(1), http.getUploadableBytes(1), http.getUploadedBytes(1), http.pollData(1),
               http.pollData(1)
    )");
    EXPECT_EQ(known.get<int>(0), Response::ReceivingBody);
    EXPECT_EQ(known.get<int>(1), 201);
    EXPECT_EQ(known.get<std::string>(2), "stub");
    EXPECT_EQ(known.get<int>(3), 1000);
    // Received bytes are the 3 bytes of "abc".
    EXPECT_EQ(known.get<int>(4), 3);
    EXPECT_EQ(known.get<int>(5), 9);
    EXPECT_EQ(known.get<int>(6), 7);
    EXPECT_EQ(known.get<std::string>(7), "abc");
    EXPECT_EQ(known.get<std::string>(8), "");

    // 1.5 rounds to 2: the second request goes, and its response with it.
    game.expectRuns("http.release(1.5)");
    EXPECT_EQ(client.liveResponses(), 1u);
    // 0.4 rounds to 0, 2 was just released, and 99 and -1 were never issued.
    for (const char* id : {"0.4", "2", "99", "-1"})
    {
        lua::CallResult unknown = game.expectRuns(std::string("local id = ") + id + R"(
            return http.getStatus(id), http.getResponseCode(id), http.getHeader(id, "X-Stub"), http.getTotalBytes(id),
                   http.getReceivedBytes(id), http.getUploadableBytes(id), http.getUploadedBytes(id), http.pollData(id)
        )");
        EXPECT_EQ(unknown.get<int>(0), Response::Failed) << id;
        for (std::size_t i = 1; i < 7; ++i)
            EXPECT_EQ(unknown.get<std::string>(i), i == 2 ? "" : "0") << id << " " << i;
        EXPECT_EQ(unknown.get<std::string>(7), "") << id;
        // Releasing an unknown id does nothing and raises no error.
        game.expectRuns(std::string("http.release(") + id + ")");
    }
    // Still 1, because the response for id 1 is untouched.
    EXPECT_EQ(client.liveResponses(), 1u);
}

TEST_F(HttpBridgeTest, DownloadsWriteEachFrameAndFailedOnesTakeNoId)
{
    TempFolder temp;
    const std::string target = (temp.path / "out.bin").string();
    const std::string missing = (temp.path / "no" / "such" / "out.bin").string();
    LogCapture log({"NetworkHTTPBridge"});
    // An empty path and a path inside missing folders both fail to open and return 0. Because
    // those failures take no id, the good download gets 1 and the plain request gets 2.
    lua::CallResult ids = game.expectRuns("return http.download('http://x/a', ''), http.download('http://x/b', [[" +
                                          missing + "]]), http.download('http://x/c', [[" + target +
                                          "]]), http.sendRequest({})");
    EXPECT_EQ(ids.get<int>(0), 0);
    EXPECT_EQ(ids.get<int>(1), 0);
    EXPECT_EQ(ids.get<int>(2), 1);
    EXPECT_EQ(ids.get<int>(3), 2);
    EXPECT_TRUE(log.has("[error] Failed to open file '' to download 'http://x/a'"));
    EXPECT_TRUE(log.has("[error] Failed to open file '" + missing + "' to download 'http://x/b'"));
    // Every download is sent as a plain GET; the failed ones' responses are dropped.
    ASSERT_EQ(client.requests.size(), 4u);
    EXPECT_EQ(client.requests[2].getUrl(), "http://x/c");
    EXPECT_EQ(client.requests[2].getMethod(), kvn::net::http::Get);
    // Only the good download and the plain request are still held; the two failed downloads'
    // responses have been dropped.
    EXPECT_EQ(client.liveResponses(), 2u);

    std::shared_ptr<StubResponse> download = client.response(2);
    // The chunk starts with a NUL, so the file must be written byte for byte.
    const std::string first("\0first", 6);
    download->arrive(first);
    // Each frame polls the client and moves the newly arrived bytes into the file.
    game.update();
    download->arrive("second");
    game.update();
    // Two frames made two polls.
    EXPECT_EQ(client.polls, 2);
    // Download bytes go to the file and never to pollData.
    EXPECT_EQ(game.run("return http.pollData(1)").get<std::string>(0), "");
    // Drops the test's own reference, so the bridge's entry is the last holder when it is
    // released.
    download.reset();

    // Closing the file comes with the release.
    game.expectRuns("http.release(1)");
    // After the release the file is closed and holds both chunks in order.
    EXPECT_EQ(readWholeFile(target), first + "second");
    EXPECT_EQ(client.liveResponses(), 1u);
}

TEST_F(HttpBridgeTest, EntriesAndIdsSurviveAScriptReset)
{
    game.expectRuns("http.sendRequest({}) http.sendRequest({})");
    client.response(1)->status = Response::Done;
    // A script reset reruns init but keeps the bridge's entries and its id counter.
    game.reset();
    EXPECT_EQ(game.run("return http.getStatus(2)").get<int>(0), Response::Done);
    // Ids continue at 3 instead of starting over.
    EXPECT_EQ(game.run("return http.sendRequest({})").get<int>(0), 3);
}

TEST(HttpBridgeLifetimeTest, TheFrameCallbackGoesWithTheBridge)
{
    RecordingClient client;
    kvn::test::TestGame game;
    // Counting before the bridge exists makes the callbacks the test game registers for itself
    // irrelevant.
    const std::size_t before = game.getUpdateCallbacks().getCallbackCount();
    {
        lua::NetworkHTTPBridge bridge(&game, &client);
        EXPECT_EQ(game.getUpdateCallbacks().getCallbackCount(), before + 1);
        game.update();
        EXPECT_EQ(client.polls, 1);
    }
    EXPECT_EQ(game.getUpdateCallbacks().getCallbackCount(), before);
    game.update();
    // Once the bridge is gone, frames no longer poll the client.
    EXPECT_EQ(client.polls, 1);
}

// Download bodies may pass 4 GiB; the file stream they are written through must place bytes
// there and not at a wrapped position (the file is sparse, so this costs no disk).
TEST(HttpBridgeLifetimeTest, DownloadFilesTakeSixtyFourBitPositions)
{
    TempFolder temp;
    const std::filesystem::path path = temp.path / "big.bin";
    DataStream file;
    ASSERT_TRUE(file.createFile(path.string()));
    ASSERT_TRUE(file.write("head", 4));
    // 2^32 + 5 = 4294967301; a position cut to 32 bits would be 5, inside the bytes just written.
    const std::uint64_t far = (std::uint64_t(1) << 32) + 5;
    file.seek(far);
    ASSERT_TRUE(file.write("tail", 4));
    file.close();
    // The expected size is 4294967305, the end of the tail.
    EXPECT_EQ(std::filesystem::file_size(path), far + 4);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char head[4] = {};
    char tail[4] = {};
    EXPECT_EQ(std::fread(head, 1, 4, in), 4u);
    // fseeko takes an off_t, so the read side also reaches past 4 GiB.
    ASSERT_EQ(fseeko(in, static_cast<off_t>(far), SEEK_SET), 0);
    EXPECT_EQ(std::fread(tail, 1, 4, in), 4u);
    std::fclose(in);
    EXPECT_EQ(std::string(head, 4), "head");
    EXPECT_EQ(std::string(tail, 4), "tail");
}

// Starts the game's script and runs its frames until it sets `finished`, without a script error.
void runUntilFinished(HttpGame& game)
{
    // reset runs the init script, which installs the event function.
    game.reset();
    ASSERT_TRUE(game.manager.hasInitSucceeded()) << game.manager.getError();
    // Stops on finished or on a script error, so a broken script ends the loop at once instead of
    // running until pumpUntil gives up.
    ASSERT_TRUE(pumpUntil(
        [&] {
            game.update();
            game.tick();
        },
        [&] { return game.global<bool>("finished") || !game.manager.getError().empty(); }));
    // An ASSERT in a void helper only returns from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_EQ(game.manager.getError(), "");
}

// The whole road from a script: a GET and a download against a real server, pumped by the
// game's frames.
TEST(HttpBridgeScriptTest, ScriptsFetchAndDownloadOverHttp)
{
    HttpTestServer server;
    ASSERT_TRUE(server.isRunning());
    std::string content;
    // Builds 300000 bytes of varying values, so any byte that is dropped, repeated or reordered in
    // the copy shows up.
    for (std::uint32_t i = 0; i < 300000; ++i)
        content += static_cast<char>((i * 7919u + i / 256u) & 0xFFu);
    server.putFile("asset.bin", content);
    const std::string target = (server.getTempFolder() / "asset.bin").string();

    HttpGame game(&kvn::net::http::CurlHTTPClient::getInstance());
    // The script acts only on event kind 1. On its first run it starts both transfers, and on
    // every run it drains the GET body and the download's pollData. It finishes once both statuses
    // read 3 or more, then records the results and releases the download.
    game.setScript("init", R"(
        local http = bridge.network.http
        body, downloadPolled = "", ""
        bridge.script.setEventFunction(function(kind)
            if kind ~= 1 then return end
            if not getId then
                getId = http.sendRequest({url = ")" + server.url("/dup") + R"(", headers = {["X-Lua"] = "yes"}})
                downloadId = http.download(")" + server.url("/files/asset.bin") + R"(", [[)" + target + R"(]])
            end
            body = body .. http.pollData(getId)
            downloadPolled = downloadPolled .. http.pollData(downloadId)
            if not finished and http.getStatus(getId) >= 3 and http.getStatus(downloadId) >= 3 then
                finished = true
                getStatus, getCode, dup = http.getStatus(getId), http.getResponseCode(getId), http.getHeader(getId, "X-Dup")
                downloadStatus = http.getStatus(downloadId)
                downloadTotal, downloadReceived = http.getTotalBytes(downloadId), http.getReceivedBytes(downloadId)
                http.release(downloadId)
                releasedStatus = http.getStatus(downloadId)
            end
        end)
        return true
    )");
    ASSERT_NO_FATAL_FAILURE(runUntilFinished(game));

    // Ids follow send order.
    EXPECT_EQ(game.global<int>("getId"), 1);
    EXPECT_EQ(game.global<int>("downloadId"), 2);
    EXPECT_EQ(game.global<int>("getStatus"), Response::Done);
    EXPECT_EQ(game.global<int>("getCode"), 200);
    EXPECT_EQ(game.global<std::string>("dup"), "first");
    EXPECT_EQ(game.global<std::string>("body"), "duplicates");
    EXPECT_EQ(game.global<int>("downloadStatus"), Response::Done);
    // Byte counts are read as doubles, the form in which Lua numbers come back.
    EXPECT_EQ(game.global<double>("downloadTotal"), content.size());
    EXPECT_EQ(game.global<double>("downloadReceived"), content.size());
    // A download never yields data to pollData.
    EXPECT_EQ(game.global<std::string>("downloadPolled"), "");
    // After release the id answers as unknown, which reads as Failed.
    EXPECT_EQ(game.global<int>("releasedStatus"), Response::Failed);
    EXPECT_TRUE(readWholeFile(target) == content) << "downloaded file differs";

    const std::vector<std::string> requests = server.getRequests();
    ASSERT_EQ(requests.size(), 2u);
    // The two transfers run at once, so either may reach the server first.
    const std::string& get = requests[0].rfind("GET /dup ", 0) == 0 ? requests[0] : requests[1];
    EXPECT_EQ(get.rfind("GET /dup ", 0), 0u) << get;
    EXPECT_NE(get.find("\r\nX-Lua: yes\r\n"), std::string::npos) << get;
}

// A download whose file cannot take its bytes fails as a failed transfer does: when a write fails
// at once (a long body) and when only the last bytes fail on their way out of the file's buffer
// (a short one). One that succeeds has every byte in its file by the time it reads as done.
TEST(HttpBridgeScriptTest, DownloadsWhoseFileWritesFailReportFailure)
{
    // On Linux, every write to /dev/full fails with no space left on device.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "needs /dev/full";
    HttpTestServer server;
    ASSERT_TRUE(server.isRunning());
    const std::string content(300000, 'L');
    server.putFile("long.bin", content);
    server.putFile("short.bin", "short");
    const std::string target = (server.getTempFolder() / "long.bin").string();
    LogCapture log({"NetworkHTTPBridge"});

    HttpGame game(&kvn::net::http::CurlHTTPClient::getInstance());
    game.setScript("init", R"(
        local http = bridge.network.http
        local urls = {")" + server.url("/files/long.bin") + R"(", ")" + server.url("/files/short.bin") + R"("}
        ids = {http.download(urls[1], "/dev/full"), http.download(urls[2], "/dev/full"),
               http.download(urls[1], [[)" + target + R"(]])}
        statuses, onDisk = {}, ""
        bridge.script.setEventFunction(function(kind)
            if kind ~= 1 then return end
            for i, id in ipairs(ids) do
                if not statuses[i] and http.getStatus(id) >= 3 then
                    statuses[i] = http.getStatus(id)
                    if i == 3 then
                        local file = io.open([[)" + target + R"(]], "rb")
                        onDisk = file:read("*a")
                        file:close()
                    end
                end
            end
            finished = #statuses == 3
        end)
        return true
    )");
    ASSERT_NO_FATAL_FAILURE(runUntilFinished(game));

    auto statuses =
        game.run("return statuses[1], statuses[2], statuses[3], bridge.network.http.getStatus(ids[1])");
    // Both /dev/full downloads fail, the long one and the 5-byte one alike.
    EXPECT_EQ(statuses.get<int>(0), Response::Failed);
    EXPECT_EQ(statuses.get<int>(1), Response::Failed);
    EXPECT_EQ(statuses.get<int>(2), Response::Done);
    // Failure is final, like a failed transfer's.
    EXPECT_EQ(statuses.get<int>(3), Response::Failed);
    const std::string onDisk = game.global<std::string>("onDisk");
    // Done for id 3 means that the whole body is already in the file.
    EXPECT_TRUE(onDisk == content) << onDisk.size() << " of " << content.size() << " bytes in the file when done";
    // One write error is logged for each /dev/full download.
    EXPECT_EQ(log.count("[error] Failed to write download to '/dev/full'"), 2u) << log.str();
}

} // namespace
