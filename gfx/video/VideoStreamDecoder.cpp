/*
 * Runs one video's decoding thread and the queues it fills. start allocates a decoder and launches
 * run, which builds a DecodingSession and calls discoverStreams, readHeaders, setUpCodecs and
 * decode in that order, stopping at the first false. decode alternates between draining audio and
 * taking one video packet, and reads more bytes whenever a stream runs dry. Frames and audio
 * packets go onto linked queues under lock, and the owner's thread empties them through the static
 * accessors. stop sets halt, closes the stream under streamLock, and then either joins the thread
 * itself or hands the decoder to the Finisher thread.
 */
#include "gfx/video/VideoStreamDecoder.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include "core/Logger.hpp"
#include "gfx/ImageDecoder.hpp"

namespace
{

// readSize is the number of bytes asked of the reader on each readMore call; maxFrameSide caps
// each coded frame side before the pixel-limit check.
constexpr std::int32_t readSize = 4096;
constexpr std::uint32_t maxFrameSide = 99999;

// A function-local static, so it is built on first use; the Finisher constructor calls this so
// that the logger outlives the Finisher at process exit.
Logger& logger()
{
    static Logger instance("VideoDecoder");
    return instance;
}

// Seconds to whole milliseconds, truncated; times libtheora cannot place (negative or not a
// number) read as 0 and times past the 32-bit range as its end.
std::uint32_t toMilliseconds(double seconds)
{
    // NaN fails every comparison, so !(ms >= 0.0) sends NaN to 0 as well. For example, 1.2345 s
    // gives 1234.5 ms, which truncates to 1234.
    const double ms = seconds * 1000.0;
    if (!(ms >= 0.0))
        return 0;
    if (ms >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ms);
}

// Truncates instead of rounding, so 254.9 becomes 254.
std::uint8_t clampToByte(float value)
{
    if (value < 0.0f)
        return 0;
    if (value > 255.0f)
        return 255;
    return static_cast<std::uint8_t>(value);
}

} // namespace

namespace kvn
{

std::unique_ptr<std::uint8_t[]> convertToRGBA(const YCbCrPicture& picture, std::uint32_t px, std::uint32_t py,
                                              std::uint32_t w, std::uint32_t h)
{
    // Computed in 64 bits so that w × h × 4 cannot wrap. On a 32-bit size_t, a larger request
    // returns null, as a failed allocation does.
    const std::uint64_t bytes = std::uint64_t(w) * h * 4;
    if (bytes > std::numeric_limits<std::size_t>::max())
        return nullptr;
    // nothrow new turns an allocation failure into null instead of an exception; decodeVideo
    // reports that as out of memory.
    std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[bytes]);
    if (!out)
        return nullptr;

    // Luma starts at even coordinates so each pair of pixels lines up with one chroma sample. For
    // px = 5 and py = 3, luma starts at (4, 2) and chroma at (2, 1).
    const std::uint8_t* yRow = picture.y + (px & ~1u) + picture.yStride * std::int64_t(py & ~1u);
    const std::uint8_t* cbRow = picture.cb + px / 2 + picture.cbStride * std::int64_t(py / 2);
    const std::uint8_t* crRow = picture.cr + px / 2 + picture.crStride * std::int64_t(py / 2);
    std::uint8_t* dst = out.get();

    // Luma is normalised from studio range (16 to 235) to 0..1, and chroma is centred on 128 and
    // divided by 224. Y = 235 with Cb = Cr = 128 gives 255, 255, 255, and Y = 16 gives black;
    // alpha is always opaque.
    auto writePixel = [&dst](float y, float pb, float pr) {
        dst[0] = clampToByte((pr * 1.402f + y) * 255.0f);
        dst[1] = clampToByte(((y - pb * 0.34413627f) - pr * 0.71413624f) * 255.0f);
        dst[2] = clampToByte((pb * 1.772f + y) * 255.0f);
        dst[3] = 255;
        dst += 4;
    };

