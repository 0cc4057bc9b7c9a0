// Binary streams read as the engine's formats read them: fields with 1-, 2- and 4-byte size
// prefixes, variable-length integers and fixed-size values in an order the input chooses.

#include <string>
#include <vector>

#include "core/DataStream.hpp"
#include "fuzz/FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    // The first bytes are the reads to make, the rest the stream.
    const fuzz::Split input = fuzz::splitInput(data, size);
    DataStream stream;
    stream.openMemory(input.data, input.size);
    for (unsigned char op : input.head)
    {
        switch (op % 10)
        {
        case 0:
            stream.setIndexingSize(std::uint8_t(1u << ((op >> 4) % 3)));
            break;
        case 1:
        {
            std::string text;
            stream >> text;
            break;
        }
        case 2:
        {
            std::vector<char> bytes;
            stream >> bytes;
            break;
        }
        case 3:
        {
            std::vector<unsigned char> bytes;
            stream >> bytes;
            break;
        }
        case 4:
        {
            std::int64_t value = 0;
            stream >> DataStream::VarInt(value);
            break;
        }
        case 5:
        {
            std::uint32_t value = 0;
            stream >> DataStream::VarInt(value);
            break;
        }
        case 6:
        {
            bool value = false;
            stream >> value;
            break;
        }
        case 7:
        {
            double value = 0;
            stream >> value;
            break;
        }
        case 8:
            stream.readSize();
            break;
        case 9:
        {
            std::string all;
            stream.readAll(all, op);
            break;
        }
        }
        stream.isValid();
    }
    return 0;
}
