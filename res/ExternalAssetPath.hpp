#pragma once

#include <string>

#include "core/Logger.hpp"

namespace cfg
{
class Config;
}

namespace kvn::steam
{
class AbstractSteamApps;
}

// Where the external asset directory is: taken from "kvn.game.assets.external.path", or found by
// detect() in three steps, each candidate accepted only when it passes checkPath:
//   1. the running application's install folder as Steam reports it;
//   2. "steamapps/common/<steamAppName>" in the Steam folder and in every library folder its
//      "steamapps/libraryfolders.vdf" lists (the Steam folder is the first of
//      ~/.local/share/Steam and ~/.steam/steam that exists);
//   3. a select-folder dialog titled with the prompt, shown again until the user picks a valid
//      folder or cancels.
// Main thread only.
class ExternalAssetPath
{
public:
    // The process-wide instance.
    static ExternalAssetPath& getInstance();

    ExternalAssetPath();
    ExternalAssetPath(const ExternalAssetPath&) = delete;
    ExternalAssetPath& operator=(const ExternalAssetPath&) = delete;

    // Overwrites path, prompt, checkFile and steamAppName from the settings
    // "kvn.game.assets.external.path", ".prompt", ".checkFile" and ".steamAppName".
    void loadConfig(const cfg::Config& config);
    // Writes path into "kvn.game.assets.external.path".
    void saveConfig(cfg::Config& config) const;

    // Not owned; null means Steam is not loaded.
    void setSteamAPI(kvn::steam::AbstractSteamApps* steam);

    bool hasPath() const { return !path.empty(); }
    std::string getPath() const { return path; }

    // Replaces path with the search result (empty when nothing is found); true when found.
    bool detect();

    // The finders and the validity check (each logs what it does).
    std::string getSteamInstallPath();
    std::string getSteamLibraryPath();
    std::string promptPath();
    bool checkPath(const std::string& candidate);

    // The Steam folder on this system: the first existing of $HOME/.local/share/Steam and
    // $HOME/.steam/steam; empty when $HOME is unset or neither exists.
    static std::string findSteamFolder();

    // Capture of one library line: the text between the third and the last double quote when the
    // line holds, anywhere, a double-quoted run of digits (maybe empty) followed, after nothing
    // but white space, by another double quote; false otherwise. The last quote is the last one
    // before the first carriage return after the opening quote. Linear in the line's length.
    static bool matchLibraryLine(const std::string& line, std::string& capture);

private:
    kvn::steam::AbstractSteamApps* steam = nullptr;
    std::string path;
    std::string prompt;
    std::string checkFile;
    std::string steamAppName;
    Logger logger{"ExternalAssetPath"};
};
