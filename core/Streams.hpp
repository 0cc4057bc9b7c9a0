#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <SFML/System/FileInputStream.hpp>
#include <SFML/System/MemoryInputStream.hpp>

// A file input stream that opens its file on first use. Each of read, seek, tell and getSize
// first performs a pending open (once per setFileName, successful or not), then answers as
// sf::FileInputStream does: -1 when there is no open file. Failures never throw.
class LazyFileInputStream : public sf::FileInputStream
{
public:
    LazyFileInputStream() = default;

    // Remembers the path; no file is touched until the stream is used.
    void setFileName(std::string path);

    sf::Int64 read(void* data, sf::Int64 size) override;
    sf::Int64 seek(sf::Int64 position) override;
    sf::Int64 tell() override;
    sf::Int64 getSize() override;

private:
    void openPending();

    std::string pendingPath;
};

// An input stream over bytes it owns. Behaves as sf::MemoryInputStream (every operation answers
// -1 over a buffer without storage), except that a negative seek position is refused with -1
// instead of moving the read offset in front of the buffer.
class OwningMemoryStream : public sf::MemoryInputStream
{
public:
    explicit OwningMemoryStream(std::vector<std::uint8_t> bytes);

    sf::Int64 seek(sf::Int64 position) override;

    const std::vector<std::uint8_t>& getBuffer() const { return buffer; }

private:
    std::vector<std::uint8_t> buffer;
};

// A stream buffer that accepts every write and keeps nothing.
class NullOutputBuffer : public std::streambuf
{
protected:
    int_type overflow(int_type) override { return 1; }
    std::streamsize xsputn(const char_type*, std::streamsize count) override { return count; }
};

// An output stream whose writes all succeed and vanish.
class NullOutputStream : public std::ostream
{
public:
    NullOutputStream() : std::ostream(&buffer) {}

private:
    NullOutputBuffer buffer;
};

// A text buffer shared by several threads; every operation holds the mutex.
class LockedStringStream
{
public:
    explicit LockedStringStream(std::ostream* target = nullptr) : target(target) {}

    std::string getText() const;
    void setText(const std::string& text);
    // Stores the new text and returns the old one.
    std::string exchangeText(const std::string& text);
    void clearErrorState();
    // Appends to the text.
    void write(const std::string& text);

    std::ostream* getTarget() const { return target; }

private:
    mutable std::mutex mutex;
    std::ostringstream stream;
    std::ostream* target;
};
