/*
 * Emits the one instantiation of CallbackManager<> that the header declares extern.
 */
#include "core/CallbackManager.hpp"

template class CallbackManager<>;
