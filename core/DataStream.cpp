/*
 * Reads and writes binary values through one position, either into an in-memory byte buffer or
 * through a file that is opened read-only or created for writing. openFile, createFile and
 * openMemory each call close first, so any earlier file or buffer is dropped. Strings and byte
 * vectors carry a length prefix of 1, 2 or 4 bytes, chosen by indexingSize, which
 * IndexingSizeGuard can change for a scope. Integers can also be written as 7-bit varints. A read
 * past the end still moves the position, so an overrun shows up later as a position beyond
 * getSize.
 */
#include "core/DataStream.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include <sys/stat.h>

// Values are copied as raw bytes with memcpy, fread and fwrite, so the stream's byte order is the
// machine's; this check limits builds to little-endian machines.
static_assert(std::endian::native == std::endian::little, "DataStream writes the machine's byte order");

namespace
{
// Files at or above this length are refused: positions are kept below 2 GiB in file mode.
constexpr std::uint64_t maxFileLength = 0x7FFFFFFF;

// Every file read and write seeks to the stream's own position first, because that position, not
// the FILE's offset, is the one that counts.
bool seekFile(std::FILE* file, std::uint64_t position)
{
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}
} // namespace

const char* DataStream::SizerException::what() const noexcept
{
    return "DataStream: Invalid indexing size: must be one of 1, 2 or 4.";
}

DataStream::ListSizeException::ListSizeException(std::uint64_t size, std::uint64_t maximum)
    : message("DataStream: Indexing size (" + std::to_string(size) + ") exceeds maximum allowed value (" +
              std::to_string(maximum) + ").")
{
}

const char* DataStream::ListSizeException::what() const noexcept
{
    return message.c_str();
}

// If size is not 1, 2 or 4, setIndexingSize throws before changing anything, so the stream keeps
// its old size and no destructor runs.
DataStream::IndexingSizeGuard::IndexingSizeGuard(DataStream& stream, std::uint8_t size)
    : stream(stream), previous(stream.getIndexingSize())
{
    stream.setIndexingSize(size);
}

DataStream::IndexingSizeGuard::~IndexingSizeGuard()
{
    // Assigns the field directly because previous already passed the check, so the destructor
    // cannot throw.
    stream.indexingSize = previous;
}

DataStream::DataStream() = default;

DataStream::~DataStream()
{
    if (file)
        std::fclose(file);
}

DataStream::DataStream(DataStream&& other) noexcept
    : buffer(std::move(other.buffer)), position(other.position), fileSize(other.fileSize),
      file(std::exchange(other.file, nullptr)), fileCache(std::move(other.fileCache)),
      fileName(std::move(other.fileName)), fileMode(other.fileMode), opened(other.opened),
      writeMode(other.writeMode), fileCached(other.fileCached), indexingSize(other.indexingSize)
{
    // other.file is already null, so close does not close the file that was handed over; other is
    // left empty and not opened.
    other.close();
}

DataStream& DataStream::operator=(DataStream&& other) noexcept
{
    if (this != &other)
    {
        // Closes this stream's own file before taking other's, so it does not leak.
        resetFile();
        buffer = std::move(other.buffer);
        position = other.position;
        fileSize = other.fileSize;
        file = std::exchange(other.file, nullptr);
        fileCache = std::move(other.fileCache);
        fileName = std::move(other.fileName);
        fileMode = other.fileMode;
        opened = other.opened;
        writeMode = other.writeMode;
        fileCached = other.fileCached;
        indexingSize = other.indexingSize;
        other.close();
    }
    return *this;
}

void DataStream::resetFile()
{
    if (file)
    {
        std::fclose(file);
        file = nullptr;
    }
    fileCache.clear();
    fileCache.shrink_to_fit();
    fileCached = false;
}

bool DataStream::openFile(const std::string& path)
{
    close();
    fileName = path;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Directories and files of maxFileLength bytes or more are refused and closed; fileName stays
    // set even when the open fails.
    struct stat info;
    if (fstat(fileno(f), &info) != 0 || S_ISDIR(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) >= maxFileLength)
    {
        std::fclose(f);
        return false;
    }
    file = f;
    fileSize = static_cast<std::uint64_t>(info.st_size);
    fileMode = true;
    opened = true;
    writeMode = false;
    position = 0;
    return true;
}

bool DataStream::createFile(const std::string& path)
{
    close();
    fileName = path;
    // Read access as well, so that readAll and getData work on what was written.
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (!f)
        return false;
    file = f;
    // "w+b" truncates an existing file, so the size starts at zero.
    fileSize = 0;
    fileMode = true;
    opened = true;
    writeMode = true;
    position = 0;
    return true;
}

bool DataStream::openMemory(std::vector<char> data)
{
    close();
    buffer = std::move(data);
    opened = true;
    return true;
}

