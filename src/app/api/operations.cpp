// The backend operations: each builds its request, checks its preconditions before any call,
// reads the result completely and only then changes AppState.
#include "app/api/apicaller.h"
#include "app/api/resultreaders.h"
#include "app/bus/appnotifier.h"
#include "app/keys/keys.h"
#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/time/time.h"
#include "core/crypto/envelope.h"
#include "core/models/json_fields.h"

namespace zarvo {

using namespace api;

namespace {

// The current network's ID and this device's ID in it, when both are known.
struct CurrentIDs {
    std::string networkID;
    std::string deviceID;
};
// Nullopt unless the current network has both IDs set and non-empty; an empty string counts as
// unknown.
std::optional<CurrentIDs> currentIDs()
{
    const auto &current = AppState::userCurrentNetwork;
    if (!current || !current->networkID || current->networkID->empty() || !current->deviceID ||
        current->deviceID->empty())
        return std::nullopt;
    return CurrentIDs{*current->networkID, *current->deviceID};
}

// For operations that send no device ID, only the network ID has to be known.
std::optional<std::string> currentNetworkID()
{
    const auto &current = AppState::userCurrentNetwork;
    if (!current || !current->networkID || current->networkID->empty())
        return std::nullopt;
    return *current->networkID;
}

// An answer about a network is used only while that network is still the current one: one that
// returns after the user switched networks (or the session was reset) is dropped, and the call
// answers as if it had failed.
bool stillCurrent(const CurrentIDs &asked)
{
    // Both IDs must match, so a new device ID in the same network also counts as a switch.
    const auto now = currentIDs();
    return now && now->networkID == asked.networkID && now->deviceID == asked.deviceID;
}
bool stillCurrent(const std::string &askedNetworkID)
{
    // False when there is no current network any more.
    return currentNetworkID() == askedNetworkID;
}

ApiJson boolMap(const OrderedMap<bool> &map)
{
    return jsonf::boolMapToJson(map);
}

// Function names of the four exit-node calls; all four send the request built by exitNodeRequest.
const QString kExitNodeUse = QStringLiteral("useExitNode");
const QString kExitNodeRemove = QStringLiteral("removeExitNode");
const QString kExitNodeBroadcast = QStringLiteral("broadcastAsExitNode");
const QString kExitNodeStopBroadcast = QStringLiteral("stopBroadcastAsExitNode");

}  // namespace

// ---- groups -------------------------------------------------------------------------------------

QCoro::Task<std::optional<std::vector<GroupModel>>> ApiCaller::listGroups()
{
    // The IDs are captured before the call so the answer can be checked against them after the
    // await; without both, nothing is sent.
    const auto ids = currentIDs();
    if (!ids)
        co_return std::nullopt;
    const ApiJson request1 = ApiJson{{"networkID", ids->networkID}, {"deviceID", ids->deviceID}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("listNetworkGroups"), request1);
    // A failed call and a stale answer both give nullopt and leave AppState untouched.
    if (!result || !stillCurrent(*ids))
        co_return std::nullopt;
    auto listing = readGroupListing(*result);
    if (!listing)
        co_return std::nullopt;

    // Only a not-found report about this very device triggers the confirmation; one naming another
    // device falls through to the normal update.
    if (!listing->found && listing->deviceID == ids->deviceID) {
        // The backend claims this device left the network: only an explicit confirmation counts.
        const auto status = co_await _confirmDeviceMembershipWithRetry(ids->deviceID, ids->networkID);
        // Checked again because the confirmation awaited up to three calls and two pauses.
        if (!stillCurrent(*ids))
            co_return std::nullopt;
        if (_isDeviceRemovalConfirmed(status, ids->deviceID)) {
            AppState::currentDeviceList.reset();
            AppNotifier::shared().notifyMyDeviceWasRemovedFromNetwork();
            co_return std::nullopt;
        }
        // Removal not confirmed (still active, pending or failed): the groups already in AppState
        // are returned and nothing is changed.
        std::vector<GroupModel> unchanged = AppState::allGroups;
        co_return unchanged;
    }

    // An absent group list keeps the stored groups; an empty one replaces them but keeps the
    // previous device list, since no device list is built from no groups.
    if (listing->groups) {
        std::optional<DeviceList> devices;
        if (!listing->groups->empty())
            devices = buildDeviceList(*listing->groups);
        AppState::allGroups = std::move(*listing->groups);
        if (devices)
            AppState::currentDeviceList = std::move(*devices);
    }
    if (listing->networkData)
        AppState::currentNetworkData = std::move(*listing->networkData);
    // The role is updated on every readable listing, even one without groups or network data.
    updateUserRole(listing->isNetworkAdmin);
    std::vector<GroupModel> groups = AppState::allGroups;
    co_return groups;
}

QCoro::Task<bool> ApiCaller::removeGroup(GroupModel group)
{
    // A group that still has devices is refused locally, without a call.
    if (group.devices && !group.devices->empty())
        co_return false;
    const ApiJson request2 = ApiJson{{"networkID", group.networkID}, {"groupID", group.groupID}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("removeGroupFromNetwork"), request2);
    co_return result.has_value();
}

QCoro::Task<bool> ApiCaller::createGroup(GroupModel group)
{
    // A group without devices is sent with an empty object rather than null.
    ApiJson devices = ApiJson::object();
    if (group.devices)
        devices = jsonf::recordMapToJson(*group.devices);
    const ApiJson request3 = ApiJson{{"networkID", group.networkID},
                                                         {"groupName", group.groupName},
                                                         {"admins", boolMap(group.admins)},
                                                         {"devices", devices}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("createGroupForNetwork"), request3);
    co_return result.has_value();
}

// ---- membership status --------------------------------------------------------------------------

QCoro::Task<std::optional<ApiJson>> ApiCaller::_getDeviceMembershipStatus(std::string deviceID, std::string networkID)
{
    const ApiJson request4 = ApiJson{{"networkID", networkID}, {"deviceID", deviceID}};
    // The result is handed back unread; the membership checks interpret it.
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("v1/network/device-membership/check"), request4);
    co_return result;
}

