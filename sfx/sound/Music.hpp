#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <SFML/Audio/InputSoundFile.hpp>
#include <SFML/System/InputStream.hpp>
#include <SFML/System/MemoryInputStream.hpp>

#include "sfx/sound/SoundStream.hpp"

namespace kvn
{

// A stream over an encoded sound file (anything sf::InputSoundFile decodes), with loop points.
class Music : public SoundStream
{
public:
    // A stretch of the file in time (offset, length).
    struct TimeSpan
    {
        sf::Time offset;
        sf::Time length;
    };

    Music();
    ~Music() override;

    // The bytes must outlive the music (they are read while it streams). A file is refused (false,
    // the reason in getOpenError) when its header claims what no real file has (see
    // SoundFileCheck.hpp) or its first samples do not decode. A stream that later meets damaged
    // data ends there: its decoder is not asked again, and seeks and loops do nothing.
    bool openFromMemory(const void* data, std::size_t size);
    // The stream must outlive the music.
    bool openFromStream(sf::InputStream& stream);
    // Why the last open failed; empty after one that succeeded.
    const std::string& getOpenError() const { return openError; }

    sf::Time getDuration() const;
    // The span looped when looping; the whole file after opening.
    TimeSpan getLoopPoints() const;
    // Keeps the span when it starts inside the file and is at least one sample long (a span
    // running past the end ends at the end); otherwise logs why and keeps the old one. The
    // stream goes on in the status it had, from where it was.
    void setLoopPoints(TimeSpan points);

protected:
    bool onGetData(Chunk& data) override;
    void onSeek(sf::Time offset) override;
    std::int64_t onLoop() override;

private:
    bool open(sf::InputStream& stream);
    void setUp();
    std::uint64_t timeToSamples(sf::Time position) const;
    sf::Time samplesToTime(std::uint64_t samples) const;

    sf::MemoryInputStream memory; // the bytes of openFromMemory
    sf::InputSoundFile file;
    std::vector<sf::Int16> samples;
    mutable std::mutex mutex;
    bool decodable = false; // opened, and its decoder has not stopped before the end
    std::string openError;
    std::uint64_t loopOffset = 0; // in samples (all channels counted)
    std::uint64_t loopLength = 0;
    Logger logger{"Music"};
};

} // namespace kvn
