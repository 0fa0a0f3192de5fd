#pragma once
// Readers of the backend's decrypted result objects. Pure functions: each reads everything first
// and gives nullopt for any result it cannot use, so a caller changes no state on garbage.
#include "core/models/certificate.h"
#include "core/models/device.h"
#include "core/models/group.h"
#include "core/models/network.h"
#include "core/models/notification.h"
#include "core/models/ordered_map.h"
#include "core/models/vpn_server.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::api {

using Json = nlohmann::ordered_json;

// A "listNetworkGroups" result.
struct GroupListing {
    bool found = true;                                 // "found" (true when missing)
    std::optional<std::string> deviceID;               // "deviceID" when a text
    std::optional<std::vector<GroupModel>> groups;     // "groups" when an object, keys as group IDs
    std::optional<NetworkDataModel> networkData;       // "networkData" when present
    bool isNetworkAdmin = false;                       // "isNetworkAdmin" (false when missing)
};
// nullopt when the result is not an object, "groups" is neither absent, null nor a readable object,
// "networkData" cannot be read, or "found" / "isNetworkAdmin" are of another kind.
std::optional<GroupListing> readGroupListing(const Json &result);

// Every device of the groups in order, each device once at the place of its first group.
DeviceList buildDeviceList(const std::vector<GroupModel> &groups);

// Every value of the result object, in order, as a region; nullopt when any cannot be read.
std::optional<std::vector<CountryRegionModel>> readRegions(const Json &result);
// "notifications" as a list (IDs from the keys); nullopt when missing or unreadable.
std::optional<std::vector<NotificationModel>> readNotifications(const Json &result);
// "certificates" as a list (IDs from the keys); an empty list when missing, null or empty;
// nullopt when unreadable.
std::optional<std::vector<ZarvoCertificate>> readCertificates(const Json &result);
// "warnings" by ID; an empty map when missing or not an object; nullopt when an entry is unreadable.
std::optional<OrderedMap<WarningModel>> readWarnings(const Json &result);

// A text under key, when it is a text.
std::optional<std::string> textValue(const Json &object, const char *key);
// An integer under key, when it is one.
std::optional<std::int64_t> integerValue(const Json &object, const char *key);
// True only when the value under key is the boolean true.
bool isTrue(const Json &object, const char *key);
// Whether the object holds the key with a non-null value.
bool hasValue(const Json &object, const char *key);

}  // namespace zarvo::api
