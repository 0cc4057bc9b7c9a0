// The game's videos through the `video` table: IDs, playback into framebuffer images of the
// graphics manager, failures, unloading, and framebuffer IDs after a graphics reset.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gfx/bridge/VideoDecoderBridge.hpp"
#include "gfx/support/GraphicsHarness.hpp"
#include "gfx/support/MemorySource.hpp"
#include "gfx/support/Quads.hpp"
#include "gfx/video/VideoPlayerManager.hpp"
#include "res/ResourceLoader.hpp"
#include "res/SourceAggregator.hpp"
#include "support/LogCapture.hpp"
#include "support/TestVideo.hpp"

using namespace std::chrono_literals;
using testvideo::TestStream;
using testvideo::waitFor;

namespace
{

// A game whose scripts have the video table over videos served from memory.
class VideoGame : public gfxtest::GraphicsGame
{
public:
    VideoGame() : GraphicsGame(64, 48)
    {
        root.addSource(files, 0, "");
        auto bridges = manager.getBridges();
        bridges.push_back(std::make_shared<lua::VideoDecoderBridge>(&videos));
        manager.setBridges(std::move(bridges));
        setScript("init", "");
        manager.reset();
    }
    ~VideoGame() override { graphics.reset(); }

    // Serves a fresh stream over the bytes at each open; the probe sees the latest one.
    std::shared_ptr<TestStream::Probe> serve(const std::string& path, std::string bytes)
    {
        auto probe = std::make_shared<TestStream::Probe>();
        files->putStream(path, [bytes, probe] { return std::make_unique<TestStream>(bytes, probe); });
        return probe;
    }

    // A Lua expression's value.
    template <class T> T eval(const std::string& expression)
    {
        run("result = " + expression);
        return global<T>("result");
    }

    // The image drawn 1:1 at the origin.
    sf::Image drawImage(std::int32_t image)
    {
        const kvnc::ImageGeometry g = graphics.getImageGeometry(image);
        const std::int32_t buffer = graphics.newVertexBuffer();
        auto q = gfxtest::quad(0, 0, float(g.width), float(g.height), sf::Color::White, float(g.x), float(g.y),
                               float(g.width), float(g.height));
        graphics.writeVertices(buffer, 0, 6, q.data());
        graphics.setVertexBufferTexture(buffer, g.textureID);
        graphics.drawVertexBuffer(buffer);
        const sf::Image frame = drawFrame();
        graphics.clear();
        graphics.deleteVertexBuffer(buffer);
        return frame;
    }

