/*
 * Locates the external asset directory and keeps it in one process-wide instance. loadConfig
 * supplies a saved path and the search parameters, and detect runs three finders in a fixed order.
 * Each finder hands its candidate to checkPath, and detect stores the first one that passes, or an
 * empty path. saveConfig writes back only the path. The Steam finders need steamAppName, and the
 * install-folder finder also needs setSteamAPI to have been called first. promptPath blocks on a
 * folder dialog, and matchLibraryLine parses the lines of Steam's library list without a regular
 * expression engine.
 */
#include "res/ExternalAssetPath.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/FileUtils.hpp"
#include "core/Strings.hpp"
#include "core/cfg/Config.hpp"
#include "res/FileChooser.hpp"
#include "res/SteamApps.hpp"

namespace
{

// Only PathKey is ever written back, so the prompt, the check file and the application name always
// come from the configuration.
const cfg::TypedKey<std::string> PathKey("kvn.game.assets.external.path");
const cfg::TypedKey<std::string> PromptKey("kvn.game.assets.external.prompt");
const cfg::TypedKey<std::string> CheckFileKey("kvn.game.assets.external.checkFile");
const cfg::TypedKey<std::string> SteamAppNameKey("kvn.game.assets.external.steamAppName");

// Capacity handed to getAppInstallDir; a reported length of zero or beyond it counts as no
// directory.
constexpr std::uint32_t InstallDirBufferSize = 32768;

// The six characters of the C locale's white space, matching the \s of the pattern that
// matchLibraryLine emulates.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// These two characters bound the search for the closing quote in matchLibraryLine.
bool isLineTerminator(char c)
{
    return c == '\n' || c == '\r';
}

} // namespace

ExternalAssetPath& ExternalAssetPath::getInstance()
{
    // A function-local static is built on the first call, and C++ makes that initialisation happen
    // once even under concurrent first calls.
    static ExternalAssetPath instance;
    return instance;
}

ExternalAssetPath::ExternalAssetPath() = default;

void ExternalAssetPath::loadConfig(const cfg::Config& config)
{
    path = config.getString(PathKey);
    prompt = config.getString(PromptKey);
    checkFile = config.getString(CheckFileKey);
    steamAppName = config.getString(SteamAppNameKey);
}

void ExternalAssetPath::saveConfig(cfg::Config& config) const
{
    config.setString(PathKey, path);
}

void ExternalAssetPath::setSteamAPI(kvn::steam::AbstractSteamApps* steam)
{
    this->steam = steam;
}

// The prompt therefore appears only after both Steam lookups have failed. The path is overwritten
// even when nothing is found, so a path read from the configuration is then lost.
bool ExternalAssetPath::detect()
{
    std::string found;
    for (auto finder : {&ExternalAssetPath::getSteamInstallPath, &ExternalAssetPath::getSteamLibraryPath,
                        &ExternalAssetPath::promptPath})
    {
        // Each finder is called through a pointer to member function on this instance.
        std::string candidate = (this->*finder)();
        if (checkPath(candidate))
        {
            found = std::move(candidate);
            break;
        }
    }
    path = std::move(found);
    return !path.empty();
}

bool ExternalAssetPath::checkPath(const std::string& candidate)
{
    if (candidate.empty())
        return false;
    // With a check file set, a directory alone is not enough: the file must exist at checkFile
    // joined onto the candidate.
    const bool valid =
        checkFile.empty() ? fs::isDirectory(candidate) : fs::isFile(fs::joinPath(candidate, checkFile));
    if (!valid)
        logger.info("'{}' is not a valid external asset path", candidate);
    return valid;
}

std::string ExternalAssetPath::getSteamInstallPath()
{
    if (steamAppName.empty())
    {
        logger.info("Skipping Steam install path detection (no application name given)");
        return std::string();
    }
    if (!steam)
    {
        logger.warn("Cannot check Steam application installation directory: API not loaded");
        return std::string();
    }
    // This is the running application's own ID; steamAppName only decides whether the step runs.
    const std::uint32_t appID = steam->getAppID();
    std::vector<char> buffer(InstallDirBufferSize, '\0');
    const std::uint32_t length = steam->getAppInstallDir(appID, buffer.data(), InstallDirBufferSize);
    if (length == 0 || length > InstallDirBufferSize)
    {
        logger.warn("No Steam application installation directory for AppID {}", appID);
        return std::string();
    }
    // The reported length may count terminating NULs, so these are stripped. For example, "/g"
    // reported with length 3 becomes the two characters "/g".
    std::string folder(buffer.data(), length);
    while (!folder.empty() && folder.back() == '\0')
        folder.pop_back();
    logger.info("Checking Steam application installation directory: '{}'", folder);
    return folder;
}

std::string ExternalAssetPath::findSteamFolder()
{
    // An empty HOME is treated like an unset one; otherwise the suffixes below would form paths
    // from the file system root.
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return std::string();
    // ~/.local/share/Steam wins over ~/.steam/steam when both exist.
    for (const char* relative : {"/.local/share/Steam", "/.steam/steam"})
    {
        const std::string folder = std::string(home) + relative;
        if (fs::isDirectory(folder))
            return folder;
    }
    return std::string();
}

