/*
 * Implements the registration wrappers: APICallbackImpl registers itself with the platform when
 * constructed, and the handle classes own it, so dropping or releasing a handle unregisters it.
 * The factories wrap each new registration in a shared handle. Owners keep their handles in
 * vectors, and addCallbackHandle prunes finished entries before each append. During delivery the
 * impl points its own destructor at a flag on the stack, so it can tell when a handler has
 * destroyed its owner and then touches no member afterwards.
 */
#include "platform/steam/CallbackHandle.hpp"

#include <algorithm>

namespace kvn::steam::priv
{

APICallbackImpl::APICallbackImpl(std::int32_t callbackId, CallbackHandler handler, std::int32_t callbackSize,
                                 SteamCallHandle apiCall, bool isCallResult)
    : handler(handler ? std::move(handler) : CallbackHandler([](void*, bool) {})), callbackSize(callbackSize),
      apiCall(apiCall), isCallResult(isCallResult)
{
    // Set in the body because these fields belong to the CCallbackBase base and cannot appear in
    // this class's initializer list.
    callbackFlags = 0;
    this->callbackId = callbackId;
    if (isCallResult)
        SteamAPI_RegisterCallResult(this, apiCall);
    else
        SteamAPI_RegisterCallback(this, callbackId);
}

APICallbackImpl::~APICallbackImpl()
{
    // Tells a delivery in progress, through its stack flag, that this object is gone.
    if (destroyedDuringDelivery)
        *destroyedDuringDelivery = true;
    if (isCallResult)
        SteamAPI_UnregisterCallResult(this, apiCall);
    else
        SteamAPI_UnregisterCallback(this);
}

void APICallbackImpl::deliverResult(void* data, bool ioFailure, SteamCallHandle call)
{
    // Answers for other calls under the same callback ID are ignored and leave the registration
    // pending.
    if (call != apiCall)
        return;
    // The handler may drop the last owner of this registration; the copy keeps the handler alive
    // while it runs and the flag tells whether this object still exists afterwards.
    bool destroyed = false;
    destroyedDuringDelivery = &destroyed;
    CallbackHandler running = handler;
    running(data, ioFailure);
    // No member may be touched once the handler has destroyed this object.
    if (destroyed)
        return;
    destroyedDuringDelivery = nullptr;
    // Completion also follows an I/O failure; isDone then lets owners prune the handle.
    completed = true;
}

void APICallbackImpl::deliverCallback(void* data)
{
    bool destroyed = false;
    destroyedDuringDelivery = &destroyed;
    CallbackHandler running = handler;
    running(data, false);
    if (!destroyed)
        destroyedDuringDelivery = nullptr;
}

GenericCallbackHandle::~GenericCallbackHandle()
{
    if (action)
        action();
}

CallbackHandlePtr makeCallbackHandle(CallbackHandler handler, std::int32_t callbackId, std::int32_t callbackSize)
{
    return std::make_shared<APICallbackHandle>(
        std::make_unique<APICallbackImpl>(callbackId, std::move(handler), callbackSize, 0, false));
}

CallbackHandlePtr makeCallResultHandle(CallbackHandler handler, std::int32_t callbackId, std::int32_t callbackSize,
                                       SteamCallHandle call)
{
    return std::make_shared<APICallbackHandle>(
        std::make_unique<APICallbackImpl>(callbackId, std::move(handler), callbackSize, call, true));
}

CallbackHandlePtr makeGenericCallbackHandle(std::function<void()> action)
{
    return std::make_shared<GenericCallbackHandle>(std::move(action));
}

void pruneCallbackHandles(std::vector<CallbackHandlePtr>& handles)
{
    // Null entries are dropped too; generic handles are never done, so they stay until the vector
    // itself drops them.
    handles.erase(std::remove_if(handles.begin(), handles.end(), [](const CallbackHandlePtr& h) { return !h || h->isDone(); }),
                  handles.end());
}

void addCallbackHandle(std::vector<CallbackHandlePtr>& handles, CallbackHandlePtr handle)
{
    pruneCallbackHandles(handles);
    handles.push_back(std::move(handle));
}

} // namespace kvn::steam::priv
