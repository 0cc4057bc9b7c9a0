#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

// Binary reader and writer over an owned byte buffer (memory mode) or a buffered file (file
// mode). One position serves reads and writes. Fixed-width values travel in the machine's byte
// order (little-endian everywhere the engine runs); strings and byte vectors carry a size
// prefix of 1, 2 or 4 bytes (the indexing size, 4 unless changed).
//
// Reads never throw: a failed or short read shows in the result and in the position, which
// still advances by the requested count, so callers may check isValid() once after a series of
// reads. A read that runs past the end of a memory stream answers true with the missing bytes
// left untouched; isValid() is false from then on and every further read fails.
class DataStream
{
public:
    // An indexing size other than 1, 2 or 4 was given or found.
    class SizerException : public std::exception
    {
    public:
        const char* what() const noexcept override;
    };

    // A size did not fit the indexing size when written.
    class ListSizeException : public std::exception
    {
    public:
        ListSizeException(std::uint64_t size, std::uint64_t maximum);
        const char* what() const noexcept override;

    private:
        std::string message;
    };

    // Sets an indexing size for its own lifetime and restores the previous one when it goes.
    class IndexingSizeGuard
    {
    public:
        IndexingSizeGuard(DataStream& stream, std::uint8_t size);
        ~IndexingSizeGuard();
        IndexingSizeGuard(const IndexingSizeGuard&) = delete;
        IndexingSizeGuard& operator=(const IndexingSizeGuard&) = delete;

    private:
        DataStream& stream;
        std::uint8_t previous;
    };

    // Names one 32- or 64-bit integer so that it travels in the variable-length encoding
    // (7-bit groups, least significant first; signed values zig-zag mapped). Writing accepts
    // temporaries: stream << DataStream::VarInt(std::uint64_t(300)).
    template <typename T> class VarInt
    {
        using Plain = std::remove_const_t<T>;
        static_assert(std::is_integral_v<Plain> && !std::is_same_v<Plain, bool> &&
                          (sizeof(Plain) == 4 || sizeof(Plain) == 8),
            "VarInt needs a 32- or 64-bit integer");

    public:
        explicit VarInt(T& value) : value(value) {}
        T& value;
    };
    template <typename T> VarInt(T&) -> VarInt<T>;
    template <typename T> VarInt(T&&) -> VarInt<const T>;

    DataStream();
    ~DataStream();
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;
    // The moved-from stream is left closed and gives up its file.
    DataStream(DataStream&& other) noexcept;
    DataStream& operator=(DataStream&& other) noexcept;

    // Opens a file for binary reading. Files of 0x7FFFFFFF bytes or more are refused.
    bool openFile(const std::string& path);
    // Creates or truncates a file for binary writing.
    bool createFile(const std::string& path);
    // Memory mode over the given bytes (taken over, not copied).
    bool openMemory(std::vector<char> data);
    // Memory mode over a copy of the bytes.
    bool openMemory(const void* data, std::size_t size);
    void close();
    // Hands the bytes a file stream still buffers to the system; false when that fails (a full
    // disk, for instance). Memory streams answer true.
    bool flush();

    bool read(void* out, std::size_t n);
    bool write(const void* data, std::size_t n);

    std::uint32_t readSize();
    void writeSize(std::uint32_t size);
    void setIndexingSize(std::uint8_t size);
    std::uint8_t getIndexingSize() const { return indexingSize; }

    // Whole content from offset 0, at most maxBytes of it; the position is not used or changed.
    bool readAll(std::string& out, std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());
    bool readAll(std::vector<char>& out, std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());
    // The whole content; in file mode the file is read once and kept.
    const char* getData();
    std::uint64_t getSize() const;
    bool setContent(const void* data, std::size_t n);
    bool setContent(const std::string& data);
    void clear();

    void seek(std::uint64_t pos) { position = pos; }
    void skip(std::uint64_t n) { position += n; }
    void seekFromEnd(std::uint64_t n) { position = getSize() - n; }
    std::uint64_t tell() const { return position; }

    bool isOpen() const { return opened; }
    bool isValid() const { return opened && position <= getSize(); }
    bool isAtEnd() const { return !opened || position == getSize(); }
    bool hasRemaining() const { return opened && position < getSize(); }

    // Fixed-width values, exactly as they lie in memory.
    template <typename T>
        requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
    DataStream& operator>>(T& value)
    {
        read(&value, sizeof(T));
        return *this;
    }
    template <typename T>
        requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
    DataStream& operator<<(T value)
    {
        write(&value, sizeof(T));
        return *this;
    }

    DataStream& operator>>(bool& value);
    DataStream& operator<<(bool value);
    DataStream& operator>>(std::string& value);
    DataStream& operator<<(const std::string& value);
    DataStream& operator<<(const char* value);
    DataStream& operator>>(std::vector<char>& value);
    DataStream& operator<<(const std::vector<char>& value);
    DataStream& operator>>(std::vector<unsigned char>& value);
    DataStream& operator<<(const std::vector<unsigned char>& value);

    template <typename T> DataStream& operator>>(VarInt<T> v)
    {
        static_assert(!std::is_const_v<T>, "cannot read into a const VarInt");
        std::uint64_t raw = readVarInt();
        if constexpr (std::is_signed_v<T>)
            v.value = static_cast<T>(static_cast<std::int64_t>((raw >> 1) ^ (0 - (raw & 1))));
        else
            v.value = static_cast<T>(raw);
        return *this;
    }
    template <typename T> DataStream& operator<<(VarInt<T> v)
    {
        using Plain = std::remove_const_t<T>;
        if constexpr (std::is_signed_v<Plain>)
        {
            std::int64_t s = static_cast<std::int64_t>(v.value);
            writeVarInt((static_cast<std::uint64_t>(s) << 1) ^ static_cast<std::uint64_t>(s >> 63));
        }
        else
            writeVarInt(static_cast<std::uint64_t>(v.value));
        return *this;
    }

    std::uint64_t readVarInt();
    void writeVarInt(std::uint64_t value);

private:
    // Length prefix check and write for lengths that may exceed 32 bits.
    void writeLength(std::uint64_t length);
    // Reads a length prefix and then up to that many bytes, never more than the stream holds;
    // the position still advances by the announced count.
    template <typename Container> void readPrefixed(Container& out);
    void resetFile();

    std::vector<char> buffer;
    std::uint64_t position = 0;
    std::uint64_t fileSize = 0;
    std::FILE* file = nullptr;
    std::vector<char> fileCache;
    std::string fileName;
    bool fileMode = false;
    bool opened = false;
    bool writeMode = false;
    bool fileCached = false;
    std::uint8_t indexingSize = 4;
};

