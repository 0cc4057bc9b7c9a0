#pragma once

// Lobby data, visibility and ping locations for the script side. Each call goes straight to the
// platform; callers make sure it is running.

#include <cstdint>
#include <optional>
#include <string>

namespace kvn::net::steam
{

// The platform's lobby type for an engine lobby type: 0 private, 1 friends only, 2 public,
// 3 invisible; any other value is private.
std::int32_t toSteamLobbyType(std::int32_t type);

} // namespace kvn::net::steam

namespace kvn::steam
{

void openLobbyInvitationOverlay(std::uint64_t lobby);
void setLobbyJoinable(std::uint64_t lobby, bool joinable);
// Visible lobbies are friends only, the others private.
void setLobbyVisibility(std::uint64_t lobby, bool visible);
void setLobbyData(std::uint64_t lobby, const std::string& key, const std::string& value);
void deleteLobbyData(std::uint64_t lobby, const std::string& key);
// None when the platform answers no text at all.
std::optional<std::string> getLobbyData(std::uint64_t lobby, const std::string& key);
// Whether the user is among the lobby's members now; never for lobby or user 0.
bool isLobbyMember(std::uint64_t lobby, std::uint64_t user);

// The local ping location as text; "" while it is not known.
std::string getPingLocation();
// Milliseconds as the platform estimates them; -1000 for text that is no ping location.
std::int32_t estimatePingTo(const std::string& location);

// True when relay authentication is available now.
bool initAuthentication();

} // namespace kvn::steam
