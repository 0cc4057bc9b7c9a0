#pragma once

// Opening sound files without trusting their headers. A header states the channel count, the
// sample rate and the number of samples; the sound layer sizes its buffers from them, and a failed
// allocation ends the process. So every file is looked at before anything is sized from it, and
// refused with the reason when it claims what no real file has. A whole file is decoded into a
// buffer that grows only as samples are really produced.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <SFML/Audio/InputSoundFile.hpp>
#include <SFML/Audio/SoundBuffer.hpp>
#include <SFML/System/InputStream.hpp>

namespace kvn
{

// The most samples (all channels counted) one decoded buffer holds: OpenAL takes a buffer's size
// as a signed 32-bit count of bytes, two per sample. About 3 h 22 min of 44.1 kHz stereo.
constexpr std::uint64_t MaxBufferSamples = 0x3fffffff;

// Opens `file` on `stream` (which must outlive it) after checking what the file claims. Refused,
// with the reason in `error`: a file the sound layer does not read; a WAV file whose data chunk
// comes before its format chunk; an Ogg file with a Vorbis stream whose setup libvorbis cannot
// build a decoder from; a channel count the sound layer does
// not play (it plays 1, 2, 4, 6, 7 or 8); a sample rate outside 1 Hz to 1,048,575 Hz; no
// samples; more samples than the bytes present can hold (see the .cpp); with `whole`, more samples
// than one buffer holds. The file is not read beyond its header.
bool openSoundFile(sf::InputSoundFile& file, sf::InputStream& stream, bool whole, std::string& error);

// Decodes a whole sound file into a buffer, checked as above. Damaged data (decoding ends before
// the samples the header claims) is refused too; the decoder is not asked again after it stopped.
// None, with the reason in `error`, when refused.
std::unique_ptr<sf::SoundBuffer> decodeSoundFile(sf::InputStream& stream, std::string& error);
std::unique_ptr<sf::SoundBuffer> decodeSoundFile(const void* data, std::size_t size, std::string& error);

} // namespace kvn
