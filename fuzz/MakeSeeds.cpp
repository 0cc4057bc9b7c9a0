// Writes the seed corpus of every fuzz target (fuzz/corpus/<target>/) with the engine's own
// writers: the package compiler, the zip writer, the packet and stream writers, the compressors,
// LuaJIT's string-buffer encoder, the video tests' encoder and the image tests' sample files. Run
// by hand when a format changes:
//     build/test/fuzz/fuzz_make_seeds fuzz/corpus
// Inputs that once crashed the engine are kept beside the seeds under their own names.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/Compression.hpp"
#include "core/DataStream.hpp"
#include "net/Packet.hpp"
#include "platform/steam/sdk/IpFrames.hpp"
#include "res/package/PackageCompiler.hpp"
#include "res/zip/ZipWriter.hpp"
#include "tests/gfx/support/ImageFiles.hpp"
#include "tests/gfx/video/support/TestVideo.hpp"
#include "tests/sfx/support/SoundFiles.hpp"

namespace stdfs = std::filesystem;
using namespace kvn::net;

namespace
{

stdfs::path root;

void put(const std::string& target, const std::string& name, const std::string& bytes)
{
    stdfs::create_directories(root / target);
    std::ofstream out(root / target / name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readWhole(const stdfs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string withHead(const std::string& head, const std::string& rest)
{
    return std::string(1, static_cast<char>(head.size())) + head + rest;
}

void packages()
{
    const stdfs::path source = stdfs::temp_directory_path() / "kvn-seeds-package";
    stdfs::remove_all(source);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"main.lua", "print('hello')\n"},
        {"package.id", "seed-package"},
        {"gfx/player.png", std::string(300, 'p')},
        {"gfx/ui/button.png", "b"},
        {"data/level.json", "{\"tiles\": [1, 2, 3]}"},
        {"sfx/boom.ogg", std::string(2000, 'o')},
    };
    std::vector<std::string> names;
    for (const auto& [name, content] : files)
    {
        stdfs::create_directories((source / name).parent_path());
        std::ofstream(source / name, std::ios::binary) << content;
        names.push_back(name);
    }
    PackageCompiler compiler;
    compiler.setSourcePath(source.string());
    compiler.setFiles(names);
    compiler.setOutputPath((source / "out.kvp").string());
    compiler.setLogCallback([](int, std::string) {});
    if (compiler.compile())
        put("package", "seed-six-entries.kvp", readWhole(source / "out.kvp"));
    compiler.setFiles({"main.lua"});
    if (compiler.compile())
        put("package", "seed-one-entry.kvp", readWhole(source / "out.kvp"));
    stdfs::remove_all(source);

    // A header that claims 2^32-1 entries over none: once sized the name lists from the claim.
    std::string header = "KVP0";
    header += std::string("\xFF\xFF\xFF\xFF", 4);
    header += std::string(256 * 4, '\0');
    put("package", "crash-entry-count-claim.kvp", header);
}

void zips()
{
    auto stream = std::make_shared<DataStream>();
    stream->openMemory(nullptr, 0);
    res::ZipWriter writer(stream);
    writer.addDirectory("gfx/");
    writer.addData("main.lua", "print(1)\n", 9);
    const std::string big(5000, 'z');
    writer.addData("gfx/big.txt", big.data(), big.size());
    writer.addData("empty.txt", "", 0);
    writer.finish();
    put("zip", "seed-three-files.zip", std::string(stream->getData(), stream->getSize()));

    auto empty = std::make_shared<DataStream>();
    empty->openMemory(nullptr, 0);
    res::ZipWriter none(empty);
    none.finish();
    put("zip", "seed-empty.zip", std::string(empty->getData(), empty->getSize()));
}

std::string encode(const Packet& packet)
{
    DataStream stream;
    stream.openMemory(nullptr, 0);
    writePacket(stream, packet);
    return std::string(stream.getData(), stream.getSize());
}

void packets()
{
    put("udp_packet", "seed-connect", encode(ConnectPacket{"player-one"}));
    put("udp_packet", "seed-disconnect", encode(DisconnectPacket{}));
    put("udp_packet", "seed-ping", encode(PingPacket{}));
    put("udp_packet", "seed-ping-response", encode(PingResponsePacket{}));
    MessagePacket message;
    message.bytes = {'h', 'e', 'l', 'l', 'o'};
    put("udp_packet", "seed-message", encode(message));
    put("udp_packet", "seed-reserved6", encode(ReservedPacket6{1, 2, 3, {'x', 'y'}}));
    put("udp_packet", "seed-reserved7", encode(ReservedPacket7{7, {1, 2, 3}}));
}

std::string frame(const std::string& payload)
{
    const std::uint32_t n = static_cast<std::uint32_t>(payload.size());
    std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                    static_cast<char>(n)};
    return out + payload;
}

void tcpFrames()
{
    put("tcp_framing", "seed-two-frames", frame("hello") + frame(std::string(300, 'm')));
    put("tcp_framing", "seed-notice", frame("bye") + frame(""));
    put("tcp_framing", "seed-claims-4g", std::string("\xFF\xFF\xFF\xFF", 4) + "short");
    put("tcp_framing", "seed-split-header", frame("x") + std::string("\0\0", 2));
}

void stringBuffers()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const char* script = R"(
        local buffer = require("string.buffer")
        return buffer.encode({z = 1, a = "text", m = {3, 2, 1, k = true}, [10] = false, n = {{}}}),
               buffer.encode({1, 2, 3}),
               buffer.encode({b = {c = {d = {e = 1.5}}}, [-1] = "neg"}),
               buffer.encode("just a string")
    )";
    if (luaL_dostring(L, script) == 0)
    {
        const char* names[] = {"seed-mixed-table", "seed-array", "seed-nested", "seed-string"};
        for (int i = 0; i < 4; ++i)
        {
            std::size_t n = 0;
            const char* bytes = lua_tolstring(L, i + 1, &n);
            put("string_buffer", names[i], std::string(bytes, n));
        }
    }
    else
    {
        std::fprintf(stderr, "string.buffer seeds: %s\n", lua_tostring(L, -1));
    }
    lua_close(L);
}