// ---- regions and addresses ----------------------------------------------------------------------

QCoro::Task<std::optional<std::vector<CountryRegionModel>>> ApiCaller::getAllVMPRegions()
{
    // The request carries only a placeholder entry; the answer also replaces
    // AppState::allVMRegions.
    const ApiJson request5 = ApiJson{{"nothing", "nothing"}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("getAllVMRegions"), request5);
    if (!result)
        co_return std::nullopt;
    auto regions = readRegions(*result);
    if (!regions)
        co_return std::nullopt;
    // Stored only after the whole answer was read; an unreadable answer keeps the old list.
    AppState::allVMRegions = *regions;
    co_return regions;
}

QCoro::Task<std::optional<std::vector<CountryRegionModel>>> ApiCaller::getGCPRegions()
{
    // Same call and same AppState update as getAllVMPRegions.
    co_return co_await getAllVMPRegions();
}

QCoro::Task<std::optional<std::string>> ApiCaller::getDevicePublicIP()
{
    const ApiJson request6 = ApiJson{{"nothing", "nothing"}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("getDevicePublicIP"), request6);
    if (!result)
        co_return std::nullopt;
    co_return textValue(*result, "publicIp");
}

// ---- exit nodes ---------------------------------------------------------------------------------

namespace {
// The request of the exit-node functions; nullopt when an ID is missing.
std::optional<ApiJson> exitNodeRequest(const std::string &exitNodeDeviceID, const std::optional<std::string> &deviceID)
{
    const auto ids = currentIDs();
    const auto networkID = currentNetworkID();
    // An explicit non-empty deviceID wins, otherwise this device's ID in the current network.
    // Example: deviceID "" with current device "d1" sends "d1".
    std::string device = deviceID && !deviceID->empty() ? *deviceID : (ids ? ids->deviceID : std::string());
    // The network always comes from the current network, even when a deviceID is passed; any empty
    // ID fails before a call.
    if (!networkID || device.empty() || exitNodeDeviceID.empty())
        return std::nullopt;
    return ApiJson{{"deviceID", device}, {"networkID", *networkID}, {"exitNodeDeviceID", exitNodeDeviceID}};
}
}  // namespace

