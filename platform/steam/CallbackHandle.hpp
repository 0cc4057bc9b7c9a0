#pragma once

// Owning wrappers of Steam callback and call-result registrations: dropping the last shared
// handle unregisters. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::steam::priv
{

// Receives the answer structure and the I/O failure flag (always false for plain callbacks).
using CallbackHandler = std::function<void(void* data, bool ioFailure)>;

// Turns one registered callback or call result into a call of `handler`. Registers on
// construction and unregisters on destruction.
class APICallbackImpl : public CCallbackBase
{
public:
    APICallbackImpl(std::int32_t callbackId, CallbackHandler handler, std::int32_t callbackSize, SteamCallHandle apiCall,
                    bool isCallResult);
    virtual ~APICallbackImpl();

    // Runs the handler when `call` is the awaited one, then marks the registration completed.
    void deliverResult(void* data, bool ioFailure, SteamCallHandle call) override;
    // Runs the handler; a plain callback never completes.
    void deliverCallback(void* data) override;
    int getCallbackSize() override { return callbackSize; }

    bool isCompleted() const { return completed; }
    SteamCallHandle getAPICall() const { return apiCall; }

private:
    CallbackHandler handler;
    std::int32_t callbackSize;
    SteamCallHandle apiCall;
    bool isCallResult;
    bool completed = false;
    // Set while a handler runs: tells the delivery that the handler destroyed this object.
    bool* destroyedDuringDelivery = nullptr;
};

// What every owner of a registration holds, always through shared ownership.
class AbstractCallbackHandle
{
public:
    virtual ~AbstractCallbackHandle() = default;
    // True when nothing is left to wait for: the registration may be released.
    virtual bool isDone() const = 0;
    // Ends the registration now.
    virtual void release() = 0;
};

using CallbackHandlePtr = std::shared_ptr<AbstractCallbackHandle>;

// Owns one registration; release() destroys it and leaves the handle empty (and done).
class APICallbackHandle : public AbstractCallbackHandle
{
public:
    explicit APICallbackHandle(std::unique_ptr<APICallbackImpl> impl) : impl(std::move(impl)) {}
    bool isDone() const override { return !impl || impl->isCompleted(); }
    void release() override { impl.reset(); }

private:
    std::unique_ptr<APICallbackImpl> impl;
};

// Runs a clean-up action when the last owner drops it; never done, and release() does nothing.
class GenericCallbackHandle : public AbstractCallbackHandle
{
public:
    explicit GenericCallbackHandle(std::function<void()> action) : action(std::move(action)) {}
    ~GenericCallbackHandle() override;
    bool isDone() const override { return false; }
    void release() override {}

private:
    std::function<void()> action;
};

// A registered plain callback.
CallbackHandlePtr makeCallbackHandle(CallbackHandler handler, std::int32_t callbackId, std::int32_t callbackSize);
// A registered call result waiting for `call`, registered as given (0 included: it then never
// arrives); callers that must report a refused request test the call handle first.
CallbackHandlePtr makeCallResultHandle(CallbackHandler handler, std::int32_t callbackId, std::int32_t callbackSize,
                                       SteamCallHandle call);
CallbackHandlePtr makeGenericCallbackHandle(std::function<void()> action);

// Drops every handle that is done, keeping the order of the rest.
void pruneCallbackHandles(std::vector<CallbackHandlePtr>& handles);
// Prunes, then appends.
void addCallbackHandle(std::vector<CallbackHandlePtr>& handles, CallbackHandlePtr handle);

} // namespace kvn::steam::priv
