#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/ImageBlob.hpp"
#include "gfx/ImageDecoder.hpp"
#include "gfx/support/ImageFiles.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

using kvn::loadImageBlob;

namespace
{

// A file of the image fuzz target's corpus, whole.
std::string imageBlobCorpusFile(const std::string& name)
{
    std::ifstream in(std::string(KVN_SOURCE_DIR) + "/fuzz/corpus/image_blob/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<std::uint8_t> rawHeader(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> blob;
    putU32(blob, kvn::RAW_IMAGE_MAGIC);
    putU32(blob, width);
    putU32(blob, height);
    return blob;
}

// A decoder that never returns ends the test program with a line naming the file, instead of
// holding it until ctest's time limit.
class Deadline
{
public:
    Deadline(const std::string& file, unsigned seconds)
    {
        std::snprintf(message, sizeof message, "decoding '%s' did not end within %u s\n", file.c_str(), seconds);
        struct sigaction action{};
        action.sa_handler = [](int) {
            (void)!::write(2, message, std::strlen(message));
            ::_exit(1);
        };
        ::sigaction(SIGALRM, &action, nullptr);
        ::alarm(seconds);
    }
    ~Deadline() { ::alarm(0); }

private:
    static inline char message[256] = {};
};

} // namespace

TEST(ImageBlob, RawImagePixelsAreCopiedRowByRow)
{
    std::vector<std::uint8_t> blob = rawHeader(2, 3);
    ASSERT_EQ((std::vector<std::uint8_t>(blob.begin(), blob.begin() + 4)), (std::vector<std::uint8_t>{0x01, 0x89, 0x00, 0x89}));
    for (std::uint8_t i = 0; i < 2 * 3; ++i)
        blob.insert(blob.end(), {i, static_cast<std::uint8_t>(10 + i), static_cast<std::uint8_t>(20 + i), static_cast<std::uint8_t>(30 + i)});

    sf::Image image;
    ASSERT_TRUE(loadImageBlob(blob.data(), blob.size(), image));
    ASSERT_EQ(image.getSize(), sf::Vector2u(2, 3));
    EXPECT_EQ(image.getPixel(0, 0), sf::Color(0, 10, 20, 30));
    EXPECT_EQ(image.getPixel(1, 0), sf::Color(1, 11, 21, 31));
    EXPECT_EQ(image.getPixel(1, 2), sf::Color(5, 15, 25, 35));
}

TEST(ImageBlob, OnlyTheExactLengthIsRaw)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> blob;
        bool loads;
        sf::Vector2u size;
    };
    std::vector<std::uint8_t> onePixel = rawHeader(1, 1);
    onePixel.insert(onePixel.end(), {9, 8, 7, 6});
    std::vector<std::uint8_t> longer = onePixel;
    longer.push_back(0);
    std::vector<std::uint8_t> shorter(onePixel.begin(), onePixel.end() - 1);
    const std::vector<Case> cases = {
        {"one pixel", onePixel, true, {1, 1}},
        {"one byte more", longer, false, {}},
        {"one byte less", shorter, false, {}},
        {"zero width, header only", rawHeader(0, 7), true, {0, 0}},
        {"zero size, header only", rawHeader(0, 0), true, {0, 0}},
        // 65536 x 65536 x 4 and 1 x 2^30 x 4 are 0 modulo 2^32: with 32-bit arithmetic these
        // 12-byte blobs would pass as empty raw images.
        {"product wraps to 0 in 32 bits", rawHeader(65536, 65536), false, {}},
        {"product is exactly 2^32", rawHeader(1, 0x40000000), false, {}},
        {"11 bytes", std::vector<std::uint8_t>(onePixel.begin(), onePixel.begin() + 11), false, {}},
        {"magic only", std::vector<std::uint8_t>(onePixel.begin(), onePixel.begin() + 4), false, {}},
        {"nothing", {}, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        sf::Image image;
        image.create(3, 3, sf::Color::Red);
        const bool loaded = loadImageBlob(c.blob.data() ? c.blob.data() : reinterpret_cast<const std::uint8_t*>(""), c.blob.size(), image);
        EXPECT_EQ(loaded, c.loads);
        if (c.loads)
        {
            EXPECT_EQ(image.getSize(), c.size);
        }
    }
    sf::Image image;
    image.create(2, 2, sf::Color::Red);
    ASSERT_TRUE(loadImageBlob(onePixel.data(), onePixel.size(), image));
    EXPECT_EQ(image.getPixel(0, 0), sf::Color(9, 8, 7, 6));
}