QCoro::Task<bool> ApiCaller::useExitNode(std::string exitNodeDeviceID, std::optional<std::string> deviceID)
{
    const auto request = exitNodeRequest(exitNodeDeviceID, deviceID);
    if (!request)
        co_return false;
    // Success means only that the call returned a decrypted result; its content is not read.
    co_return (co_await callFunctionsReturningDecryptedMap(kExitNodeUse, *request)).has_value();
}

QCoro::Task<bool> ApiCaller::stopExitNode(std::string exitNodeDeviceID, std::optional<std::string> deviceID)
{
    const auto request = exitNodeRequest(exitNodeDeviceID, deviceID);
    if (!request)
        co_return false;
    co_return (co_await callFunctionsReturningDecryptedMap(kExitNodeRemove, *request)).has_value();
}

QCoro::Task<bool> ApiCaller::broadcastExitNode(std::string exitNodeDeviceID)
{
    // Broadcasting passes no deviceID, so it acts for this device in the current network.
    const auto request = exitNodeRequest(exitNodeDeviceID, std::nullopt);
    if (!request)
        co_return false;
    co_return (co_await callFunctionsReturningDecryptedMap(kExitNodeBroadcast, *request)).has_value();
}

QCoro::Task<bool> ApiCaller::stopBroadcastExitNode(std::string exitNodeDeviceID)
{
    const auto request = exitNodeRequest(exitNodeDeviceID, std::nullopt);
    if (!request)
        co_return false;
    co_return (co_await callFunctionsReturningDecryptedMap(kExitNodeStopBroadcast, *request)).has_value();
}

// ---- notifications and warnings -----------------------------------------------------------------

QCoro::Task<std::optional<std::vector<NotificationModel>>> ApiCaller::getUserNotifications()
{
    const auto result =
        co_await callFunctionsReturningDecryptedMap(QStringLiteral("getUserNotifications"), ApiJson::object());
    if (!result)
        co_return std::nullopt;
    auto notifications = readNotifications(*result);
    if (!notifications)
        co_return std::nullopt;
    // The stored list and the sync notification follow only a fully read answer.
    AppState::userNotifications = *notifications;
    AppNotifier::shared().notifySyncAll();
    co_return notifications;
}

QCoro::Task<std::optional<std::int64_t>> ApiCaller::markNotificationsAsRead()
{
    const auto result =
        co_await callFunctionsReturningDecryptedMap(QStringLiteral("markNotificationsAsRead"), ApiJson::object());
    if (!result)
        co_return std::nullopt;
    // The count comes from the answer's "markedAsRead" field as integerValue reads it.
    co_return integerValue(*result, "markedAsRead");
}

QCoro::Task<std::optional<OrderedMap<WarningModel>>> ApiCaller::getWarnings()
{
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("getWarnings"), ApiJson::object());
    if (!result)
        co_return std::nullopt;
    co_return readWarnings(*result);
}

// ---- devices --------------------------------------------------------------------------------------

QCoro::Task<bool> ApiCaller::removeDevice(std::string deviceID, NetworkSetupResponse setupResponse)
{
    // Refused without a call when the network ID is missing or empty or the device ID is empty.
    if (!setupResponse.networkID || setupResponse.networkID->empty() || deviceID.empty())
        co_return false;
    const ApiJson request7 = ApiJson{{"networkID", *setupResponse.networkID}, {"deviceID", deviceID}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("deviceRemove"), request7);
    // Unlike most operations here, success needs the answer's "removed" flag to be true, not just
    // an answer.
    co_return result && isTrue(*result, "removed");
}

QCoro::Task<bool> ApiCaller::removeDeviceSelf(ZarvoNetworkModel network)
{
    // The device ID is copied out before the setup response is moved into the call.
    const std::string deviceID = network.networkSetupResponse.deviceID;
    co_return co_await removeDevice(deviceID, std::move(network.networkSetupResponse));
}

QCoro::Task<bool> ApiCaller::editDeviceNameAndGroups(std::string deviceID, std::string deviceName,
                                                     OrderedMap<bool> groupAdminIDs, OrderedMap<bool> groupIDs,
                                                     bool shouldBeAdmin)
{
    const auto networkID = currentNetworkID();
    if (!networkID)
        co_return false;
    const ApiJson request8 = ApiJson{{"deviceID", deviceID},
                                                                            {"networkID", *networkID},
                                                                            {"deviceName", deviceName},
                                                                            {"groupIDs", boolMap(groupIDs)},
                                                                            {"shouldBeAdmin", shouldBeAdmin},
                                                                            {"groupAdminIDs", boolMap(groupAdminIDs)}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("editDevice"), request8);
    co_return result.has_value();
}

