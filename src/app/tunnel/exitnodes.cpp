// Exit nodes: queries over the device list, following the server's assignment, the hard stop.
#include "app/api/apicaller.h"
#include "app/bus/appnotifier.h"
#include "app/state/appstate.h"
#include "app/time/time.h"
#include "app/tunnel/tunnelutils.h"
#include "core/wireguard/wg_text.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace zarvo {

namespace {

// refreshDeviceList reports success whenever listGroups returns a value.
ExitNodeBackend defaultBackend()
{
    ExitNodeBackend backend;
    backend.refreshDeviceList = []() -> QCoro::Task<bool> {
        co_return (co_await ApiCaller::shared().listGroups()).has_value();
    };
    backend.getDevicePublicIP = []() -> QCoro::Task<std::optional<std::string>> {
        co_return co_await ApiCaller::shared().getDevicePublicIP();
    };
    backend.removeExitNode = [](std::string exitNodeDeviceID, std::string deviceID) -> QCoro::Task<bool> {
        co_return co_await ApiCaller::shared().stopExitNode(std::move(exitNodeDeviceID), std::move(deviceID));
    };
    return backend;
}

ExitNodeBackend &installedBackend()
{
    // Built on the first call and replaced in place by setCurrent.
    static ExitNodeBackend backend = defaultBackend();
    return backend;
}

// "This device": the device ID of the current network's setup response.
std::optional<std::string> thisDeviceID()
{
    // A missing network and an empty setup device ID both give nullopt.
    if (!AppState::userCurrentNetwork || AppState::userCurrentNetwork->networkSetupResponse.deviceID.empty())
        return std::nullopt;
    return AppState::userCurrentNetwork->networkSetupResponse.deviceID;
}

// The device to check: the one given, else this device; nothing without a network or user.
std::optional<std::string> deviceToCheck(const std::optional<std::string> &given)
{
    if (!AppState::userCurrentNetwork || !AppState::userID)
        return std::nullopt;
    // A given but empty ID gives nullopt; it does not fall back to this device.
    std::optional<std::string> id = given ? given : thisDeviceID();
    if (!id || id->empty())
        return std::nullopt;
    return id;
}

bool exitNodeListsDevice(const ExitNode &node, const std::string &deviceID)
{
    return node.peers && node.peers->contains(deviceID);
}

bool hasExitNodeDnsText(const WgConfigModel &config)
{
    return config.interface.dns && *config.interface.dns == Utils::exitNodeDnsServers();
}

QCoro::Task<void> restartTunnelWith(WgConfigModel config)
{
    co_await Utils::stopAllTunnels();
    co_await Utils::startTunnelWithConfig(std::move(config));
}

}  // namespace

ExitNodeBackend &ExitNodeBackend::current() { return installedBackend(); }

void ExitNodeBackend::setCurrent(ExitNodeBackend backend)
{
    // If any of the three functions is missing, the whole backend is replaced by the default, not
    // just the missing function.
    if (!backend.refreshDeviceList || !backend.getDevicePublicIP || !backend.removeExitNode)
        backend = defaultBackend();
    installedBackend() = std::move(backend);
}

