/*
 * Exercises video decoding on Ogg streams built by the test support: the YCbCr-to-RGBA conversion
 * on its own, kvn::VideoDecoder's status and frame pacing, and the lower-level
 * VideoStreamDecoder's frame queue and sound packets. A TestStream serves the bytes, and its
 * shared Probe lets a test hold back reading, fail reads from an offset, and watch the bytes read
 * and the stream's destruction. Decoding runs on a thread of its own, so tests poll with waitFor.
 * Status reads 0 before the headers are read, 1 while playing, 2 once the video has ended and 3
 * when it cannot be used.
 */
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "gfx/video/VideoDecoder.hpp"
#include "gfx/video/VideoStreamDecoder.hpp"
#include "support/TestVideo.hpp"

using namespace std::chrono_literals;
using testvideo::TestStream;
using testvideo::waitFor;

namespace
{

// Every pixel of an RGBA picture close to the test pattern of that frame.
::testing::AssertionResult matchesFrame(const std::uint8_t* pixels, unsigned w, unsigned h, int frame)
{
    // Fails at once on a null pointer, otherwise on the first pixel that is off by more than 3 in
    // any colour channel or whose alpha is not 255.
    if (!pixels)
        return ::testing::AssertionFailure() << "no pixels";
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
        {
            // Rows are packed without padding, 4 bytes per pixel: pixel (1, 2) of a 65-wide
            // picture starts at byte (2 × 65 + 1) × 4 = 524.
            const std::uint8_t* p = pixels + (std::size_t(y) * w + x) * 4;
            const testvideo::Rgb want = testvideo::patternPixel(frame, x, y, w, h);
            const int tolerance = 3;
            if (std::abs(p[0] - want.r) > tolerance || std::abs(p[1] - want.g) > tolerance ||
                std::abs(p[2] - want.b) > tolerance || p[3] != 255)
                return ::testing::AssertionFailure()
                       << "frame " << frame << " pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1])
                       << "," << int(p[2]) << "," << int(p[3]) << ", expected " << int(want.r) << "," << int(want.g)
                       << "," << int(want.b);
        }
    return ::testing::AssertionSuccess();
}

// Encodes frames of the support's test pattern, which matchesFrame compares against.
std::string video(unsigned w, unsigned h, int frames)
{
    testvideo::Options options;
    options.width = w;
    options.height = h;
    options.frames = frames;
    return testvideo::encode(options);
}

// Noise makes every frame take reads of its own.
std::string noiseVideo(unsigned w, unsigned h, int frames)
{
    testvideo::Options options;
    options.width = w;
    options.height = h;
    options.frames = frames;
    options.pixel = [](int frame, unsigned x, unsigned y) {
        // Mixes x, y and the frame number into one 32-bit value whose low three bytes become red,
        // green and blue, so neither neighbouring pixels nor consecutive frames resemble each
        // other.
        const std::uint32_t v = (x * 73856093u) ^ (y * 19349663u) ^ (unsigned(frame) * 83492791u);
        return testvideo::Rgb{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)};
    };
    return testvideo::encode(options);
}

StreamReader readerOver(std::unique_ptr<sf::InputStream> stream)
{
    StreamReader reader;
    // The unique_ptr gives up ownership here; from now on only the close callback deletes the
    // stream, which tests observe through the probe's destroyed flag.
    reader.stream = stream.release();
    reader.read = [](StreamReader& r, void* buffer, std::int32_t length) {
        // The 64-bit count from sf::InputStream::read, -1 on error, is narrowed to the reader's
        // 32-bit length type.
        return std::int32_t(static_cast<sf::InputStream*>(r.stream)->read(buffer, length));
    };
    reader.close = [](StreamReader& r) { delete static_cast<sf::InputStream*>(r.stream); };
    return reader;
}

} // namespace