void settings()
{
    put("json_config", "seed-settings", withHead("kvn.game.title", R"({
    // the user's settings
    "kvn": {"game": {"title": "Seed", "framerate": 60, "size": [1280, 720], "scale": 1.5,
             "debug": {"logging": {"console": {"verbosity": 2}}}, "flags": [true, false, null],}},
    "keys": {"a": "x", "b": "y"}
})"));
    put("json_config", "seed-array-path", withHead("kvn.game.size[1]", R"({"kvn": {"game": {"size": [1, 2]}}})"));
    put("json_config", "seed-bom", withHead("a[keys][0]", "\xEF\xBB\xBF{\"a\": {\"k\": 1e400}}"));
    // Saved half-written while the game ran.
    put("json_config", "crash-half-written", withHead("kvn.game.framerate", R"({"kvn": {"game": {"framerate": )"));
    // Nesting that overflowed the stack: 150,000 arrays at start, 100,000 objects at exit.
    put("json_config", "crash-deep-arrays", withHead("", std::string(150000, '[') + std::string(150000, ']')));
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    objects += '1';
    objects.append(100000, '}');
    put("json_config", "crash-deep-objects", withHead("a.a", objects));
}

// World descriptions of the stand-in Steam library.
void steamWorlds()
{
    put("steam_world", "seed-world",
        R"({"app": 4242, "apps": [{"id": 4242, "name": "Game", "installDir": "/games/game"}, {"id": "480"}], )"
        R"("users": [{"id": "76561197960265729", "name": "Alice"}, {"id": 76561197960265730}], "user": "76561197960265730"})");
    put("steam_world", "seed-app-zero", R"({"apps": [{"id": 0}]})");
    put("steam_world", "seed-bad-ids", R"({"users": [{"id": "12x"}], "apps": "none"})");
    put("steam_world", "seed-too-large", R"({"app": 4294967296, "apps": [{"id": 18446744073709551615}]})");
    put("steam_world", "seed-deep", std::string(100000, '[') + std::string(100000, ']'));
    put("steam_world", "seed-lobbies",
        R"({"app": 4242, "apps": [{"id": 4242}], "users": [{"id": 1}, {"id": 2}], "friends": {"1": ["2"]}, )"
        R"("playing": [{"user": "2", "game": 4242, "lobby": "900"}], "lobbies": [{"id": "900", "app": 4242, "owner": 2, )"
        R"("members": [2], "memberLimit": 4, "type": 2, "distance": 1, "data": {"k": "a", "k": "b"}, "dataAnswer": "fail"}]})");
    put("steam_world", "seed-input",
        R"({"input": {"controllers": [{"handle": 101, "type": 3, "binding": [1, 2]}], )"
        R"("digitalActions": {"jump": 11}, "analogActions": {"move": "21"}, "actionSets": {"ship": 31}, )"
        R"("digital": [{"controller": 101, "action": 11, "state": true, "active": true}], )"
        R"("analog": [{"controller": 101, "action": 21, "x": 0.5, "y": -1}], )"
        R"("origins": [{"controller": 101, "set": 31, "action": 11, "origins": [5, 6]}], )"
        R"("originNames": {"5": "A"}, "glyphFolder": "glyphs", "glyphs": {"153": "a.png"}}})");
    put("steam_world", "seed-user-stats",
        R"({"app": 4242, "userStats": {"stats": [{"name": "kills", "max": 5}, {"name": "other", "app": 480}], )"
        R"("achievements": ["first", {"name": "second"}], "values": [{"user": "7", "stats": {"kills": 3}, "achieved": ["first"]}], )"
        R"("answers": [{"user": 8}, {"game": 480}, {"result": 2}], )"
        R"("leaderboards": [{"name": "daily", "sort": 1, "display": 3, "entries": [{"user": 7, "score": -5, "details": [1], "file": "x"}]}]}})");
    put("steam_world", "seed-user-stats-bad",
        R"({"userStats": {"leaderboards": [{"name": "daily", "sort": 3, "entries": [{"user": 0, "score": 1e40}]}]}})");
    put("steam_world", "seed-workshop",
        R"({"workshop": {"folder": "ws", "firstItem": 10, "reportedTotal": 80, "items": [{"id": "1001", )"
        R"("owner": "76561197960265729", "title": "T", "previews": [{"url": "u", "type": 1}], "keyValues": [["k", "v"]], )"
        R"("files": {"a.txt": "x", "../b": "y"}, "legacy": true, "fileName": "f.dat", "data": "d", "subscribed": true, )"
        R"("detailsResult": 2}], )"
        R"("schedule": [{"frame": 3, "app": 480, "subscribe": ["1001"]}], "agreement": {"answers": [{"app": 480}]}}})");
    put("steam_world", "seed-bots",
        R"({"users": [{"id": 1}, {"id": "7", "name": "Bot"}], "bots": [{"user": 7}], "lobbies": [{"id": 900, "owner": 7, )"
        R"("members": [7]}], "personaChanges": [{"user": 1, "after": 2, "name": "R"}, {"user": "7", "after": 0, "flags": 1024}]})");
}

