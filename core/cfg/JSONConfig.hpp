#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cfg/ConfigSource.hpp"

namespace cfg
{

// A layer over one JSON document. A setting name is a path into it: dot-separated node names
// (A-Z, a-z, 0-9, _), each optionally followed by bracket parts "[n]", "[length]", "[keys]" and
// "[type]". Reads answer the node at the path; writes create the path. Malformed names raise
// Error from get and set. No locks: used on its owner's thread.
class JSONConfig : public ConfigSource
{
public:
    // One element of a parsed setting name.
    struct PathElement
    {
        enum Kind : std::int32_t
        {
            Name = 0,
            Index = 1,
            Length = 2,
            Keys = 3,
            Type = 4
        };
        Kind kind = Name;
        std::uint32_t index = 0;
        std::string name;
    };

    // Largest index part or "[length]" value a write accepts. Reads are not limited.
    static constexpr std::uint64_t MaxWriteSize = 1u << 20;

    JSONConfig();
    ~JSONConfig() override;
    JSONConfig(const JSONConfig&) = delete;
    JSONConfig& operator=(const JSONConfig&) = delete;

    // Replaces the document by the parsed text; a leading UTF-8 byte-order mark is skipped;
    // comments and trailing commas are accepted. Throws Error "Error parsing JSON: <message>
    // [Error location: character <offset>]" and then keeps the document it held (a layer that
    // never loaded stays empty). Any nesting depth that fits in memory loads. Returns 0.
    int loadText(const char* data, std::size_t size);
    int loadText(const std::string& text);

    // The document as JSON: compact, or indented by four blanks, at any nesting depth. Empty
    // text when there is no document. A document nested deeper than MaxIndentedDepth is written
    // compact even when indentation is asked for.
    static constexpr std::size_t MaxIndentedDepth = 1000;
    std::string toText(bool compact) const;

    Value get(const std::string& name) override;
    void set(const std::string& name, Value value) override;

    // Parses a setting name; throws Error for a malformed one.
    static std::vector<PathElement> parsePath(const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace cfg
