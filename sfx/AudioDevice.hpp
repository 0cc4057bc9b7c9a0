#pragma once

#include <string>

namespace kvn::sfx
{

// Whether this process can play sound. The default audio output is tried once, on the first call
// (before any sound object opens it); when it does not open, one warning names the cause and says
// that sound is off, and the audio players then make silent sources instead of sound objects, so
// the device is never tried again and nothing else about it is reported.
bool isSoundAvailable();

// Tries to open the default audio output and closes it again. Empty when it opened, else the
// reason it did not. What the audio libraries print while they try goes nowhere when the device
// fails (the reason is taken from it); when it opens, their output is passed on unchanged.
std::string tryAudioDevice();

} // namespace kvn::sfx
