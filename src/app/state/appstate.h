#pragma once
// The process-wide session state and the routines that save and load it.
//
// AppState holds the signed-in state as static fields (there is no instance). Everything runs on
// the UI thread; nothing is locked. Texts are std::string, like the records they sit next to; the
// store keys below are the literals of the secure store.
#include "app/util/preferences.h"
#include "core/models/certificate.h"
#include "core/models/device.h"
#include "core/models/group.h"
#include "core/models/network.h"
#include "core/models/notification.h"
#include "core/models/ordered_map.h"
#include "core/models/role.h"
#include "core/models/security.h"
#include "core/models/vpn_server.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvo {

// Secure-store key literals (the stores turn each into its Base58 item name).
namespace storekeys {
inline const QString deviceKey = QStringLiteral("deviceKey");
inline const QString userCurveKeys = QStringLiteral("userCurveKeys");
inline const QString aesUserPassword = QStringLiteral("aesUserPassword");
inline const QString userEmail = QStringLiteral("userEmail");
inline const QString userPassword = QStringLiteral("userPassword");
inline const QString handShakeMadeKey = QStringLiteral("handShakeMadeKey");
inline const QString networkData = QStringLiteral("networkData");
inline const QString userNetworkMapKey = QStringLiteral("userNetworkMapKey");
inline const QString userNetworkKey = QStringLiteral("userNetworkKey");  // + "|" + network ID
inline const QString userCertKey = QStringLiteral("userCertKey");        // + "|" + network ID
inline const QString deviceNamesKey = QStringLiteral("deviceNamesKey");
inline const QString userFullNameKey = QStringLiteral("userFullNameKey");
inline const QString aesCertsForDevicePasswordKey = QStringLiteral("aesCertsForDevicePasswordKey");
inline const QString allChatsKey2 = QStringLiteral("allChatsKey2");

// "userNetworkKey|<networkID>" and "userCertKey|<networkID>".
QString networkItemKey(const std::string &networkID);
QString certItemKey(const std::string &networkID);
}  // namespace storekeys

struct AppState {
    AppState() = delete;

    // The account's user identifier, set by the silent login; sent with every request.
    static inline std::optional<std::string> userID;
    // The network the user is looking at. Replace it with setUserCurrentNetwork() so that the role
    // follows; changing fields in place (the WireGuard configuration) is fine.
    static inline std::optional<ZarvoNetworkModel> userCurrentNetwork;
    // Every network this device belongs to, by network ID, in insertion order.
    static inline OrderedMap<ZarvoNetworkModel> userNetworkMap;
    // The device certificate received for each network, by network ID.
    static inline OrderedMap<SignedZarvoObject> userCertsMap;
    // The current network's devices and settings from the last group listing, and its groups.
    static inline std::optional<DeviceList> currentDeviceList;
    static inline std::optional<NetworkDataModel> currentNetworkData;
    static inline std::vector<GroupModel> allGroups;
    // This device's own record (loadThisDeviceAsync).
    static inline std::optional<Device> thisDevice;
    // The device's key material and AES password once loaded or generated.
    static inline std::optional<CurveKeyModel> cachedCurveKeys;
    static inline std::optional<std::string> cachedDeviceAESPassword;
    // The user's role in the current network.
    static inline ZarvoNetworksRole userRole = ZarvoNetworksRole::owner;
    // Names the user gave to devices locally, by device ID.
    static inline OrderedMap<std::string> userSavedDeviceNamesMap;
    // Cloud regions for personal VPN servers.
    static inline std::vector<CountryRegionModel> allVMRegions;
    // The user's certificates and notifications (not reset).
    static inline std::vector<ZarvoCertificate> allCerts;
    static inline std::vector<NotificationModel> userNotifications;
    // The selected main tab (not reset).
    static inline TabsEnum currentTab = TabsEnum::unknown;
    // Proxy rotation state (not reset).
    static inline int lastFailedProxyIndex = -1;
    // Warnings the user closed in this run (not reset).
    static inline std::set<std::string> dismissedWarningIds;
    // The user's display name once read.
    static inline std::optional<std::string> cachedUserFullName;
    // Set when the operating system refused the VPN permission.
    static inline bool vpnPermissionDenied = false;
    // Progress of a personal VPN server start; 0.01 means idle.
    static inline double vpnProgress = 0.01;
    // Index of the rotating progress message of the VPN server screen.
    static inline int vpnMessageIndex = 0;
    // End of the tunnel reconnect cool-down, milliseconds since the epoch.
    static inline std::optional<qint64> tunnelReconnectCooldownUntil;
    // In-memory diagnostic lines of this session (emptied first by resetAllFields).
    static inline std::vector<std::string> logs;

    // Stops every tunnel. Installed by the tunnel manager; empty until then (nothing to stop).
    // Called, not awaited, by cleanStorage() and cleanAllStorageIncludingEmails(); the hook must
    // not block and must start its own asynchronous work if it needs any.
    static inline std::function<void()> stopAllTunnelsHook;

    // Sets userCurrentNetwork, then userRole: device, or the role written in the certificate that
    // the network's setup response carries (when it carries one that can be read).
    static void setUserCurrentNetwork(std::optional<ZarvoNetworkModel> network);

    // The number of unread entries of userNotifications.
    static int userNotificationsBadgeCount();

