/*
 * Composes the per-network store keys, wraps stored JSON texts in Base64, and implements the
 * AppState helpers for the current network, the unread-notification badge and the session reset.
 * storedtext::decodeObject layers on decode: Base64 first, then JSON parsing, then the object
 * check. setUserCurrentNetwork ties the user's role to the certificate of the network it stores.
 */
#include "app/state/appstate.h"

#include "app/state/storedtext.h"
#include "core/crypto/envelope.h"
#include "core/text/encoding.h"

#include <algorithm>

namespace zarvo {

namespace storekeys {
QString networkItemKey(const std::string &networkID)
{
    // For networkID "abc" this gives "userNetworkKey|abc"; an empty ID gives "userNetworkKey|".
    return userNetworkKey + QLatin1Char('|') + QString::fromStdString(networkID);
}
QString certItemKey(const std::string &networkID)
{
    return userCertKey + QLatin1Char('|') + QString::fromStdString(networkID);
}
}  // namespace storekeys

namespace storedtext {
QString encode(std::string_view jsonText) { return QString::fromStdString(base64EncodeString(jsonText)); }

std::optional<std::string> decode(const QString &stored) { return base64DecodeString(stored.toStdString()); }

// Any of three failures gives nullopt: the text is not Base64, the decoded text is not JSON, or
// the JSON is not an object (an array, for instance).
std::optional<jsonf::Json> decodeObject(const QString &stored)
{
    const auto text = decode(stored);
    if (!text)
        return std::nullopt;
    auto json = jsonf::parse(*text);
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}
}  // namespace storedtext

void AppState::setUserCurrentNetwork(std::optional<ZarvoNetworkModel> network)
{
    userCurrentNetwork = std::move(network);
    // The role is set to device first, so a network without a certificate, or with one that cannot
    // be read, never keeps the previous network's role.
    userRole = ZarvoNetworksRole::device;
    if (!userCurrentNetwork || !userCurrentNetwork->networkSetupResponse.cert)
        return;
    if (auto certificate = getZarvoCertificateFromCert(*userCurrentNetwork->networkSetupResponse.cert))
        userRole = certificate->role;
}

int AppState::userNotificationsBadgeCount()
{
    // Only entries whose status is unread are counted; read ones are skipped.
    return static_cast<int>(std::count_if(userNotifications.begin(), userNotifications.end(), [](const NotificationModel &n) {
        return n.status == NotificationStatus::unread;
    }));
}

void AppState::resetAllFields()
{
    logs.clear();
    thisDevice.reset();
    cachedDeviceAESPassword.reset();
    cachedCurveKeys.reset();
    currentDeviceList.reset();
    userCurrentNetwork.reset();
    userNetworkMap = {};
    userCertsMap = {};
    allGroups = {};
    cachedUserFullName.reset();
    // After a reset the role is owner, unlike setUserCurrentNetwork's fallback of device.
    userRole = ZarvoNetworksRole::owner;
    userSavedDeviceNamesMap = {};
    allVMRegions = {};
    currentNetworkData.reset();
    vpnProgress = 0.01;
    vpnMessageIndex = 0;
    vpnPermissionDenied = false;
    userID.reset();
    tunnelReconnectCooldownUntil.reset();
}

}  // namespace zarvo
