/*
 * Each accessor builds its string once, on the first call, from a value fixed at build time, and
 * returns that same object afterwards.
 */
#include "platform/gog/BuildSettings.hpp"

namespace kvn::gog::build
{
    const std::string& clientID()
    {
        static const std::string value = KVN_GALAXY_CLIENT_ID;
        return value;
    }

    const std::string& clientSecret()
    {
        static const std::string value = KVN_GALAXY_CLIENT_SECRET;
        return value;
    }

    const std::string& storeAddress()
    {
        static const std::string value = KVN_GALAXY_STORE_ADDRESS;
        return value;
    }
}
