/*
 * Builds small Ogg files in memory by driving the libtheora and libvorbis encoders and
 * interleaving the pages they produce. encode sets up whichever encoders the options ask for and
 * copies the Theora header packets so patchHeader can rewrite them. It writes each stream's first
 * header page before any other header, then for every frame feeds the tone up to that frame's end
 * time before encoding the frame. Pixels come from Options::pixel or the default pattern and are
 * converted to studio-range YCbCr, with chroma averaged over each 2×2 block. The Vorbis helper
 * owns the audio encoder state and tracks how many samples were submitted.
 */
#include "TestVideo.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

namespace testvideo
{

namespace
{

// Appends every page the stream yields to out, header then body. With flush set, ogg_stream_flush
// also emits partly filled pages, so each call leaves every submitted packet on a page; without it
// only full pages are taken.
void writePages(ogg_stream_state& stream, std::string& out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page))
    {
        out.append(reinterpret_cast<const char*>(page.header), std::size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), std::size_t(page.body_len));
    }
}

std::uint8_t clampByte(double v)
{
    // Rounds to nearest, then clamps to 0..255: 254.6 becomes 255 and -3.2 becomes 0.
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// BT.601 studio range, the inverse of what the engine decodes.
void toYCbCr(Rgb c, std::uint8_t& y, double& cb, double& cr)
{
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    // Y is scaled to 16..235 and chroma to 16..240 around 128. Chroma stays unrounded so encode
    // can average four samples before clamping. White gives Y 235 with Cb and Cr 128; pure blue
    // gives Cb 128 + 224 × 0.886 / 1.772 = 240.
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    y = clampByte(16.0 + 219.0 * luma);
    cb = 128.0 + 224.0 * (b - luma) / 1.772;
    cr = 128.0 + 224.0 * (r - luma) / 1.402;
}

// Audio encoder state for one stream, plus the samples already submitted (written) out of the
// tone's length in samples (total). encode initialises the members and sets ready only after all
// of them are.
struct Vorbis
{
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    bool ready = false;
    bool ended = false;
    long written = 0;
    long total = 0;

    ~Vorbis()
    {
        // An early return after a failed vorbis_encode_init_vbr leaves ready false, so nothing is
        // cleared twice.
        if (!ready)
            return;
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }

    // Feeds the tone up to the given sample and writes the pages that are complete.
    void feedUntil(long end, std::string& out, int channels, int rate)
    {
        // Frames that end past the tone's length request no further samples.
        end = std::min(end, total);
        if (written < end)
        {
            const long count = end - written;
            float** buffer = vorbis_analysis_buffer(&dsp, int(count));
            // Every channel gets the same 440 Hz sine at quarter amplitude. The absolute index
            // written + i keeps the wave continuous across calls.
            for (long i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = float(0.25 * std::sin(2.0 * M_PI * 440.0 * double(written + i) / rate));
            vorbis_analysis_wrote(&dsp, int(count));
            written = end;
        }
        // A zero-length write marks the end of the audio once all samples are in; ended keeps it
        // to a single call.
        if (written == total && !ended)
        {
            vorbis_analysis_wrote(&dsp, 0);
            ended = true;
        }
        // Drains every block that is ready through analysis and the bitrate manager into the Ogg
        // stream.
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
                ogg_stream_packetin(&stream, &packet);
        }
        // Flushing here puts all audio fed so far on pages before the caller writes the next video
        // frame.
        writePages(stream, out, true);
    }
};

} // namespace

Rgb paletteColour(int frame)
{
    static const Rgb palette[] = {{200, 40, 40}, {40, 180, 60}, {50, 60, 210}, {220, 200, 60}};
    // Cycles through four colours; frame 5 picks index 1, the green.
    return palette[frame % 4];
}

Rgb inverse(Rgb c)
{
    return {std::uint8_t(255 - c.r), std::uint8_t(255 - c.g), std::uint8_t(255 - c.b)};
}

Rgb patternPixel(int frame, unsigned x, unsigned y, unsigned width, unsigned height)
{
    // Edges on multiples of 16: the chroma blocks cover 16 × 16 pixels.
    const bool topLeft = x < std::max(16u, (width / 2) & ~15u) && y < std::max(16u, (height / 2) & ~15u);
    return topLeft ? paletteColour(frame) : inverse(paletteColour(frame));
}