    for (std::uint32_t row = 0; row < h; ++row)
    {
        // An odd width ends in half a pair: its last pixel still gets the pair's chroma, so
        // every row fills its whole w × 4 bytes.
        const std::uint32_t pairs = (w + 1) / 2;
        for (std::uint32_t j = 0; j < pairs; ++j)
        {
            // One chroma sample serves two horizontally adjacent luma pixels.
            const float pb = (float(cbRow[j]) - 128.0f) / 224.0f;
            const float pr = (float(crRow[j]) - 128.0f) / 224.0f;
            writePixel((float(yRow[2 * j]) - 16.0f) / 219.0f, pb, pr);
            if (2 * j + 1 < w)
                writePixel((float(yRow[2 * j + 1]) - 16.0f) / 219.0f, pb, pr);
        }
        yRow += picture.yStride;
        // Chroma rows advance only after odd rows, so luma rows 0 and 1 share chroma row 0, and
        // rows 2 and 3 share chroma row 1.
        if (row & 1)
        {
            cbRow += picture.cbStride;
            crRow += picture.crStride;
        }
    }
    return out;
}

} // namespace kvn

// Everything the decoding thread owns; released in one place whichever way the thread ends.
struct DecodingSession
{
    // Every library struct is initialised up front, so the destructor can clear it without
    // checking; stream and codec states depend on the flags below instead.
    explicit DecodingSession(VideoStreamDecoder& owner) : owner(owner)
    {
        ogg_sync_init(&sync);
        vorbis_info_init(&vorbisInfo);
        vorbis_comment_init(&vorbisComment);
        th_info_init(&theoraInfo);
        th_comment_init(&theoraComment);
    }

    // The decoder context is freed before its setup info, and the Vorbis block is cleared before
    // the dsp state it was initialised from.
    ~DecodingSession()
    {
        if (theora)
            th_decode_free(theora);
        if (setup)
            th_setup_free(setup);
        if (blockReady)
            vorbis_block_clear(&block);
        if (synthesisReady)
            vorbis_dsp_clear(&dsp);
        if (videoHeaders)
            ogg_stream_clear(&videoStream);
        if (audioHeaders)
            ogg_stream_clear(&audioStream);
        th_comment_clear(&theoraComment);
        th_info_clear(&theoraInfo);
        vorbis_comment_clear(&vorbisComment);
        vorbis_info_clear(&vorbisInfo);
        ogg_sync_clear(&sync);
    }

    DecodingSession(const DecodingSession&) = delete;
    DecodingSession& operator=(const DecodingSession&) = delete;

    // Every loop in the session checks this, so stop ends the thread between steps even though it
    // never interrupts one.
    bool halted() const { return owner.halt.load(); }

    // Up to 4096 bytes into the sync state: 1 read, 0 end of the data (or a read error, or
    // halted), -1 the sync state failed.
    int readMore()
    {
        char* buffer = ogg_sync_buffer(&sync, readSize);
        if (!buffer)
            return -1;
        const std::int32_t got = owner.read(buffer, readSize);
        // owner.read gives 0 once the decoder is halted or the stream is closed; a negative read
        // error is treated the same way.
        if (got <= 0)
            return 0;
        if (ogg_sync_wrote(&sync, got) != 0)
            return -1;
        return 1;
    }

    void submit(ogg_page& page)
    {
        // Each logical stream takes only pages of its own serial number.
        if (videoHeaders)
            ogg_stream_pagein(&videoStream, &page);
        if (audioHeaders)
            ogg_stream_pagein(&audioStream, &page);
    }

    // Takes every complete page there is and hands it to both streams.
    void submitPages()
    {
        // A negative pageout (bytes skipped while finding sync) is ignored; the loop ends only at
        // 0, when the sync state needs more data.
        ogg_page page;
        int result;
        while ((result = ogg_sync_pageout(&sync, &page)) != 0)
            if (result > 0)
                submit(page);
    }

    // Returns false so that callers can write return fail(...); run copies the reason into its
    // warning.
    bool fail(std::string reason)
    {
        error = std::move(reason);
        return false;
    }

    // Called in this order by run; each returns false only after fail has recorded a reason.
    bool discoverStreams();
    bool readHeaders();
    bool setUpCodecs();
    bool decode();
    bool decodeAudio(bool& needData);
    bool decodeVideo(bool& needData, bool& queued);

