// The VpnManager wrappers of Utils and the WireGuard reconciliation.
#include "app/tunnel/tunnelutils.h"

#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/tunnel/vpnmanager.h"
#include "core/wireguard/wg_reconcile.h"
#include "core/wireguard/wg_text.h"

namespace zarvo::Utils {

QCoro::Task<bool> startTunnelWithConfig(WgConfigModel config)
{
    co_return co_await VpnManager::instance().startTunnel(std::move(config));
}

QCoro::Task<bool> stopAllTunnels() { co_return co_await VpnManager::instance().stopAllTunnels(); }

QCoro::Task<bool> stopTunnel() { co_return co_await VpnManager::instance().stopTunnel(); }

QCoro::Task<bool> isVPNConnected() { co_return co_await VpnManager::instance().isConnected(); }

std::string exitNodeDnsServers()
{
    const QString &configured = Settings::current().exitNodeDnsServers;
    // An empty setting means the built-in kDefaultExitNodeDnsServers text; any other value is used
    // verbatim.
    return configured.isEmpty() ? std::string(kDefaultExitNodeDnsServers) : configured.toStdString();
}

WgConfigModel *currentLocalConfig()
{
    if (!AppState::userCurrentNetwork || !AppState::userCurrentNetwork->networkSetupResponse.wgConfig)
        return nullptr;
    // Points into AppState's current network. Writes through it change the stored configuration,
    // and the pointer is only valid while that network and its configuration stay in place.
    return &*AppState::userCurrentNetwork->networkSetupResponse.wgConfig;
}

QCoro::Task<bool> checkToUpdateWGConfig()
{
    // During the cool-down after a hard stop, no reconciliation runs and nothing is restarted.
    if (isInTunnelReconnectCooldown())
        co_return false;

    WgConfigModel *local = currentLocalConfig();
    const std::string deviceID =
        AppState::userCurrentNetwork ? AppState::userCurrentNetwork->deviceID.value_or(std::string()) : std::string();
    // Without a local configuration or a device ID there is nothing to run, so any tunnel is
    // stopped and the call reports that it acted.
    if (!local || deviceID.empty()) {
        co_await stopAllTunnels();
        co_return true;
    }

    // Before the first listing nothing is known about the membership.
    if (!AppState::currentDeviceList)
        co_return false;
    const Device *self = nullptr;
    // This device is found by its ID in the last listing; the first match wins.
    for (const Device &device : AppState::currentDeviceList->devices) {
        if (device.deviceID == deviceID) {
            self = &device;
            break;
        }
    }
    if (!self) {
        // This device is no longer a member of the network.
        co_await hardStopExitNode(true);
        co_return true;
    }
    // A server record without a configuration or without peers is not applied, so the local
    // configuration is never emptied from it.
    if (!self->wgConfig || self->wgConfig->peers.empty())
        co_return false;

    const WgConfigModel &server = *self->wgConfig;
    WgConfigUpdate update = decideWgConfigUpdate(*local, server, exitNodeDnsServers());
    if (!update.anyChange())
        co_return false;
    // The configuration is changed where the current network holds it.
    applyWgConfigUpdate(*local, server, std::move(update));
    // A copy is started rather than *local, so the configuration handed to the tunnel does not
    // depend on what the pointer refers to after the stop's await.
    const WgConfigModel toRun = *local;

    co_await stopAllTunnels();
    co_await startTunnelWithConfig(toRun);
    co_return true;
}

}  // namespace zarvo::Utils
