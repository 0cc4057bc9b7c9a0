/*
 * Writes a zip archive in one forward pass, so the target stream never has to seek. Each add call
 * stores or deflates one entry at once, writing a local header, the data and a data descriptor
 * through write(), which also advances State::offset. The entry's metadata is kept in
 * State::entries. finish() builds the central directory from those entries, adds zip64 records
 * when counts or offsets outgrow the classic fields, and drops State, after which add calls write
 * nothing.
 */
#include "res/zip/ZipWriter.hpp"

#include <algorithm>
#include <ctime>
#include <limits>

#include <zlib.h>

#include "core/DataStream.hpp"

namespace res
{

namespace
{
    constexpr std::uint16_t deflated = 8;
    constexpr std::uint16_t stored = 0;
    // Bit 3: sizes and CRC follow the data in a descriptor; bit 11: the name is UTF-8.
    constexpr std::uint16_t entryFlags = 0x0008 | 0x0800;
    constexpr std::uint16_t version20 = 20;
    constexpr std::uint16_t version45 = 45; // zip64
    constexpr std::uint32_t max32 = 0xFFFFFFFFu;
    constexpr std::uint16_t max16 = 0xFFFFu;
    // zlib's compression level; 6 is also what Z_DEFAULT_COMPRESSION selects.
    constexpr int level = 6;

    // Little-endian field writer for one header.
    class Fields
    {
    public:
        // Each writer appends the least significant byte first and returns the object so calls
        // chain; u16(0x0403) appends 0x03 then 0x04.
        Fields& u16(std::uint16_t v)
        {
            bytes.push_back(static_cast<char>(v & 0xFF));
            bytes.push_back(static_cast<char>(v >> 8));
            return *this;
        }
        Fields& u32(std::uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
            return *this;
        }
        Fields& u64(std::uint64_t v)
        {
            for (int i = 0; i < 8; ++i)
                bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
            return *this;
        }
        Fields& text(const std::string& s)
        {
            bytes.insert(bytes.end(), s.begin(), s.end());
            return *this;
        }

        std::vector<char> bytes;
    };

    // Packs local time into DOS fields: time holds hours from bit 11, minutes from bit 5 and
    // halved seconds, so 13:45:30 gives (13<<11)|(45<<5)|15 = 28079; date holds years since 1980
    // from bit 9, then month and day.
    void dosNow(std::uint16_t& time, std::uint16_t& date)
    {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        // A failed conversion, or a year the DOS field cannot hold (tm_year counts from 1900),
        // falls back to the earliest DOS date.
        if (!localtime_r(&now, &local) || local.tm_year < 80)
        {
            time = 0;
            date = (1 << 5) | 1; // 1980-01-01
            return;
        }
        time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
        date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    }
}

struct ZipWriter::State
{
    std::vector<Entry> entries;
    std::uint64_t offset = 0; // bytes of the archive written so far
    z_stream deflater{};
    // Set only after deflateInit2 succeeds, so deflateEnd is called only on an initialised stream.
    bool deflaterReady = false;
    std::vector<unsigned char> output;

