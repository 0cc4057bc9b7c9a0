#pragma once

// The social part of the stand-in's world (friendships and the games users play are its
// matchmaking part's): persona states, rich presence, avatars, the app's language and launch command line, the device, the overlay, the
// cloud switches and the results of session tickets. Read from the world description's "social"
// object:
//   "social": {
//     "language": "english", "launchCommandLine": "+connect_lobby 1", "steamDeck": false,
//     "overlay": true,                          // whether the overlay is enabled
//     "cloud": {"account": true, "app": true},  // the two cloud switches
//     "sessionTicketResults": [1, 2],           // result codes of the first session tickets
//                                               // of each process, in order; 1 after the list
//     "users": [{
//       "id": "76561197960265729", "state": 1, "richPresence": {"status": "In the menu"},
//       "avatar": "loading"                     // or {"width": 2, "height": 1, "rgba": "<hex>"}
//     }]
//   }
// Cloud files are kept per user in a store of the stand-in's own: one file per user in the
// folder of the world file, or in memory for a world installed by a test.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace kvn::steam::sdk
{

class Context;

struct AvatarImage
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct SocialUser
{
    std::uint64_t steamID = 0;
    int personaState = 0;
    std::map<std::string, std::string> richPresence;
    // 0 without avatar, -1 while it loads, else the image handle (index into the images + 1).
    int avatar = 0;
};

struct CloudFile
{
    std::vector<std::uint8_t> data;
    std::int64_t timestamp = 0;
};

// The cloud files of every user of one world: in a folder (one store file per user, names kept
// as keys inside it) or in memory when the folder is empty.
class CloudStore
{
public:
    explicit CloudStore(std::string folder) : folder(std::move(folder)) {}

    std::optional<CloudFile> read(std::uint64_t user, const std::string& name);
    bool write(std::uint64_t user, const std::string& name, std::vector<std::uint8_t> data);
    bool remove(std::uint64_t user, const std::string& name);

private:
    using Files = std::map<std::string, CloudFile>;
    Files load(std::uint64_t user);
    bool save(std::uint64_t user, const Files& files);

    std::string folder;
    std::map<std::uint64_t, Files> memory;
};

struct WorldSocial
{
    std::vector<SocialUser> users;
    std::vector<AvatarImage> images;
    std::string language = "english";
    std::string launchCommandLine;
    bool steamDeck = false;
    bool overlayEnabled = false;
    bool cloudForAccount = true;
    bool cloudForApp = true;
    std::vector<int> sessionTicketResults;
    // The folder of the world file; empty for a world installed by a test. Cloud files and the
    // record of overlay pages ("overlay-pages.txt") go there.
    std::string folder;
    std::shared_ptr<CloudStore> cloud = std::make_shared<CloudStore>("");

    const SocialUser* findUser(std::uint64_t steamID) const;
    const AvatarImage* findImage(int image) const;
    // Sets where the world's files live (the cloud store moves there).
    void setFolder(std::string path);
};

// Reads the "social" object into `social`; false with the reason in `error`.
bool parseSocial(const rapidjson::Value& value, WorldSocial& social, std::string* error);

// The overlay pages a process opened, one entry each: "store <app> <flag>" or
// "<dialog> <user id>".
const std::vector<std::string>& getOverlayPages(Context& context);
// The lobby invitations a process sent, one entry each: "<lobby id> <user id>".
const std::vector<std::string>& getLobbyInvitations(Context& context);

} // namespace kvn::steam::sdk
