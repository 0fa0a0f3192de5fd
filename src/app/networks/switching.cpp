/*
 * Switches and leaves networks over shared AppState: userCurrentNetwork is the current network,
 * userNetworkMap holds the known ones, and the save functions persist changes. leaveCurrentNetwork
 * chains the rest: it stops the tunnel, asks the backend to remove this device, then
 * switchToNextNetwork either wipes everything when this was the last network or moves to the first
 * remaining one. setRemoveDeviceSelfCall replaces the backend self-removal call.
 */
#include "app/networks/switching.h"

#include "app/api/apicaller.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "app/tunnel/tunnelutils.h"

namespace zarvo {

// Friendly name, else network ID, else the fixed "Zarvo"; empty strings count as absent.
std::string networkDisplayName(const ZarvoNetworkModel &network)
{
    if (network.friendlyName && !network.friendlyName->empty())
        return *network.friendlyName;
    if (network.networkID && !network.networkID->empty())
        return *network.networkID;
    return "Zarvo";
}

bool isLeaveConfirmation(const QString &text) { return text.trimmed().toLower() == QLatin1String("understood"); }

QCoro::Task<bool> switchToNextNetwork()
{
    // With fewer than two networks nothing would remain: the tunnel stops, the state resets and
    // all storage including emails is wiped; all three steps run, and the result is true only when
    // each succeeded.
    if (AppState::userNetworkMap.size() < 2) {
        co_await Utils::stopTunnel();
        AppState::resetAllFields();
        const bool markCleared = co_await saveToUserDefaults(prefs::isEncryptedApp3Key, false);
        const bool stateSaved = co_await saveOnboardingState(OnboardingState::firstTime);
        const bool wiped = co_await cleanAllStorageIncludingEmails();
        co_return markCleared && stateSaved && wiped;
    }
    if (!AppState::userCurrentNetwork || !AppState::userCurrentNetwork->networkID)
        co_return true;
    const bool removed = co_await removeNetworkForNetworkID(*AppState::userCurrentNetwork->networkID);
    if (!removed || AppState::userNetworkMap.empty())
        co_return false;  // the network stays current rather than a half-removed one
    // The first entry left in the map after the removal becomes current.
    ZarvoNetworkModel next = AppState::userNetworkMap.begin()->second;
    const bool saved = co_await saveCurrentNetwork(std::move(next));
    co_return saved;
}

namespace {
RemoveDeviceSelfCall &removeDeviceSelfCall()
{
    static RemoveDeviceSelfCall call;
    return call;
}
}  // namespace

void setRemoveDeviceSelfCall(RemoveDeviceSelfCall call) { removeDeviceSelfCall() = std::move(call); }

QCoro::Task<bool> removeDeviceFromCurrentNetwork()
{
    if (!AppState::userCurrentNetwork || AppState::userCurrentNetwork->networkSetupResponse.deviceID.empty())
        co_return false;
    ZarvoNetworkModel network = *AppState::userCurrentNetwork;
    // The call is copied before the await, so a call installed meanwhile does not affect this one;
    // an empty call falls back to ApiCaller.
    const RemoveDeviceSelfCall call = removeDeviceSelfCall();
    bool removed = false;
    if (call)
        removed = co_await call(std::move(network));
    else
        removed = co_await ApiCaller::shared().removeDeviceSelf(std::move(network));
    co_return removed;
}

QCoro::Task<SwitchResult> switchToNetwork(std::string networkID)
{
    SwitchResult result;
    const ZarvoNetworkModel *stored = AppState::userNetworkMap.find(networkID);
    if (!stored)
        co_return result;
    ZarvoNetworkModel network = *stored;
    // The config is copied before the network is moved into saveCurrentNetwork; the tunnel starts
    // only when the save succeeded and a config exists.
    const std::optional<WgConfigModel> config = network.networkSetupResponse.wgConfig;
    result.switched = co_await saveCurrentNetwork(std::move(network));
    if (!result.switched)
        co_return result;
    result.hadConfiguration = config.has_value();
    if (config)
        result.tunnelStarted = co_await Utils::startTunnelWithConfig(*config);
    co_return result;
}

QCoro::Task<bool> renameCurrentNetwork(std::string friendlyName)
{
    if (!AppState::userCurrentNetwork || !AppState::userCurrentNetwork->networkID)
        co_return false;
    ZarvoNetworkModel network = *AppState::userCurrentNetwork;
    network.friendlyName = std::move(friendlyName);
    const std::string networkID = *network.networkID;
    const bool current = co_await saveCurrentNetwork(network);
    const bool stored = co_await saveNetworkForNetworkID(networkID, std::move(network));
    // Both saves run even when the first fails; true only when both succeed.
    co_return current && stored;
}

QString LeaveResult::message() const
{
    if (!removalTried)
        return {};
    return backendRemoved ? QStringLiteral("Left Zarvo Network %1 successfully.").arg(QString::fromStdString(displayName))
                          : failureText();
}

QString LeaveResult::failureText() const
{
    return QStringLiteral("Failed to leave Zarvo Network %1, please try again.").arg(QString::fromStdString(displayName));
}

QCoro::Task<LeaveResult> leaveCurrentNetwork(std::function<void(const LeaveResult &)> afterRemoval)
{
    LeaveResult result;
    if (AppState::userCurrentNetwork) {
        result.displayName = networkDisplayName(*AppState::userCurrentNetwork);
        result.networkID = AppState::userCurrentNetwork->networkID;
    }
    co_await Utils::stopTunnel();
    // Backend removal is tried only when a device ID is known; afterRemoval sees the result before
    // the local cleanup, with wiped and localDone still false.
    if (AppState::userCurrentNetwork && !AppState::userCurrentNetwork->networkSetupResponse.deviceID.empty()) {
        result.removalTried = true;
        result.backendRemoved = co_await removeDeviceFromCurrentNetwork();
        if (afterRemoval)
            afterRemoval(result);
    }
    co_await Utils::stopTunnel();
    // Read before switchToNextNetwork, which can shrink the map and so change this count.
    result.wiped = AppState::userNetworkMap.size() < 2;
    result.localDone = co_await switchToNextNetwork();
    co_return result;
}

}  // namespace zarvo