TEST(ImageBlob, NullPointerLeavesTheImageAlone)
{
    sf::Image image;
    image.create(2, 2, sf::Color::Green);
    EXPECT_FALSE(loadImageBlob(nullptr, 16, image));
    EXPECT_EQ(image.getSize(), sf::Vector2u(2, 2));
    EXPECT_EQ(image.getPixel(1, 1), sf::Color::Green);
}

TEST(ImageBlob, EncodedImagesGoToTheDecoder)
{
    kvntest::TempDir dir;
    sf::Image source;
    source.create(3, 2, sf::Color(1, 2, 3, 255));
    source.setPixel(2, 1, sf::Color(200, 100, 50, 128));
    ASSERT_TRUE(source.saveToFile(dir / "x.png"));
    const std::string png = kvntest::readFile(dir / "x.png");

    sf::Image image;
    ASSERT_TRUE(loadImageBlob(png.data(), png.size(), image));
    ASSERT_EQ(image.getSize(), sf::Vector2u(3, 2));
    EXPECT_EQ(image.getPixel(0, 0), sf::Color(1, 2, 3, 255));
    EXPECT_EQ(image.getPixel(2, 1), sf::Color(200, 100, 50, 128));

    std::string broken = png.substr(0, png.size() / 2);
    EXPECT_FALSE(loadImageBlob(broken.data(), broken.size(), image));
}

TEST(ImageDecoder, EveryFormatAGameLoadsDecodes)
{
    for (const imagefiles::Sample& sample : imagefiles::samples())
    {
        SCOPED_TRACE(sample.name);
        sf::Image image;
        ASSERT_TRUE(kvn::decodeImage(sample.bytes.data(), sample.bytes.size(), image, sample.name));
        ASSERT_EQ(image.getSize(), sf::Vector2u(imagefiles::SAMPLE_WIDTH, imagefiles::SAMPLE_HEIGHT));
        for (unsigned y = 0; y < imagefiles::SAMPLE_HEIGHT; ++y)
            for (unsigned x = 0; x < imagefiles::SAMPLE_WIDTH; ++x)
            {
                const sf::Color want = imagefiles::samplePixel(x, y), got = image.getPixel(x, y);
                const int tolerance = sample.exact ? 0 : 10;
                EXPECT_LE(std::abs(want.r - got.r), tolerance) << x << ", " << y;
                EXPECT_LE(std::abs(want.g - got.g), tolerance) << x << ", " << y;
                EXPECT_LE(std::abs(want.b - got.b), tolerance) << x << ", " << y;
                EXPECT_EQ(got.a, 255);
            }
    }
}

// Damaged files are refused with one error line that names the file: a JPEG whose Huffman
// data sent the old decoder outside its tables, headers that claim more pixels than
// the engine makes (they stalled it for seconds decoding pixels that are not there), bytes of no
// known format. The image is left as it was.
TEST(ImageDecoder, DamagedFilesAreRefusedWithALineNamingThem)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"huge-table.jpg", imagefiles::jpegWithOversizedHuffmanTable(), "damaged data"},
        // A damaged progressive file that made the stb decoder read outside its Huffman tables.
        {"progressive.jpg", imageBlobCorpusFile("crash-jpeg-progressive-huffman-index-fuzzed"), "damaged data"},
        // Cut short: the decoder would fill in the missing part, but such a file never loaded.
        {"cut.jpg", imagefiles::jpg().substr(0, imagefiles::jpg().size() - 2), "damaged data"},
        {"cut-in-scan.jpg", imagefiles::jpg().substr(0, imagefiles::jpg().size() - 12), "damaged data"},
        {"long-chunk.png", imagefiles::pngWithOverlongChunk(), "a PNG chunk is longer than the rest of the file"},
        {"deep.ppm", imagefiles::pnm16(), "16-bit PNM images are not read"},
        {"long-number.ppm", "P6\n3 # width\n2 5255555555\n", "a PNM header number is too long"},
        // A run-length BMP was refused as of an unknown type, a 16-bit run-length PSD loaded with
        // wrong colours: both are refused with the reason.
        {"runs.bmp", imagefiles::bmpRunLength(), "run-length BMP images are not read"},
        {"deep-runs.psd", imagefiles::psd16RunLength(), "16-bit run-length PSD images are not read"},
        // An OS/2 BMP of 8 bits a pixel whose pixels follow its header: no palette. It loaded in
        // colours from memory that was never written.
        {"no-palette.bmp", imagefiles::bmpOs2(8, 0), "the BMP's palette is missing"},
        {"header-only.bmp", imagefiles::bmpHeaderOnly(16384, 16384),
         "16384 x 16384 pixels is over the limit of 67108864 pixels"},
        {"just-over.bmp", imagefiles::bmpHeaderOnly(8193, 8192), "8193 x 8192 pixels is over the limit"},
        {"header-only.tga", imagefiles::tgaHeaderOnly(16384, 16384), "16384 x 16384 pixels is over the limit"},
        {"wide.tga", imagefiles::tgaHeaderOnly(65535, 1025), "65535 x 1025 pixels is over the limit"},
        // Within the limit, but far too short for the pixels: these decoded zeros for seconds.
        {"at-the-limit.bmp", imagefiles::bmpHeaderOnly(8192, 8192), "54 bytes cannot hold 8192 x 8192 pixels"},
        {"at-the-limit.tga", imagefiles::tgaHeaderOnly(8192, 8192), "17 bytes cannot hold 8192 x 8192 pixels"},
        {"at-the-limit.psd", imagefiles::psdHeaderOnly(8192, 8192), "40 bytes cannot hold 8192 x 8192 pixels"},
        {"notes.png", "not an image at all", "Cannot decode image 'notes.png'"},
        {"empty.png", "", "Cannot decode image 'empty.png': no data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kvntest::LogCapture log({"ImageDecoder"});
        sf::Image image;
        image.create(1, 1, sf::Color::Green);
        EXPECT_FALSE(kvn::decodeImage(c.bytes.data(), c.bytes.size(), image, c.name));
        EXPECT_FALSE(loadImageBlob(c.bytes.data(), c.bytes.size(), image, c.name));
        EXPECT_EQ(image.getSize(), sf::Vector2u(1, 1));
        EXPECT_EQ(log.count("[error] Cannot decode image '" + std::string(c.name) + "'"), 2u) << log.str();
        EXPECT_TRUE(log.has(c.reason)) << log.str();
    }
}

