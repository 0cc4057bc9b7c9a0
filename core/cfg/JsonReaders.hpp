#pragma once

// Small readers for hand-written JSON files (the platform stand-ins' world files).

#include <cstdint>
#include <optional>
#include <string>

#include <rapidjson/document.h>

namespace cfg
{

// A whole unsigned decimal number from a JSON number or text; none for anything else.
std::optional<std::uint64_t> readUnsigned(const rapidjson::Value& value);

// Keeps the reason (when the caller asked for one) and answers false, for the readers' early
// returns.
bool fail(std::string* error, std::string reason);

} // namespace cfg
