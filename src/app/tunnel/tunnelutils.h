#pragma once
// The tunnel operations of Utils: wrappers of VpnManager, the WireGuard reconciliation, exit
// nodes and tunnel health. All run on the UI thread and report failure through their result.
#include "core/models/device.h"
#include "core/models/wg_config.h"
#include "platform/ping/pinger.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The backend operations the exit-node code needs. The default forwards to ApiCaller::shared();
// tests install their own.
struct ExitNodeBackend {
    // Refreshes AppState::currentDeviceList ("listGroups"); no when nothing came back.
    std::function<QCoro::Task<bool>()> refreshDeviceList;
    // This device's public address as the backend sees it.
    std::function<QCoro::Task<std::optional<std::string>>()> getDevicePublicIP;
    // "removeExitNode" for the using device with the exit-node device.
    std::function<QCoro::Task<bool>(std::string exitNodeDeviceID, std::string deviceID)> removeExitNode;

    static ExitNodeBackend &current();
    // Installs another backend; an empty one restores the default.
    static void setCurrent(ExitNodeBackend backend);
};

namespace Utils {

// Wait after an exit node's peer was added and the tunnel restarted.
inline constexpr qint64 kExitNodeSettleMs = 7'000;
// Pause before and between the public-address checks.
inline constexpr qint64 kPublicIpCheckPauseMs = 2'000;
// Further public-address checks after the first answer.
inline constexpr int kPublicIpRechecks = 5;
// The reconnect cool-down opened by a hard stop.
inline constexpr qint64 kReconnectCooldownMs = 15'000;
// Probes of the public internet in a hard stop, and the pause after a failed one.
inline constexpr int kHardStopProbes = 3;
inline constexpr qint64 kHardStopProbePauseMs = 500;
// Health checks of the stuck-tunnel recovery and the pause before the second and third.
inline constexpr int kHealthChecks = 3;
inline constexpr qint64 kHealthCheckPauseMs = 2'000;

// ---- VpnManager wrappers -------------------------------------------------------------------
QCoro::Task<bool> startTunnelWithConfig(WgConfigModel config);
QCoro::Task<bool> stopAllTunnels();
QCoro::Task<bool> stopTunnel();
QCoro::Task<bool> isVPNConnected();

// ---- Reconciliation ------------------------------------------------------------------------

// The exit-node DNS text from the settings (the built-in text when the setting is empty).
std::string exitNodeDnsServers();

// The current network's local WireGuard configuration (changed in place), or nullptr.
WgConfigModel *currentLocalConfig();

// Brings the local configuration of the current network in line with the server's view of this
// device and restarts the tunnel when they differ. Yes when the tunnel was stopped (and, unless
// the device left the network, started again); no when nothing was done.
QCoro::Task<bool> checkToUpdateWGConfig();

// ---- Exit nodes ----------------------------------------------------------------------------

// Some device of currentDeviceList has an exit-node record.
bool networkHasExitNode();
// Some device of currentDeviceList has an exit-node record whose peers list the device (default:
// this device); whether that exit node is in use is not looked at.
bool isDeviceUsingExitNode(std::optional<std::string> deviceIDtoCheck = std::nullopt);
// Refreshes the device list (falling back to the cached one), then the first device whose exit
// node is in use and lists the device (default: this device).
QCoro::Task<std::optional<Device>> getDeviceThisDeviceIsUsingAsExitNode(
    std::optional<std::string> deviceIDtoCheck = std::nullopt);
// Makes the local configuration and the tunnel follow the server's exit-node assignment.
QCoro::Task<void> updateToShowUsingExitNode();
// Stops this device's use of its exit node at once; no only when the backend refused the removal.
QCoro::Task<bool> hardStopExitNode(bool doNotUpdateExitNode = false);

// ---- Tunnel health -------------------------------------------------------------------------

// One echo to the host; nothing when the host is not a valid host name or address (nothing is
// run then) or no probe could be sent.
QCoro::Task<std::optional<ProbeResult>> callPing(QString host);
// The public probe host answered.
QCoro::Task<bool> pingApple();
// The current network's own address (ipNetwork) answered; no without one.
QCoro::Task<bool> pingProxy();
QCoro::Task<bool> getTunnelConnected();
// Now is before AppState::tunnelReconnectCooldownUntil (no when it is not set).
bool isInTunnelReconnectCooldown();
// Restarts a tunnel that reports connected but carries no traffic; yes when a recovery ran.
QCoro::Task<bool> recoverStuckTunnelIfNeeded();

}  // namespace Utils

}  // namespace zarvo
