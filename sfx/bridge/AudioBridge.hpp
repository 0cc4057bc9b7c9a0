#pragma once

#include <optional>
#include <vector>

#include "script/lua/AbstractBridge.hpp"

namespace kvn::sfx
{
class AudioPlayer;
}

namespace lua
{

// The `audio` table: sources made from resource paths and named by ids (0 means none), times in
// microseconds. Functions that take ids accept one id or a table of ids; a table moves its
// sources together as a group. Unknown ids reach the null source and never raise errors.
class AudioBridge : public AbstractBridge
{
public:
    explicit AudioBridge(kvn::sfx::AudioPlayer* player);

    void registerFunctions(StateHandle& state) override;

private:
    kvn::sfx::AudioPlayer* player;
};

} // namespace lua