bool DataStream::openMemory(const void* data, std::size_t size)
{
    close();
    // A null pointer or a zero size still gives an opened stream, with an empty buffer.
    if (data && size > 0)
    {
        const char* bytes = static_cast<const char*>(data);
        buffer.assign(bytes, bytes + size);
    }
    opened = true;
    return true;
}

void DataStream::close()
{
    resetFile();
    buffer.clear();
    buffer.shrink_to_fit();
    position = 0;
    fileSize = 0;
    fileMode = false;
    writeMode = false;
    opened = false;
}

bool DataStream::flush()
{
    // Memory mode has nothing to flush, so it returns true.
    return !file || std::fflush(file) == 0;
}

std::uint64_t DataStream::getSize() const
{
    return fileMode ? fileSize : buffer.size();
}

bool DataStream::read(void* out, std::size_t n)
{
    if (n == 0)
        return true;
    if (!out)
        return false;
    const std::uint64_t size = getSize();
    // Example: with size 10 and position 10, read(out, 4) leaves out untouched, moves the position
    // to 14 and returns false.
    if (!opened || position >= size)
    {
        position += n;
        return false;
    }
    if (fileMode)
    {
        std::size_t got = 0;
        if (seekFile(file, position))
            got = std::fread(out, 1, n, file);
        position += got;
        return got == n;
    }
    const std::uint64_t available = std::min<std::uint64_t>(n, size - position);
    std::memcpy(out, buffer.data() + position, available);
    position += n;
    return true;
}

bool DataStream::write(const void* data, std::size_t n)
{
    // A write on a stream that is not opened turns it into an empty memory stream first.
    if (!opened)
    {
        close();
        opened = true;
    }
    if (n == 0)
        return true;
    if (!data)
        return false;
    if (!fileMode)
    {
        // Writing past the end grows the buffer with zero fill. Example: a 4-byte buffer at
        // position 8, given 2 bytes, becomes 10 bytes, and bytes 4 to 7 are zero.
        const std::uint64_t end = position + n;
        if (end > buffer.size())
            buffer.resize(end);
        std::memcpy(buffer.data() + position, data, n);
        position = end;
        return true;
    }
    // A file from openFile is read-only, so writes to it are refused.
    if (!writeMode)
        return false;
    std::size_t written = 0;
    if (seekFile(file, position))
        written = std::fwrite(data, 1, n, file);
    position += written;
    // fileSize grows only when a write ends past the old end.
    fileSize = std::max(fileSize, position);
    return written == n;
}

std::uint32_t DataStream::readSize()
{
    if (indexingSize != 1 && indexingSize != 2 && indexingSize != 4)
        throw SizerException();
    std::uint32_t size = 0;
    // Only the low indexingSize bytes of the zeroed value are filled, which gives the right number
    // on a little-endian machine; if nothing can be read, the result is 0.
    read(&size, indexingSize);
    return size;
}

void DataStream::writeSize(std::uint32_t size)
{
    writeLength(size);
}

void DataStream::writeLength(std::uint64_t length)
{
    // Each prefix width has its own limit. Example: with width 1, a length of 300 throws
    // ListSizeException(300, 255) and nothing is written.
    switch (indexingSize)
    {
    case 1:
        if (length > 0xFF)
            throw ListSizeException(length, 0xFF);
        break;
    case 2:
        if (length > 0xFFFF)
            throw ListSizeException(length, 0xFFFF);
        break;
    case 4:
        if (length > 0xFFFFFFFF)
            throw ListSizeException(length, 0xFFFFFFFF);
        break;
    default:
        throw SizerException();
    }
    // Writes the low indexingSize bytes of the value.
    const std::uint32_t value = static_cast<std::uint32_t>(length);
    write(&value, indexingSize);
}

void DataStream::setIndexingSize(std::uint8_t size)
{
    if (size != 1 && size != 2 && size != 4)
        throw SizerException();
    indexingSize = size;
}

template <typename Container> void DataStream::readPrefixed(Container& out)
{
    const std::uint64_t announced = readSize();
    const std::uint64_t start = position;
    const std::uint64_t size = getSize();
    // Only what the stream really holds is allocated and read; a prefix that claims more
    // still moves the position past the end, so the stream reports itself invalid.
    const std::uint64_t available = (opened && start < size) ? size - start : 0;
    const std::uint64_t count = std::min(announced, available);
    // The container is zero-filled first, so bytes that a failed file read does not reach stay
    // zero.
    out.assign(count, 0);
    if (count > 0)
        read(out.data(), count);
    position = start + announced;
}

DataStream& DataStream::operator>>(bool& value)
{
    // The byte starts from the current value, so a read past the end leaves value unchanged.
    std::uint8_t byte = value ? 1 : 0;
    read(&byte, 1);
    value = byte != 0;
    return *this;
}