void setFrameSize(std::vector<std::uint8_t>& id, unsigned width, unsigned height)
{
    // Macroblock counts round up: 33 × 20 gives 3 × 2. Each count is written as two big-endian
    // bytes at 10..13, and the picture size as three big-endian bytes at 14..19.
    const unsigned mbw = (width + 15) / 16, mbh = (height + 15) / 16;
    id[10] = std::uint8_t(mbw >> 8);
    id[11] = std::uint8_t(mbw);
    id[12] = std::uint8_t(mbh >> 8);
    id[13] = std::uint8_t(mbh);
    id[14] = std::uint8_t(width >> 16);
    id[15] = std::uint8_t(width >> 8);
    id[16] = std::uint8_t(width);
    id[17] = std::uint8_t(height >> 16);
    id[18] = std::uint8_t(height >> 8);
    id[19] = std::uint8_t(height);
    // Byte 20 gets a horizontal offset of zero. For a height of 20 the coded height is 32, so byte
    // 21 gets 12.
    id[20] = 0;
    id[21] = std::uint8_t(mbh * 16 - height); // offset counted from the bottom: the picture at the top
}

void setColourSpace(std::vector<std::uint8_t>& id, unsigned colourSpace)
{
    id[36] = std::uint8_t(colourSpace);
}

void setPixelFormat(std::vector<std::uint8_t>& id, unsigned pixelFormat)
{
    // Replaces only bits 3 and 4 of byte 41 with the low two bits of pixelFormat and keeps the
    // rest; pixelFormat 2 turns 0x00 into 0x10.
    id[41] = std::uint8_t((id[41] & ~0x18u) | ((pixelFormat & 3u) << 3));
}

