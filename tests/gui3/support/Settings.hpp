#pragma once

// Settings for style tests: a configuration whose only layer is the given JSON text.

#include <memory>
#include <string>

#include "core/cfg/Config.hpp"

namespace gui3test
{

inline void setSettings(cfg::Config& config, const std::string& json)
{
    auto layer = std::make_shared<cfg::JSONConfig>();
    layer->loadText(json);
    config.setSource(layer);
    config.clearCache();
}

} // namespace gui3test