QCoro::Task<std::optional<NetworkSetupResponse>> ApiCaller::addUserOrDevice(std::string codeToAdd, std::string nickname,
                                                                            NetworkSetupResponse setupResponse)
{
    // The owner comes from the certificate in the setup response, else from its ownerID field,
    // else from this user's ID; with none of them the text "null" is sent.
    std::string ownerID;
    if (setupResponse.cert)
        if (const auto certificate = getZarvoCertificateFromCert(*setupResponse.cert))
            ownerID = certificate->ownerID;
    if (ownerID.empty() && setupResponse.ownerID)
        ownerID = *setupResponse.ownerID;
    if (ownerID.empty())
        ownerID = AppState::userID.value_or("null");
    // A missing networkID is sent as JSON null through jsonf::nullable.
    const ApiJson request9 = ApiJson{{"deviceID", setupResponse.deviceID},
                                             {"ownerID", ownerID},
                                             {"networkID", jsonf::nullable(setupResponse.networkID)},
                                             {"codeToAdd", codeToAdd},
                                             {"nickname", nickname}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("addDevice"), request9);
    if (!result)
        co_return std::nullopt;
    co_return NetworkSetupResponse::fromJson(*result);
}

QCoro::Task<std::optional<NetworkSetupResponse>> ApiCaller::createNetwork(std::string name)
{
    (void)name;  // every network starts as "myZarvoNetwork"; the user renames it later
    // Missing curve keys are generated and saved once, then read again; if they are still missing,
    // no network is created.
    auto keys = co_await getUserCurveKeys();
    if (!keys) {
        co_await generateAndSaveUserKeys();
        keys = co_await getUserCurveKeys();
    }
    if (!keys)
        co_return std::nullopt;
    const std::string deviceID = co_await getDeviceID();
    if (deviceID.empty())
        co_return std::nullopt;
    // The request carries the device ID, the edPubKey and wgPubKey of the user's keys, and the
    // fixed network name.
    const NetworkSetupRequest request{deviceID, keys->edPubKey, keys->wgPubKey, "myZarvoNetwork"};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("setupNetwork"), request.toJson());
    if (!result)
        co_return std::nullopt;
    co_return NetworkSetupResponse::fromJson(*result);
}

// ---- personal VPN server -------------------------------------------------------------------------

QCoro::Task<std::optional<VirtualMachine>> ApiCaller::startZarvoVPNServer(std::string region)
{
    const auto ids = currentIDs();
    if (!ids || !AppState::userID || AppState::userID->empty())
        co_return std::nullopt;
    // Example: now 1,000,000 ms gives expireAt 1,000,000 + 2,592,000,000 = 2,593,000,000, thirty
    // days later.
    const std::int64_t expireAt = Time::nowMs() + kVpnServerLifetimeMs;
    const auto keys = co_await getUserCurveKeys();
    if (!keys)
        co_return std::nullopt;
    const Settings &s = Settings::current();
    // Network, owner and expiry are sealed with the user's keys for the two backend public keys
    // from Settings; a failed seal stops before any call.
    const auto cert = createEncryptedObjectFromMap(
        ApiJson{{"networkID", ids->networkID}, {"ownerID", *AppState::userID}, {"expireAt", expireAt}}, keys,
        BackendPublicKeys{s.backendX25519PublicKey.toStdString(), s.backendEd25519PublicKey.toStdString()});
    if (!cert)
        co_return std::nullopt;
    const ApiJson request10 = ApiJson{{"cert", cert->toJson()},
                                                                            {"deviceID", ids->deviceID},
                                                                            {"region", region},
                                                                            {"networkID", ids->networkID}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("startZarvoVPNServer"), request10);
    if (!result)
        co_return std::nullopt;
    co_return VirtualMachine::fromJson(*result);
}

// ---- pending requests ----------------------------------------------------------------------------

