#include "sfx/sound/Sound.hpp"

namespace kvn
{

Sound::~Sound() = default;

} // namespace kvn
