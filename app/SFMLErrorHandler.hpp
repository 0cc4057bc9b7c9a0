#pragma once

#include <atomic>
#include <cstdint>
#include <streambuf>

#include "core/Logger.hpp"

// Stream buffer for SFML's error stream: every line written to it is logged at error level
// through the logger "SFML". Only the first 500 lines of the process are logged; later ones are
// counted and dropped. Without a put area every character reaches overflow(), and the line being
// built lives per thread, so any thread may write.
class SFMLErrorHandler : public std::streambuf
{
public:
    static constexpr std::uint32_t MaxLines = 500;

    SFMLErrorHandler();
    ~SFMLErrorHandler() override;

    // Lines seen so far, logged or not.
    std::uint32_t getLineCount() const { return lineCount.load(); }
    // Lines the calling thread has written so far: whether a call of SFML's complained.
    static std::uint32_t getThreadLineCount();

protected:
    int_type overflow(int_type character) override;

private:
    Logger logger{"SFML"};
    std::atomic<std::uint32_t> lineCount{0};
};