    VideoStreamDecoder& owner;
    std::string error;

    ogg_sync_state sync;
    vorbis_info vorbisInfo;
    vorbis_comment vorbisComment;
    th_info theoraInfo;
    th_comment theoraComment;
    // Filled by th_decode_headerin across the three Theora headers and needed by th_decode_alloc.
    th_setup_info* setup = nullptr;
    th_dec_ctx* theora = nullptr;
    vorbis_dsp_state dsp;
    vorbis_block block;
    // Set right after each successful init, so the destructor clears only what was set up.
    bool synthesisReady = false;
    bool blockReady = false;
    ogg_stream_state videoStream;
    ogg_stream_state audioStream;
    // Headers read per stream; 0 while the stream is not found.
    int videoHeaders = 0;
    int audioHeaders = 0;
    // A running count of samples per channel already handed out. At 44100 Hz, a packet that starts
    // after 88200 frames gets time 2000 ms.
    std::uint64_t audioFramesDecoded = 0;
};

// Reads until the first page that does not begin a stream. The first packet of each beginning page
// is offered to Theora and then to Vorbis, and only the first stream of each kind is kept. A halt
// ends the loop with true; run does not count a halt as a failure.
bool DecodingSession::discoverStreams()
{
    while (!halted())
    {
        // The data ended, or the sync state failed, before any data page arrived.
        if (readMore() <= 0)
            return fail("no stream found before the end of the data");
        ogg_page page;
        int result;
        while (!halted() && (result = ogg_sync_pageout(&sync, &page)) != 0)
        {
            // A negative result means the sync state skipped bytes; the next page is tried.
            if (result < 0)
                continue;
            if (!ogg_page_bos(&page))
            {
                // The first data page ends the list of streams.
                submit(page);
                return true;
            }
            // A temporary stream for each beginning page. When it is kept, the struct is copied
            // into videoStream or audioStream, and that copy is then the only one the destructor
            // clears.
            ogg_stream_state candidate;
            if (ogg_stream_init(&candidate, ogg_page_serialno(&page)) != 0)
                return fail("out of memory");
            ogg_stream_pagein(&candidate, &page);
            ogg_packet packet;
            const bool havePacket = ogg_stream_packetout(&candidate, &packet) > 0;
            // A non-Theora packet makes th_decode_headerin return a negative value, so the packet
            // falls through to the Vorbis test.
            if (havePacket && !videoHeaders && th_decode_headerin(&theoraInfo, &theoraComment, &setup, &packet) >= 0)
            {
                videoStream = candidate;
                videoHeaders = 1;
            }
            else if (havePacket && !audioHeaders &&
                     vorbis_synthesis_headerin(&vorbisInfo, &vorbisComment, &packet) >= 0)
            {
                audioStream = candidate;
                audioHeaders = 1;
            }
            else
            {
                ogg_stream_clear(&candidate);
            }
        }
    }
    return true;
}

// Each stream found needs three headers, and discovery already read the first, so both counts
// start at 1. Packets are taken from each stream until one runs dry; then one more page is pulled
// from the sync state, or more bytes are read.
bool DecodingSession::readHeaders()
{
    if (!videoHeaders && !audioHeaders)
        return fail("no Theora or Vorbis stream");
    while (!halted() && ((videoHeaders && videoHeaders < 3) || (audioHeaders && audioHeaders < 3)))
    {
        bool waiting = false;
        ogg_packet packet;
        while (videoHeaders && videoHeaders < 3)
        {
            const int result = ogg_stream_packetout(&videoStream, &packet);
            if (result == 0)
            {
                waiting = true;
                break;
            }
            // A negative packetout result marks a gap in the stream; the loop asks again.
            if (result < 0)
                continue;
            const int parsed = th_decode_headerin(&theoraInfo, &theoraComment, &setup, &packet);
            // th_decode_headerin returns 0 for the first data packet, which means the header
            // sequence was cut short.
            if (parsed == 0)
                return fail("video data before the third Theora header");
            if (parsed < 0)
                return fail("bad Theora header");
            ++videoHeaders;
        }
        while (audioHeaders && audioHeaders < 3)
        {
            const int result = ogg_stream_packetout(&audioStream, &packet);
            if (result == 0)
            {
                waiting = true;
                break;
            }
            if (result < 0)
                continue;
            if (vorbis_synthesis_headerin(&vorbisInfo, &vorbisComment, &packet) != 0)
                return fail("bad Vorbis header");
            ++audioHeaders;
        }
        // Neither stream ran dry, so both have their three headers and the loop condition now ends
        // the loop.
        if (!waiting)
            continue;
        ogg_page page;
        // Takes one page per pass. 0 means more bytes are needed; a negative result just loops
        // again.
        const int result = ogg_sync_pageout(&sync, &page);
        if (result > 0)
            submit(page);
        else if (result == 0 && readMore() <= 0)
            return fail("the data ends within the headers");
    }
    return true;
}