    std::shared_ptr<gfxtest::MemorySource> files = std::make_shared<gfxtest::MemorySource>();
    res::SourceAggregator root;
    kvn::ResourceLoader loader{&root};
    kvn::VideoPlayerManager videos{&graphics, &loader};
};

::testing::AssertionResult showsFrame(const sf::Image& image, int frame)
{
    for (unsigned y = 0; y < 48; y += 7)
        for (unsigned x = 0; x < 64; x += 7)
        {
            const sf::Color got = image.getPixel(x, y);
            const testvideo::Rgb want = testvideo::patternPixel(frame, x, y, 64, 48);
            if (std::abs(got.r - want.r) > 3 || std::abs(got.g - want.g) > 3 || std::abs(got.b - want.b) > 3)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") of frame " << frame << " is "
                                                     << int(got.r) << "," << int(got.g) << "," << int(got.b);
        }
    return ::testing::AssertionSuccess();
}

std::string tenFrames()
{
    testvideo::Options options;
    options.frames = 10;
    return testvideo::encode(options);
}

// Ten 64 x 48 frames under an identification header that claims another frame size.
std::string claimingFrameSize(unsigned width, unsigned height)
{
    testvideo::Options options;
    options.frames = 10;
    options.patchHeader = [width, height](int index, std::vector<std::uint8_t>& packet) {
        if (index == 0)
            testvideo::setFrameSize(packet, width, height);
    };
    return testvideo::encode(options);
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(VideoPlayers, ScriptsPlayAVideoIntoOneFramebufferAtTheTimesTheyPass)
{
    VideoGame game;
    auto probe = game.serve("videos/clip.ogv", tenFrames());

    EXPECT_EQ(game.eval<int>("bridge.video.load('videos/missing.ogv')"), 0);
    EXPECT_EQ(game.eval<int>("bridge.video.getStatus(0)"), 3);
    EXPECT_FALSE(game.eval<bool>("bridge.video.update(0, 1)"));
    EXPECT_EQ(game.eval<int>("bridge.video.getFramebuffer(0)"), -1);

    ASSERT_EQ(game.eval<int>("bridge.video.load('videos/clip.ogv')"), 1);
    EXPECT_EQ(game.eval<int>("bridge.video.getFramebuffer(1)"), -1);
    // Every frame decoded and queued: the thread closes the stream at the end.
    ASSERT_TRUE(waitFor([&] { return probe->destroyed.load(); }));
    EXPECT_EQ(game.eval<int>("bridge.video.getStatus(1)"), 1);

    EXPECT_FALSE(game.eval<bool>("bridge.video.update(1, 0)"));
    EXPECT_EQ(game.eval<int>("bridge.video.getFramebuffer(1)"), -1);
    EXPECT_TRUE(game.eval<bool>("bridge.video.update(1, 0.04)"));
    const int framebuffer = game.eval<int>("bridge.video.getFramebuffer(1)");
    ASSERT_GE(framebuffer, 0);
    const kvnc::ImageGeometry geometry = game.graphics.getImageGeometry(framebuffer);
    EXPECT_EQ(geometry.width, 64.0);
    EXPECT_EQ(geometry.height, 48.0);
    EXPECT_TRUE(showsFrame(game.drawImage(framebuffer), 0));

    EXPECT_TRUE(game.eval<bool>("bridge.video.update(1, 0.08)"));
    EXPECT_FALSE(game.eval<bool>("bridge.video.update(1, 0.08)"));
    EXPECT_EQ(game.eval<int>("bridge.video.getFramebuffer(1)"), framebuffer);
    EXPECT_TRUE(showsFrame(game.drawImage(framebuffer), 1));

    // A script reset leaves the video playing.
    game.reset();
    EXPECT_TRUE(game.eval<bool>("bridge.video.update(1, 0.12)"));
    EXPECT_TRUE(showsFrame(game.drawImage(framebuffer), 2));
    for (int i = 0; i < 20 && game.eval<int>("bridge.video.getStatus(1)") == 1; ++i)
        game.eval<bool>("bridge.video.update(1, 100)");
    EXPECT_EQ(game.eval<int>("bridge.video.getStatus(1)"), 2);

    // Unloading frees the framebuffer; IDs go on counting.
    game.run("bridge.video.unload(1) bridge.video.unload(1)");
    EXPECT_FALSE(game.graphics.isImageLoaded(framebuffer));
    EXPECT_EQ(game.eval<int>("bridge.video.getStatus(1)"), 3);
    EXPECT_EQ(game.eval<int>("bridge.video.getFramebuffer(1)"), -1);
    EXPECT_EQ(game.eval<int>("bridge.video.load('videos/clip.ogv')"), 2);
}

TEST(VideoPlayers, AFileThatIsNotAVideoGetsAnIdAndFailsWithAWarningNamingIt)
{
    VideoGame game;
    kvntest::LogCapture log({"VideoDecoder"});
    game.files->put("notes.txt", std::string(5000, 'n'));
    ASSERT_EQ(game.videos.load("notes.txt"), 1u);
    EXPECT_TRUE(waitFor([&] { return game.videos.getStatus(1) == 3; }));
    EXPECT_FALSE(game.videos.update(1, 1'000'000));
    EXPECT_EQ(game.videos.getFramebuffer(1), -1);
    EXPECT_TRUE(waitFor([&] { return log.has("[warning] Video decoding of 'notes.txt' ended: "); })) << log.str();
}

// Videos loaded, played and unloaded one after another keep no framebuffer behind: not in the
// resource manager's cache, and not as a page (its texture ID shows nothing after the next frame).
TEST(VideoPlayers, UnloadedVideosReleaseTheirFramebuffers)
{
    VideoGame game;
    auto probe = game.serve("clip.ogv", tenFrames());
    KVNResourceManager& resources = *game.application.resources;
    for (std::uint32_t id = 1; id <= 3; ++id)
    {
        ASSERT_EQ(game.videos.load("clip.ogv"), id);
        ASSERT_TRUE(waitFor([&] {
            game.videos.update(id, 1'000'000);
            return game.videos.getFramebuffer(id) >= 0;
        }));
        const std::int32_t framebuffer = game.videos.getFramebuffer(id);
        const std::string name = game.graphics.getImage(framebuffer)->getPath();
        const std::int32_t texture = game.graphics.getImageGeometry(framebuffer).textureID;
        game.drawFrame();
        ASSERT_NE(resources.getTexture(texture), nullptr);
        game.videos.unload(id);
        EXPECT_EQ(resources.getImage(name), nullptr) << name;
        game.drawFrame();
        EXPECT_EQ(resources.getTexture(texture), nullptr) << name;
    }
}

TEST(VideoPlayers, UnloadingAVideoStillDecodingStopsItsThread)
{
    VideoGame game;
    testvideo::Options options;
    options.frames = 60;
    auto probe = game.serve("long.ogv", testvideo::encode(options));
    ASSERT_EQ(game.videos.load("long.ogv"), 1u);
    ASSERT_TRUE(waitFor([&] { return game.videos.getStatus(1) == 1; }));
    game.videos.unload(1);
    EXPECT_TRUE(probe->destroyed);
}

// A few kilobytes can claim a frame of 65536 x 65536 pixels: the codec alone would take many
// seconds to allocate it. Frames over the image limit (8192 x 8192 pixels or that area) are
// refused as the headers are read, and unloading such a video is immediate.
TEST(VideoPlayers, AFrameOverTheImageLimitIsRefusedWithAWarningNamingTheFile)
{
    VideoGame game;
    kvntest::LogCapture log({"VideoDecoder"});
    struct Case
    {
        unsigned width, height;
    };
    const Case cases[] = {{65536, 65536}, {16384, 4112}, {8208, 8192}};
    std::uint32_t id = 0;
    for (const Case& c : cases)
    {
        const std::string path = "videos/claims-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".ogv";
        SCOPED_TRACE(path);
        game.serve(path, claimingFrameSize(c.width, c.height));
        ASSERT_EQ(game.eval<int>("bridge.video.load('" + path + "')"), ++id);
        EXPECT_TRUE(waitFor([&] { return game.eval<int>("bridge.video.getStatus(" + std::to_string(id) + ")") == 3; },
                            2s));
        EXPECT_TRUE(waitFor([&] { return log.has("[warning] Video decoding of '" + path + "' ended: a frame of " +
                                                 std::to_string(c.width) + " x " + std::to_string(c.height) +
                                                 " pixels is over the limit"); },
                            2s))
            << log.str();
        EXPECT_FALSE(game.eval<bool>("bridge.video.update(" + std::to_string(id) + ", 1)"));
        const auto start = std::chrono::steady_clock::now();
        game.run("bridge.video.unload(" + std::to_string(id) + ")");
        EXPECT_LT(millisecondsSince(start), 100.0);
    }
}

// A frame at the limit decodes for a second or more; unloading the video meanwhile neither waits
// for it nor leaves the file open. The thread finishes the frame on its own and goes.
TEST(VideoPlayers, UnloadingDoesNotWaitForAFrameBeingDecoded)
{
    VideoGame game;
    auto probe = game.serve("large.ogv", claimingFrameSize(8192, 8192));
    ASSERT_EQ(game.videos.load("large.ogv"), 1u);
    // Ready: the codec is set up and the first frame is being decoded.
    ASSERT_TRUE(waitFor([&] { return game.videos.getStatus(1) != 0; }));
    ASSERT_EQ(game.videos.getStatus(1), 1);
    const auto start = std::chrono::steady_clock::now();
    game.videos.unload(1);
    EXPECT_LT(millisecondsSince(start), 100.0);
    EXPECT_TRUE(probe->destroyed);
    EXPECT_EQ(game.videos.getStatus(1), 3);

    // The next video plays as ever.
    game.serve("clip.ogv", tenFrames());
    ASSERT_EQ(game.videos.load("clip.ogv"), 2u);
    EXPECT_TRUE(waitFor([&] {
        game.videos.update(2, 1'000'000);
        return game.videos.getFramebuffer(2) >= 0;
    }));
}

TEST(VideoPlayers, AfterAGraphicsResetTheOldFramebufferIdIsNoLongerTheVideos)
{
    VideoGame game;
    auto probe = game.serve("clip.ogv", tenFrames());
    ASSERT_EQ(game.videos.load("clip.ogv"), 1u);
    ASSERT_TRUE(waitFor([&] { return probe->destroyed.load(); }));
    game.videos.update(1, 0);
    ASSERT_TRUE(game.videos.update(1, 40'000));
    const std::int32_t old = game.videos.getFramebuffer(1);
    ASSERT_GE(old, 0);

    // The reset frees every image ID; the game's next image takes the same number, which the
    // video no longer answers.
    game.graphics.reset();
    EXPECT_EQ(game.videos.getFramebuffer(1), -1);
    const std::int32_t other = game.graphics.createFramebuffer(64, 48);
    ASSERT_EQ(other, old);
    EXPECT_EQ(game.videos.getFramebuffer(1), -1);
    std::vector<std::uint8_t> grey(64 * 48 * 4, 128);
    for (std::size_t i = 3; i < grey.size(); i += 4)
        grey[i] = 255;
    ASSERT_TRUE(game.graphics.updateFramebuffer(other, {0, 0, 64, 48}, grey.data()));

    // The video's next frame goes into a framebuffer of its own.
    ASSERT_TRUE(game.videos.update(1, 80'000));
    const std::int32_t fresh = game.videos.getFramebuffer(1);
    EXPECT_NE(fresh, other);
    EXPECT_TRUE(showsFrame(game.drawImage(fresh), 1));
    EXPECT_EQ(game.drawImage(other).getPixel(5, 5), sf::Color(128, 128, 128));

    // Unloading the video frees its own framebuffer only; after another reset, none.
    game.videos.unload(1);
    EXPECT_FALSE(game.graphics.isImageLoaded(fresh));
    EXPECT_TRUE(game.graphics.isImageLoaded(other));

    ASSERT_EQ(game.videos.load("clip.ogv"), 2u);
    ASSERT_TRUE(waitFor([&] { return game.videos.getStatus(2) != 0; }));
    ASSERT_TRUE(waitFor([&] {
        game.videos.update(2, 1'000'000);
        return game.videos.getFramebuffer(2) >= 0;
    }));
    const std::int32_t former = game.videos.getFramebuffer(2);
    game.graphics.reset();
    std::int32_t reused = -1;
    while (reused < former)
        reused = game.graphics.createFramebuffer(8, 8);
    ASSERT_EQ(reused, former);
    game.videos.unload(2);
    EXPECT_TRUE(game.graphics.isImageLoaded(reused));
}