namespace Utils {

bool networkHasExitNode()
{
    if (!AppState::userCurrentNetwork || !AppState::currentDeviceList)
        return false;
    const auto &devices = AppState::currentDeviceList->devices;
    // Counts any device with an exit node, whether or not it is in use.
    return std::any_of(devices.begin(), devices.end(), [](const Device &d) { return d.exitNode.has_value(); });
}

bool isDeviceUsingExitNode(std::optional<std::string> deviceIDtoCheck)
{
    const std::optional<std::string> id = deviceToCheck(deviceIDtoCheck);
    if (!id || !AppState::currentDeviceList)
        return false;
    const auto &devices = AppState::currentDeviceList->devices;
    // Uses the cached list as it is, and unlike the lookup below does not require isInUse.
    return std::any_of(devices.begin(), devices.end(),
                       [&](const Device &d) { return d.exitNode && exitNodeListsDevice(*d.exitNode, *id); });
}

QCoro::Task<std::optional<Device>> getDeviceThisDeviceIsUsingAsExitNode(std::optional<std::string> deviceIDtoCheck)
{
    const std::optional<std::string> id = deviceToCheck(deviceIDtoCheck);
    if (!id)
        co_return std::nullopt;
    // A refresh that returns false or throws is logged, and the cached list is then searched
    // anyway.
    try {
        try {
            const bool refreshed = co_await ExitNodeBackend::current().refreshDeviceList();
            if (!refreshed)
                qInfo().noquote() << "Unable to refresh device list; using cached exit-node state.";
        } catch (const std::exception &error) {
            qInfo().noquote() << "Error fetching device list; using cached exit-node state: " + QString::fromUtf8(error.what());
        }
        if (!AppState::currentDeviceList)
            co_return std::nullopt;
        for (const Device &device : AppState::currentDeviceList->devices) {
            // Returns the first match in list order.
            if (device.exitNode && device.exitNode->isInUse && exitNodeListsDevice(*device.exitNode, *id))
                co_return device;
        }
    } catch (const std::exception &error) {
        qInfo().noquote() << "Error fetching device list: " + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

QCoro::Task<void> updateToShowUsingExitNode()
{
    // The cooldown is set by hardStopExitNode.
    if (isInTunnelReconnectCooldown())
        co_return;
    // restarted decides below whether the public-IP check is skipped.
    const bool restarted = co_await checkToUpdateWGConfig();
    // The lookup and the steps after it take seconds; what they learn is about the network that
    // was current when they began, and is never written into another.
    const auto currentNetworkID = []() -> std::optional<std::string> {
        return AppState::userCurrentNetwork ? AppState::userCurrentNetwork->networkID : std::nullopt;
    };
    const std::optional<std::string> networkID = currentNetworkID();
    const std::optional<Device> exitDevice = co_await getDeviceThisDeviceIsUsingAsExitNode();
    // If the current network changed during the lookup, nothing learned is applied.
    if (currentNetworkID() != networkID)
        co_return;
    WgConfigModel *local = currentLocalConfig();

    // No exit device in use, or no local config: strip exit-node peers and restart when there were
    // any, then clear and announce the recorded exit node if one was set.
    if (!exitDevice || !local) {
        if (local && std::any_of(local->peers.begin(), local->peers.end(), isExitNodePeer)) {
            std::erase_if(local->peers, isExitNodePeer);
            // DNS is cleared only when it equals the exit-node servers exactly, so a user's own
            // DNS stays.
            if (hasExitNodeDnsText(*local))
                local->interface.dns.reset();
            // restartTunnelWith takes the config by value, so a copy is what gets restarted.
            co_await restartTunnelWith(*local);
        }
        if (!AppState::userCurrentNetwork)
            co_return;
        auto &exitId = AppState::userCurrentNetwork->deviceIDExitNode;
        if (!exitId || exitId->empty())
            co_return;
        exitId.reset();
        AppNotifier::shared().notifySyncAll();
        co_return;
    }

    const std::optional<std::string> &key = exitDevice->wgPubKey;
    const std::optional<ExitNode> &node = exitDevice->exitNode;
    const std::optional<std::string> address = node ? node->publicIp : std::nullopt;
    const bool hasAddress = address && !address->empty();

    const bool peerPresent = key && std::any_of(local->peers.begin(), local->peers.end(),
                                                [&](const WgPeerModel &p) { return p.publicKey == *key; });
    // A peer is added only for an exit node in use whose key is not already among the local peers.
    if (key && node && node->isInUse && !peerPresent) {
        WgPeerModel peer;
        peer.publicKey = *key;
        if (hasAddress && node->listenPort && !node->listenPort->empty())
            peer.endpoint = *address + ":" + *node->listenPort;
        peer.allowedIPs = std::string(kExitNodeAllowedIPs);
        local->peers.push_back(std::move(peer));
        local->interface.dns = exitNodeDnsServers();
        // The copy fixes the config to start before the awaits that follow.
        const WgConfigModel toRun = *local;

        co_await stopAllTunnels();
        if (hasAddress)
            co_await callPing(QString::fromStdString(*address));
        co_await startTunnelWithConfig(toRun);
        co_await delayFor(kExitNodeSettleMs);
        // Without an address, the tunnel started above is stopped again after the settle delay.
        if (!hasAddress)
            co_await stopAllTunnels();
    } else if (!restarted && hasAddress) {
        co_await delayFor(kPublicIpCheckPauseMs);
        co_await callPing(QString::fromStdString(*address));
        ExitNodeBackend &backend = ExitNodeBackend::current();
        const std::optional<std::string> first = co_await backend.getDevicePublicIP();
        std::optional<std::string> last = first;
        bool answerLost = false;
        // Up to kPublicIpRechecks more queries, stopping as soon as the address matches or an
        // answer is missing.
        for (int check = 0; check < kPublicIpRechecks && last; ++check) {
            if (*last == *address)
                break;
            last = co_await backend.getDevicePublicIP();
            if (!last) {
                answerLost = true;
                break;
            }
            co_await delayFor(kPublicIpCheckPauseMs);
            AppNotifier::shared().notifySyncAll();
        }
        if (!answerLost && first && last != address) {
            if (WgConfigModel *current = currentLocalConfig())
                co_await restartTunnelWith(*current);
        }
    } else if (!hasAddress) {
        // Reached when no peer was added and there is no address; the tunnels are stopped.
        co_await stopAllTunnels();
    }

    // The exit device is recorded only if the network is still the one the lookup started with.
    if (AppState::userCurrentNetwork && currentNetworkID() == networkID)
        AppState::userCurrentNetwork->deviceIDExitNode = exitDevice->deviceID;
    AppNotifier::shared().notifySyncAll();
}

// Stops the tunnels and sets the reconnect cooldown. It then drops a local peer and removes the
// exit device from the cached list, waits for the internet to answer, and asks the server to
// remove the exit node.
QCoro::Task<bool> hardStopExitNode(bool doNotUpdateExitNode)
{
    co_await stopAllTunnels();
    // Until this time passes, updateToShowUsingExitNode returns at once.
    AppState::tunnelReconnectCooldownUntil = Time::nowMs() + kReconnectCooldownMs;

    std::optional<std::string> exitId;
    if (AppState::userCurrentNetwork)
        exitId = AppState::userCurrentNetwork->deviceIDExitNode;
    const std::optional<std::string> self = thisDeviceID();

    if (WgConfigModel *local = currentLocalConfig()) {
        // The last peer is removed only while at least two remain, so one peer always stays.
        if (local->peers.size() >= 2)
            local->peers.pop_back();
        if (AppState::currentDeviceList) {
            auto &devices = AppState::currentDeviceList->devices;
            const auto inUse = [](const Device &d) { return d.exitNode && d.exitNode->isInUse; };
            // The exit node this device uses, when the list says so; else the first one in use.
            auto found = std::find_if(devices.begin(), devices.end(), [&](const Device &d) {
                return inUse(d) && self && exitNodeListsDevice(*d.exitNode, *self);
            });
            if (found == devices.end())
                found = std::find_if(devices.begin(), devices.end(), inUse);
            if (found != devices.end()) {
                // An exit node found in the list overrides the ID recorded on the network.
                exitId = found->deviceID;
                devices.erase(found);
            }
        }
    }

    if (exitId && !exitId->empty()) {
        // Makes up to kHardStopProbes pings with a pause after each failure. Removal goes ahead
        // even if none answered.
        for (int probe = 0; probe < kHardStopProbes; ++probe) {
            const bool internetAnswers = co_await pingApple();
            if (internetAnswers)
                break;
            co_await delayFor(kHardStopProbePauseMs);
        }
        ExitNodeBackend &backend = ExitNodeBackend::current();
        // An empty string is sent when this device's ID is unknown.
        const bool removed = co_await backend.removeExitNode(*exitId, self.value_or(std::string()));
        // On failure the tunnels stay stopped and the list entry stays removed.
        if (!removed)
            co_return false;
        if (!doNotUpdateExitNode) {
            // The refresh result is ignored; the update works from whatever list is cached.
            co_await backend.refreshDeviceList();
            co_await updateToShowUsingExitNode();
        }
    }
    co_return true;
}

}  // namespace Utils

}  // namespace zarvo