// A Huffman code missing from its table tripped the stb decoder's internal check; libjpeg-turbo
// reads such a code without complaint (it decodes as zero), so the file is an ordinary picture.
TEST(ImageDecoder, AJpegCodeMissingFromItsTableDecodes)
{
    const std::string bytes = imagefiles::jpegWithBadHuffmanCode();
    sf::Image image;
    EXPECT_TRUE(kvn::decodeImage(bytes.data(), bytes.size(), image, "bad-huffman.jpg"));
    EXPECT_EQ(image.getSize(), sf::Vector2u(8, 8));
}

TEST(ImageDecoder, TheLimitIsCountedWithoutWrapping)
{
    struct Case
    {
        std::uint64_t width, height;
        bool fits;
    };
    const std::vector<Case> cases = {
        {8192, 8192, true},        {8193, 8192, false},       {1, kvn::MAX_IMAGE_PIXELS, true},
        {2, kvn::MAX_IMAGE_PIXELS, false}, {0, 0xffffffffu, true}, {65536, 65536, false},
        {0xffffffffu, 0xffffffffu, false}, {32769, 32769, false}, {std::uint64_t(1) << 32, std::uint64_t(1) << 32, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvn::fitsImageLimit(c.width, c.height), c.fits) << c.width << " x " << c.height;
}

// Files whose header claims more pixels than their bytes can hold, at the best ratio of their
// coding (or exactly, uncompressed): such files were decoded in full for seconds (and several
// came out as black images), and a run-length HDR cut short was read forever. Each is refused at
// once, before anything is decoded, with one line naming it: the reason is the size check's, not
// the decoder's. (No clock is read: on a loaded machine even a refusal can take a second.)
TEST(ImageDecoder, FilesThatCannotHoldTheirPixelsAreRefusedAtOnce)
{
    struct Case
    {
        const char* name;
        const char* claims;
        std::string bytes;
        const char* reason;
    };
    const std::string hdr16x4 = imagefiles::hdrRunLength(16, 4);
    const std::string blackScanline = imagefiles::hdrScanline(std::vector<std::array<std::uint8_t, 4>>(8192));
    const std::vector<Case> cases = {
        // Run-length width, but data that is not: read flat, 4 bytes a pixel.
        {"flat.hdr", "8192 x 8192", imagefiles::hdrWith(8192, 8192, std::string(73, '\x81')), "8192 x 8192 pixels"},
        {"wide.hdr", "67108864 x 1", imagefiles::hdrWith(67108864, 1, std::string(90, '\x81')), "67108864 x 1 pixels"},
        {"header-only.ppm", "8192 x 8192", "P6\n# a header and nothing else\n8192 8192\n255\n", "8192 x 8192 pixels"},
        {"one-byte-short.ppm", "3 x 2", imagefiles::pnm().substr(0, imagefiles::pnm().size() - 1), "3 x 2 pixels"},
        {"tall.ppm", "1 x 67108864", "P6\n1 67108864\n255\n" + std::string(64, '\x7f'), "1 x 67108864 pixels"},
        {"screen-only.gif", "8192 x 8192", imagefiles::gifScreenOnly(8192, 8192), "8192 x 8192 pixels"},
        {"few-codes.gif", "8192 x 8192", imagefiles::gifSolid(8192, 8192, 1000000), "8192 x 8192 pixels"},
        {"few-rows.png", "8192 x 8192", imagefiles::pngFile(8192, 8192, 8, 6, std::string(4 * 8192 + 1, '\0')),
         "8192 x 8192 pixels"},
        {"few-blocks.jpg", "8192 x 8192", imagefiles::jpgClaiming(8192, 8192), "8192 x 8192 pixels"},
        {"cut-short.jpg", "8192 x 8192", imagefiles::jpgClaiming(8192, 8192).substr(0, imagefiles::jpg().size() - 2),
         "8192 x 8192 pixels"},
        // No bound holds for arithmetic coding, but a file cut short ends without the marker
        // that closes its scan, which the decoder reports.
        {"arithmetic-cut.jpg", "8192 x 8192", imagefiles::jpgArithmeticSolid().substr(0, 210), "damaged data"},
        {"few-rows.pic", "8192 x 8192", imagefiles::picSolid(8192, 8192, 10), "8192 x 8192 pixels"},
        {"no-channels.pic", "8192 x 8192", imagefiles::picWithoutChannels(8192, 8192), "8192 x 8192 pixels"},
        // No channel in packets of mixed runs, or in a Photoshop file: these decoded blank or
        // black pictures for seconds.
        {"no-channels-mixed.pic", "65535 x 1024", imagefiles::picMixedWithoutChannels(65535, 1024),
         "3180 bytes cannot hold 65535 x 1024 pixels"},
        {"no-channels.psd", "8192 x 8192", imagefiles::psdWithoutChannels(8192, 8192, 0),
         "40 bytes cannot hold 8192 x 8192 pixels"},
        {"no-channels-runs.psd", "8192 x 8192", imagefiles::psdWithoutChannels(8192, 8192, 1),
         "40 bytes cannot hold 8192 x 8192 pixels"},
        // A frame smaller than its screen still has to hold its own pixels.
        {"frame-claims-more.gif", "8192 x 8192 with a frame of 4096 x 4096",
         imagefiles::gifOptimised(8192, 8192, {{100, 100, 4096, 4096}}, 1000), "8192 x 8192 pixels"},
        // Missing pixel bytes after a header: this one loaded with black rows.
        {"cut-top-down.bmp", "6 x 6", imagefiles::bmpTopDown(6, 6).substr(0, 130), "130 bytes cannot hold 6 x 6 pixels"},
        // Run-length HDR: a scanline cut short was read forever
        // (last, as such a case ends the test program when it does).
        {"cut-at-64.hdr", "16 x 4", hdr16x4.substr(0, 64), "64 bytes cannot hold 16 x 4 pixels"},
        {"cut-at-80.hdr", "16 x 4", hdr16x4.substr(0, 80), "80 bytes cannot hold 16 x 4 pixels"},
        {"cut-at-100.hdr", "16 x 4", hdr16x4.substr(0, 100), "100 bytes cannot hold 16 x 4 pixels"},
        {"cut-at-105.hdr", "16 x 4", hdr16x4.substr(0, 105), "105 bytes cannot hold 16 x 4 pixels"},
        {"rle-start.hdr", "8192 x 8192", imagefiles::hdrWith(8192, 8192, blackScanline.substr(0, 40)), "8192 x 8192 pixels"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + ", claiming " + c.claims);
        kvntest::LogCapture log({"ImageDecoder"});
        sf::Image image;
        image.create(1, 1, sf::Color::Green);
        {
            Deadline deadline(c.name, 60);
            EXPECT_FALSE(kvn::decodeImage(c.bytes.data(), c.bytes.size(), image, c.name));
        }
        EXPECT_EQ(image.getSize(), sf::Vector2u(1, 1));
        EXPECT_EQ(log.count("[error] Cannot decode image '" + std::string(c.name) + "'"), 1u) << log.str();
        EXPECT_TRUE(log.has(c.reason)) << log.str();
    }
}

// The other side of the bounds above: real files compressed as far as their coding goes, at the
// pixel limit, still load.
TEST(ImageDecoder, HighlyCompressibleImagesAtTheLimitStillLoad)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        sf::Vector2u size;
        sf::Color colour;
    };
    const std::vector<Case> cases = {
        {"white.png", imagefiles::pngSolid(8192, 8192), {8192, 8192}, sf::Color::White},
        {"solid.gif", imagefiles::gifSolid(8192, 8192), {8192, 8192}, sf::Color(40, 80, 160)},
        {"solid.jpg", imagefiles::jpgSolid(8192, 8192), {8192, 8192}, sf::Color(0x7c, 0x7c, 0x7c)},
        {"arithmetic.jpg", imagefiles::jpgArithmeticSolid(), {8192, 8192}, sf::Color(200, 50, 51)},
        {"solid.pic", imagefiles::picSolid(8192, 8192), {8192, 8192}, sf::Color(30, 60, 90)},
        {"widest-runs.hdr", imagefiles::hdrRunLength(32767, 256, true), {32767, 256}, sf::Color(206, 150, 110)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        sf::Image image;
        {
            Deadline deadline(c.name, 120);
            ASSERT_TRUE(kvn::decodeImage(c.bytes.data(), c.bytes.size(), image, c.name)) << c.bytes.size() << " bytes";
        }
        ASSERT_EQ(image.getSize(), c.size);
        for (const sf::Vector2u at : {sf::Vector2u(0, 0), sf::Vector2u(c.size.x - 1, c.size.y - 1), c.size / 2u})
        {
            const sf::Color got = image.getPixel(at.x, at.y);
            EXPECT_LE(std::abs(got.r - c.colour.r) + std::abs(got.g - c.colour.g) + std::abs(got.b - c.colour.b), 6)
                << at.x << ", " << at.y << ": " << int(got.r) << " " << int(got.g) << " " << int(got.b);
            EXPECT_EQ(got.a, 255);
        }
    }
}