void galaxyWorlds()
{
    put("galaxy_world", "seed-world",
        R"({"users": [{"id": "18000000000000000001", "name": "Alice", "token": "t", "friends": ["2"], "state": 1, )"
        R"("inGame": true}, {"id": 2, "name": "Bob"}], "user": 2, "absent": ["friends", "stats"], "journal": "j.txt"})");
    put("galaxy_world", "seed-bad-ids", R"({"users": [{"id": "12x"}, {"id": 0}], "user": "99"})");
    put("galaxy_world", "seed-bad-lists", R"({"users": [{"id": 1, "friends": "none"}], "absent": [5, "nothing"]})");
    put("galaxy_world", "seed-deep", std::string(100000, '[') + std::string(100000, ']'));
    put("galaxy_world", "seed-lobbies",
        R"({"lobbies": [{"id": 7, "owner": "9", "type": 1, "maxMembers": 3, "members": ["3"], "joinable": false, )"
        R"("data": {"mode": "duel", "map": ""}, "ping": -1}, {"id": "8", "owner": 5}], )"
        R"("bots": [{"id": 9, "actions": [{"after": 4, "do": "close"}, {"do": "leave"}]}, )"
        R"({"id": "10", "enters": "hosted", "actions": [{"after": 2, "do": "joinRequest", "text": "-connect-lobby-7"}]}]})");
    put("galaxy_world", "seed-bad-lobbies",
        R"({"lobbies": [{"id": 7, "owner": 9}, {"id": "7", "owner": 1, "type": 9, "data": {"k": 1}}], )"
        R"("bots": [{"id": 9, "enters": "all", "actions": [{"do": "dance", "after": -1}]}]})");
}

