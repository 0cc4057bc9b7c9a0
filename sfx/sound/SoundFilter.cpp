/*
 * Each object creates one OpenAL EFX filter, sets its type and gains with alFilteri and alFilterf,
 * and sets or clears it on a source's direct path with alSourcei. The subclass constructors choose
 * the filter type and then set every gain to 1.0, so a fresh filter leaves sound unchanged until
 * its gains are lowered.
 */
#include "sfx/sound/SoundFilter.hpp"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/efx.h>

namespace kvn
{

SoundFilter::SoundFilter()
{
    // Starts at 0, so id stays 0 when alGenFilters writes no name, and the destructor then deletes
    // nothing.
    ALuint name = 0;
    alGenFilters(1, &name);
    id = name;
}

SoundFilter::~SoundFilter()
{
    ALuint name = id;
    if (name != 0)
        alDeleteFilters(1, &name);
}

void SoundFilter::apply(unsigned int source) const
{
    // alSourcei takes a signed value, so the unsigned filter name is cast; the source keeps the
    // filter's parameters as they are at this call.
    alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(id));
}

void SoundFilter::detach(unsigned int source) const
{
    // AL_FILTER_NULL clears whatever filter the source has, even one that is not this object.
    alSourcei(source, AL_DIRECT_FILTER, AL_FILTER_NULL);
}

void SoundFilter::setType(int type)
{
    alFilteri(id, AL_FILTER_TYPE, type);
}

void SoundFilter::setParameter(int parameter, float value)
{
    alFilterf(id, parameter, value);
}

float SoundFilter::getParameter(int parameter) const
{
    ALfloat value = 1.0f;
    alGetFilterf(id, parameter, &value);
    return value;
}

LowPassFilter::LowPassFilter()
{
    // The type is set before any parameter, because EFX accepts low-pass parameters only on a
    // filter of the low-pass type.
    setType(AL_FILTER_LOWPASS);
    setParameter(AL_LOWPASS_GAIN, 1.0f);
    setParameter(AL_LOWPASS_GAINHF, 1.0f);
}

void LowPassFilter::setGain(float gain) { setParameter(AL_LOWPASS_GAIN, gain); }
float LowPassFilter::getGain() const { return getParameter(AL_LOWPASS_GAIN); }
void LowPassFilter::setGainHF(float gain) { setParameter(AL_LOWPASS_GAINHF, gain); }
float LowPassFilter::getGainHF() const { return getParameter(AL_LOWPASS_GAINHF); }

HighPassFilter::HighPassFilter()
{
    // Same order as the low-pass filter: type first, then its two gains at 1.0.
    setType(AL_FILTER_HIGHPASS);
    setParameter(AL_HIGHPASS_GAIN, 1.0f);
    setParameter(AL_HIGHPASS_GAINLF, 1.0f);
}

void HighPassFilter::setGain(float gain) { setParameter(AL_HIGHPASS_GAIN, gain); }
float HighPassFilter::getGain() const { return getParameter(AL_HIGHPASS_GAIN); }
void HighPassFilter::setGainLF(float gain) { setParameter(AL_HIGHPASS_GAINLF, gain); }
float HighPassFilter::getGainLF() const { return getParameter(AL_HIGHPASS_GAINLF); }

BandPassFilter::BandPassFilter()
{
    // A band-pass filter has both a low- and a high-frequency gain, so three gains start at 1.0.
    setType(AL_FILTER_BANDPASS);
    setParameter(AL_BANDPASS_GAIN, 1.0f);
    setParameter(AL_BANDPASS_GAINLF, 1.0f);
    setParameter(AL_BANDPASS_GAINHF, 1.0f);
}

void BandPassFilter::setGain(float gain) { setParameter(AL_BANDPASS_GAIN, gain); }
float BandPassFilter::getGain() const { return getParameter(AL_BANDPASS_GAIN); }
void BandPassFilter::setGainLF(float gain) { setParameter(AL_BANDPASS_GAINLF, gain); }
float BandPassFilter::getGainLF() const { return getParameter(AL_BANDPASS_GAINLF); }
void BandPassFilter::setGainHF(float gain) { setParameter(AL_BANDPASS_GAINHF, gain); }
float BandPassFilter::getGainHF() const { return getParameter(AL_BANDPASS_GAINHF); }

} // namespace kvn