    // Restores the reset fields, in this order: logs; thisDevice, cachedDeviceAESPassword,
    // cachedCurveKeys, currentDeviceList, userCurrentNetwork; userNetworkMap, userCertsMap,
    // allGroups; cachedUserFullName; userRole (owner); userSavedDeviceNamesMap, allVMRegions;
    // currentNetworkData; vpnProgress (0.01); vpnMessageIndex; vpnPermissionDenied; userID;
    // tunnelReconnectCooldownUntil. allCerts, userNotifications, currentTab,
    // lastFailedProxyIndex and dismissedWarningIds keep their values.
    static void resetAllFields();
};

// ---- Identity ------------------------------------------------------------------------------

// This device's identifier: thisDevice's ID when set; else the stored "deviceKey" (also copied
// into userCurrentNetwork's device ID when a current network is set); else, when the store says
// it is absent, a new 32-character code over letters and digits, saved under "deviceKey". The
// empty text when the store could not be read (nothing is generated; SecureStoreStatus says why).
QCoro::Task<std::string> getDeviceID();

// This device's AES password: the cached value; else the stored "aesUserPassword" (cached); else,
// when absent, a new 32-character code, saved, and cached only when the save succeeded. The empty
// text when the store could not be read (nothing is generated).
QCoro::Task<std::string> getDeviceAESPassword();

// This device's name and model. On Linux: name "Linux", model "linux - " + hardware model +
// " - " + OS release (see state_device.cpp for the sources).
DeviceInfo thisDeviceInfo();

// The result of loadThisDeviceAsync: the device, or the error text.
struct ThisDeviceResult {
    std::optional<Device> device;
    std::string error;  // "Curve keys not found" when there is no key material
    bool ok() const { return device.has_value(); }
};
inline constexpr const char *curveKeysNotFoundError = "Curve keys not found";
inline constexpr const char *deviceIDUnreadableError = "The device identifier cannot be read";

// Device.loadThisDeviceAsync: thisDevice when set; else builds it from the device ID, the key
// material and thisDeviceInfo(), stores it in thisDevice and returns it.
QCoro::Task<ThisDeviceResult> loadThisDeviceAsync();

// ---- Current network -----------------------------------------------------------------------

// Writes "networkData" and then sets the current network; false (current network unchanged)
// when the write fails.
QCoro::Task<bool> saveCurrentNetwork(ZarvoNetworkModel network);
// Builds the network from the response (network ID, device ID, network name as friendly name,
// the response attached) and saves it as the current network.
QCoro::Task<bool> saveCurrentNetworkWithNetworkSetupResponse(NetworkSetupResponse response);
// Reads "networkData" and makes it the current network; nullopt when absent, empty or unreadable.
QCoro::Task<std::optional<ZarvoNetworkModel>> getUserNetworkStoredData();

// ---- Network map and certificates ------------------------------------------------------------

// Writes the network under "userNetworkKey|<networkID>", reads it back and, only when the read-back
// gives a non-empty network, puts it into userNetworkMap and saves the map. False otherwise.
QCoro::Task<bool> saveNetworkForNetworkID(std::string networkID, ZarvoNetworkModel network);
// Writes userNetworkMap to "userNetworkMapKey".
QCoro::Task<bool> saveNetworkMap();
// Deletes the per-network item, removes the entry and saves the map; false on any failure.
QCoro::Task<bool> removeNetworkForNetworkID(std::string networkID);
// Replaces userNetworkMap with the stored map; false (map unchanged) when absent, empty or unreadable.
QCoro::Task<bool> loadNetworkMap();

// Writes "userCertKey|<networkID>", reads it back and puts the parsed certificate into userCertsMap.
QCoro::Task<bool> saveCertForNetworkID(SignedZarvoObject certificate, std::string networkID);
// The device ID written inside the certificate, or the empty text.
std::string getDeviceIDFromCert(const SignedZarvoObject &certificate);

// ---- Device names ----------------------------------------------------------------------------

// Replaces userSavedDeviceNamesMap with the stored names; false (map unchanged) when absent or
// unreadable.
QCoro::Task<bool> loadUserDeviceNames();
// Writes userSavedDeviceNamesMap when it is non-empty; false when nothing was written.
QCoro::Task<bool> saveUserDeviceNames();
// The name to show for a device: the user's local name, else its information's name, else its
// nickname; for a personal VPN server "<region> - <ISO code>" when its region is known.
std::string getUserSavedDeviceName(const Device &device);

// ---- Role ------------------------------------------------------------------------------------

// device (admin when isAdmin), then hubAdmin when this device administers one of allGroups, then
// owner when the current network's owner is userID. Later steps override earlier ones.
void updateUserRole(bool isAdmin);
// userRole is owner or admin.
bool isNetworkAdmin();
// Whether the device is this device in the current network.
bool isThisMyDevice(const Device &device);

// ---- Display name ----------------------------------------------------------------------------

// The cached name, else "userFullNameKey" (cached, also when absent).
QCoro::Task<std::optional<std::string>> getUserFullName();

// ---- Wiping ----------------------------------------------------------------------------------

// Stops every tunnel (hook, not awaited), deletes the session's secure-store items and every
// per-network item, then resetAllFields(). "userEmail", "userPassword" and "deviceKey" survive.
// A failed deletion stops the wipe there and gives false (the state is then not reset).
QCoro::Task<bool> cleanStorage();
// Stops every tunnel (hook, not awaited), then deletes every item of the application from the
// secure store. AppState is not reset. False when a deletion failed.
QCoro::Task<bool> cleanAllStorageIncludingEmails();

}  // namespace zarvo
