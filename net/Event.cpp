/*
 * Stamps every event with the process time at its construction and builds a message-too-long
 * error's text from the transport, size and limit.
 */
#include "net/Event.hpp"

#include "core/Clock.hpp"

namespace kvn::net
{

Event::Event() : timestamp(getProcessTime())
{
}

MessageTooLongException::MessageTooLongException(const char* transport, std::size_t size, std::size_t limit)
    : message(std::string(transport) + " message of " + std::to_string(size) + " bytes exceeds the limit of " +
              std::to_string(limit) + " bytes.")
{
}

} // namespace kvn::net