QCoro::Task<std::optional<PendingResponse>> ApiCaller::sendPendingRequest(std::string codeHash)
{
    // Needs this device's ID; an empty one fails before any call.
    const std::string deviceID = co_await getDeviceID();
    if (deviceID.empty())
        co_return std::nullopt;
    const ApiJson request11 = ApiJson{{"codeHash", codeHash}, {"deviceID", deviceID}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("devicePending"), request11);
    if (!result)
        co_return std::nullopt;
    co_return PendingResponse::fromJson(*result);
}

QCoro::Task<std::optional<PendingResponse>> ApiCaller::callCheckPending(PendingResponse pending)
{
    const ApiJson request12 = ApiJson{{"pendingID", pending.pendingID}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("devicePendingCheck"), request12);
    if (!result)
        co_return std::nullopt;
    auto response = PendingResponse::fromJson(*result);
    // Only a "processed" status is a result; a still-pending or unreadable answer gives nullopt,
    // so callers see pending and failure alike.
    if (!response || response->status != "processed")
        co_return std::nullopt;
    co_return response;
}

// ---- Quellan passes --------------------------------------------------------------------------------

QCoro::Task<std::optional<ApiJson>> ApiCaller::validateQuellanPass(std::string code)
{
    const ApiJson request13 = ApiJson{{"code", code}};
    // The answer is handed back unread, as is the redeem answer below.
    co_return co_await callFunctionsReturningDecryptedMap(QStringLiteral("v1/quellan/validate"), request13);
}

QCoro::Task<std::optional<ApiJson>> ApiCaller::redeemQuellanPass(std::string code, ApiJson devices, std::string networkID)
{
    const ApiJson request14 = ApiJson{{"code", code}, {"networkID", networkID}, {"devices", devices}};
    co_return co_await callFunctionsReturningDecryptedMap(QStringLiteral("v1/quellan/redeem"), request14);
}

// ---- certificates ------------------------------------------------------------------------------------

QCoro::Task<std::vector<ZarvoCertificate>> ApiCaller::listZarvoCertificates()
{
    const auto networkID = currentNetworkID();
    // Failures of every kind give an empty list, so a failure cannot be told from a network with
    // no certificates.
    if (!networkID)
        co_return std::vector<ZarvoCertificate>{};
    const ApiJson request15 = ApiJson{{"networkID", *networkID}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("listCertificates"), request15);
    if (!result || !stillCurrent(*networkID))
        co_return std::vector<ZarvoCertificate>{};
    auto certificates = readCertificates(*result);
    if (!certificates)
        co_return std::vector<ZarvoCertificate>{};
    // AppState::allCerts changes only for a fully read answer about the still-current network.
    AppState::allCerts = *certificates;
    co_return std::move(*certificates);
}

QCoro::Task<bool> ApiCaller::saveZarvoCertificate(ZarvoCertificate certificate)
{
    const auto result =
        co_await callFunctionsReturningDecryptedMap(QStringLiteral("saveCertificate"), certificate.toJson());
    // Success needs an answer with a "certificateID" field.
    co_return result && hasValue(*result, "certificateID");
}

QCoro::Task<bool> ApiCaller::removeZarvoCertificate(ZarvoCertificate certificate)
{
    // A missing deviceID is sent as JSON null.
    const ApiJson request16 = ApiJson{{"certificateID", certificate.certificateID},
                                                     {"deviceID", jsonf::nullable(certificate.deviceID)},
                                                     {"networkID", certificate.networkID}};
    const auto result = co_await callFunctionsReturningDecryptedMap(QStringLiteral("deleteCertificate"), request16);
    // As with saving, success needs a "certificateID" field in the answer.
    co_return result && hasValue(*result, "certificateID");
}

// ---- FAQ ------------------------------------------------------------------------------------------

QCoro::Task<std::optional<ApiJson>> ApiCaller::getLatestFAQ(std::optional<std::int64_t> since)
{
    ApiJson request = ApiJson::object();
    // Without since the request is an empty object; with it, only "since" is sent.
    if (since)
        request["since"] = *since;
    co_return co_await callFunctionsReturningDecryptedMap(QStringLiteral("listFaqConversations"), request);
}

}  // namespace zarvo