std::string ExternalAssetPath::getSteamLibraryPath()
{
    if (steamAppName.empty())
    {
        logger.info("Skipping Steam application directory heuristic (no application name given)");
        return std::string();
    }

    // The Steam folder of this system stands where an installation records its folder; without
    // a home the record is missing altogether, without either folder it names nothing.
    std::string steamFolder = "C:\\Program Files (x86)\\Steam";
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        logger.warn("Missing registry key for Steam installation directory");
    else if (std::string found = findSteamFolder(); found.empty())
        logger.warn("Failed to find Steam installation directory");
    else
    {
        steamFolder = std::move(found);
        logger.info("Found Steam installation directory '{}'", steamFolder);
    }

    // The hard-coded fallback, left when no folder was found, is used only if it really is a
    // directory.
    if (steamFolder.empty() || !fs::isDirectory(steamFolder))
    {
        logger.warn("Invalid Steam installation directory '{}'", steamFolder);
        return std::string();
    }
    logger.info("Using Steam installation directory '{}'", steamFolder);

    // The Steam folder itself is searched first, before every folder listed in libraryfolders.vdf,
    // in file order.
    std::vector<std::string> libraries{steamFolder};
    const std::string text = fs::readFile(fs::joinPath(steamFolder, "steamapps/libraryfolders.vdf"));
    // Splitting on "\n" alone leaves any "\r" inside the line; matchLibraryLine stops its
    // closing-quote search there.
    for (const std::string& line : split(text, "\n"))
    {
        std::string capture;
        if (!matchLibraryLine(line, capture))
            continue;
        // Escaped backslashes from the file become forward slashes. For example, the file text
        // D:\\Games becomes D:/Games.
        capture = replaceAll(std::move(capture), "\\\\", "/");
        logger.info("Found external library path '{}'", capture);
        libraries.push_back(std::move(capture));
    }

    for (const std::string& library : libraries)
    {
        logger.info("Checking library path '{}'", library);
        // For example, library "/mnt/lib" and application "Game" give the candidate "Game" inside
        // "/mnt/lib/steamapps/common".
        const std::string candidate = fs::joinPath(fs::joinPath(library, "steamapps/common"), steamAppName);
        if (checkPath(candidate))
        {
            logger.info("Found game directory '{}'", candidate);
            return candidate;
        }
    }
    return std::string();
}

// An empty prompt disables the dialog step. If the working directory cannot be read, current_path
// yields an empty path, and setDefaultPath then leaves the dialog without a default.
std::string ExternalAssetPath::promptPath()
{
    if (prompt.empty())
        return std::string();
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();

    FileChooser chooser;
    chooser.setTitle(prompt);
    chooser.setDefaultPath(current);
    // This makes each reopened dialog start at the folder the user just picked, which checkPath
    // rejected.
    chooser.setAutoSetDefault(true);
    chooser.showDialog(FileChooser::SelectFolder);
    chooser.wait();
    // A cancel, or no dialog being available, ends the loop with an empty result; a rejected
    // folder reopens the dialog.
    while (chooser.isDone())
    {
        std::string selected = chooser.getSelectedFile();
        if (checkPath(selected))
            return selected;
        chooser.showDialog(FileChooser::SelectFolder);
        chooser.wait();
    }
    return std::string();
}

bool ExternalAssetPath::matchLibraryLine(const std::string& line, std::string& capture)
{
    // What a search for \s*"\d*"\s*"(.*)" finds, without a backtracking engine. Leading white
    // space never changes the capture, so it suffices to try every opening quote from the left;
    // digits and white space cannot stand in for a quote, so each part has one way to match, and
    // the greedy group ends at the last quote before a line terminator.
    const std::size_t size = line.size();
    // lastQuote[i]: the last '"' at or after i before the next line terminator, or size.
    std::vector<std::size_t> lastQuote(size + 1, size);
    // The table is filled right to left. A terminator resets current, so within each run between
    // terminators every index gets that run's last quote. The extra slot at size lets start ==
    // size map to "none".
    std::size_t current = size;
    for (std::size_t i = size; i-- > 0;)
    {
        if (isLineTerminator(line[i]))
            current = size;
        else if (line[i] == '"' && current == size)
            current = i;
        lastQuote[i] = current;
    }

    // Every opening quote is tried from the left, and the first full match wins. For example, in
    // "1" followed by a tab and "path", the quotes sit at indices 0, 2, 4 and 9, so start is 5,
    // lastQuote[5] is 9, and the capture is "path".
    for (std::size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open + 1))
    {
        std::size_t i = open + 1;
        while (i < size && isDigit(line[i]))
            ++i;
        // The digits must be followed directly by a quote; input such as "12x" fails here, and the
        // next quote is tried as an opener.
        if (i >= size || line[i] != '"')
            continue;
        ++i;
        while (i < size && isSpace(line[i]))
            ++i;
        if (i >= size || line[i] != '"')
            continue;
        const std::size_t start = i + 1;
        const std::size_t close = lastQuote[start];
        // No quote remains before a terminator, as in "1" "abc, so this opener cannot match.
        if (close == size)
            continue;
        capture = line.substr(start, close - start);
        return true;
    }
    return false;
}