TEST(VideoDecoderTest, ConvertsStudioRangeYCbCrIncludingTheLastColumnOfOddWidths)
{
    // A 3 × 3 picture at offset (0, 1) in planes stored bottom-up (negative strides), as the
    // codec hands them out. Chroma pairs: black/white luma over neutral chroma, then red.
    const std::uint8_t yBottomUp[4][4] = {{0, 0, 0, 0}, {16, 235, 81, 0}, {16, 235, 81, 0}, {16, 235, 81, 0}};
    // The chroma planes are 2 × 2 for the 3 × 3 picture: columns 0 and 1 share chroma entry 0, and
    // the odd last column 2 has entry 1 to itself.
    const std::uint8_t cbBottomUp[2][2] = {{128, 90}, {128, 90}};
    const std::uint8_t crBottomUp[2][2] = {{128, 240}, {128, 240}};
    // Row 0 of the picture is the last stored row.
    const kvn::YCbCrPicture picture{&yBottomUp[3][0], &cbBottomUp[1][0], &crBottomUp[1][0], -4, -2, -2};
    // The picture starts on row 1 from the top, i.e. stored row 2 for luma and chroma row 0.
    const auto rgba = kvn::convertToRGBA(picture, 0, 0, 3, 3);
    ASSERT_TRUE(rgba);
    struct Case
    {
        unsigned x;
        int r, g, b;
    };
    // Luma 16 and 235 are studio-range black and white, so over neutral chroma of 128 columns 0
    // and 1 come out black and white; column 2, luma 81 over Cb 90 and Cr 240, comes out red.
    const Case cases[] = {{0, 0, 0, 0}, {1, 255, 255, 255}, {2, 255, 0, 0}};
    // All three picture rows hold the same values, but stored luma row 0 is zeros: walking the
    // negative strides into it instead of rows 3 to 1 would turn the white column dark.
    for (unsigned row = 0; row < 3; ++row)
        for (const Case& c : cases)
        {
            // The RGBA result is 3 pixels wide, 4 bytes each.
            const std::uint8_t* p = rgba.get() + (row * 3 + c.x) * 4;
            EXPECT_NEAR(p[0], c.r, 2) << "row " << row << " column " << c.x;
            EXPECT_NEAR(p[1], c.g, 2) << "row " << row << " column " << c.x;
            EXPECT_NEAR(p[2], c.b, 2) << "row " << row << " column " << c.x;
            EXPECT_EQ(p[3], 255);
        }
}

class VideoDecoderSizeTest : public ::testing::TestWithParam<std::pair<unsigned, unsigned>>
{
};