// GIFs as optimisers write them: a logical screen larger than the frames, which cover only what
// changes. They were refused as too short for the screen's pixels. The screen loads whole, the
// first frame drawn where it lies and the rest left clear.
TEST(ImageDecoder, GifsWithFramesSmallerThanTheirScreenLoad)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        sf::Vector2u screen;
        imagefiles::GifFrame first;
    };
    const std::vector<Case> cases = {
        {"three-frames.gif",
         imagefiles::gifOptimised(1920, 1080, {{40, 30, 64, 64}, {900, 500, 64, 64}, {1800, 1000, 64, 64}}),
         {1920, 1080},
         {40, 30, 64, 64}},
        {"first-frame-256.gif", imagefiles::gifOptimised(2048, 2048, {{0, 0, 256, 256}, {300, 300, 16, 16}}),
         {2048, 2048},
         {0, 0, 256, 256}},
        {"one-pixel.gif", imagefiles::gifOptimised(8192, 8192, {{8191, 8191, 1, 1}}), {8192, 8192}, {8191, 8191, 1, 1}},
        // A background index other than 0: the rest of the screen came out in that colour with red
        // and blue swapped. It is left clear, as for index 0 and as browsers show it.
        {"pale-background.gif", imagefiles::gifOptimised(640, 480, {{300, 200, 40, 30}}, ~std::uint64_t(0), 2),
         {640, 480},
         {300, 200, 40, 30}},
        {"background-of-the-frame.gif",
         imagefiles::gifOptimised(640, 480, {{0, 0, 40, 30}, {100, 100, 8, 8}}, ~std::uint64_t(0), 1),
         {640, 480},
         {0, 0, 40, 30}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        kvntest::LogCapture log({"ImageDecoder"});
        sf::Image image;
        bool loaded = false;
        {
            Deadline deadline(c.name, 60);
            loaded = kvn::decodeImage(c.bytes.data(), c.bytes.size(), image, c.name);
        }
        EXPECT_TRUE(loaded) << log.str();
        if (!loaded || image.getSize() != c.screen)
        {
            ADD_FAILURE() << "size " << image.getSize().x << " x " << image.getSize().y;
            continue;
        }
        const imagefiles::GifFrame& f = c.first;
        EXPECT_EQ(image.getPixel(f.left, f.top), sf::Color(40, 80, 160));
        EXPECT_EQ(image.getPixel(f.left + f.width - 1, f.top + f.height - 1), sf::Color(40, 80, 160));
        EXPECT_EQ(image.getPixel(c.screen.x / 2 + 7, c.screen.y / 3), sf::Color::Transparent);
        for (const sf::Vector2u at : {sf::Vector2u(0, c.screen.y - 1), sf::Vector2u(c.screen.x - 1, 0),
                                      sf::Vector2u(f.left + f.width, f.top), sf::Vector2u(f.left, f.top + f.height)})
        {
            if (at.x >= c.screen.x || at.y >= c.screen.y)
                continue;
            const sf::Color got = image.getPixel(at.x, at.y);
            EXPECT_EQ(got, sf::Color::Transparent)
                << at.x << ", " << at.y << ": " << int(got.r) << " " << int(got.g) << " " << int(got.b) << " " << int(got.a);
        }
    }
}

