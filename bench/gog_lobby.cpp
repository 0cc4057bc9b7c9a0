// Galaxy lobby framing (split, push, pop of one message) against the UDP codec's round trip of
// the same message. Goal: at most twice the codec's time.

#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/DataStream.hpp"
#include "net/Packet.hpp"
#include "platform/gog/net/PacketAssembler.hpp"

namespace
{

// Byte i is the low eight bits of i * 31, so bytes 0, 1 and 9 are 0, 31 and 23 (279 - 256), and
// every run frames the same payload.
std::vector<char> message(std::size_t size)
{
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31);
    return bytes;
}

// Each iteration splits the whole message, pushes every piece into one assembler kept across
// iterations, and pops the reassembled message into out, whose storage is also reused.
void GalaxyFraming(benchmark::State& state)
{
    const std::vector<char> original = message(static_cast<std::size_t>(state.range(0)));
    kvn::net::gog::PacketAssembler assembler;
    std::vector<char> out;
    for (auto _ : state)
    {
        // Each packet is taken by value from what split returns before it is pushed.
        for (const kvn::net::gog::PacketRun::Packet packet : kvn::net::gog::PacketAssembler::split(original))
            assembler.push(packet);
        assembler.pop(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Each iteration writes the packet into a fresh memory stream, seeks back to its start and reads
// it into read, so a round trip is measured against the framing.
void UdpCodec(benchmark::State& state)
{
    const kvn::net::Packet original = kvn::net::MessagePacket{message(static_cast<std::size_t>(state.range(0)))};
    kvn::net::Packet read;
    for (auto _ : state)
    {
        DataStream stream;
        stream.openMemory(nullptr, 0);
        kvn::net::writePacket(stream, original);
        stream.seek(0);
        kvn::net::readPacket(stream, read);
        benchmark::DoNotOptimize(&read);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

// Sizes of 100, 1400 and 60000 bytes; the bytes processed count only the payload, the same for
// both benchmarks.
BENCHMARK(GalaxyFraming)->Arg(100)->Arg(1400)->Arg(60000);
BENCHMARK(UdpCodec)->Arg(100)->Arg(1400)->Arg(60000);
