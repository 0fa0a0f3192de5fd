/*
 * Starts, stops and reports on the WireGuard tunnel of the current network, and answers the
 * exit-node commands. prepareTunnelControl must run before anything that may start the tunnel. It
 * registers a system-extension manager when the channel has none, and gives VpnManager an approver
 * that waits on the terminal for the helper, plus an error reporter that prints to standard error.
 * The commands load the current network from storage when AppState has none, query VpnManager and
 * Utils, and fill text lines and JSON together through tunnelStatus. exit-node passes list, use
 * and the device subcommands to other handlers and answers status itself.
 */
#include "cli/tunnel_commands.h"

#include "cli/device_commands.h"

#include "app/api/apicaller.h"
#include "app/state/appstate.h"
#include "app/time/time.h"
#include "app/tunnel/tunnelutils.h"
#include "app/tunnel/vpnmanager.h"
#include "app/util/translations.h"
#include "cli/device_list_commands.h"
#include "core/wireguard/wg_text.h"
#include "platform/channels/methodchannel.h"
#include "platform/sysext/systemextensionmanager.h"

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace zarvo::cli {

namespace {

// A function-local static, so it exists on first use. nullopt means "decide from whether stdin is
// a terminal".
std::optional<bool> &interactiveOverride()
{
    static std::optional<bool> value;
    return value;
}

bool approvalIsInteractive()
{
    // A set override wins. Otherwise input piped from a file or script counts as non-interactive,
    // and the approver gives up at once.
    return interactiveOverride().value_or(isatty(STDIN_FILENO) == 1);
}

// Writes to standard error and flushes at once, so notes such as "Waiting up to … s" appear before
// the long wait and stay out of standard output.
void printNote(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

Json nullable(const std::optional<std::string> &text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

void prepareTunnelControl()
{
    // Static so the manager outlives this call while it stays registered with the messenger.
    static std::unique_ptr<SystemExtensionManager> manager;
    // A manager is created only when no handler is registered for the channel, so repeated calls
    // do not register a second one.
    if (!MethodChannelMessenger::instance().hasHandler(channels::systemExtension)) {
        manager = createSystemExtensionManager();
        manager->registerWith(MethodChannelMessenger::instance());
    }
    VpnManager &vpn = VpnManager::instance();
    // Set on every call, replacing the earlier approver and error reporter with equal ones.
    vpn.setApprover([](VpnManager::StatusCheck check, VpnManager::SettingsOpener openSettings) -> QCoro::Task<bool> {
        printNote(QStringLiteral("The tunnel helper (zarvo-tunneld) must be approved before the tunnel can start.\n"
                                 "Approve it where the system asks for it, or as an administrator install and start "
                                 "the zarvo-tunneld service (systemctl start zarvo-tunneld)."));
        // Without a terminal, the instructions are printed and the approval is refused at once.
        if (!approvalIsInteractive())
            co_return false;
        printNote(QStringLiteral("Waiting up to %1 s…").arg(kHelperApprovalTimeoutMs / 1000));
        co_await openSettings();
        // The deadline is counted from after openSettings returns, so the time taken to open the
        // settings is not part of the wait.
        const qint64 deadline = Time::nowMs() + kHelperApprovalTimeoutMs;
        // Polls every kHelperApprovalPollMs until the deadline; any status other than "activated"
        // keeps the loop waiting.
        while (Time::nowMs() < deadline) {
            co_await delayFor(kHelperApprovalPollMs);
            const bool activated = co_await check() == QStringLiteral("activated");
            if (activated)
                co_return true;
        }
        printNote(QStringLiteral("The tunnel helper was not approved in time."));
        co_return false;
    });
    vpn.setErrorReporter([](const QString &titleKey, const QString &messageKey) {
        printNote(getString(titleKey) + QStringLiteral(": ") + getString(messageKey));
    });
}

namespace {

// Reads stored data only when no current network is in memory; the result tells whether there is
// one afterward.
QCoro::Task<bool> loadCurrentNetwork()
{
    if (!AppState::userCurrentNetwork)
        co_await getUserNetworkStoredData();
    co_return AppState::userCurrentNetwork.has_value();
}

// Appends the state and stage lines to r and returns the same two values as JSON, for the caller
// to extend.
QCoro::Task<Json> tunnelStatus(CommandResult &r)
{
    VpnManager &vpn = VpnManager::instance();
    const TunnelStage stage = co_await vpn.currentStage();
    const QString state = vpnManagerStateName(vpn.state());
    r.lines << QStringLiteral("state: %1").arg(state) << QStringLiteral("stage: %1").arg(tunnelStageName(stage));
    co_return Json{{"state", state.toStdString()}, {"stage", tunnelStageName(stage).toStdString()}};
}

QCoro::Task<CommandResult> up(QStringList)
{
    prepareTunnelControl();
    // The shared starter builds its own failure results, with reasons and status JSON.
    CommandResult r = co_await startTunnelForCurrentNetwork();
    co_return r;
}

QCoro::Task<CommandResult> down(QStringList)
{
    prepareTunnelControl();
    const bool stopped = co_await Utils::stopAllTunnels();
    CommandResult r;
    r.lines << (stopped ? QStringLiteral("tunnel stopped") : QStringLiteral("the tunnel is still connected"));
    Json status = co_await tunnelStatus(r);
    status["stopped"] = stopped;
    r.json = status;
    // On failure the returned result replaces r; its reason is the same text as the line above.
    if (!stopped)
        co_return CommandResult::failure(QStringLiteral("the tunnel is still connected"));
    co_return r;
}

QCoro::Task<CommandResult> tunnel(QStringList)
{
    CommandResult r;
    const bool hasNetwork = co_await loadCurrentNetwork();
    r.json = co_await tunnelStatus(r);
    const bool connected = co_await Utils::isVPNConnected();
    r.json["connected"] = connected;
    // null both when there is no current network and when the network has no ID.
    r.json["networkID"] = hasNetwork ? nullable(AppState::userCurrentNetwork->networkID) : Json(nullptr);
    r.lines << QStringLiteral("connected: %1").arg(connected ? QStringLiteral("yes") : QStringLiteral("no"));
    if (hasNetwork)
        r.lines << QStringLiteral("network: %1")
                       .arg(QString::fromStdString(AppState::userCurrentNetwork->networkID.value_or("-")));
    co_return r;
}

QCoro::Task<CommandResult> exitNode(QStringList arguments)
{
    // The picker returns nullopt for anything other than list or use, so the later handlers get
    // the same arguments.
    std::optional<CommandResult> picked = co_await exitNodePickerCommand(arguments);  // device_list_commands.cpp
    if (picked)
        co_return std::move(*picked);
    // value(0) is empty when no argument is given, so a bare "exit-node" ends at the usage
    // failure.
    if (isDeviceExitNodeSubcommand(arguments.value(0))) {
        CommandResult done = co_await deviceExitNodeCommand(arguments);  // device_commands.cpp
        co_return done;
    }
    if (arguments.value(0) != QStringLiteral("status"))
        co_return CommandResult::failure(QStringLiteral("usage: zarvo exit-node status|list|use|stop|broadcast|unbroadcast"));
    const bool hasNetwork = co_await loadCurrentNetwork();
    if (!hasNetwork)
        co_return CommandResult::failure(QStringLiteral("no current network"));

    // Refreshes the device list (the cached list is used when that fails).
    const std::optional<Device> inUse = co_await Utils::getDeviceThisDeviceIsUsingAsExitNode();
    const ZarvoNetworkModel &network = *AppState::userCurrentNetwork;
    // nullptr when no local configuration exists; then localExitNodePeer is false and dns is null.
    const WgConfigModel *local = Utils::currentLocalConfig();
    bool hasExitPeer = false;
    // There is an exit peer when any peer of the local configuration passes isExitNodePeer.
    if (local)
        for (const WgPeerModel &peer : local->peers)
            hasExitPeer = hasExitPeer || isExitNodePeer(peer);

    CommandResult r;
    // exitNodeInUse starts as null and is filled below only when a device is found.
    r.json = {{"networkHasExitNode", Utils::networkHasExitNode()},
              {"thisDeviceUsesExitNode", Utils::isDeviceUsingExitNode()},
              {"exitNodeInUse", nullptr},
              {"deviceIDExitNode", nullable(network.deviceIDExitNode)},
              {"localExitNodePeer", hasExitPeer},
              {"dns", local ? nullable(local->interface.dns) : Json(nullptr)},
              {"reconnectCooldown", Utils::isInTunnelReconnectCooldown()}};
    const auto yesNo = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    r.lines << QStringLiteral("network has an exit node:      %1").arg(yesNo(Utils::networkHasExitNode()))
            << QStringLiteral("this device uses an exit node: %1").arg(yesNo(Utils::isDeviceUsingExitNode()));
    if (inUse) {
        // Missing exit-node details become null in the JSON and "-" in the text, e.g. "dev1
        // (-:-)".
        const std::optional<std::string> ip = inUse->exitNode ? inUse->exitNode->publicIp : std::nullopt;
        const std::optional<std::string> port = inUse->exitNode ? inUse->exitNode->listenPort : std::nullopt;
        r.json["exitNodeInUse"] = {{"deviceID", inUse->deviceID}, {"publicIp", nullable(ip)}, {"listenPort", nullable(port)}};
        r.lines << QStringLiteral("exit node in use:              %1 (%2:%3)")
                       .arg(QString::fromStdString(inUse->deviceID), QString::fromStdString(ip.value_or("-")),
                            QString::fromStdString(port.value_or("-")));
    } else {
        r.lines << QStringLiteral("exit node in use:              none");
    }
    r.lines << QStringLiteral("exit-node peer in the tunnel:  %1").arg(yesNo(hasExitPeer))
            << QStringLiteral("DNS of the tunnel:             %1")
                   .arg(local && local->interface.dns ? QString::fromStdString(*local->interface.dns) : QStringLiteral("-"));
    co_return r;
}

// What the networks page does on each refresh, once: the device list from the backend, then the
// tunnel takes the configuration the backend now gives this device (new peers, a removal).
QCoro::Task<CommandResult> refresh(QStringList)
{
    // Runs before the configuration update, which can hand the tunnel a new configuration.
    prepareTunnelControl();
    const bool hasNetwork = co_await loadCurrentNetwork();
    if (!hasNetwork)
        co_return CommandResult::failure(QStringLiteral("no current network; create or join one first"));
    const auto groups = co_await ApiCaller::shared().listGroups();
    // A failed list fetch ends the command before the tunnel's configuration is checked.
    if (!groups)
        co_return CommandResult::failure(QStringLiteral("cannot list the network's hubs"));
    const bool updated = co_await Utils::checkToUpdateWGConfig();
    const bool connected = co_await Utils::isVPNConnected();
    CommandResult r;
    // 0 when there is no device list.
    const std::size_t devices = AppState::currentDeviceList ? AppState::currentDeviceList->devices.size() : 0;
    r.json = {{"networkID", AppState::userCurrentNetwork ? nullable(AppState::userCurrentNetwork->networkID) : Json(nullptr)},
              {"deviceCount", devices},
              {"tunnelUpdated", updated},
              {"tunnelConnected", connected}};
    r.lines << QStringLiteral("devices: %1").arg(devices)
            << (updated ? QStringLiteral("tunnel updated") : QStringLiteral("tunnel unchanged"))
            << QStringLiteral("connected: %1").arg(connected ? QStringLiteral("yes") : QStringLiteral("no"));
    co_return r;
}

}  // namespace

// Passing nullopt restores the terminal test.
void setHelperApprovalInteractive(std::optional<bool> interactive) { interactiveOverride() = interactive; }

QCoro::Task<CommandResult> startTunnelForCurrentNetwork()
{
    prepareTunnelControl();
    // Loads the stored network when none is in memory, so this also works right after the process
    // starts.
    const bool hasNetwork = co_await loadCurrentNetwork();
    if (!hasNetwork)
        co_return CommandResult::failure(QStringLiteral("no current network; create or join one first"));
    const WgConfigModel *local = Utils::currentLocalConfig();
    if (!local)
        co_return CommandResult::failure(QStringLiteral("the current network has no WireGuard configuration"));
    // The same value fills both "connected" and "started" in the JSON.
    const bool connected = co_await Utils::startTunnelWithConfig(*local);
    CommandResult r;
    Json status = co_await tunnelStatus(r);
    status["connected"] = connected;
    status["started"] = connected;
    // VpnManager's last failure is reported only when the start did not connect, so a failure from
    // an earlier attempt is not shown after success.
    const std::optional<TunnelFailure> &failure = VpnManager::instance().lastFailure();
    status["failure"] = nullptr;
    if (!connected && failure)
        status["failure"] = {{"kind", tunnelFailureKindName(failure->kind).toStdString()},
                             {"detail", failure->detail.toStdString()}};
    r.json = status;
    if (!connected) {
        // For example: "the tunnel did not come up (state S, stage T): kind: detail", with the
        // failure part only when one is recorded.
        QString why = QStringLiteral("the tunnel did not come up (state %1, stage %2)")
                          .arg(QString::fromStdString(status["state"].get<std::string>()),
                               QString::fromStdString(status["stage"].get<std::string>()));
        if (failure)
            why += QStringLiteral(": %1: %2").arg(tunnelFailureKindName(failure->kind), failure->detail);
        CommandResult failed = CommandResult::failure(why);
        // The failure keeps the status JSON, so JSON output still has the state, stage and
        // failure.
        failed.json = std::move(status);
        co_return failed;
    }
    // Puts "tunnel up" before the state and stage lines that tunnelStatus added.
    r.lines.prepend(QStringLiteral("tunnel up"));
    co_return r;
}

const std::vector<Command> &tunnelCommands()
{
    // Built once on first call. exit-node's own subcommands are dispatched inside exitNode.
    static const std::vector<Command> table = {
        {QStringLiteral("up"), QStringLiteral("start the tunnel of the current network"), false, up},
        {QStringLiteral("down"), QStringLiteral("stop the tunnel"), false, down},
        {QStringLiteral("tunnel"), QStringLiteral("the tunnel's state and stage"), false, tunnel},
        {QStringLiteral("refresh"), QStringLiteral("fetch the device list; the tunnel takes the new configuration"), true, refresh},
        {QStringLiteral("exit-node"), QStringLiteral("status | list | use <exit> | stop | broadcast <device> | unbroadcast <device>"), true, exitNode},
    };
    return table;
}

}  // namespace zarvo::cli
