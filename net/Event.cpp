#include "net/Event.hpp"

#include "core/Clock.hpp"

namespace kvn::net
{

Event::Event() : timestamp(getProcessTime())
{
}

} // namespace kvn::net