bool DecodingSession::setUpCodecs()
{
    if (videoHeaders && !halted())
    {
        // The coded frame can be larger than the visible picture that becomes the image, so this
        // check is made on the coded size.
        if (theoraInfo.frame_width > maxFrameSide || theoraInfo.frame_height > maxFrameSide)
            return fail("frame too large");
        // The codec allocates the coded frame several times over, and each frame becomes an image:
        // a header may claim far more than the file could ever fill.
        if (!kvn::fitsImageLimit(theoraInfo.frame_width, theoraInfo.frame_height))
            return fail("a frame of " + std::to_string(theoraInfo.frame_width) + " x " +
                        std::to_string(theoraInfo.frame_height) + " pixels is over the limit of " +
                        std::to_string(kvn::MAX_IMAGE_PIXELS) + " pixels");
        // convertToRGBA has only one set of coefficients, so only these colour spaces pass.
        if (theoraInfo.colorspace != TH_CS_UNSPECIFIED && theoraInfo.colorspace != TH_CS_ITU_REC_470M &&
            theoraInfo.colorspace != TH_CS_ITU_REC_470BG)
            return fail("unsupported colour space");
        // convertToRGBA assumes chroma halved in both directions.
        if (theoraInfo.pixel_fmt != TH_PF_420)
            return fail("unsupported pixel format (4:2:0 only)");
        theora = th_decode_alloc(&theoraInfo, setup);
        if (!theora)
            return fail("the Theora decoder cannot be set up");
        // Level 0 turns off the decoder's post-processing.
        int level = 0;
        th_decode_ctl(theora, TH_DECCTL_SET_PPLEVEL, &level, sizeof(level));
    }
    if (audioHeaders && !halted())
    {
        // synthesisReady is set before the block init, so a failure there still clears the dsp
        // state.
        if (vorbis_synthesis_init(&dsp, &vorbisInfo) != 0)
            return fail("the Vorbis decoder cannot be set up");
        synthesisReady = true;
        if (vorbis_block_init(&dsp, &block) != 0)
            return fail("the Vorbis decoder cannot be set up");
        blockReady = true;
    }
    return true;
}

// Hands out all pending PCM first and then feeds packets one at a time, stopping when the audio
// stream has no packet. With video present, video's requests drive the reads. Without video, this
// asks for data itself and is paced by waitForRoom(true).
bool DecodingSession::decodeAudio(bool& needData)
{
    while (!halted())
    {
        float** pcm = nullptr;
        const int frames = vorbis_synthesis_pcmout(&dsp, &pcm);
        if (frames > 0)
        {
            const int channels = vorbisInfo.channels;
            std::unique_ptr<DecodedAudio> audio(new (std::nothrow) DecodedAudio);
            if (!audio)
                return fail("out of memory");
            // frames × channels is computed in size_t, so a count above int range cannot wrap.
            audio->samples.reset(new (std::nothrow) float[std::size_t(frames) * std::size_t(channels)]);
            if (!audio->samples)
                return fail("out of memory");
            // The time is taken before the count grows, so it marks where this packet starts.
            audio->time = toMilliseconds(double(audioFramesDecoded) / double(vorbisInfo.rate));
            audioFramesDecoded += std::uint64_t(frames);
            audio->channels = channels;
            audio->sampleRate = std::int32_t(vorbisInfo.rate);
            audio->frames = frames;
            float* out = audio->samples.get();
            // libvorbis gives one array per channel, and they are interleaved here frame by frame;
            // stereo becomes L0 R0 L1 R1.
            for (int f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c)
                    *out++ = pcm[c][f];
            // Marks the frames as consumed, so the next pcmout returns only new samples.
            vorbis_synthesis_read(&dsp, frames);
            owner.appendAudio(audio.release());
            if (!videoHeaders)
                owner.waitForRoom(true);
            continue;
        }
        ogg_packet packet;
        if (ogg_stream_packetout(&audioStream, &packet) > 0)
        {
            // A packet that vorbis_synthesis rejects is skipped.
            if (vorbis_synthesis(&block, &packet) == 0)
                vorbis_synthesis_blockin(&dsp, &block);
            continue;
        }
        if (!videoHeaders)
            needData = true;
        break;
    }
    return true;
}