// The Steam stand-in's IP frames: a hello, a message, a close, and frames split or oversized.
void steamIpFrames()
{
    using namespace kvn::steam::sdk::frames;
    auto bytes = [](const std::vector<char>& v) { return std::string(v.begin(), v.end()); };
    std::vector<char> session;
    appendIdFrame(session, FrameHello, 76561197960265729ull);
    appendFrame(session, FrameMessage, "ping", 4);
    appendFrame(session, FrameClose, "\xE8\x03\0\0done", 8);
    put("steam_ip_frames", "seed-session", bytes(session));
    std::vector<char> big;
    appendFrame(big, FrameMessage, std::string(70000, 'm').data(), 70000);
    put("steam_ip_frames", "seed-large-message", bytes(big));
    put("steam_ip_frames", "seed-claims-too-much", std::string("\x02\x00\x08\x00\x03", 5) + "short");
    put("steam_ip_frames", "seed-zero-length", std::string("\0\0\0\0\x03", 5));
    put("steam_ip_frames", "seed-split-header", bytes(session).substr(0, 15));
}

// The Steam stand-in's IP connections: a side byte (even: the far end hosts, odd: it connects), a
// piece byte (0: one write), then what the far end sends.
void steamIpConnection()
{
    using namespace kvn::steam::sdk::frames;
    auto seed = [](const char* name, char side, char piece, const std::vector<char>& stream) {
        put("steam_ip_connection", name, std::string{side, piece} + std::string(stream.begin(), stream.end()));
    };
    const std::uint64_t alice = 76561197960265729ull;
    // The host accepts, sends, then closes with a reason and a text.
    std::vector<char> hosted;
    appendIdFrame(hosted, FrameAccept, alice);
    appendFrame(hosted, FrameMessage, "ping", 4);
    appendFrame(hosted, FrameMessage, "", 0);
    appendFrame(hosted, FrameClose, "\xE8\x03\0\0done", 8);
    seed("seed-host-session", 0, 0, hosted);
    seed("seed-host-session-in-pieces", 0, 1, hosted);
    // A close with its reason alone, as the engine closes when it has no text, at the very end of
    // what one read takes.
    std::vector<char> closed;
    appendIdFrame(closed, FrameAccept, alice);
    appendFrame(closed, FrameClose, "\xE8\x03\0\0", 4);
    seed("seed-host-closes-without-text", 0, 0, closed);
    std::vector<char> shortAccept;
    appendFrame(shortAccept, FrameAccept, "\1\0\0\0", 4);
    seed("seed-host-short-accept", 0, 0, shortAccept);
    // A client says hello (its first write: the stand-in accepts it before it reads on), sends,
    // then closes.
    std::vector<char> joined;
    appendIdFrame(joined, FrameHello, alice);
    appendFrame(joined, FrameMessage, "pong", 4);
    appendFrame(joined, FrameClose, "\xE8\x03\0\0", 4);
    seed("seed-client-session", 1, 13, joined);
    std::vector<char> shortHello;
    appendFrame(shortHello, FrameHello, "\1\0\0\0", 4);
    seed("seed-client-short-hello", 1, 0, shortHello);
}

void streams()
{
    DataStream stream;
    stream.openMemory(nullptr, 0);
    stream << std::string("name") << true << 3.25;
    stream << DataStream::VarInt(std::int64_t(-300)) << DataStream::VarInt(std::uint32_t(70000));
    stream.setIndexingSize(2);
    stream << std::vector<char>{'a', 'b', 'c'};
    stream.setIndexingSize(1);
    stream << std::string("short");
    // ops: text, bool, double, varint (signed), varint (unsigned), width 2, bytes, width 1, text
    const std::string ops{1, 6, 7, 4, 5, 16, 2, 0, 1};
    put("data_stream", "seed-mixed", withHead(ops, std::string(stream.getData(), stream.getSize())));
    put("data_stream", "seed-claims-more", withHead(std::string{32, 1, 2}, std::string("\xFF\xFF\xFF\x7F" "abc", 7)));
}

