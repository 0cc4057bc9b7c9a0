#pragma once

#include <string>

// Values fixed when the engine is built (CMake cache variables KVN_GALAXY_*). They are not
// settings of the configuration, so scripts cannot read them through `config`.
namespace kvn::gog::build
{
    // 17 decimal digits.
    const std::string& clientID();
    // 64 lower-case hexadecimal characters; never logged.
    const std::string& clientSecret();
    // The store's web address (https), without a trailing "/".
    const std::string& storeAddress();
}