// Progressive JPEG files as encoders write them load, up to the 100 scans that libjpeg's own
// tools (cjpeg and jpegtran -scans) take in a script: 65 and 100 were refused. A file of more is
// refused before decoding (each scan is a pass over every block of the image: hundreds of small
// ones cost several times a genuine image), with a line naming it and the count. Markers inside
// other segments are not scans.
TEST(ImageDecoder, JpegsOfMoreScansThanLibjpegsToolsWriteAreRefused)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool loads;
        const char* reason;
    };
    const std::vector<std::uint8_t> rgb = imagefiles::sampleRGB();
    std::vector<std::uint8_t> grey;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        grey.push_back(rgb[i + 1]);
    const std::string colour = imagefiles::jpgProgressive(rgb, 3, 2, TJPF_RGB, TJSAMP_444);
    std::string startsOfScans;
    for (int i = 0; i < 300; ++i)
        startsOfScans += "\xff\xda";
    const std::vector<Case> cases = {
        {"colour.jpg", colour, true, ""},
        {"grey.jpg", imagefiles::jpgProgressive(grey, 3, 2, TJPF_GRAY, TJSAMP_GRAY), true, ""},
        {"cmyk.jpg", imagefiles::jpgProgressive(imagefiles::sampleCmyk(), 3, 2, TJPF_CMYK, TJSAMP_444), true, ""},
        {"photo.jpg", imagefiles::jpgProgressive(imagefiles::gradientRgb(512, 384), 512, 384, TJPF_RGB, TJSAMP_420), true,
         ""},
        {"comment.jpg", imagefiles::jpgWithSegment(colour, 0xfe, startsOfScans), true, ""},
        {"64-scans.jpg", imagefiles::jpgGreyScans(256, 64), true, ""},
        {"65-scans.jpg", imagefiles::jpgGreyScans(256, 65), true, ""},
        {"100-scans.jpg", imagefiles::jpgGreyScans(256, 100), true, ""},
        {"101-scans.jpg", imagefiles::jpgGreyScans(256, 101), false,
         "JPEG images of more than 100 scans are not read (this one has 101)"},
        {"300-scans.jpg", imagefiles::jpgGreyScans(2048, 300), false,
         "JPEG images of more than 100 scans are not read (this one has 300)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        ASSERT_NE(c.bytes.find("\xff\xc2"), std::string::npos) << "progressive";
        kvntest::LogCapture log({"ImageDecoder"});
        sf::Image image;
        image.create(1, 1, sf::Color::Green);
        bool loaded = false;
        {
            Deadline deadline(c.name, 60);
            loaded = kvn::decodeImage(c.bytes.data(), c.bytes.size(), image, c.name);
        }
        EXPECT_EQ(loaded, c.loads) << log.str();
        if (!c.loads)
        {
            EXPECT_EQ(image.getSize(), sf::Vector2u(1, 1));
            EXPECT_EQ(log.count("[error] Cannot decode image '" + std::string(c.name) + "': " + c.reason), 1u)
                << log.str();
        }
        else if (std::string(c.name) == "photo.jpg")
        {
            ASSERT_EQ(image.getSize(), sf::Vector2u(512, 384));
            const sf::Color got = image.getPixel(256, 192);
            EXPECT_LE(std::abs(got.r - 127) + std::abs(got.g - 127), 16) << int(got.r) << " " << int(got.g);
        }
        else if (std::string(c.name).find("scans") != std::string::npos)
        {
            ASSERT_EQ(image.getSize(), sf::Vector2u(256, 256));
            EXPECT_EQ(image.getPixel(255, 255), sf::Color(128, 128, 128));
        }
        else
        {
            ASSERT_EQ(image.getSize(), sf::Vector2u(3, 2));
            for (unsigned y = 0; y < 2; ++y)
                for (unsigned x = 0; x < 3; ++x)
                {
                    const sf::Color want = imagefiles::samplePixel(x, y), got = image.getPixel(x, y);
                    if (std::string(c.name) == "grey.jpg")
                        EXPECT_LE(std::abs(want.g - got.g), 10) << x << ", " << y;
                    else
                        EXPECT_LE(std::abs(want.r - got.r) + std::abs(want.g - got.g) + std::abs(want.b - got.b), 36)
                            << x << ", " << y;
                }
        }
    }
}