// Handles at most one video packet per call, so audio is drained between frames.
bool DecodingSession::decodeVideo(bool& needData, bool& queued)
{
    ogg_packet packet;
    const int result = ogg_stream_packetout(&videoStream, &packet);
    if (result == 0)
    {
        needData = true;
        return true;
    }
    if (result < 0)
        return true; // a gap in the stream; the next packet follows in the next pass
    // The packet's granule position keeps the decoder's count in step with the stream, which
    // th_granule_time relies on.
    if (packet.granulepos >= 0)
        th_decode_ctl(theora, TH_DECCTL_SET_GRANPOS, &packet.granulepos, sizeof(packet.granulepos));
    ogg_int64_t granule = 0;
    // A nonzero result (an error, or a duplicate frame) queues nothing; the next pass tries the
    // next packet.
    if (th_decode_packetin(theora, &packet, &granule) != 0)
        return true;
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(theora, planes) != 0)
        return true;

    std::unique_ptr<DecodedFrame> frame(new (std::nothrow) DecodedFrame);
    if (!frame)
        return fail("out of memory");
    frame->time = toMilliseconds(th_granule_time(theora, granule));
    frame->width = theoraInfo.pic_width;
    frame->height = theoraInfo.pic_height;
    const kvn::YCbCrPicture picture{planes[0].data,   planes[1].data,   planes[2].data,
                                    planes[0].stride, planes[1].stride, planes[2].stride};
    // pic_x and pic_y place the visible picture inside the coded planes.
    frame->pixels = kvn::convertToRGBA(picture, theoraInfo.pic_x, theoraInfo.pic_y, frame->width, frame->height);
    if (!frame->pixels)
        return fail("out of memory for a frame");
    owner.appendFrame(frame.release());
    queued = true;
    return true;
}

// Each pass drains audio, decodes one video packet, and reads once if a stream ran dry. The loop
// ends on halt, at the end of the data (returning true), or on a failure.
bool DecodingSession::decode()
{
    // Pages the header search read past belong to the streams already: a short file may have
    // nothing left to read.
    submitPages();
    bool endOfData = false;
    while (!halted() && !endOfData)
    {
        bool needData = false;
        bool queued = false;
        if (audioHeaders && !decodeAudio(needData))
            return false;
        if (videoHeaders && !halted() && !decodeVideo(needData, queued))
            return false;
        if (needData && !halted())
        {
            const int result = readMore();
            if (result < 0)
                return fail("the Ogg sync state failed");
            // A read that brings nothing ends decoding without counting as a failure.
            if (result == 0)
                endOfData = true;
            else
                submitPages();
        }
        // Blocks while maxFrames frames are queued, so decoding stays at most that far ahead of
        // the owner.
        if (queued)
            owner.waitForRoom(false);
    }
    return true;
}

