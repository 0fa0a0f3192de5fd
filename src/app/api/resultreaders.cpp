/*
 * Turns the backend's result objects into models using nlohmann's ordered JSON. The small
 * accessors treat a non-object as an object with no keys. Each reader builds its whole answer in a
 * local value and returns it only at the end, so one unreadable part makes the whole result
 * nullopt. buildDeviceList works on groups that have already been read and merges their devices by
 * deviceID.
 */
#include "app/api/resultreaders.h"

#include "core/models/json_fields.h"

#include <unordered_set>

namespace zarvo::api {

std::optional<std::string> textValue(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Any present key, of whatever kind, is handed to jsonf::jsonInteger, so whether a value counts as
// an integer is decided there and not here.
std::optional<std::int64_t> integerValue(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return jsonf::jsonInteger(*it);
}

bool isTrue(const Json &object, const char *key)
{
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    // Only the JSON boolean counts: a string "true" or the number 1 gives false.
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool hasValue(const Json &object, const char *key)
{
    if (!object.is_object())
        return false;
    auto it = object.find(key);
    // An explicit null counts as absent, so callers treat a missing key and a null one alike.
    return it != object.end() && !it->is_null();
}

namespace {

// A boolean under key: the fallback when missing or null, nullopt when of another kind.
std::optional<bool> boolOr(const Json &object, const char *key, bool fallback)
{
    // There are three outcomes. For example, with fallback true, "found": null gives true, and
    // "found": "yes" gives nullopt, which readGroupListing turns into rejecting the whole result.
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

}  // namespace

std::optional<GroupListing> readGroupListing(const Json &result)
{
    if (!result.is_object())
        return std::nullopt;
    GroupListing listing;
    // Both flags are checked before any other field, so a flag of the wrong kind rejects the
    // result before groups or network data are read.
    const auto found = boolOr(result, "found", true);
    const auto admin = boolOr(result, "isNetworkAdmin", false);
    if (!found || !admin)
        return std::nullopt;
    listing.found = *found;
    listing.isNetworkAdmin = *admin;
    // A deviceID of another kind is not an error; it is simply left empty.
    listing.deviceID = textValue(result, "deviceID");

    // A missing or null "groups" leaves listing.groups as nullopt, which is distinct from an empty
    // list.
    if (auto it = result.find("groups"); it != result.end() && !it->is_null()) {
        if (!it->is_object())
            return std::nullopt;
        listing.groups = jsonf::readKeyedList<GroupModel>(*it);
        if (!listing.groups)
            return std::nullopt;
    }
    if (auto it = result.find("networkData"); it != result.end() && !it->is_null()) {
        // The kind of "networkData" is checked by NetworkDataModel::fromJson, not here.
        listing.networkData = NetworkDataModel::fromJson(*it);
        if (!listing.networkData)
            return std::nullopt;
    }
    return listing;
}

DeviceList buildDeviceList(const std::vector<GroupModel> &groups)
{
    DeviceList list;
    // The first pass counts every device so that the reserves cover the case with no duplicates.
    std::size_t total = 0;
    for (const auto &group : groups)
        if (group.devices)
            total += group.devices->size();
    list.devices.reserve(total);
    std::unordered_set<std::string> seen;
    seen.reserve(total);
    for (const auto &group : groups) {
        if (!group.devices)
            continue;
        for (const auto &[id, device] : *group.devices)
            if (seen.insert(device.deviceID).second)
                list.devices.push_back(device);
    }
    return list;
}

std::optional<std::vector<CountryRegionModel>> readRegions(const Json &result)
{
    if (!result.is_object())
        return std::nullopt;
    std::vector<CountryRegionModel> regions;
    regions.reserve(result.size());
    // Iterating a JSON object yields only its values, in stored order; the keys are dropped.
    for (const auto &value : result) {
        auto region = CountryRegionModel::fromJson(value);
        if (!region)
            return std::nullopt;
        regions.push_back(std::move(*region));
    }
    return regions;
}

std::optional<std::vector<NotificationModel>> readNotifications(const Json &result)
{
    // hasValue also rejects a non-object result. Unlike the certificates, an absent or null
    // "notifications" is a failure, not an empty list.
    if (!hasValue(result, "notifications"))
        return std::nullopt;
    return jsonf::readKeyedList<NotificationModel>(result.at("notifications"));
}

std::optional<std::vector<ZarvoCertificate>> readCertificates(const Json &result)
{
    if (!result.is_object())
        return std::nullopt;
    // A missing or null "certificates" gives an empty list, but only after a non-object result has
    // already been rejected above.
    if (!hasValue(result, "certificates"))
        return std::vector<ZarvoCertificate>{};
    return jsonf::readKeyedList<ZarvoCertificate>(result.at("certificates"));
}

std::optional<OrderedMap<WarningModel>> readWarnings(const Json &result)
{
    OrderedMap<WarningModel> warnings;
    if (!result.is_object())
        return std::nullopt;
    auto it = result.find("warnings");
    // A "warnings" value that is an array or a string is treated as none, while an unreadable
    // entry inside an object fails the whole read.
    if (it == result.end() || !it->is_object())
        return warnings;
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
        // The key is passed to the model as well as used as the map key.
        auto warning = WarningModel::fromJson(entry.value(), entry.key());
        if (!warning)
            return std::nullopt;
        warnings.set(entry.key(), std::move(*warning));
    }
    return warnings;
}

}  // namespace zarvo::api
