/*
 * Implements the CLI commands that add, remove and rename devices, create and delete hubs, and
 * stop or broadcast exit nodes, each by running the shared DeviceActions calls behind the same
 * checks the networks page uses. Most handlers first refresh AppState from the backend through
 * listDevices, directly or via namedDevice. They then resolve the named device, check with offered
 * that the option applies to it, run the action and turn its ActionResult into a CommandResult
 * carrying text lines and JSON. The lookups read AppState's current network, device list, groups
 * and saved names, so the listing must come before them. Commands that change routing call
 * prepareTunnelControl before the refresh that reconciles the tunnel.
 */
#include "cli/device_commands.h"

#include "app/api/apicaller.h"
#include "app/networks/addcode.h"
#include "app/networks/deviceactions.h"
#include "app/networks/devicelookup.h"
#include "app/networks/deviceoptions.h"
#include "app/state/appstate.h"
#include "app/time/time.h"
#include "app/tunnel/tunnelutils.h"
#include "app/util/translations.h"
#include "cli/tunnel_commands.h"
#include "core/text/random_codes.h"

#include <variant>

namespace zarvo::cli {

namespace {

// Converts model strings to QString for the messages and JSON-free text lines below.
QString q(const std::string &text) { return QString::fromStdString(text); }

// The value after `flag` (removed from the arguments with it); nullopt when absent.
std::optional<QString> takeOption(QStringList &arguments, const QString &flag)
{
    // Only the first occurrence of the flag is taken and later ones stay among the arguments.
    const qsizetype at = arguments.indexOf(flag);
    // A flag given as the last argument has no value, so nothing is removed; it stays among the
    // arguments, and each caller's count check then rejects the command.
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    const QString value = arguments.at(at + 1);
    // Removes the flag and its value together, so the callers' size checks see only positional
    // arguments.
    arguments.remove(at, 2);
    return value;
}

// The current network's device list, fresh from the backend.
QCoro::Task<std::optional<CommandResult>> listDevices()
{
    // Fails before any backend call when no network is current.
    if (!AppState::userCurrentNetwork)
        co_return CommandResult::failure(QStringLiteral("no current network (create or join one first)"));
    const auto listed = co_await ApiCaller::shared().listGroups();
    // A failed listing and an absent device list fail alike, so callers may dereference
    // AppState::currentDeviceList once this returns nullopt.
    if (!listed || !AppState::currentDeviceList)
        co_return CommandResult::failure(QStringLiteral("cannot list the network's devices"));
    // Saved names are loaded only while the map is empty, so getUserSavedDeviceName can show them
    // in the messages that follow.
    if (AppState::userSavedDeviceNamesMap.empty())
        co_await loadUserDeviceNames();
    co_return std::nullopt;
}

// The device a text names, from the fresh list; a failure naming the candidates otherwise.
QCoro::Task<std::variant<Device, CommandResult>> namedDevice(QString text)
{
    const std::optional<CommandResult> failed = co_await listDevices();
    if (failed)
        co_return *failed;
    // The lookup's own error text is passed through unchanged as the failure.
    const DeviceLookup found = findDeviceByName(AppState::currentDeviceList->devices, text);
    if (!found.device)
        co_return CommandResult::failure(found.error);
    co_return *found.device;
}

// A failed action: its text (or `fallback`), with the JSON particulars.
CommandResult failed(const ActionResult &result, const QString &fallback, Json json)
{
    // An empty action message falls back to the caller's text, for example notReady().
    CommandResult r = CommandResult::failure(result.message.isEmpty() ? fallback : result.message);
    r.json = std::move(json);
    return r;
}

QString notReady() { return QStringLiteral("no current network with a setup response, or no account"); }

// An action's outcome with its JSON particulars: its text, or `doneLine` when it has none.
CommandResult actionResult(const ActionResult &result, Json json, const QString &doneLine = {})
{
    // Any failure that carries no message reports the notReady() text, and the JSON particulars
    // are attached either way.
    if (!result.ok())
        return failed(result, notReady(), std::move(json));
    CommandResult r;
    r.json = std::move(json);
    // Exactly one line is added on success; removeDevice and setBroadcast pass no doneLine, so
    // their line comes from the action's message.
    r.lines << (result.message.isEmpty() ? doneLine : result.message);
    return r;
}


// Whether the page would offer the option for the device now; the refusal otherwise.
std::optional<CommandResult> offered(const Device &device, DeviceOption option)
{
    // Only a noPermission status refuses here; any other status of the role check falls through to
    // the option check.
    const ActionResult role = DeviceActions::check(DeviceActions::Need::networkAdmin);
    if (role.status == ActionStatus::noPermission)
        return CommandResult::failure(role.message);
    // The options are computed from the device's facts; the command may proceed only if the
    // requested option is among them.
    for (const DeviceOptionEntry &entry : deviceOptions(deviceOptionFacts(device)))
        if (entry.option == option)
            return std::nullopt;
    return CommandResult::failure(QStringLiteral("not offered for %1 (%2)")
                                      .arg(q(getUserSavedDeviceName(device)), q(device.deviceID)));
}

// The listing's result is discarded; it is awaited only for its refresh, and removeDevice hands it
// to the action as the after-stop step.
QCoro::Task<void> refreshList() { co_await ApiCaller::shared().listGroups(); }

// ---- add-device ---------------------------------------------------------------------------------

QCoro::Task<CommandResult> addDevice(QStringList arguments)
{
    // Taken before the count check, so "<code> --nickname N" leaves exactly one positional
    // argument.
    const std::optional<QString> nicknameOption = takeOption(arguments, QStringLiteral("--nickname"));
    if (arguments.size() != 1)
        co_return CommandResult::failure(QStringLiteral("usage: zarvo add-device <code|link> [--nickname N]"));
    // A link (anything with a scheme) as it is; a typed code as the add-device field would hold it.
    const QString text = arguments.first();
    // Any text containing "://" is treated as a link and passed as it is, with linkAddsUser giving
    // the flag; a typed code is first masked and wrapped by typedCodeLink, and false is passed in
    // that flag's place.
    const bool isLink = text.contains(QStringLiteral("://"));
    const AddCodeDecision decision = isLink ? processAddCode(text, linkAddsUser(text))
                                            : processAddCode(typedCodeLink(maskAddCode(text)), false);
    // Only a decision whose outcome is nickname continues; every other outcome fails with the
    // decision's message.
    if (decision.outcome != AddCodeOutcome::nickname)
        co_return CommandResult::failure(decision.message);
    // Without --nickname, a random 10-character code becomes the nickname; only an explicitly
    // empty value reaches the failure below.
    const QString nickname = nicknameOption.value_or(QString::fromStdString(generateRandomCode(10)));
    if (nickname.isEmpty())
        co_return CommandResult::failure(QStringLiteral("a nickname is required"));
    // decision.isUser picks whether addMember adds a device or a user, and also the word "device"
    // or "user" in the output.
    const bool isDevice = !decision.isUser;
    const ActionResult added = co_await DeviceActions::addMember(decision.code, nickname, isDevice);
    // A notReady status reports the fixed notReady() text instead of the action's message.
    if (added.status == ActionStatus::notReady)
        co_return CommandResult::failure(notReady());
    if (!added.ok())
        co_return CommandResult::failure(added.message);
    // The page's refresh: the listing, then the reconciliation gives the tunnel the new peer.
    prepareTunnelControl();
    co_await refreshList();
    co_await Utils::updateToShowUsingExitNode();
    CommandResult r;
    r.json = {{"deviceID", added.id}, {"nickname", nickname.toStdString()}, {"isUser", decision.isUser}};
    r.lines << QStringLiteral("added %1 %2 (%3)").arg(isDevice ? QStringLiteral("device") : QStringLiteral("user"), nickname,
                                                     q(added.id));
    co_return r;
}

// ---- remove-device, rename-device ---------------------------------------------------------------

QCoro::Task<CommandResult> removeDevice(QStringList arguments)
{
    // Exactly one argument, so a device name with spaces has to arrive as a single argument.
    if (arguments.size() != 1)
        co_return CommandResult::failure(QStringLiteral("usage: zarvo remove-device <device>"));
    auto named = co_await namedDevice(arguments.first());
    if (auto *failure = std::get_if<CommandResult>(&named))
        co_return *failure;
    const Device device = std::get<Device>(named);
    // The device must be listed and removal must be offered for it before anything changes.
    if (const auto refused = offered(device, DeviceOption::remove))
        co_return *refused;
    std::function<QCoro::Task<void>()> afterStop = refreshList;
    const ActionResult result = co_await DeviceActions::removeDevice(device, std::move(afterStop));
    // The JSON records removed and stoppedExitNode even on failure, since actionResult attaches it
    // in both cases.
    Json json{{"deviceID", device.deviceID}, {"removed", result.ok()}, {"stoppedExitNode", result.stoppedExitNode}};
    co_return actionResult(result, std::move(json));
}

QCoro::Task<CommandResult> renameDevice(QStringList arguments)
{
    if (arguments.size() < 2)
        co_return CommandResult::failure(QStringLiteral("usage: zarvo rename-device <device> <name>"));
    // The first argument names the device; the remaining words form the name. For example, "laptop
    // My Work PC" gives the name "My Work PC".
    const QString which = arguments.takeFirst();
    const QString name = arguments.join(QLatin1Char(' ')).trimmed();
    if (name.isEmpty())
        co_return CommandResult::failure(getString(QStringLiteral("name_is_required")));
    auto named = co_await namedDevice(which);
    if (auto *failure = std::get_if<CommandResult>(&named))
        co_return *failure;
    const Device device = std::get<Device>(named);
    // No role or option check comes before this call; the command fails only when storing the
    // names fails.
    const bool saved = co_await DeviceActions::renameDevice(device.deviceID, name);
    if (!saved)
        co_return CommandResult::failure(QStringLiteral("cannot store the device names"));
    CommandResult r;
    r.json = {{"deviceID", device.deviceID}, {"name", name.toStdString()}};
    r.lines << QStringLiteral("%1 is now called %2").arg(q(device.deviceID), name);
    co_return r;
}

// ---- hub create / delete ------------------------------------------------------------------------

QCoro::Task<CommandResult> hubCreate(QString name)
{
    // Lists first so that AppState::allGroups is current for the snapshot below.
    const std::optional<CommandResult> unlisted = co_await listDevices();
    if (unlisted)
        co_return *unlisted;
    // Collects the group IDs from before creation, so the new hub can be recognised as a group
    // with this name whose ID was not seen before.
    std::vector<std::string> before;
    for (const GroupModel &group : AppState::allGroups)
        before.push_back(group.groupID);
    const ActionResult result = co_await DeviceActions::createHub(name);
    if (!result.ok())
        co_return failed(result, notReady(), Json::object());
    // If this listing fails or nothing matches, groupID stays empty and success is still reported
    // with an empty ID; if several groups match, the last one wins.
    const auto groups = co_await ApiCaller::shared().listGroups();
    std::string groupID;
    if (groups)
        for (const GroupModel &group : *groups)
            if (group.groupName == name.toStdString() && std::find(before.begin(), before.end(), group.groupID) == before.end())
                groupID = group.groupID;
    CommandResult r;
    r.json = {{"groupID", groupID}, {"groupName", name.toStdString()}};
    r.lines << QStringLiteral("created hub %1 (%2)").arg(name, q(groupID));
    co_return r;
}

QCoro::Task<CommandResult> hubDelete(QString which)
{
    const std::optional<CommandResult> unlisted = co_await listDevices();
    if (unlisted)
        co_return *unlisted;
    std::vector<GroupModel> matches;
    QStringList all;
    for (const GroupModel &group : AppState::allGroups) {
        all << QStringLiteral("%1 (%2)").arg(q(group.groupName), q(group.groupID));
        // An exact ID match replaces any name matches collected so far and ends the search.
        if (q(group.groupID) == which) {
            matches = {group};
            break;
        }
        // Names match case-insensitively. For example, hubs "Lab" and "lab" with the argument
        // "LAB" give two matches, and the command fails as naming several hubs.
        if (q(group.groupName).compare(which, Qt::CaseInsensitive) == 0)
            matches.push_back(group);
    }
    if (matches.size() != 1)
        co_return CommandResult::failure(QStringLiteral("\"%1\" names %2 hubs; the hubs are: %3")
                                             .arg(which, matches.empty() ? QStringLiteral("no") : QStringLiteral("several"),
                                                  all.join(QStringLiteral(", "))));
    const GroupModel group = matches.front();
    // The hub is resolved before the role check, so a wrong hub name is reported even to a
    // non-admin.
    if (!isNetworkAdmin())
        co_return CommandResult::failure(QStringLiteral("You do not have permission to delete this Mirrel Hub"));
    const ActionResult result = co_await DeviceActions::deleteHub(group);
    Json json{{"groupID", group.groupID}, {"deleted", result.ok()}};
    co_return actionResult(result, std::move(json));
}

QCoro::Task<CommandResult> hub(QStringList arguments)
{
    // The subcommand is the first word and the rest is joined with spaces, so "hub create Team A"
    // creates "Team A"; a missing name or an unknown subcommand gives the usage text.
    const QString sub = arguments.isEmpty() ? QString() : arguments.takeFirst();
    const QString name = arguments.join(QLatin1Char(' '));
    if (sub == QLatin1String("create") && !name.isEmpty())
        co_return co_await hubCreate(name);
    if (sub == QLatin1String("delete") && !name.isEmpty())
        co_return co_await hubDelete(name);
    co_return CommandResult::failure(QStringLiteral("usage: zarvo hub create <name> | zarvo hub delete <hub>"));
}

// ---- exit-node stop / broadcast / unbroadcast ---------------------------------------------------

Json exitJson(const std::string &deviceID, const std::string &exitNodeDeviceID, bool ok)
{
    // For broadcast changes, both IDs are the device itself.
    return {{"deviceID", deviceID}, {"exitNodeDeviceID", exitNodeDeviceID}, {"ok", ok}};
}

// This device: the page's hard stop, then after the reconnect cool-down what the page's refresh
// does: the reconciliation, and the tunnel started again when it is not connected.
QCoro::Task<CommandResult> stopThisDevice()
{
    const std::optional<CommandResult> unlisted = co_await listDevices();
    if (unlisted)
        co_return *unlisted;
    // listDevices has already failed when there is no current network, so this dereference follows
    // its success.
    const ZarvoNetworkModel &network = *AppState::userCurrentNetwork;
    const std::string deviceID = network.networkSetupResponse.deviceID;
    // The network's stored exit node ID is used first, and Utils is asked only when that is empty;
    // an ID that is still empty means there is nothing to stop.
    std::string exitID = network.deviceIDExitNode.value_or(std::string());
    if (exitID.empty()) {
        const std::optional<Device> used = co_await Utils::getDeviceThisDeviceIsUsingAsExitNode();
        if (used)
            exitID = used->deviceID;
    }
    if (exitID.empty())
        co_return CommandResult::failure(QStringLiteral("this device uses no exit node"));
    prepareTunnelControl();
    const bool stopped = co_await Utils::hardStopExitNode();
    const Json json = exitJson(deviceID, exitID, stopped);
    // An empty ActionResult has no message, so the fixed retry text becomes the failure, with the
    // JSON attached.
    if (!stopped)
        co_return failed(ActionResult{}, QStringLiteral("Failed to stop using the exit node, please try again."), json);
    // Waits 500 ms beyond the reconnect cool-down before the reconciliation.
    co_await delayFor(Utils::kReconnectCooldownMs + 500);
    co_await Utils::updateToShowUsingExitNode();
    const bool connected = co_await Utils::isVPNConnected();
    // The tunnel is restarted only when it is not connected after the reconciliation.
    if (!connected)
        co_await startTunnelForCurrentNetwork();
    CommandResult r;
    r.json = json;
    r.lines << QStringLiteral("stopped using exit node %1").arg(q(exitID));
    co_return r;
}

QCoro::Task<CommandResult> stopFor(QString which)
{
    auto named = co_await namedDevice(which);
    if (auto *failure = std::get_if<CommandResult>(&named))
        co_return *failure;
    const Device device = std::get<Device>(named);
    // This device takes the hard-stop path, which lists again and skips the option check.
    if (isThisMyDevice(device))
        co_return co_await stopThisDevice();
    if (const auto refused = offered(device, DeviceOption::exitNode))
        co_return *refused;
    if (!Utils::isDeviceUsingExitNode(device.deviceID))
        co_return CommandResult::failure(QStringLiteral("%1 uses no exit node").arg(q(getUserSavedDeviceName(device))));
    // Looked up before the stop; the result only feeds the JSON, which holds an empty ID when
    // nothing is found.
    const std::optional<Device> used = co_await Utils::getDeviceThisDeviceIsUsingAsExitNode(device.deviceID);
    const ActionResult result = co_await DeviceActions::stopExitNodeFor(device);
    const std::string exitID = used ? used->deviceID : std::string();
    co_return actionResult(result, exitJson(device.deviceID, exitID, result.ok()),
                         QStringLiteral("%1 no longer uses an exit node").arg(q(getUserSavedDeviceName(device))));
}

QCoro::Task<CommandResult> setBroadcast(QString which, bool broadcast)
{
    auto named = co_await namedDevice(which);
    if (auto *failure = std::get_if<CommandResult>(&named))
        co_return *failure;
    const Device device = std::get<Device>(named);
    if (const auto refused = offered(device, broadcast ? DeviceOption::broadcast : DeviceOption::stopBroadcast))
        co_return *refused;
    // Both actions give the same task type, so one of them is picked first and then awaited.
    auto task = broadcast ? DeviceActions::broadcast(device) : DeviceActions::stopBroadcast(device);
    const ActionResult result = co_await std::move(task);
    co_return actionResult(result, exitJson(device.deviceID, device.deviceID, result.ok()), QString());
}

}  // namespace

bool isDeviceExitNodeSubcommand(const QString &name)
{
    // The names of the exit-node subcommands handled in this file.
    return name == QLatin1String("stop") || name == QLatin1String("broadcast") || name == QLatin1String("unbroadcast");
}

QCoro::Task<CommandResult> deviceExitNodeCommand(QStringList arguments)
{
    // Needs at least one argument, because takeFirst is not valid on an empty list.
    const QString sub = arguments.takeFirst();
    if (sub == QLatin1String("stop")) {
        const std::optional<QString> target = takeOption(arguments, QStringLiteral("--for"));
        if (!arguments.isEmpty())
            co_return CommandResult::failure(QStringLiteral("usage: zarvo exit-node stop [--for <device>]"));
        if (target)
            co_return co_await stopFor(*target);
        co_return co_await stopThisDevice();
    }
    if (arguments.size() != 1)
        co_return CommandResult::failure(QStringLiteral("usage: zarvo exit-node %1 <device>").arg(sub));
    // Any subcommand other than "stop" and "broadcast" reaches this point and stops broadcasting.
    co_return co_await setBroadcast(arguments.first(), sub == QLatin1String("broadcast"));
}

const std::vector<Command> &deviceCommands()
{
    // Built once on first use and returned by reference.
    static const std::vector<Command> table = {
        {QStringLiteral("add-device"), QStringLiteral("add a device or user: <code|link> [--nickname N]"), true, addDevice},
        {QStringLiteral("remove-device"), QStringLiteral("remove a device from the network: <device>"), true, removeDevice},
        {QStringLiteral("rename-device"), QStringLiteral("name a device on this computer: <device> <name>"), true, renameDevice},
        {QStringLiteral("hub"), QStringLiteral("create <name> | delete <hub>"), true, hub},
    };
    return table;
}

}  // namespace zarvo::cli
