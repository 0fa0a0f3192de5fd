// Device names, the user's role and display name.
#include "app/state/appstate.h"
#include "app/state/storedtext.h"
#include "app/storage/stores.h"
#include "core/models/json_fields.h"

namespace zarvo {

// Replaces the in-memory map only when every entry parses. A record that was not found, is not a
// JSON object, or holds any value other than a string or null gives false and leaves the map as it
// was.
QCoro::Task<bool> loadUserDeviceNames()
{
    const StoreRead stored = co_await getFromSecureStore(storekeys::deviceNamesKey);
    if (!stored.isFound())
        co_return false;
    const auto json = storedtext::decodeObject(stored.value());
    if (!json)
        co_return false;
    OrderedMap<std::string> names;
    for (const auto &[deviceID, value] : json->items()) {
        if (value.is_string())
            names.set(deviceID, value.get<std::string>());
        else if (value.is_null())
            names.set(deviceID, std::string());
        else
            co_return false;
    }
    // Assigned only after the whole loop, so a record that fails halfway never leaves a partly
    // filled map.
    AppState::userSavedDeviceNamesMap = std::move(names);
    co_return true;
}

QCoro::Task<bool> saveUserDeviceNames()
{
    // An empty map is never written, so saving cannot replace a stored record with an empty one.
    if (AppState::userSavedDeviceNamesMap.empty())
        co_return false;
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (const auto &[deviceID, name] : AppState::userSavedDeviceNamesMap)
        map[deviceID] = name;
    // Stored as Base64 of the JSON text, the form loadUserDeviceNames decodes. It also gives false
    // while the item's last read is marked failed, because saveToSecureStore refuses that write.
    co_return co_await saveToSecureStore(storekeys::deviceNamesKey, storedtext::encode(jsonf::dump(map)));
}

// Picks the name in this order: the saved name for the device ID, then deviceInfo's name, then the
// nickname, then an empty string. A VPN device whose vmRegion matches a known region gets
// "regionName - isoCode" instead.
std::string getUserSavedDeviceName(const Device &device)
{
    std::optional<std::string> baseName;
    if (device.deviceInfo && device.deviceInfo->name)
        baseName = device.deviceInfo->name;
    else
        baseName = device.nickname;

    std::string name;
    if (const std::string *saved = AppState::userSavedDeviceNamesMap.find(device.deviceID))
        name = *saved;
    else
        name = baseName.value_or(std::string());

    if (!device.isVPN)
        return name;
    // Example: vmRegion "Frankfurt" matching a region with isoCode "DE" gives "Frankfurt - DE".
    // With no match, the name chosen above is returned.
    for (const CountryRegionModel &region : AppState::allVMRegions) {
        if (device.vmRegion && region.regionName == *device.vmRegion)
            return region.regionName + " - " + region.isoCode;
    }
    return name;
}

// Each later step can raise the role: admin or device from the flag, hubAdmin when this device's
// groupAdminIDs names any known group, and finally owner.
void updateUserRole(bool isAdmin)
{
    AppState::userRole = isAdmin ? ZarvoNetworksRole::admin : ZarvoNetworksRole::device;
    const auto &network = AppState::userCurrentNetwork;

    if (network && AppState::currentDeviceList) {
        const std::string &myID = network->networkSetupResponse.deviceID;
        for (const Device &device : AppState::currentDeviceList->devices) {
            if (device.deviceID != myID)
                continue;
            if (device.groupAdminIDs && !device.groupAdminIDs->empty()) {
                for (const GroupModel &group : AppState::allGroups) {
                    if (device.groupAdminIDs->contains(group.groupID))
                        AppState::userRole = ZarvoNetworksRole::hubAdmin;
                }
            }
            // Only the first device whose ID matches this device's setup-response ID is examined.
            break;
        }
    }

    // Runs last, so owner overrides hubAdmin and admin. It needs a non-empty setup device ID and
    // both owner and user IDs present.
    if (network && !network->networkSetupResponse.deviceID.empty() && network->networkSetupResponse.ownerID
        && AppState::userID && *network->networkSetupResponse.ownerID == *AppState::userID)
        AppState::userRole = ZarvoNetworksRole::owner;
}

bool isNetworkAdmin() { return isNetworkAdmin(AppState::userRole); }

bool isThisMyDevice(const Device &device)
{
    const auto &network = AppState::userCurrentNetwork;
    // Compares against the network's deviceID field, not the setup response's deviceID.
    if (!network || !network->deviceID)
        return false;
    return device.deviceID == *network->deviceID;
}

// Only a found name is cached. An absent item stores nullopt, so the check above misses and a
// later call reads the store again as well.
QCoro::Task<std::optional<std::string>> getUserFullName()
{
    if (AppState::cachedUserFullName)
        co_return std::optional<std::string>(AppState::cachedUserFullName);
    const StoreRead stored = co_await getFromSecureStore(storekeys::userFullNameKey);
    if (stored.isFailed())
        co_return std::nullopt;  // not cached: the next call reads again
    AppState::cachedUserFullName = stored.isFound() ? std::optional<std::string>(stored.value().toStdString()) : std::nullopt;
    co_return std::optional<std::string>(AppState::cachedUserFullName);
}

}  // namespace zarvo