// The reader is closed on every failure path, so the caller never closes it.
VideoStreamDecoder* VideoStreamDecoder::start(StreamReader reader, std::int32_t maxFrames, std::string name)
{
    VideoStreamDecoder* decoder = new (std::nothrow) VideoStreamDecoder;
    if (!decoder)
    {
        reader.close(reader);
        return nullptr;
    }
    decoder->reader = reader;
    decoder->name = std::move(name);
    decoder->maxFrames = maxFrames;
    try
    {
        // The thread gets the raw pointer; the decoder lives until stop or the Finisher deletes it
        // after joining.
        decoder->thread = std::thread([decoder] { decoder->run(); });
    }
    catch (const std::system_error& e)
    {
        logger().error("Cannot start a video decoding thread for '{}': {}", decoder->name, e.what());
        reader.close(reader);
        delete decoder;
        return nullptr;
    }
    // Set only after the thread exists, because stop joins only a started decoder.
    decoder->started = true;
    return decoder;
}

// Joins and frees the decoders that were stopped in the middle of a decoding step, so that
// whoever stopped them need not wait for the step to end. One thread for the process, started
// at the first such stop; at the end of the process it joins whatever is still pending.
struct VideoStreamDecoder::Finisher
{
    // Built on the first stop that has to hand off a decoder.
    static Finisher& get()
    {
        static Finisher finisher;
        return finisher;
    }

    // Constructing the logger first makes it outlive this object, since statics are destroyed in
    // reverse order.
    Finisher()
    {
        // A decoder joined at the end of the process may still be writing its last log line.
        logger();
    }