TEST_P(VideoDecoderSizeTest, PresentsOneFramePerUpdateOnceItsTimeIsReached)
{
    const auto [w, h] = GetParam();
    const std::string bytes = video(w, h, 10);
    ASSERT_FALSE(bytes.empty());
    auto probe = std::make_shared<TestStream::Probe>();
    // Holds the stream back, so nothing is read until openGate.
    probe->open = false;
    kvn::VideoDecoder decoder(std::make_unique<TestStream>(bytes, probe));

    // Nothing read yet: preparing.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(decoder.getStatus(), 0);
    EXPECT_FALSE(decoder.update(1'000'000));
    probe->openGate();
    ASSERT_TRUE(waitFor([&] { return decoder.getStatus() != 0; }));
    EXPECT_EQ(decoder.getStatus(), 1);
    // All ten frames fit the queue: the thread reads to the end and closes the stream.
    ASSERT_TRUE(waitFor([&] { return probe->destroyed.load(); }));
    EXPECT_EQ(decoder.getStatus(), 1);

    // The first update only fetches frame 0 (shown until 40 ms).
    EXPECT_FALSE(decoder.update(0));
    EXPECT_EQ(decoder.getPixels(), nullptr);
    EXPECT_EQ(decoder.getSize(), sf::Vector2u(0, 0));
    // update takes microseconds: frame 0 carries the time 40 ms, and the first update at or past
    // 40,000 presents it; frame n is due at (n + 1) × 40,000.
    EXPECT_TRUE(decoder.update(40'000));
    EXPECT_EQ(decoder.getSize(), sf::Vector2u(w, h));
    EXPECT_TRUE(matchesFrame(decoder.getPixels(), w, h, 0));
    EXPECT_TRUE(decoder.update(80'000));
    EXPECT_TRUE(matchesFrame(decoder.getPixels(), w, h, 1));
    EXPECT_FALSE(decoder.update(80'000)) << "frame 2 is due at 120 ms";
    // Far ahead: still one frame per call. A negative position reads as a very late one.
    EXPECT_TRUE(decoder.update(10'000'000));
    EXPECT_TRUE(matchesFrame(decoder.getPixels(), w, h, 2));
    EXPECT_TRUE(decoder.update(-1'000'000));
    EXPECT_TRUE(matchesFrame(decoder.getPixels(), w, h, 3));

    // Frames 0 to 3 are already shown; the cap of 20 keeps a stuck decoder from looping forever.
    int shown = 4;
    while (decoder.getStatus() == 1 && shown < 20)
        shown += decoder.update(10'000'000) ? 1 : 0;
    EXPECT_EQ(decoder.getStatus(), 2);
    // Status 2 comes once the queue is empty, while the last frame may still wait its turn.
    shown += decoder.update(10'000'000) ? 1 : 0;
    EXPECT_EQ(shown, 10);
    EXPECT_TRUE(matchesFrame(decoder.getPixels(), w, h, 9));
    // Once the last frame is shown, nothing more is presented.
    EXPECT_FALSE(decoder.update(10'000'000));
}

// 65 × 49 brings the odd width and height of the conversion test into a whole video.
INSTANTIATE_TEST_SUITE_P(Sizes, VideoDecoderSizeTest,
                         ::testing::Values(std::make_pair(64u, 48u), std::make_pair(65u, 49u)));

TEST(VideoDecoderTest, UnusableStreamsEndWithStatusThree)
{
    const std::string good = video(64, 48, 3);
    // Encodes three frames with the header packet at index 0 changed by patch.
    auto patched = [](std::function<void(std::vector<std::uint8_t>&)> patch) {
        testvideo::Options options;
        options.frames = 3;
        options.patchHeader = [patch](int index, std::vector<std::uint8_t>& packet) {
            if (index == 0)
                patch(packet);
        };
        return testvideo::encode(options);
    };
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not Ogg", std::string(10000, 'x')},
        {"cut within the headers", good.substr(0, 100)},
        {"100000 pixels wide", patched([](auto& id) { testvideo::setFrameSize(id, 100000, 48); })},
        {"100000 pixels high", patched([](auto& id) { testvideo::setFrameSize(id, 64, 100000); })},
        {"colour space 3", patched([](auto& id) { testvideo::setColourSpace(id, 3); })},
        {"4:4:4 pixels", patched([](auto& id) { testvideo::setPixelFormat(id, 3); })},
    };
    // Each case must reach status 3, after which update presents nothing at any position and there
    // are no pixels.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kvn::VideoDecoder decoder(std::make_unique<TestStream>(c.bytes));
        EXPECT_TRUE(waitFor([&] { return decoder.getStatus() == 3; })) << "status " << decoder.getStatus();
        EXPECT_FALSE(decoder.update(0));
        EXPECT_FALSE(decoder.update(10'000'000));
        EXPECT_EQ(decoder.getPixels(), nullptr);
    }
}

TEST(VideoDecoderTest, AReadErrorAfterTheHeadersEndsTheVideoWithTheFramesDecodedSoFar)
{
    const std::string bytes = noiseVideo(64, 48, 10);
    auto probe = std::make_shared<TestStream::Probe>();
    // Reads fail from the middle of the file on, so only some of the ten frames can be shown.
    probe->failAt = std::int64_t(bytes.size() / 2);
    kvn::VideoDecoder decoder(std::make_unique<TestStream>(bytes, probe));
    ASSERT_TRUE(waitFor([&] { return probe->destroyed.load(); }));
    // The stream is gone once reading ended, but the thread may still be decoding what it read:
    // keep taking frames until the video ends.
    int shown = 0;
    // Each poll presents at most one frame and counts it, so frames still being decoded after the
    // stream closed are taken too.
    EXPECT_TRUE(waitFor([&] {
        shown += decoder.update(10'000'000) ? 1 : 0;
        return decoder.getStatus() != 1;
    }));
    EXPECT_EQ(decoder.getStatus(), 2);
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 10);
}

TEST(VideoDecoderTest, DecodingPausesWhenThirtyFramesWaitAndResumesAsTheyAreTaken)
{
    const std::string bytes = noiseVideo(32, 32, 40);
    auto probe = std::make_shared<TestStream::Probe>();
    // 30 is the queue's limit; with 40 frames the thread has to stop once 30 are waiting.
    VideoStreamDecoder* decoder = VideoStreamDecoder::start(readerOver(std::make_unique<TestStream>(bytes, probe)), 30);
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(waitFor([&] { return VideoStreamDecoder::getQueuedFrames(decoder) == 30; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(VideoStreamDecoder::getQueuedFrames(decoder), 30);
    // Still 30 after 100 ms and the file not read to its end: the thread waits instead of reading
    // on.
    EXPECT_LT(probe->bytesRead.load(), std::int64_t(bytes.size()));
    EXPECT_TRUE(VideoStreamDecoder::isRunning(decoder));

    DecodedFrame* first = VideoStreamDecoder::takeFrame(decoder);
    ASSERT_NE(first, nullptr);
    // The head of the queue is frame 0, stamped 40 ms, so no frame was dropped while the queue was
    // full.
    EXPECT_EQ(first->time, 40u);
    EXPECT_EQ(first->width, 32u);
    // Taking a frame frees a place in the queue, which the thread fills again up to 30 before it
    // waits once more.
    VideoStreamDecoder::releaseFrame(first);
    ASSERT_TRUE(waitFor([&] { return VideoStreamDecoder::getQueuedFrames(decoder) == 30; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(VideoStreamDecoder::getQueuedFrames(decoder), 30);

    // Stopping a sleeping decoder joins its thread, closes the stream and frees the queue.
    VideoStreamDecoder::stop(decoder);
    EXPECT_TRUE(probe->destroyed);
}

TEST(VideoDecoderTest, DestroyingADecoderStopsItsThreadMidStream)
{
    auto probe = std::make_shared<TestStream::Probe>();
    {
        // With forty frames and only two taken, the stream is still open when the decoder goes out
        // of scope, so its destruction has to close it.
        kvn::VideoDecoder decoder(std::make_unique<TestStream>(video(32, 32, 40), probe));
        ASSERT_TRUE(waitFor([&] { return decoder.getStatus() == 1; }));
        decoder.update(0);
        decoder.update(40'000);
    }
    EXPECT_TRUE(probe->destroyed);
}

TEST(VideoDecoderTest, SoundIsDecodedAndReleasedUnplayed)
{
    testvideo::Options options;
    options.frames = 0;
    options.audioChannels = 2;
    options.audioSeconds = 3.0;
    const std::string audioOnly = testvideo::encode(options);
    ASSERT_FALSE(audioOnly.empty());

    // The packets: increasing times, the stream's format, samples of the tone.
    {
        VideoStreamDecoder* decoder = VideoStreamDecoder::start(readerOver(std::make_unique<TestStream>(audioOnly)), 30);
        std::uint32_t lastTime = 0;
        std::int64_t samples = 0;
        float peak = 0;
        // At most 1000 packets; an empty take means none is ready yet, so the loop sleeps 1 ms and
        // asks again while the decoder runs.
        for (int taken = 0; taken < 1000 && (VideoStreamDecoder::isRunning(decoder));)
        {
            DecodedAudio* audio = VideoStreamDecoder::takeAudio(decoder);
            if (!audio)
            {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            ++taken;
            EXPECT_EQ(audio->channels, 2);
            EXPECT_EQ(audio->sampleRate, 22050);
            EXPECT_GE(audio->time, lastTime);
            // A packet's time is the milliseconds of the samples before it: after 22,050 sample
            // frames the next packet's time is about 1000.
            EXPECT_NEAR(double(audio->time), samples * 1000.0 / 22050, 1.0);
            lastTime = audio->time;
            samples += audio->frames;
            // Each packet holds frames × 2 channel values.
            for (int i = 0; i < audio->frames * 2; ++i)
                peak = std::max(peak, std::abs(audio->samples[i]));
            VideoStreamDecoder::releaseAudio(audio);
        }
        EXPECT_FALSE(VideoStreamDecoder::hasFailed(decoder));
        // The sample frames add up to about 3 s at 22,050 per second, that is 66,150.
        EXPECT_NEAR(double(samples), 3.0 * 22050, 2048);
        EXPECT_NEAR(peak, 0.25, 0.05);
        VideoStreamDecoder::stop(decoder);
    }

    // Without video nothing else paces the decoding: it stops reading while packets wait, and
    // the file finishes once the updates have released them all.
    {
        auto probe = std::make_shared<TestStream::Probe>();
        kvn::VideoDecoder decoder(std::make_unique<TestStream>(audioOnly, probe));
        ASSERT_TRUE(waitFor([&] { return decoder.getStatus() == 1; }));
        // Without update calls the waiting packets are never released, so after 200 ms the file is
        // not yet read through.
        std::this_thread::sleep_for(200ms);
        EXPECT_LT(probe->bytesRead.load(), std::int64_t(audioOnly.size()));
        int updates = 0;
        while (decoder.getStatus() == 1 && updates < 10000)
        {
            // The position advances 1 ms per update; each update releases waiting sound and lets
            // the thread read on, so more than 30 updates pass before the end.
            decoder.update(++updates * 1000);
            std::this_thread::sleep_for(100us);
        }
        EXPECT_EQ(decoder.getStatus(), 2);
        EXPECT_GT(updates, 30);
        EXPECT_EQ(decoder.getPixels(), nullptr);
    }

    // With video the frames come as before.
    options.frames = 10;
    options.audioSeconds = 0.4;
    // Ten frames with 0.4 s of sound: every frame is still presented, and the last one shows frame
    // 9.
    kvn::VideoDecoder decoder(std::make_unique<TestStream>(testvideo::encode(options)));
    ASSERT_TRUE(waitFor([&] { return decoder.getStatus() != 0; }));
    int shown = 0;
    EXPECT_TRUE(waitFor([&] {
        shown += decoder.update(10'000'000) ? 1 : 0;
        return decoder.getStatus() == 2;
    }));
    // One more update for the last frame, which may still wait after status 2, as in the size
    // test.
    shown += decoder.update(10'000'000) ? 1 : 0;
    EXPECT_EQ(decoder.getStatus(), 2);
    EXPECT_EQ(shown, 10);
    EXPECT_TRUE(matchesFrame(decoder.getPixels(), 64, 48, 9));
}
