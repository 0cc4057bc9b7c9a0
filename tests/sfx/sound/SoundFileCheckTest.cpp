// Sound files whose headers claim what no real file has, and damaged data, whole and streamed, on
// OpenAL Soft's null device: refused at once with the reason, never sized from the claim, and no
// decoder asked again after it stopped.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <SFML/System/MemoryInputStream.hpp>

#include "sfx/sound/Music.hpp"
#include "sfx/sound/SoundFileCheck.hpp"
#include "sfx/support/Audio.hpp"
#include "sfx/support/SoundFiles.hpp"
#include "support/LogCapture.hpp"

namespace
{
    const bool checkNullAudio = kvntest::useNullAudio();

    // Kept in the tree (fuzz_make_seeds made it): the damage has to hit one codebook, and the
    // sound layer's writer need not make the same bytes everywhere.
    std::string damagedSetupFile()
    {
        std::ifstream in(KVN_SOURCE_DIR "/fuzz/corpus/sound/crash-vorbis-damaged-setup.ogg", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Pulls chunks the way the stream's thread does, without a thread.
    class CheckedStream : public kvn::Music
    {
    public:
        // Samples until the stream ends or `limit` chunks (a second each) have come.
        std::uint64_t pull(int limit = 100)
        {
            std::uint64_t total = 0;
            for (int i = 0; i < limit; ++i)
            {
                Chunk chunk;
                bool more = onGetData(chunk);
                total += chunk.sampleCount;
                if (!more)
                    break;
            }
            return total;
        }
        void seek(sf::Time offset) { onSeek(offset); }
        std::int64_t loopBack() { return onLoop(); }
    };

    struct Refusal
    {
        const char* name;
        std::string bytes;
        const char* reason; // part of the reason given, for the whole file and the stream
    };

    // A FLAC file that claims `frames` stereo frames and holds `padding` bytes of padding, no audio.
    std::string paddedFlac(std::uint64_t frames, std::size_t padding)
    {
        std::string flac = kvntest::flacClaiming(frames);
        flac[4] = '\0'; // the stream description is no longer the last block
        flac += '\x81'; // the last block: padding
        flac += static_cast<char>(padding >> 16);
        flac += static_cast<char>(padding >> 8);
        flac += static_cast<char>(padding);
        return flac + std::string(padding, '\0');
    }

    std::vector<Refusal> refusals()
    {
        const std::string ogg = kvntest::encodeTone("ogg", 1, 44100, 0.5);
        std::string longWav = kvntest::wavHeader(1, 44100);
        longWav[40] = '\x10'; // claims 4,112 bytes of samples, holds none
        longWav[41] = '\x10';
        const std::string wav = kvntest::wavHeader(1, 44100);
        return {
            {"WAV with its data before its format", wav.substr(0, 12) + wav.substr(36, 8) + wav.substr(12, 24), "samples come before their format"},
            {"FLAC claiming 2^36-1 frames in 42 bytes", kvntest::flacClaiming(0xFFFFFFFFFull), "samples claimed by a file of 42 bytes"},
            {"WAV of 65,535 channels at 2^32-1 Hz", kvntest::wavHeader(65535, 0xFFFFFFFFu), "65535 channels"},
            {"WAV of 32,767 channels", kvntest::wavHeader(32767, 44100), "32767 channels"},
            {"WAV of three channels", kvntest::wavHeader(3, 44100), "3 channels"},
            {"WAV at 2^31-1 Hz", kvntest::wavHeader(1, 0x7FFFFFFFu), "a sample rate of 2147483647 Hz"},
            {"WAV at 0 Hz", kvntest::wavHeader(1, 0), "a sample rate of 0 Hz"},
            {"WAV of no samples", kvntest::wavHeader(2, 44100), "no samples"},
            {"WAV claiming more samples than bytes", longWav, "2056 samples claimed by a file of 44 bytes"},
            {"Vorbis with a last granule of 2^40", kvntest::withLastGranule(ogg, std::uint64_t(1) << 40), "samples claimed by a file of 5"},
            {"Vorbis with a damaged setup header", damagedSetupFile(), "damaged setup header"},
            {"the same after a good link", ogg + kvntest::withSerial(damagedSetupFile(), 77), "damaged setup header"},
            {"no sound file", "RIFF and nothing else", "not a WAV, FLAC or Ogg Vorbis file"},
            {"nothing", "", "the file is empty"},
        };
    }
}

TEST(SoundFileCheck, ClaimsNoRealFileMakesAreRefusedWholeAndStreamed)
{
    ASSERT_TRUE(checkNullAudio);
    ASSERT_FALSE(damagedSetupFile().empty());
    for (const Refusal& refusal : refusals())
    {
        SCOPED_TRACE(refusal.name);
        std::string error;
        EXPECT_EQ(kvn::decodeSoundFile(refusal.bytes.data(), refusal.bytes.size(), error), nullptr);
        EXPECT_NE(error.find(refusal.reason), std::string::npos) << error;

        CheckedStream stream;
        EXPECT_FALSE(stream.openFromMemory(refusal.bytes.data(), refusal.bytes.size()));
        EXPECT_NE(stream.getOpenError().find(refusal.reason), std::string::npos) << stream.getOpenError();
        // Nothing reaches the decoder afterwards, and nothing was sized from the claim.
        stream.seek(sf::seconds(0.25f));
        EXPECT_EQ(stream.pull(), 0u);
        EXPECT_EQ(stream.getChannelCount(), 0u);
    }
}

TEST(SoundFileCheck, ABufferHoldsAtMostWhatOpenALTakesButAStreamMore)
{
    // 2^30 samples claimed by a file large enough to hold them compressed.
    const std::string flac = paddedFlac(std::uint64_t(1) << 29, 40000);
    std::string error;
    EXPECT_EQ(kvn::decodeSoundFile(flac.data(), flac.size(), error), nullptr);
    EXPECT_NE(error.find("1073741824 samples, more than a sound buffer holds (1073741823)"), std::string::npos) << error;

    sf::MemoryInputStream input;
    input.open(flac.data(), flac.size());
    sf::InputSoundFile file;
    EXPECT_TRUE(kvn::openSoundFile(file, input, false, error)) << error;
    EXPECT_EQ(file.getSampleCount(), std::uint64_t(1) << 30);
    // It holds no audio: its stream is refused when the first samples do not come.
    CheckedStream stream;
    EXPECT_FALSE(stream.openFromMemory(flac.data(), flac.size()));
    EXPECT_EQ(stream.getOpenError(), "damaged: decoding stopped after 0 of 1073741824 samples");
}

TEST(SoundFileCheck, RealFilesOfEachFormatDecodeWholeAndStreamed)
{
    struct Case
    {
        const char* extension;
        unsigned channels;
        unsigned rate;
    };
    for (const Case& c : {Case{"wav", 1, 8000}, Case{"wav", 8, 22050}, Case{"flac", 2, 44100}, Case{"flac", 6, 8000},
                          Case{"ogg", 1, 44100}, Case{"ogg", 2, 22050}})
    {
        SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.channels));
        const std::string bytes = kvntest::encodeTone(c.extension, c.channels, c.rate, 0.5);
        ASSERT_FALSE(bytes.empty());
        const std::uint64_t samples = std::uint64_t(c.rate / 2) * c.channels;
        std::string error;
        auto buffer = kvn::decodeSoundFile(bytes.data(), bytes.size(), error);
        ASSERT_NE(buffer, nullptr) << error;
        EXPECT_EQ(buffer->getSampleCount(), samples);
        EXPECT_EQ(buffer->getChannelCount(), c.channels);
        EXPECT_EQ(buffer->getSampleRate(), c.rate);

        CheckedStream stream;
        ASSERT_TRUE(stream.openFromMemory(bytes.data(), bytes.size())) << stream.getOpenError();
        EXPECT_EQ(stream.getOpenError(), "");
        EXPECT_EQ(stream.pull(), samples);
        // From the start again after the check of the first samples and after the end.
        stream.seek(sf::Time::Zero);
        EXPECT_EQ(stream.pull(), samples);
    }
}

