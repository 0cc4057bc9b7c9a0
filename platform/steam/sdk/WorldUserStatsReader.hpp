#pragma once

#include <string>

#include <rapidjson/document.h>

#include "platform/steam/sdk/WorldUserStats.hpp"

namespace kvn::steam::sdk
{

// Reads the "userStats" member of a world description into `out`; false with the reason in
// `error` when it is malformed.
bool readWorldUserStats(const rapidjson::Value& section, WorldUserStats& out, std::string* error);

} // namespace kvn::steam::sdk
