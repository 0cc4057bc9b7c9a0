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
// reason it did not. The error stream is taken in while the libraries try (the reason is read
// from it): when the device fails, what they printed there goes nowhere, and so does anything
// another thread wrote there in that moment; when it opens, it is all passed on unchanged.
std::string tryAudioDevice();

} // namespace kvn::sfx