    ~State()
    {
        if (deflaterReady)
            deflateEnd(&deflater);
    }
};

ZipWriter::ZipWriter(std::shared_ptr<DataStream> stream) : stream(std::move(stream)), state(std::make_unique<State>())
{
}

ZipWriter::~ZipWriter()
{
    finish();
}

void ZipWriter::addDirectory(std::string name)
{
    if (!state)
        return;
    if (name.empty() || name.back() != '/')
        name += '/';
    addEntry(name, nullptr, 0);
}

bool ZipWriter::addFile(std::string name, std::string path)
{
    DataStream file;
    if (!file.openFile(path))
        return false;
    std::vector<char> content;
    if (!file.readAll(content))
        return false;
    if (state)
        addEntry(name, content.data(), content.size());
    return true;
}

void ZipWriter::addData(std::string name, const void* data, std::size_t size)
{
    if (state)
        addEntry(name, data, size);
}

void ZipWriter::write(const void* data, std::size_t size)
{
    if (stream)
        stream->write(data, size);
    // The offset grows even without a stream, so recorded offsets still match the bytes the
    // archive would hold.
    state->offset += size;
}

void ZipWriter::addEntry(const std::string& name, const void* data, std::size_t size)
{
    if (!name.empty() && name.front() == '/')
        return;
    // The name length goes into a 16-bit field and the sizes into 32-bit descriptor fields, so
    // longer names and data of 0xFFFFFFFF bytes or more are refused before any byte is written;
    // null data is accepted only when empty.
    if (name.size() > max16 || size >= max32 || (size > 0 && !data))
        return;

    // Empty entries and directories are therefore always stored and never touch the deflater.
    const bool compress = size > 3;
    z_stream& z = state->deflater;
    if (compress)
    {
        // One deflate stream serves every entry: reset, not rebuilt.
        if (!state->deflaterReady)
        {
            // Negative window bits produce raw deflate data without a zlib header or checksum, the
            // form zip entry data takes.
            if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                return;
            state->deflaterReady = true;
        }
        else if (deflateReset(&z) != Z_OK)
            return;
        // Sizes travel in 32-bit descriptor fields; refuse what could not fit once deflated.
        if (deflateBound(&z, static_cast<uLong>(size)) >= max32)
            return;
    }

    Entry entry;
    entry.name = name;
    entry.size = size;
    entry.offset = state->offset;
    entry.method = compress ? deflated : stored;
    dosNow(entry.time, entry.date);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // crc32_z(0, nullptr, 0) yields the initial CRC value; the checksum covers the uncompressed
    // bytes.
    entry.crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), size ? bytes : nullptr, size));

    Fields local;
    local.u32(0x04034b50).u16(version20).u16(entryFlags).u16(entry.method).u16(entry.time).u16(entry.date);
    // CRC and sizes are zero here because flag bit 3 moves them to the descriptor after the data;
    // the header is 30 bytes plus the name.
    local.u32(0).u32(0).u32(0).u16(static_cast<std::uint16_t>(name.size())).u16(0).text(name);
    write(local.bytes.data(), local.bytes.size());

    if (compress)
    {
        std::vector<unsigned char>& out = state->output;
        // The buffer is the smaller of deflateBound and 64 KiB, so a 100000-byte entry is written
        // in 64 KiB chunks while a small one uses a small buffer.
        out.resize(static_cast<std::size_t>(std::min<uLong>(deflateBound(&z, static_cast<uLong>(size)), 65536)));
        z.next_in = const_cast<unsigned char*>(bytes);
        z.avail_in = static_cast<uInt>(size);
        int status;
        do
        {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            // With Z_FINISH, deflate answers Z_OK while it has more to emit and Z_STREAM_END once
            // done; any status other than Z_OK ends the loop.
            status = deflate(&z, Z_FINISH);
            const std::size_t produced = out.size() - z.avail_out;
            write(out.data(), produced);
            entry.compressedSize += produced;
        } while (status == Z_OK);
    }
    else
    {
        write(data, size);
        entry.compressedSize = size;
    }

    Fields descriptor;
    // The checks above keep both sizes below 2^32, so these casts drop no bits.
    descriptor.u32(0x08074b50).u32(entry.crc).u32(static_cast<std::uint32_t>(entry.compressedSize));
    descriptor.u32(static_cast<std::uint32_t>(entry.size));
    write(descriptor.bytes.data(), descriptor.bytes.size());

    state->entries.push_back(std::move(entry));
}

void ZipWriter::finish()
{
    if (!state)
        return;
    const std::uint64_t directoryOffset = state->offset;
    const std::uint64_t count = state->entries.size();
    // The directory size is added to this test once the headers are written.
    bool zip64 = count >= max16 || directoryOffset >= max32;

    for (const Entry& entry : state->entries)
    {
        const bool farOffset = entry.offset >= max32;
        const bool directory = !entry.name.empty() && entry.name.back() == '/';
        Fields header;
        header.u32(0x02014b50).u16(version20).u16(farOffset ? version45 : version20).u16(entryFlags);
        header.u16(entry.method).u16(entry.time).u16(entry.date).u32(entry.crc);
        header.u32(static_cast<std::uint32_t>(entry.compressedSize)).u32(static_cast<std::uint32_t>(entry.size));
        // Extra length 12 covers the zip64 block below: 2-byte ID, 2-byte size and the 8-byte
        // offset.
        header.u16(static_cast<std::uint16_t>(entry.name.size())).u16(farOffset ? 12 : 0).u16(0).u16(0).u16(0);
        header.u32(directory ? 0x10 : 0); // MS-DOS directory attribute
        // An offset at or past 4 GiB is written as all ones; the real one travels in the extra
        // field.
        header.u32(farOffset ? max32 : static_cast<std::uint32_t>(entry.offset)).text(entry.name);
        if (farOffset)
            header.u16(0x0001).u16(8).u64(entry.offset);
        write(header.bytes.data(), header.bytes.size());
    }

    const std::uint64_t directorySize = state->offset - directoryOffset;
    zip64 = zip64 || directorySize >= max32;
    if (zip64)
    {
        const std::uint64_t recordOffset = state->offset;
        Fields record;
        // 44 is the record's length after its first 12 bytes (2+2+4+4+8+8+8+8).
        record.u32(0x06064b50).u64(44).u16(version45).u16(version45).u32(0).u32(0);
        record.u64(count).u64(count).u64(directorySize).u64(directoryOffset);
        // Locator: signature, disk 0, the record's offset and one disk in total, so readers find
        // the record from the classic end record.
        record.u32(0x07064b50).u32(0).u64(recordOffset).u32(1);
        write(record.bytes.data(), record.bytes.size());
    }
    Fields end;
    end.u32(0x06054b50).u16(0).u16(0);
    // Values that do not fit are written as all ones, pointing readers to the zip64 record.
    end.u16(count >= max16 ? max16 : static_cast<std::uint16_t>(count));
    end.u16(count >= max16 ? max16 : static_cast<std::uint16_t>(count));
    end.u32(directorySize >= max32 ? max32 : static_cast<std::uint32_t>(directorySize));
    end.u32(directoryOffset >= max32 ? max32 : static_cast<std::uint32_t>(directoryOffset));
    end.u16(0);
    write(end.bytes.data(), end.bytes.size());

    state.reset();
}

} // namespace res
