#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DataStream;

namespace res
{

// Builds one zip archive into a DataStream, strictly front to back: each entry is a local
// header, its data and a data descriptor; finish() appends the central directory and the end
// record. Entries are deflated at level 6 (entries of 3 bytes or fewer are stored), named in
// UTF-8, dated with the current local time. An archive with no entries is the 22-byte end record
// alone. Archives with 65535 entries or more, or reaching past 4 GiB, get zip64 end records.
class ZipWriter
{
public:
    // Keeps a share of the stream and starts an empty archive at the stream's current position.
    explicit ZipWriter(std::shared_ptr<DataStream> stream);
    // Finishes the archive when that has not happened yet.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds the directory entry name + "/" ("" becomes "/", which is refused below).
    void addDirectory(std::string name);
    // Adds the whole content of a file on disk. False when the file cannot be opened or read;
    // true otherwise, also when the archive is already finished or the entry was refused.
    bool addFile(std::string name, std::string path);
    void addData(std::string name, const void* data, std::size_t size);
    // Writes the central directory and the end record; later calls and adds do nothing.
    void finish();

    bool isFinished() const { return !state; }

private:
    struct Entry
    {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        std::uint16_t method = 0;
        std::uint16_t time = 0;
        std::uint16_t date = 0;
    };
    // Entries written so far, the archive's length and the deflate stream shared by all entries.
    struct State;

    // Adds one entry; names beginning with '/' (and names or data too long for the format) are
    // refused without writing anything.
    void addEntry(const std::string& name, const void* data, std::size_t size);
    void write(const void* data, std::size_t size);

    std::shared_ptr<DataStream> stream;
    std::unique_ptr<State> state; // present until the archive is finished
};

} // namespace res