std::string encode(const Options& o)
{
    std::string out;
    const bool withVideo = o.frames > 0;
    const bool withAudio = o.audioChannels > 0;

    th_info ti;
    th_info_init(&ti);
    // The coded frame rounds up to multiples of 16, so 33 × 20 becomes 48 × 32. The picture keeps
    // the requested size at the origin.
    ti.frame_width = (o.width + 15) & ~15u;
    ti.frame_height = (o.height + 15) & ~15u;
    ti.pic_width = o.width;
    ti.pic_height = o.height;
    ti.pic_x = 0;
    ti.pic_y = 0;
    ti.fps_numerator = ogg_uint32_t(o.fpsNumerator);
    ti.fps_denominator = ogg_uint32_t(o.fpsDenominator);
    ti.aspect_numerator = 1;
    ti.aspect_denominator = 1;
    ti.colorspace = TH_CS_UNSPECIFIED;
    ti.pixel_fmt = TH_PF_420;
    ti.target_bitrate = 0;
    ti.quality = 63;
    ti.keyframe_granule_shift = 6;
    th_enc_ctx* encoder = withVideo ? th_encode_alloc(&ti) : nullptr;
    th_info_clear(&ti);
    // Options the Theora encoder refuses yield an empty string.
    if (withVideo && !encoder)
        return {};

    ogg_stream_state video;
    // Serial number of the video logical stream; the audio stream gets a different one so the two
    // can be told apart.
    ogg_stream_init(&video, 0x5eed);
    th_comment comment;
    th_comment_init(&comment);

    std::vector<ogg_packet> videoHeaders;
    std::vector<std::vector<std::uint8_t>> videoHeaderBytes;
    if (withVideo)
    {
        ogg_packet packet;
        while (th_encode_flushheader(encoder, &comment, &packet) > 0)
        {
            // Each header packet is copied into owned bytes so patchHeader can change its contents
            // or length. The index passed is the header's position, counting from 0.
            videoHeaderBytes.emplace_back(packet.packet, packet.packet + packet.bytes);
            if (o.patchHeader)
                o.patchHeader(int(videoHeaders.size()), videoHeaderBytes.back());
            videoHeaders.push_back(packet);
        }
        // Repoints each saved packet at its own copy, so the possibly rewritten bytes and length
        // go into the stream instead of the encoder's originals.
        for (std::size_t i = 0; i < videoHeaders.size(); ++i)
        {
            videoHeaders[i].packet = videoHeaderBytes[i].data();
            videoHeaders[i].bytes = long(videoHeaderBytes[i].size());
        }
    }

    Vorbis vorbis;
    if (withAudio)
    {
        vorbis_info_init(&vorbis.info);
        // VBR at quality 0.3. On failure only the info has been initialised, so it is cleared
        // here, since the destructor skips everything while ready is false.
        if (vorbis_encode_init_vbr(&vorbis.info, o.audioChannels, o.audioRate, 0.3f) != 0)
        {
            vorbis_info_clear(&vorbis.info);
            return {};
        }
        vorbis_comment_init(&vorbis.comment);
        vorbis_analysis_init(&vorbis.dsp, &vorbis.info);
        vorbis_block_init(&vorbis.dsp, &vorbis.block);
        ogg_stream_init(&vorbis.stream, 0xa0d1);
        vorbis.ready = true;
        // Tone length in samples: 1.5 s at 22050 Hz is 33075.
        vorbis.total = std::lround(o.audioSeconds * o.audioRate);
    }

    // Every stream's first page comes first, alone; then the rest of the headers.
    ogg_packet audioHeaders[3];
    if (withAudio)
        vorbis_analysis_headerout(&vorbis.dsp, &vorbis.comment, &audioHeaders[0], &audioHeaders[1], &audioHeaders[2]);
    if (withVideo)
    {
        ogg_stream_packetin(&video, &videoHeaders[0]);
        writePages(video, out, true);
    }
    if (withAudio)
    {
        ogg_stream_packetin(&vorbis.stream, &audioHeaders[0]);
        writePages(vorbis.stream, out, true);
    }
    // Starts at 1 because the first header already went out on its own page.
    for (std::size_t i = 1; i < videoHeaders.size(); ++i)
        ogg_stream_packetin(&video, &videoHeaders[i]);
    if (withVideo)
        writePages(video, out, true);
    if (withAudio)
    {
        ogg_stream_packetin(&vorbis.stream, &audioHeaders[1]);
        ogg_stream_packetin(&vorbis.stream, &audioHeaders[2]);
        writePages(vorbis.stream, out, true);
    }

    // Same size as the coded frame; the chroma planes are half in each direction for 4:2:0.
    const unsigned fw = (o.width + 15) & ~15u, fh = (o.height + 15) & ~15u;
    std::vector<std::uint8_t> yPlane(std::size_t(fw) * fh), cbPlane(std::size_t(fw / 2) * (fh / 2)),
        crPlane(cbPlane.size());
    // Frame f ends at (f + 1) · denominator / numerator seconds. At 25 fps and 22050 Hz the first
    // feed reaches sample 882 and the second 1764.
    for (int f = 0; f < o.frames; ++f)
    {
        // Sound up to the end of this frame goes before it.
        if (withAudio)
            vorbis.feedUntil(long(double(f + 1) * o.fpsDenominator / o.fpsNumerator * o.audioRate), out,
                             o.audioChannels, o.audioRate);
        // Sums the four chroma values of each 2×2 block; they are divided by 4 after the scan.
        std::vector<double> cbSum(cbPlane.size()), crSum(cbPlane.size());
        for (unsigned y = 0; y < fh; ++y)
            for (unsigned x = 0; x < fw; ++x)
            {
                // Both colour sources see only picture coordinates; with a width of 33, columns
                // 33..47 all ask for x 32.
                const Rgb c = o.pixel ? o.pixel(f, std::min(x, o.width - 1), std::min(y, o.height - 1))
                                      : patternPixel(f, std::min(x, o.width - 1), std::min(y, o.height - 1), o.width, o.height);
                double cb, cr;
                toYCbCr(c, yPlane[std::size_t(y) * fw + x], cb, cr);
                cbSum[std::size_t(y / 2) * (fw / 2) + x / 2] += cb;
                crSum[std::size_t(y / 2) * (fw / 2) + x / 2] += cr;
            }
        for (std::size_t i = 0; i < cbPlane.size(); ++i)
        {
            // Dividing by 4 is exact per block because fw and fh are even, so every block received
            // four samples.
            cbPlane[i] = clampByte(cbSum[i] / 4);
            crPlane[i] = clampByte(crSum[i] / 4);
        }
        th_ycbcr_buffer buffer;
        // Plane entries are width, height, stride and data; the stride equals the width because
        // rows are packed.
        buffer[0] = {int(fw), int(fh), int(fw), yPlane.data()};
        buffer[1] = {int(fw / 2), int(fh / 2), int(fw / 2), cbPlane.data()};
        buffer[2] = {int(fw / 2), int(fh / 2), int(fw / 2), crPlane.data()};
        th_encode_ycbcr_in(encoder, buffer);
        ogg_packet packet;
        // Passing true on the last frame tells the encoder the stream ends there.
        while (th_encode_packetout(encoder, f + 1 == o.frames, &packet) > 0)
            ogg_stream_packetin(&video, &packet);
        // Flushing per frame keeps each frame's page after the audio fed before it.
        writePages(video, out, true);
    }
    // Feeds any remaining tone after the last frame, or all of it when there is no video, then
    // ends the Vorbis stream.
    if (withAudio)
        vorbis.feedUntil(vorbis.total, out, o.audioChannels, o.audioRate);

    // The encoder is null when there is no video.
    if (encoder)
        th_encode_free(encoder);
    th_comment_clear(&comment);
    ogg_stream_clear(&video);
    return out;
}

} // namespace testvideo