TEST(SoundFileCheck, AStreamEndsForGoodAtDamagedData)
{
    kvntest::LogCapture log({"Music"});
    std::string ogg = kvntest::encodeTone("ogg", 1, 44100, 3.0);
    const std::vector<kvntest::OggPage> pages = kvntest::oggPages(ogg);
    ASSERT_GT(pages.size(), 20u);
    // A page in the middle, damaged in transit: its checksum no longer matches.
    const kvntest::OggPage& middle = pages[pages.size() / 2];
    ogg[middle.start + middle.headerLength + 1] ^= 0x55;

    std::string error;
    EXPECT_EQ(kvn::decodeSoundFile(ogg.data(), ogg.size(), error), nullptr);
    EXPECT_NE(error.find("damaged: decoding stopped after"), std::string::npos) << error;

    CheckedStream stream;
    ASSERT_TRUE(stream.openFromMemory(ogg.data(), ogg.size())) << stream.getOpenError();
    stream.setLoop(true);
    const std::uint64_t played = stream.pull();
    EXPECT_GT(played, 0u);
    EXPECT_LT(played, 3u * 44100);
    EXPECT_TRUE(log.has("[error] Audio stream stopped at damaged data after"));
    // Seeks and loops no longer reach the decoder.
    EXPECT_EQ(stream.loopBack(), -1);
    stream.seek(sf::Time::Zero);
    EXPECT_EQ(stream.pull(), 0u);
}