void compressed()
{
    const std::string text = "compressible text, compressible text, compressible text";
    std::string zlib;
    if (zlibCompress(text.data(), text.size(), zlib, 6))
        put("compression", "seed-zlib", zlib);
    ZstdCompressor compressor;
    put("compression", "seed-zstd", compressor.compress(text.data(), text.size(), 0));
    put("compression", "seed-zlib-claims-more", std::string("\xFF\xFF\xFF\xFF", 4) + zlib.substr(4));
}

void videos()
{
    testvideo::Options small;
    small.width = 16;
    small.height = 16;
    small.frames = 3;
    put("video", "seed-16x16-3-frames.ogv", testvideo::encode(small));
    testvideo::Options odd = small;
    odd.width = 17;
    odd.height = 15;
    put("video", "seed-17x15-odd.ogv", testvideo::encode(odd));
    testvideo::Options withSound = small;
    withSound.audioChannels = 1;
    withSound.audioRate = 8000;
    withSound.audioSeconds = 0.1;
    put("video", "seed-with-sound.ogv", testvideo::encode(withSound));
    testvideo::Options soundOnly = withSound;
    soundOnly.frames = 0;
    put("video", "seed-sound-only.ogg", testvideo::encode(soundOnly));
    // A header that claims a frame wider than the decoder takes.
    testvideo::Options wide = small;
    wide.patchHeader = [](int index, std::vector<std::uint8_t>& packet) {
        if (index == 0)
            testvideo::setFrameSize(packet, 100000, 16);
    };
    put("video", "seed-claims-100000-wide.ogv", testvideo::encode(wide));
    // A header that claims a frame of 65536 x 65536 pixels, over the image limit.
    testvideo::Options giant = small;
    giant.patchHeader = [](int index, std::vector<std::uint8_t>& packet) {
        if (index == 0)
            testvideo::setFrameSize(packet, 65536, 65536);
    };
    put("video", "seed-claims-65536-square.ogv", testvideo::encode(giant));
}

// Sound files written by the sound layer's writers, and damaged ones that once crashed the engine.
void sounds()
{
    put("sound", "seed-mono-8khz.wav", kvntest::encodeTone("wav", 1, 8000, 0.1));
    put("sound", "seed-stereo-8khz.flac", kvntest::encodeTone("flac", 2, 8000, 0.1));
    const std::string mono = kvntest::encodeTone("ogg", 1, 44100, 0.5);
    put("sound", "seed-mono.ogg", mono);
    put("sound", "seed-stereo-22khz.ogg", kvntest::encodeTone("ogg", 2, 22050, 0.25));
    // Headers that claim what was sized at once: 2^36-1 frames, 65,535 channels at 2^32-1 Hz,
    // 2^31-1 Hz, 32,767 channels.
    put("sound", "crash-flac-claims-2-36-frames.flac", kvntest::flacClaiming(0xFFFFFFFFFull));
    put("sound", "crash-wav-65535-channels.wav", kvntest::wavHeader(65535, 0xFFFFFFFFu));
    put("sound", "crash-wav-2-31-hz.wav", kvntest::wavHeader(1, 0x7FFFFFFFu));
    put("sound", "crash-wav-32767-channels.wav", kvntest::wavHeader(32767, 44100));
    // The data chunk before the format chunk: the WAV reader divided by a sample size of zero.
    const std::string wav = kvntest::wavHeader(1, 44100);
    put("sound", "crash-wav-data-before-format.wav", wav.substr(0, 12) + wav.substr(36, 8) + wav.substr(12, 24));
    // A last granule position that claims 2^40 frames.
    put("sound", "crash-vorbis-huge-granule.ogg", kvntest::withLastGranule(mono, std::uint64_t(1) << 40));
    // A setup header libvorbis reads but builds no decoder from: a second attempt divided by zero.
    const std::string damaged = kvntest::vorbisWithDamagedSetup();
    if (damaged.empty())
    {
        std::fprintf(stderr, "sound seeds: the Vorbis writer made another file; the damaged setup is not written\n");
        return;
    }
    put("sound", "crash-vorbis-damaged-setup.ogg", damaged);
    put("sound", "crash-vorbis-chained-damaged-setup.ogg", mono + kvntest::withSerial(damaged, 0x5EED));
}

