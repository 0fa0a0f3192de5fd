#pragma once
// The user's role in a network.
#include <string>
#include <string_view>

namespace zarvo {

enum class ZarvoNetworksRole { owner, hubAdmin, device, admin };

// The text shown to the user and written into certificates: "Owner", "Hub Admin", "Device", "Admin".
inline std::string_view roleDisplayText(ZarvoNetworksRole role)
{
    switch (role) {
    case ZarvoNetworksRole::owner: return "Owner";
    case ZarvoNetworksRole::hubAdmin: return "Hub Admin";
    case ZarvoNetworksRole::device: return "Device";
    case ZarvoNetworksRole::admin: return "Admin";
    }
    return "Device";
}

// The value name, used when a role is stored by name: "owner", "hubAdmin", "device", "admin".
inline std::string_view roleName(ZarvoNetworksRole role)
{
    switch (role) {
    case ZarvoNetworksRole::owner: return "owner";
    case ZarvoNetworksRole::hubAdmin: return "hubAdmin";
    case ZarvoNetworksRole::device: return "device";
    case ZarvoNetworksRole::admin: return "admin";
    }
    return "device";
}

// Parses a role name. "Owner"/"owner" -> owner, "Admin"/"admin" -> admin, and "HubAdmin",
// "hubadmin", "hubAdmin" or the display text "Hub Admin" -> hubAdmin, so that every text written
// by roleDisplayText or roleName reads back as the same role. Any other text gives device.
inline ZarvoNetworksRole parseRole(std::string_view text)
{
    if (text == "Owner" || text == "owner")
        return ZarvoNetworksRole::owner;
    if (text == "Admin" || text == "admin")
        return ZarvoNetworksRole::admin;
    if (text == "HubAdmin" || text == "hubadmin" || text == "hubAdmin" || text == "Hub Admin")
        return ZarvoNetworksRole::hubAdmin;
    return ZarvoNetworksRole::device;
}

// A network admin may change the network: owner or admin.
inline bool isNetworkAdmin(ZarvoNetworksRole role)
{
    return role == ZarvoNetworksRole::owner || role == ZarvoNetworksRole::admin;
}

}  // namespace zarvo
