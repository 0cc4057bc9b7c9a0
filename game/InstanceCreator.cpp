#include "game/InstanceCreator.hpp"

namespace kvn
{
    InstanceCreator::InstanceCreator(gui3::Widget* widget) : widget(widget) {}

    InstanceCreator::~InstanceCreator() { closeAll(); }

    void InstanceCreator::reap() {}

    void InstanceCreator::closeAll() {}
}
