#include "sfx/AudioDevice.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include <AL/alc.h>

#include "core/Logger.hpp"

namespace kvn::sfx
{

namespace
{

// While it lives, whatever is written to the standard error stream goes into a memory file.
class ErrorOutputCapture
{
public:
    ErrorOutputCapture()
    {
        std::fflush(stderr);
        file = ::memfd_create("kvn-audio-device", MFD_CLOEXEC);
        if (file < 0)
            return;
        saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved >= 0 && ::dup2(file, 2) < 0)
        {
            ::close(saved);
            saved = -1;
        }
    }
    ~ErrorOutputCapture() { finish(); }
    ErrorOutputCapture(const ErrorOutputCapture&) = delete;
    ErrorOutputCapture& operator=(const ErrorOutputCapture&) = delete;

    // Puts the stream back and returns what was written to it meanwhile.
    std::string finish()
    {
        std::string text;
        if (saved >= 0)
        {
            std::fflush(stderr);
            ::dup2(saved, 2);
            ::close(saved);
            saved = -1;
            char chunk[4096];
            ::lseek(file, 0, SEEK_SET);
            for (ssize_t n; (n = ::read(file, chunk, sizeof chunk)) > 0;)
                text.append(chunk, static_cast<std::size_t>(n));
        }
        if (file >= 0)
            ::close(file);
        file = -1;
        return text;
    }

private:
    int file = -1;
    int saved = -1;
};

// OpenAL Soft reports why a device did not open as "AL lib: (EE) <function>: <reason>"; the last
// such line is the reason, without the function's name.
std::string reasonFrom(const std::string& output)
{
    static const std::string marker = "AL lib: (EE) ";
    std::string reason;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind(marker, 0) != 0)
            continue;
        reason = line.substr(marker.size());
        std::size_t colon = reason.find(": ");
        if (colon != std::string::npos && reason.find(' ') > colon)
            reason.erase(0, colon + 2);
    }
    return reason.empty() ? "the audio library found no output it could use" : reason;
}

} // namespace

std::string tryAudioDevice()
{
    // The audio libraries print their own complaints on the error stream (a missing sound card
    // costs several lines). When the device fails they are replaced by one warning that carries
    // their reason; when it opens they are passed on as they were.
    ErrorOutputCapture capture;
    ALCdevice* device = alcOpenDevice(nullptr);
    std::string output = capture.finish();
    if (!device)
        return reasonFrom(output);
    alcCloseDevice(device);
    if (!output.empty())
        std::fwrite(output.data(), 1, output.size(), stderr);
    return {};
}

bool isSoundAvailable()
{
    static const bool available = [] {
        std::string reason = tryAudioDevice();
        if (reason.empty())
            return true;
        Logger("SoundPlayer").warn("Sound is off: no audio device could be opened ({}).", reason);
        return false;
    }();
    return available;
}

} // namespace kvn::sfx