// BMP and TGA files in the layouts other programs write (headers of every size, palettes and
// colour maps, an image ID, a gap before the pixels, bytes after them) load whole, and each one
// missing one byte of its pixels is refused: it loaded with black pixels. The bytes the decoder
// never reads (the last row's padding, what follows the pixels) may be missing.
TEST(ImageDecoder, BmpAndTgaFilesLoadOnlyWithAllTheirPixelBytes)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        // Bytes at the end the decoder does not read; with -1, the coding has no exact size (runs).
        int unread;
    };
    const std::vector<Case> cases = {
        {"24-bit.bmp", imagefiles::bmpLayout(40, 24), 3},
        {"os2.bmp", imagefiles::bmpLayout(12, 24), 3},
        {"trailing.bmp", imagefiles::bmpLayout(40, 24, 0, 64), 67},
        {"8-bit.bmp", imagefiles::bmpLayout(40, 8), 1},
        {"4-bit.bmp", imagefiles::bmpLayout(40, 4), 2},
        {"gap.bmp", imagefiles::bmpLayout(40, 8, 8), 1},
        {"masks.bmp", imagefiles::bmpLayout(40, 32), 0},
        {"v4-alpha.bmp", imagefiles::bmpLayout(108, 32), 0},
        {"v5.bmp", imagefiles::bmpLayout(124, 24), 3},
        {"v5-8-bit.bmp", imagefiles::bmpLayout(124, 8), 1},
        {"id.tga", imagefiles::tgaLayout(2, 24, 20), 0},
        {"top-first.tga", imagefiles::tgaLayout(2, 32, 0, true), 0},
        {"mapped.tga", imagefiles::tgaLayout(1, 8), 0},
        {"footer.tga", imagefiles::tgaLayout(2, 24, 3, false, true), 26},
        {"mapped-runs.tga", imagefiles::tgaLayout(9, 8, 4), -1},
        {"runs.tga", imagefiles::tgaLayout(10, 24, 5, true), -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        sf::Image image;
        ASSERT_TRUE(kvn::decodeImage(c.bytes.data(), c.bytes.size(), image, c.name));
        ASSERT_EQ(image.getSize(), sf::Vector2u(imagefiles::SAMPLE_WIDTH, imagefiles::SAMPLE_HEIGHT));
        for (unsigned y = 0; y < imagefiles::SAMPLE_HEIGHT; ++y)
            for (unsigned x = 0; x < imagefiles::SAMPLE_WIDTH; ++x)
                EXPECT_EQ(image.getPixel(x, y), imagefiles::samplePixel(x, y)) << x << ", " << y;
        if (c.unread < 0)
            continue;
        const std::string whole = c.bytes.substr(0, c.bytes.size() - static_cast<std::size_t>(c.unread));
        ASSERT_TRUE(kvn::decodeImage(whole.data(), whole.size(), image, c.name)) << "without the bytes not read";
        const std::string cut = whole.substr(0, whole.size() - 1);
        kvntest::LogCapture log({"ImageDecoder"});
        EXPECT_FALSE(kvn::decodeImage(cut.data(), cut.size(), image, c.name)) << "one pixel byte short";
        EXPECT_TRUE(log.has(std::to_string(cut.size()) + " bytes cannot hold 3 x 2 pixels")) << log.str();
    }
}

