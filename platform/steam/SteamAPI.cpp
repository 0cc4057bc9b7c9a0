/*
 * Wraps the Steam platform's C interface for the whole process. Static state records whether the
 * platform started, whether it was stopped and which object is live, so create() initialises the
 * platform once and refuses a second live object, while shutdown() waits for the live object's
 * keep-alive deadline before stopping it. The live object builds the service objects, and
 * runFrame() pumps platform callbacks, then the services, then drops finished call handles. An
 * app-ticket request registers a call-result handle whose answer lands in onAppTicket; the request
 * data and the ticket bytes are zeroed with explicit_bzero before they are dropped.
 */
#include "platform/steam/SteamAPI.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string.h>
#include <thread>

#include <SFML/System/Sleep.hpp>

#include "core/Clock.hpp"
#include "core/Logger.hpp"
#include "platform/steam/P2PMessageDispatcher.hpp"
#include "platform/steam/Participation.hpp"
#include "platform/steam/RelayEventDispatcher.hpp"
#include "platform/steam/SteamAuthTicketProvider.hpp"
#include "platform/steam/SteamInput.hpp"
#include "platform/steam/SteamLeaderboardProvider.hpp"
#include "platform/steam/SteamUserStatistics.hpp"
#include "platform/steam/SteamWorkshop.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::steam
{

namespace
{

// A relative name, so it resolves against the process's working directory.
constexpr const char* AppIdFileName = "steam_appid.txt";
// Passed to makeCallResultHandle for the encrypted-ticket request; onAppTicket reads the answer's
// first four bytes as the result code.
constexpr std::int32_t EncryptedAppTicketCallback = 154;
constexpr std::int32_t EncryptedAppTicketSize = 4;
// Upper bound on the ticket bytes copied out; a larger reported size is clamped to it.
constexpr int AppTicketBufferSize = 1024;
// Any other value, including onAppTicket's -1 default, counts as failure.
constexpr std::int32_t ResultOK = 1;

// A function-local static, so the logger is built on first use.
Logger& logger()
{
    static Logger instance("SteamAPI");
    return instance;
}

// explicit_bzero is used because the compiler may remove an ordinary store to memory that is about
// to be freed; the size check skips empty buffers, whose data pointer may be null.
void wipe(void* data, std::size_t size)
{
    if (size > 0)
        ::explicit_bzero(data, size);
}

// The data sent with an app-ticket request, wiped when the last copy goes.
struct SecretData
{
    explicit SecretData(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
    ~SecretData() { wipe(bytes.data(), bytes.size()); }
    // Copying is deleted, so one buffer is never wiped by two owners; sharing goes through
    // shared_ptr instead.
    SecretData(const SecretData&) = delete;
    SecretData& operator=(const SecretData&) = delete;
    std::vector<std::uint8_t> bytes;
};

class SteamAppsLink : public AbstractSteamApps
{
public:
    std::uint32_t getAppID() const override { return SteamAPI::getAppID(); }
    std::uint32_t getAppInstallDir(std::uint32_t appID, char* buffer, std::uint32_t size) const override
    {
        return SteamAPI_ISteamApps_GetAppInstallDir(SteamAPI_SteamApps(), appID, buffer, size);
    }
};

} // namespace

SteamAPI* SteamAPI::instance = nullptr;
bool SteamAPI::initialised = false;
bool SteamAPI::shutDown = false;

std::unique_ptr<SteamAPI> SteamAPI::create(std::uint32_t appID, bool steamInputEnabled)
{
    // Once the platform is stopped it cannot start again in this process, so every later create()
    // fails here.
    if (shutDown)
    {
        logger().warn("Steam API has already been shut down");
        return nullptr;
    }
    if (!initialised)
    {
        // The app-id file is written or checked before SteamAPI_Init, which may read it.
        ensureAppIdFile(appID);
        if (!SteamAPI_Init())
        {
            logger().error("Failed to initialize Steam API");
            return nullptr;
        }
        logger().debug("Steam API initialized successfully");
        // The flag is set only after a successful init, so after a failed start the next create()
        // tries again.
        initialised = true;
        SteamAPI_ISteamUtils_SetWarningMessageHook(SteamAPI_SteamUtils(), &SteamAPI::onWarningMessage);
    }
    // This check comes after the platform start, so a refused second object leaves the platform
    // running. Once the live object is destroyed, create() succeeds again without re-initialising.
    if (instance)
    {
        logger().warn("Steam API is already in use");
        return nullptr;
    }
    return std::unique_ptr<SteamAPI>(new SteamAPI(steamInputEnabled));
}

void SteamAPI::shutdown()
{
    // Does nothing if the platform never started, and a second call is a no-op.
    if (!initialised || shutDown)
        return;
    if (instance)
    {
        // Example: with a deadline of 5.0 s and a process time of 4.2 s, this sleeps 0.8 s and
        // then yields until the clock reaches 5.0 s. With no live object, the platform stops at
        // once.
        const sf::Time remaining = instance->keepAliveDeadline - getProcessTime();
        if (remaining > sf::Time::Zero)
            sf::sleep(remaining);
        // sf::sleep may wake a little early; the deadline is a promise to the peers.
        while (getProcessTime() < instance->keepAliveDeadline)
            std::this_thread::yield();
    }
    logger().debug("Shutting down Steam API...");
    SteamAPI_Shutdown();
    shutDown = true;
}

std::uint32_t SteamAPI::getAppID()
{
    return SteamAPI_ISteamUtils_GetAppID(SteamAPI_SteamUtils());
}

std::uint64_t SteamAPI::getSteamID()
{
    return SteamAPI_ISteamUser_GetSteamID(SteamAPI_SteamUser());
}

void SteamAPI::ensureAppIdFile(std::uint32_t appID)
{
    // An id of 0 writes nothing and leaves any existing file untouched.
    if (appID == 0)
    {
        logger().debug("Skipping AppID generation");
        return;
    }
    const std::string expected = std::to_string(appID);
    if (std::FILE* file = std::fopen(AppIdFileName, "rb"))
    {
        // Only the first 30 bytes of the file are read and compared.
        char buffer[30];
        const std::size_t length = std::fread(buffer, 1, sizeof(buffer), file);
        std::fclose(file);
        std::string text(buffer, length);
        const char* space = " \t\r\n\v\f";
        const std::size_t first = text.find_first_not_of(space);
        // Trims whitespace at both ends, so "123\r\n" compares equal to "123". An all-whitespace
        // file becomes empty and is reported as a mismatch.
        text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(space) - first + 1);
        if (text == expected)
            logger().debug("Found matching AppID '{}'", appID);
        else
            logger().warn("Found mismatched AppID '{}'", text);
        // An existing file is never rewritten, even when its id differs.
        return;
    }
    std::FILE* file = std::fopen(AppIdFileName, "wb");
    // A short write and a failed close both count as failure; the file is closed whenever the open
    // succeeded.
    bool written = file && std::fwrite(expected.data(), 1, expected.size(), file) == expected.size();
    if (file)
        written = std::fclose(file) == 0 && written;
    if (written)
        logger().info("Successfully wrote AppID '{}'", appID);
    else
        logger().warn("Failed to write AppID '{}' to file '{}'", appID, AppIdFileName);
}

void SteamAPI::onWarningMessage(int severity, const char* text)
{
    // A null text is logged as an empty message.
    const char* message = text ? text : "";
    if (severity != 0)
        logger().warn("{}", message);
    else
        logger().info("{}", message);
}

SteamAPI::SteamAPI(bool steamInputEnabled)
{
    // Set before the services are built; from here on create() refuses further objects and
    // shutdown() waits on this object's deadline.
    instance = this;
    p2pDispatcher = std::make_unique<P2PMessageDispatcher>();
    relayDispatcher = std::make_unique<RelayEventDispatcher>();
    leaderboardProvider = std::make_unique<kvn::leaderboards::SteamLeaderboardProvider>(*this);
    userStatistics = std::make_unique<SteamUserStatistics>(*this);
    if (steamInputEnabled)
        input = std::make_unique<SteamInput>(*this);
    else
        logger().info("Steam Input disabled by launch parameter");
    workshop = std::make_unique<SteamWorkshop>(*this);
    authTicketProvider = std::make_unique<SteamAuthTicketProvider>(*this);
    apps = std::make_unique<SteamAppsLink>();
}

SteamAPI::~SteamAPI()
{
    // Cleared first, so shutdown() no longer waits on this object's deadline.
    instance = nullptr;
    // The ticket handle goes first because its handler calls back into this object. setAppTicket
    // with an empty vector wipes the stored ticket.
    appTicketHandle.reset();
    setAppTicket({});
    pendingHandles.clear();
    keptHandles.clear();
    // The services are reset explicitly in this order rather than by member destruction order;
    // apps goes afterwards with the members.
    authTicketProvider.reset();
    workshop.reset();
    input.reset();
    relayDispatcher.reset();
    userStatistics.reset();
    leaderboardProvider.reset();
    p2pDispatcher.reset();
}

void SteamAPI::runFrame()
{
    SteamAPI_RunCallbacks();
    if (input)
        input->runFrame();
    workshop->runFrame();
    p2pDispatcher->poll();

    // A handle released here may unregister, but never adds to the list.
    std::vector<std::weak_ptr<priv::AbstractCallbackHandle>> kept;
    kept.reserve(pendingHandles.size());
    for (std::weak_ptr<priv::AbstractCallbackHandle>& weak : pendingHandles)
    {
        const priv::CallbackHandlePtr handle = weak.lock();
        if (!handle)
            continue;
        if (handle->isDone())
            handle->release();
        else
            kept.push_back(std::move(weak));
    }
    pendingHandles = std::move(kept);
    priv::pruneCallbackHandles(keptHandles);
}

void SteamAPI::keepAliveFor(sf::Time duration)
{
    // Keeps the later deadline. Example: at 3 s with a 10 s deadline, keepAliveFor(2 s) leaves 10
    // s, while keepAliveFor(9 s) moves it to 12 s.
    keepAliveDeadline = std::max(keepAliveDeadline, getProcessTime() + duration);
}

void SteamAPI::addPendingHandle(const priv::CallbackHandlePtr& handle)
{
    // Only a weak reference is stored; the caller's ownership decides how long the handle lives.
    pendingHandles.push_back(handle);
}

void SteamAPI::keepUntilDone(priv::CallbackHandlePtr handle)
{
    keptHandles.push_back(std::move(handle));
}

bool SteamAPI::requestAppTicket(const std::vector<std::uint8_t>& data)
{
    // Both flags are reset, so polling reflects only this request; a ticket stored by an earlier
    // request is not cleared here.
    appTicketReceived = false;
    appTicketFailed = false;
    const SteamCallHandle call = SteamAPI_ISteamUser_RequestEncryptedAppTicket(SteamAPI_SteamUser(), data.data(),
                                                                               static_cast<int>(data.size()));
    // A zero call handle means the request was not sent, and nothing is registered.
    if (call == 0)
        return false;
    // The handler captures a shared copy of the sealed data, which is wiped when its last owner is
    // destroyed.
    auto sent = std::make_shared<SecretData>(data);
    priv::CallbackHandlePtr handle = priv::makeCallResultHandle(
        [this, sent](void* answer, bool ioFailure) { onAppTicket(answer, ioFailure); }, EncryptedAppTicketCallback,
        EncryptedAppTicketSize, call);
    addPendingHandle(handle);
    // Listed for pruning and also owned here; the assignment drops this object's ownership of an
    // earlier request's handle.
    appTicketHandle = std::move(handle);
    return true;
}

void SteamAPI::onAppTicket(const void* data, bool ioFailure)
{
    // Set even on failure; callers tell the outcomes apart with appTicketFailed.
    appTicketReceived = true;
    // Stays -1 when the answer is missing or the I/O failed, and the error line then logs that
    // value.
    std::int32_t result = -1;
    if (!ioFailure)
    {
        if (data)
            std::memcpy(&result, data, sizeof(result));
        if (result == ResultOK)
        {
            unsigned char buffer[AppTicketBufferSize];
            std::uint32_t size = 0;
            // Example: a reported size of 1500 copies 1024 bytes. The stack buffer is wiped
            // whether or not the fetch succeeded.
            const bool copied = SteamAPI_ISteamUser_GetEncryptedAppTicket(SteamAPI_SteamUser(), buffer, AppTicketBufferSize, &size);
            if (copied)
                setAppTicket(std::vector<std::uint8_t>(buffer, buffer + std::min<std::uint32_t>(size, AppTicketBufferSize)));
            wipe(buffer, sizeof(buffer));
            if (copied)
                return;
        }
    }
    // Reached on I/O failure, on a non-OK result, or when fetching the ticket fails after an OK
    // result.
    logger().error("Failed to retrieve app ticket ({})", result);
    appTicketFailed = true;
}

void SteamAPI::setAppTicket(std::vector<std::uint8_t> bytes)
{
    // The old bytes are zeroed before the move assignment releases their storage.
    wipe(appTicket.data(), appTicket.size());
    appTicket = std::move(bytes);
}

SteamAPI::ProcessState SteamAPI::exchangeProcessState(ProcessState state)
{
    // The previous values are captured before the new ones are installed, and the participation
    // table is swapped in the same step, so passing the returned state back restores the earlier
    // process.
    const ProcessState previous{instance, initialised, shutDown,
                                net::steam::Participation::exchangeTable(std::move(state.participation))};
    instance = state.instance;
    initialised = state.initialised;
    shutDown = state.shutDown;
    return previous;
}

} // namespace kvn::steam
