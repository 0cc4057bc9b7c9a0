#pragma once

#include <SFML/Audio/AlResource.hpp>

namespace kvn
{

// One OpenAL EFX filter object for the direct path of sources. The filter keeps the audio device
// open while it exists, so it may be made before any sound. Parameters live in the OpenAL object
// and reach a source only when the filter is applied to it again.
class SoundFilter : private sf::AlResource
{
public:
    virtual ~SoundFilter();
    SoundFilter(const SoundFilter&) = delete;
    SoundFilter& operator=(const SoundFilter&) = delete;

    // Sets this filter on the source's direct path.
    void apply(unsigned int source) const;
    // Clears the direct-path filter of the source (whichever filter it had).
    void detach(unsigned int source) const;

    unsigned int getId() const { return id; }

protected:
    SoundFilter();
    void setParameter(int parameter, float value);
    // 1.0 when OpenAL answers nothing (no EFX, bad parameter).
    float getParameter(int parameter) const;
    void setType(int type);

private:
    unsigned int id = 0;
};

class LowPassFilter : public SoundFilter
{
public:
    LowPassFilter();
    void setGain(float gain);
    float getGain() const;
    void setGainHF(float gain);
    float getGainHF() const;
};

class HighPassFilter : public SoundFilter
{
public:
    HighPassFilter();
    void setGain(float gain);
    float getGain() const;
    void setGainLF(float gain);
    float getGainLF() const;
};

class BandPassFilter : public SoundFilter
{
public:
    BandPassFilter();
    void setGain(float gain);
    float getGain() const;
    void setGainLF(float gain);
    float getGainLF() const;
    void setGainHF(float gain);
    float getGainHF() const;
};

} // namespace kvn