// OS/2 BMPs (12-byte header) with a palette of 3-byte entries, as ppmtobmp -os2 and ImageMagick's
// BMP2 write them: every pixel comes out in its palette colour. This stb_image sized the palette
// as if the header were the 40-byte one, 4 entries short, and left those entries unwritten (a
// 1-bit file got no palette at all, and its rows were read from inside the palette). A damaged
// file whose palette is short of its indices gives black for those, the same on every run.
TEST(ImageDecoder, Os2BmpsComeOutInTheirPaletteColours)
{
    struct Case
    {
        unsigned bits, entries;
    };
    for (const Case c : {Case{1, 2}, Case{4, 16}, Case{8, 256}, Case{4, 12}})
    {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.entries) + " entries");
        const unsigned bits = c.bits;
        const std::string bytes = imagefiles::bmpOs2(bits, c.entries);
        kvntest::LogCapture log({"ImageDecoder"});
        sf::Image image;
        ASSERT_TRUE(kvn::decodeImage(bytes.data(), bytes.size(), image, "os2.bmp")) << log.str();
        ASSERT_EQ(image.getSize(), sf::Vector2u(17, 16));
        unsigned wrong = 0;
        for (unsigned y = 0; y < 16; ++y)
            for (unsigned x = 0; x < 17; ++x)
            {
                const unsigned index = imagefiles::os2PaletteIndex(x, y, bits);
                const sf::Color want = index < c.entries ? imagefiles::os2PaletteColour(index) : sf::Color::Black;
                const sf::Color got = image.getPixel(x, y);
                if (got != want && ++wrong <= 3)
                    ADD_FAILURE() << x << ", " << y << ": " << int(got.r) << " " << int(got.g) << " " << int(got.b)
                                  << " " << int(got.a) << " instead of " << int(want.r) << " " << int(want.g) << " "
                                  << int(want.b);
            }
        EXPECT_EQ(wrong, 0u) << "of 272 pixels";
    }
}