// One small picture in every format the image decoder reads (run-length HDR scanlines at the
// widths that have them, 8 to 32767; the layouts of BMP and TGA other programs write, OS/2 BMPs
// with palettes among them; GIFs whose frames are smaller than their screen, with a background
// index or without; progressive JPEG up to 100 scans; a strip wider than GPUs' textures), and the
// damaged files that ended the process (a JPEG Huffman code the bundled decoder asserted on, a
// Huffman table of more symbols than it holds), allocated what a PNG chunk claimed, read a
// run-length HDR cut short forever, stalled it for seconds (files far too short for the pixels
// their header claims, or holding no channel, JPEG files of more scans than libjpeg's tools
// write) or loaded damaged pictures (BMP and TGA files missing pixel bytes, variants the decoder
// does not read right, an OS/2 BMP whose palette is missing).
void images()
{
    for (const imagefiles::Sample& sample : imagefiles::samples())
        put("image_blob", std::string("seed-3x2.") + sample.name, sample.bytes);
    put("image_blob", "seed-run-length-8x2.hdr", imagefiles::hdrRunLength(8, 2));
    put("image_blob", "seed-run-length-16x4.hdr", imagefiles::hdrRunLength(16, 4));
    put("image_blob", "seed-run-length-300x3.hdr", imagefiles::hdrRunLength(300, 3));
    put("image_blob", "seed-run-length-32767x1.hdr", imagefiles::hdrRunLength(32767, 1, true));
    put("image_blob", "seed-run-length-16x4-empty-span.hdr", imagefiles::hdrWithEmptySpan());
    put("image_blob", "seed-top-down-6x6.bmp", imagefiles::bmpTopDown(6, 6));
    put("image_blob", "seed-3x2-cmyk.jpg", imagefiles::jpgCmyk());
    put("image_blob", "seed-solid-64x64.gif", imagefiles::gifSolid(64, 64));
    put("image_blob", "seed-solid-64x64.pic", imagefiles::picSolid(64, 64));
    for (const std::size_t cut : {64, 80, 100, 105})
        put("image_blob", "crash-hdr-run-length-16x4-cut-at-" + std::to_string(cut) + ".hdr",
            imagefiles::hdrRunLength(16, 4).substr(0, cut));
    put("image_blob", "crash-hdr-claims-8192x8192.hdr", imagefiles::hdrWith(8192, 8192, std::string(73, '\x81')));
    put("image_blob", "crash-hdr-claims-67108864x1.hdr", imagefiles::hdrWith(67108864, 1, std::string(90, '\x81')));
    put("image_blob", "crash-ppm-header-only-8192x8192.ppm", "P6\n# a header and nothing else\n8192 8192\n255\n");
    put("image_blob", "crash-ppm-claims-1x67108864.ppm", "P6\n1 67108864\n255\n" + std::string(64, '\x7f'));
    put("image_blob", "crash-gif-screen-only-8192x8192.gif", imagefiles::gifScreenOnly(8192, 8192));
    put("image_blob", "crash-jpeg-arithmetic-cut-short.jpg", imagefiles::jpgArithmeticSolid().substr(0, 210));
    put("image_blob", "crash-jpeg-baseline-claims-8192x8192.jpg", imagefiles::jpgClaiming(8192, 8192));
    put("image_blob", "crash-pic-claims-8192x8192.pic", imagefiles::picSolid(8192, 8192, 10));
    put("image_blob", "crash-pic-no-channels.pic", imagefiles::picWithoutChannels(8192, 8192));
    put("image_blob", "crash-jpeg-bad-huffman-code.jpg", imagefiles::jpegWithBadHuffmanCode());
    put("image_blob", "crash-jpeg-huffman-table-over-256-symbols.jpg", imagefiles::jpegWithOversizedHuffmanTable());
    put("image_blob", "crash-png-data-chunk-claims-1-25-gib.png", imagefiles::pngWithOverlongChunk());
    put("image_blob", "crash-pnm-16-bit.ppm", imagefiles::pnm16());
    put("image_blob", "crash-bmp-header-claims-16384x16384.bmp", imagefiles::bmpHeaderOnly(16384, 16384));
    put("image_blob", "crash-tga-header-claims-16384x16384.tga", imagefiles::tgaHeaderOnly(16384, 16384));
    put("image_blob", "crash-bmp-header-claims-8192x8192.bmp", imagefiles::bmpHeaderOnly(8192, 8192));
    put("image_blob", "crash-tga-header-claims-8192x8192.tga", imagefiles::tgaHeaderOnly(8192, 8192));
    put("image_blob", "crash-psd-header-claims-8192x8192.psd", imagefiles::psdHeaderOnly(8192, 8192));
    put("image_blob", "seed-optimised-512x512-two-frames.gif",
        imagefiles::gifOptimised(512, 512, {{10, 10, 32, 32}, {100, 100, 8, 8}}));
    put("image_blob", "seed-progressive-3x2.jpg",
        imagefiles::jpgProgressive(imagefiles::sampleRGB(), 3, 2, TJPF_RGB, TJSAMP_444));
    put("image_blob", "seed-progressive-grey-64x64-64-scans.jpg", imagefiles::jpgGreyScans(64, 64));
    put("image_blob", "seed-3x2-v4-alpha.bmp", imagefiles::bmpLayout(108, 32));
    put("image_blob", "seed-3x2-v5.bmp", imagefiles::bmpLayout(124, 24));
    put("image_blob", "seed-3x2-8-bit-gap.bmp", imagefiles::bmpLayout(40, 8, 8));
    put("image_blob", "seed-3x2-mapped.tga", imagefiles::tgaLayout(1, 8));
    put("image_blob", "seed-3x2-mapped-run-length.tga", imagefiles::tgaLayout(9, 8, 4));
    put("image_blob", "seed-3x2-id-footer.tga", imagefiles::tgaLayout(2, 24, 3, false, true));
    put("image_blob", "crash-gif-frame-claims-400x400.gif", imagefiles::gifOptimised(512, 512, {{50, 50, 400, 400}}, 100));
    put("image_blob", "crash-psd-no-channels-512x512.psd", imagefiles::psdWithoutChannels(512, 512, 0));
    put("image_blob", "crash-psd-no-channels-run-length-512x512.psd", imagefiles::psdWithoutChannels(512, 512, 1));
    put("image_blob", "crash-pic-mixed-runs-no-channels-512x512.pic", imagefiles::picMixedWithoutChannels(512, 512));
    put("image_blob", "seed-progressive-grey-64x64-100-scans.jpg", imagefiles::jpgGreyScans(64, 100));
    put("image_blob", "crash-jpeg-101-scans.jpg", imagefiles::jpgGreyScans(64, 101));
    for (const unsigned bits : {1u, 4u, 8u})
        put("image_blob", "seed-os2-17x16-" + std::to_string(bits) + "-bit.bmp", imagefiles::bmpOs2(bits));
    put("image_blob", "crash-bmp-os2-no-palette.bmp", imagefiles::bmpOs2(8, 0));
    put("image_blob", "seed-gif-background-index-2-128x96.gif",
        imagefiles::gifOptimised(128, 96, {{20, 10, 16, 16}}, ~std::uint64_t(0), 2));
    put("image_blob", "seed-png-16385x1.png", imagefiles::pngSolid(16385, 1));
    put("image_blob", "crash-bmp-top-down-cut-at-130.bmp", imagefiles::bmpTopDown(6, 6).substr(0, 130));
    const std::string mapped = imagefiles::tgaLayout(1, 8);
    put("image_blob", "crash-tga-mapped-one-byte-short.tga", mapped.substr(0, mapped.size() - 1));
    put("image_blob", "crash-bmp-run-length.bmp", imagefiles::bmpRunLength());
    put("image_blob", "crash-psd-16-bit-run-length.psd", imagefiles::psd16RunLength());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    root = argv[1];
    packages();
    zips();
    packets();
    tcpFrames();
    stringBuffers();
    settings();
    galaxyWorlds();
    steamWorlds();
    steamIpFrames();
    steamIpConnection();
    streams();
    compressed();
    videos();
    sounds();
    images();
    return 0;
}