    // run keeps joining until the pending list is empty, so every decoder handed over before
    // closing is joined before this returns.
    ~Finisher()
    {
        {
            std::lock_guard guard(lock);
            closing = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    Finisher(const Finisher&) = delete;
    Finisher& operator=(const Finisher&) = delete;

    // False when no thread can be had (the caller joins the decoder itself then).
    bool take(VideoStreamDecoder* decoder)
    {
        {
            std::lock_guard guard(lock);
            if (closing)
                return false;
            if (!thread.joinable())
            {
                try
                {
                    thread = std::thread([this] { run(); });
                }
                catch (const std::system_error& e)
                {
                    logger().error("Cannot start the thread that finishes stopped videos: {}", e.what());
                    return false;
                }
            }
            // Pushes onto a singly linked stack through nextStopped, newest first.
            decoder->nextStopped = pending;
            pending = decoder;
        }
        wake.notify_one();
        return true;
    }

    void run()
    {
        std::unique_lock guard(lock);
        for (;;)
        {
            wake.wait(guard, [this] { return closing || pending; });
            VideoStreamDecoder* decoder = pending;
            if (!decoder)
                return;
            pending = decoder->nextStopped;
            // Unlocked while joining, so take is not blocked behind a long decoding step.
            guard.unlock();
            decoder->thread.join();
            delete decoder;
            guard.lock();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    VideoStreamDecoder* pending = nullptr;
    bool closing = false;
    std::thread thread;
};

void VideoStreamDecoder::stop(VideoStreamDecoder* decoder)
{
    if (!decoder)
        return;
    if (decoder->started)
    {
        // Setting halt first makes read return 0 and every loop stop at its next check.
        decoder->halt = true;
        // The stream may belong to a source that goes soon after: it is closed here and now.
        decoder->closeStream();
        // A thread that has finished is joined right here without waiting. Otherwise the Finisher
        // takes the decoder, and if it refuses, this call joins the thread itself.
        if (!decoder->finished && Finisher::get().take(decoder))
            return;
        decoder->thread.join();
    }
    // The destructor frees whatever records are still queued.
    delete decoder;
}

// Only queued records are freed here; taken ones belong to the caller until releaseFrame or
// releaseAudio.
VideoStreamDecoder::~VideoStreamDecoder()
{
    while (DecodedFrame* frame = frameHead)
    {
        frameHead = frame->link;
        delete frame;
    }
    while (DecodedAudio* audio = audioHead)
    {
        audioHead = audio->link;
        delete audio;
    }
}

// The session is scoped so all codec state is freed before the stream closes and finished is set.
// ready is written under lock because isReady reads it under lock.
void VideoStreamDecoder::run()
{
    std::string error;
    {
        DecodingSession session(*this);
        bool ok = session.discoverStreams() && session.readHeaders() && session.setUpCodecs();
        if (ok && !halt)
        {
            {
                std::lock_guard guard(lock);
                ready = true;
            }
            ok = session.decode();
        }
        error = session.error;
        // A halt is never a failure, even when it made a step return false.
        failed = !ok && !halt;
    }
    if (failed)
        logger().warn("Video decoding of '{}' ended: {}", name, error.empty() ? "unknown error" : error);
    // The stream is closed once decoding ends, so its source can go even before stop.
    closeStream();
    finished = true;
}

std::int32_t VideoStreamDecoder::read(void* buffer, std::int32_t length)
{
    // Holding streamLock across the read makes closeStream wait for a read in progress, and no
    // read can start after the close.
    std::lock_guard guard(streamLock);
    if (halt || !streamOpen)
        return 0;
    return reader.read(reader, buffer, length);
}

void VideoStreamDecoder::closeStream()
{
    std::lock_guard guard(streamLock);
    if (!streamOpen)
        return;
    streamOpen = false;
    reader.close(reader);
}

// Appends at the tail under lock; frameCount feeds waitForRoom and getQueuedFrames.
void VideoStreamDecoder::appendFrame(DecodedFrame* frame)
{
    std::lock_guard guard(lock);
    if (frameTail)
        frameTail->link = frame;
    else
        frameHead = frame;
    frameTail = frame;
    ++frameCount;
}

void VideoStreamDecoder::appendAudio(DecodedAudio* audio)
{
    std::lock_guard guard(lock);
    if (audioTail)
        audioTail->link = audio;
    else
        audioHead = audio;
    audioTail = audio;
    ++audioCount;
}

// Polls in 10-ms steps instead of waiting on a signal, and checks halt on every step.
void VideoStreamDecoder::waitForRoom(bool audio)
{
    for (;;)
    {
        {
            std::lock_guard guard(lock);
            if (halt || (audio ? audioCount : frameCount) < maxFrames)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool VideoStreamDecoder::isRunning(VideoStreamDecoder* decoder)
{
    if (!decoder)
        return false;
    std::lock_guard guard(decoder->lock);
    // Stays true after the thread ends while records remain, so the owner keeps draining.
    return decoder->frameHead || decoder->audioHead || (decoder->started && !decoder->finished);
}

bool VideoStreamDecoder::isReady(VideoStreamDecoder* decoder)
{
    if (!decoder)
        return false;
    std::lock_guard guard(decoder->lock);
    return decoder->ready;
}

bool VideoStreamDecoder::hasFailed(VideoStreamDecoder* decoder)
{
    // failed is atomic, so no lock is taken.
    return decoder && decoder->failed;
}

std::int32_t VideoStreamDecoder::getQueuedFrames(VideoStreamDecoder* decoder)
{
    if (!decoder)
        return 0;
    std::lock_guard guard(decoder->lock);
    return decoder->frameCount;
}

// Takes from the head, so frames come out in queue order. The tail is reset when the queue empties
// so the next append sets the head, and the link is cleared before ownership passes to the caller.
DecodedFrame* VideoStreamDecoder::takeFrame(VideoStreamDecoder* decoder)
{
    if (!decoder)
        return nullptr;
    std::lock_guard guard(decoder->lock);
    DecodedFrame* frame = decoder->frameHead;
    if (!frame)
        return nullptr;
    decoder->frameHead = frame->link;
    if (!decoder->frameHead)
        decoder->frameTail = nullptr;
    frame->link = nullptr;
    --decoder->frameCount;
    return frame;
}

DecodedAudio* VideoStreamDecoder::takeAudio(VideoStreamDecoder* decoder)
{
    if (!decoder)
        return nullptr;
    std::lock_guard guard(decoder->lock);
    DecodedAudio* audio = decoder->audioHead;
    if (!audio)
        return nullptr;
    decoder->audioHead = audio->link;
    if (!decoder->audioHead)
        decoder->audioTail = nullptr;
    audio->link = nullptr;
    --decoder->audioCount;
    return audio;
}

void VideoStreamDecoder::releaseFrame(DecodedFrame* frame)
{
    // Deleting null does nothing.
    delete frame;
}

void VideoStreamDecoder::releaseAudio(DecodedAudio* audio)
{
    delete audio;
}