// Whole run-length HDR files: the walk over the scanlines that keeps cut ones away reads whole
// ones as the decoder does.
TEST(ImageDecoder, RunLengthHdrScanlinesDecode)
{
    for (const unsigned width : {8u, 16u, 300u})
    {
        SCOPED_TRACE(width);
        const std::string bytes = imagefiles::hdrRunLength(width, 4);
        sf::Image image;
        ASSERT_TRUE(kvn::decodeImage(bytes.data(), bytes.size(), image, "runs.hdr"));
        ASSERT_EQ(image.getSize(), sf::Vector2u(width, 4));
        // Right half one colour (runs), left half a gradient (literal spans).
        EXPECT_EQ(image.getPixel(width - 1, 3), image.getPixel(width / 2, 0));
        EXPECT_NE(image.getPixel(0, 0), image.getPixel(1, 0));
    }
    // As stb_image_write writes them (run-length at these widths too).
    std::vector<float> linear(64 * 4 * 3);
    for (std::size_t i = 0; i < linear.size(); ++i)
        linear[i] = i < linear.size() / 2 ? 0.5f : static_cast<float>(i % 7) / 7.f;
    std::string written;
    ASSERT_TRUE(stbi_write_hdr_to_func(imagefiles::detail::appendTo, &written, 64, 4, 3, linear.data()));
    sf::Image fromWriter;
    ASSERT_TRUE(kvn::decodeImage(written.data(), written.size(), fromWriter, "written.hdr"));
    EXPECT_EQ(fromWriter.getSize(), sf::Vector2u(64, 4));
    // A span of length 0 is nothing to read: the picture is the same.
    const std::string plain = imagefiles::hdrRunLength(16, 4), spanned = imagefiles::hdrWithEmptySpan();
    sf::Image expected, image;
    ASSERT_TRUE(kvn::decodeImage(plain.data(), plain.size(), expected, "plain.hdr"));
    ASSERT_TRUE(kvn::decodeImage(spanned.data(), spanned.size(), image, "empty-span.hdr"));
    ASSERT_EQ(image.getSize(), expected.getSize());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.getPixelsPtr()), 16 * 4 * 4),
              std::string(reinterpret_cast<const char*>(expected.getPixelsPtr()), 16 * 4 * 4));
}

// Rows stored top first (a negative height) load as such; the header check took the negative
// height for an empty image.
TEST(ImageDecoder, ATopDownBmpLoadsTopRowFirst)
{
    const std::string bytes = imagefiles::bmpTopDown(6, 6);
    sf::Image image;
    ASSERT_TRUE(kvn::decodeImage(bytes.data(), bytes.size(), image, "top-down.bmp"));
    ASSERT_EQ(image.getSize(), sf::Vector2u(6, 6));
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 6; ++x)
            EXPECT_EQ(image.getPixel(x, y), imagefiles::topDownPixel(x, y)) << x << ", " << y;
}

// A CMYK JPEG (Adobe's, its channels stored inverted) comes out in its colours; the decoder
// refused it as damaged.
TEST(ImageDecoder, ACmykJpegDecodesInItsColours)
{
    const std::string bytes = imagefiles::jpgCmyk();
    ASSERT_FALSE(bytes.empty());
    kvntest::LogCapture log({"ImageDecoder"});
    sf::Image image;
    ASSERT_TRUE(kvn::decodeImage(bytes.data(), bytes.size(), image, "cmyk.jpg")) << log.str();
    ASSERT_EQ(image.getSize(), sf::Vector2u(imagefiles::SAMPLE_WIDTH, imagefiles::SAMPLE_HEIGHT));
    for (unsigned y = 0; y < imagefiles::SAMPLE_HEIGHT; ++y)
        for (unsigned x = 0; x < imagefiles::SAMPLE_WIDTH; ++x)
        {
            const sf::Color want = imagefiles::samplePixel(x, y), got = image.getPixel(x, y);
            EXPECT_LE(std::abs(want.r - got.r), 12) << x << ", " << y;
            EXPECT_LE(std::abs(want.g - got.g), 12) << x << ", " << y;
            EXPECT_LE(std::abs(want.b - got.b), 12) << x << ", " << y;
            EXPECT_EQ(got.a, 255);
        }
}