DataStream& DataStream::operator<<(bool value)
{
    const std::uint8_t byte = value ? 1 : 0;
    write(&byte, 1);
    return *this;
}

DataStream& DataStream::operator>>(std::string& value)
{
    readPrefixed(value);
    return *this;
}

DataStream& DataStream::operator<<(const std::string& value)
{
    writeLength(value.size());
    write(value.data(), value.size());
    return *this;
}

DataStream& DataStream::operator<<(const char* value)
{
    // A null pointer is written as an empty string; write returns early when n is 0, so the null
    // data is never read.
    const std::size_t length = value ? std::strlen(value) : 0;
    writeLength(length);
    write(value, length);
    return *this;
}

DataStream& DataStream::operator>>(std::vector<char>& value)
{
    readPrefixed(value);
    return *this;
}

DataStream& DataStream::operator<<(const std::vector<char>& value)
{
    writeLength(value.size());
    write(value.data(), value.size());
    return *this;
}

DataStream& DataStream::operator>>(std::vector<unsigned char>& value)
{
    readPrefixed(value);
    return *this;
}

DataStream& DataStream::operator<<(const std::vector<unsigned char>& value)
{
    writeLength(value.size());
    write(value.data(), value.size());
    return *this;
}

std::uint64_t DataStream::readVarInt()
{
    // Each byte carries 7 bits, least significant first, and its high bit means another byte
    // follows; at most 10 bytes are read. A failed read counts as 0 and ends the value. Example:
    // 0xAC 0x02 decodes to 0x2C + (2 << 7) = 300.
    std::uint64_t result = 0;
    for (unsigned i = 0; i < 10; ++i)
    {
        std::uint8_t byte = 0;
        if (!read(&byte, 1))
            byte = 0;
        result |= static_cast<std::uint64_t>(byte & 0x7F) << ((7 * i) % 64);
        if ((byte & 0x80) == 0)
            break;
    }
    return result;
}

void DataStream::writeVarInt(std::uint64_t value)
{
    std::uint8_t bytes[10];
    std::size_t count = 0;
    do
    {
        std::uint8_t group = value & 0x7F;
        value >>= 7;
        if (value != 0)
            group |= 0x80;
        bytes[count++] = group;
    } while (value != 0);
    write(bytes, count);
}

template <typename Container> static bool readAllInto(DataStream& stream, Container& out, std::uint64_t maxBytes,
                                                      bool fileMode, std::FILE* file, const std::vector<char>& buffer)
{
    // Reads from offset 0 no matter where the stream's position is, takes at most maxBytes, and
    // leaves the position as it was.
    const std::uint64_t n = std::min(maxBytes, stream.getSize());
    out.resize(n);
    if (n == 0)
        return true;
    if (fileMode)
        return seekFile(file, 0) && std::fread(out.data(), 1, n, file) == n;
    std::memcpy(out.data(), buffer.data(), n);
    return true;
}

bool DataStream::readAll(std::string& out, std::uint64_t maxBytes)
{
    return readAllInto(*this, out, maxBytes, fileMode, file, buffer);
}

bool DataStream::readAll(std::vector<char>& out, std::uint64_t maxBytes)
{
    return readAllInto(*this, out, maxBytes, fileMode, file, buffer);
}

const char* DataStream::getData()
{
    if (!fileMode)
        return buffer.data();
    // The file is copied into the cache once, and later writes do not show in it until close or
    // createFile clears it; any bytes fread does not fill stay zero.
    if (!fileCached)
    {
        fileCached = true;
        fileCache.resize(fileSize);
        if (fileSize > 0 && seekFile(file, 0))
            std::fread(fileCache.data(), 1, fileSize, file);
    }
    return fileCache.data();
}

bool DataStream::setContent(const void* data, std::size_t n)
{
    if (!fileMode)
    {
        opened = true;
        const char* bytes = static_cast<const char*>(data);
        if (bytes && n > 0)
            buffer.assign(bytes, bytes + n);
        else
            buffer.clear();
        position = 0;
        return true;
    }
    if (!writeMode)
        return false;
    // In file mode, the file is created again under the same name, which truncates it, and then
    // the new content is written; the position goes back to 0 so the content can be read again.
    const std::string name = fileName;
    if (!createFile(name))
        return false;
    const bool ok = write(data, n);
    position = 0;
    return ok;
}

bool DataStream::setContent(const std::string& data)
{
    return setContent(data.data(), data.size());
}

void DataStream::clear()
{
    // A read-only file is left as it is, but the position still goes back to 0.
    if (!fileMode)
        buffer.clear();
    else if (writeMode)
    {
        const std::string name = fileName;
        createFile(name);
    }
    position = 0;
}
