/*
 * Implements the CLI commands that list devices, list and pick exit nodes, and move a device
 * between hubs. Each handler parses its arguments with parseOptions and refreshes AppState through
 * listDevices. It then resolves devices by name from AppState::currentDeviceList, so lookups and
 * role checks (isNetworkAdmin) rely on the listing just made. Results are CommandResults holding
 * printable lines and JSON. exitNodePickerCommand dispatches the "list" and "use" exit-node
 * subcommands and yields nullopt for any other, while deviceListCommands exposes the top-level
 * command table.
 */
#include "cli/device_list_commands.h"

#include "app/api/apicaller.h"
#include "app/networks/devicelookup.h"
#include "app/networks/devicesearch.h"
#include "app/networks/exitnodecandidates.h"
#include "app/networks/groupselection.h"
#include "app/state/appstate.h"
#include "app/tunnel/tunnelutils.h"
#include "app/util/translations.h"
#include "cli/tunnel_commands.h"

#include <map>

namespace zarvo::cli {

namespace {

QString q(const std::string &text) { return QString::fromStdString(text); }
// An absent value becomes JSON null rather than a missing key.
Json nullable(const std::optional<std::string> &text) { return text ? Json(*text) : Json(nullptr); }

// The options of a command: values after each "--name" up to the next option, and the words
// before the first option.
struct Options {
    // The arguments that came before any option, or after a flag.
    QStringList words;
    // Each option given, mapped to its words; the entry exists even when no words follow it.
    std::map<QString, QStringList> values;
    // True for an option that was given, with or without values.
    bool has(const QString &name) const { return values.contains(name); }
    // Empty for an option that was not given, so callers can join it without checking.
    QStringList all(const QString &name) const { return has(name) ? values.at(name) : QStringList(); }
};

// Fails on an option the command does not know, or one given without its value.
std::optional<Options> parseOptions(const QStringList &arguments, const QStringList &withValues, const QStringList &flags,
                                    QString *error)
{
    Options options;
    QString current;
    for (const QString &argument : arguments) {
        // Any argument starting with "--" is taken as an option name, so an option's value cannot
        // itself start with "--".
        if (argument.startsWith(QStringLiteral("--"))) {
            current = argument.mid(2);
            if (!withValues.contains(current) && !flags.contains(current)) {
                *error = QStringLiteral("unknown option %1").arg(argument);
                return std::nullopt;
            }
            // Creates the entry so that has() is true even before any value arrives; the check
            // after the loop relies on this.
            options.values[current];
            // A flag takes no value: clearing current sends the next words back to words. For
            // example, "--admin laptop" records admin and makes "laptop" a word.
            if (flags.contains(current))
                current.clear();
            continue;
        }
        if (current.isEmpty())
            options.words << argument;
        else
            options.values[current] << argument;
    }
    // Only options that take values are checked; an option given with no words after it fails
    // here.
    for (const QString &name : withValues)
        if (options.has(name) && options.values[name].isEmpty()) {
            *error = QStringLiteral("--%1 needs a value").arg(name);
            return std::nullopt;
        }
    return options;
}

// The current network's devices, freshly listed (with the role the listing gives), and the saved
// names; fails without a current network or listing.
QCoro::Task<std::optional<CommandResult>> listDevices()
{
    if (!AppState::userCurrentNetwork)
        co_return CommandResult::failure(QStringLiteral("no current network (create or join one first)"));
    const auto groups = co_await ApiCaller::shared().listGroups();
    // As in the device commands, callers may dereference currentDeviceList once this returns
    // nullopt.
    if (!groups || !AppState::currentDeviceList)
        co_return CommandResult::failure(QStringLiteral("cannot list the network's devices"));
    if (AppState::userSavedDeviceNamesMap.empty())
        co_await loadUserDeviceNames();
    co_return std::nullopt;
}

// Valid only after listDevices has succeeded, because it dereferences the device list.
const std::vector<Device> &currentDevices() { return AppState::currentDeviceList->devices; }

std::string thisDeviceID()
{
    // Empty when there is no current network or the network has no deviceID, in which case
    // targetDevice finds no device.
    return AppState::userCurrentNetwork ? AppState::userCurrentNetwork->deviceID.value_or(std::string()) : std::string();
}

std::variant<Device, CommandResult> findDevice(const QString &text)
{
    DeviceLookup found = findDeviceByName(currentDevices(), text);
    if (!found.device)
        return CommandResult::failure(found.error);
    return *found.device;
}

// The device named by "--for", else this device.
std::variant<Device, CommandResult> targetDevice(const Options &options)
{
    if (options.has(QStringLiteral("for")))
        return findDevice(options.all(QStringLiteral("for")).join(QLatin1Char(' ')));
    const std::string self = thisDeviceID();
    // Without --for, the target is the listed device whose ID is this network's deviceID.
    for (const Device &device : currentDevices())
        if (device.deviceID == self)
            return device;
    return CommandResult::failure(QStringLiteral("this device is not listed in the current network"));
}

CommandResult noPermission() { return CommandResult::failure(getString(QStringLiteral("no_permission_for_action"))); }

// ---- devices ----------------------------------------------------------------------------------

QCoro::Task<CommandResult> devices(QStringList arguments)
{
    QString error;
    const auto options = parseOptions(arguments, {QStringLiteral("filter")}, {}, &error);
    // Only --filter is accepted and any positional word gives the usage text; a parse error
    // reports its own message instead.
    if (!options || !options->words.isEmpty())
        co_return CommandResult::failure(options ? QStringLiteral("usage: zarvo devices [--filter TEXT]") : error);
    if (auto failed = co_await listDevices())
        co_return *failed;
    const std::string filter = options->all(QStringLiteral("filter")).join(QLatin1Char(' ')).toStdString();
    CommandResult r;
    Json list = Json::array();
    for (const Device &device : filterDevices(currentDevices(), filter)) {
        Json hubs = Json::array();
        QStringList hubNames;
        // Hubs come from the groups whose device set holds this device; a device in no hub shows
        // "[]" and an empty hubs array.
        for (const GroupModel &group : AppState::allGroups)
            if (group.devices && group.devices->contains(device.deviceID)) {
                hubs.push_back({{"groupID", group.groupID}, {"groupName", group.groupName}});
                hubNames << q(group.groupName);
            }
        const bool usesExitNode = Utils::isDeviceUsingExitNode(device.deviceID);
        list.push_back({{"deviceID", device.deviceID},
                        {"name", getUserSavedDeviceName(device)},
                        {"ipDevice", nullable(device.ipDevice)},
                        {"hubs", hubs},
                        {"isExitNode", device.exitNode.has_value()},
                        {"broadcast", device.broadcastedAsExitNode},
                        {"usesExitNode", usesExitNode}});
        QStringList marks;
        if (device.exitNode)
            marks << (device.broadcastedAsExitNode ? QStringLiteral("exit node, broadcast") : QStringLiteral("exit node"));
        if (usesExitNode)
            marks << QStringLiteral("uses an exit node");
        if (isThisMyDevice(device))
            marks << QStringLiteral("this device");
        // One line per device: name, IP ("-" when absent), ID, hubs in brackets, then the marks in
        // parentheses when there are any. For example, "laptop  -  id1  [Lab]  (this device)".
        r.lines << QStringLiteral("%1  %2  %3  [%4]%5")
                       .arg(q(getUserSavedDeviceName(device)), q(device.ipDevice.value_or("-")), q(device.deviceID),
                            hubNames.join(QStringLiteral(", ")),
                            marks.isEmpty() ? QString() : QStringLiteral("  (") + marks.join(QStringLiteral("; ")) + QStringLiteral(")"));
    }
    if (list.empty())
        r.lines << QStringLiteral("No Devices found");
    r.json = {{"devices", list}};
    co_return r;
}

// ---- exit-node list / use ----------------------------------------------------------------------

QCoro::Task<CommandResult> exitNodeList(QStringList arguments)
{
    QString error;
    const auto options = parseOptions(arguments, {QStringLiteral("for")}, {}, &error);
    if (!options || !options->words.isEmpty())
        co_return CommandResult::failure(options ? QStringLiteral("usage: zarvo exit-node list [--for <device>]") : error);
    if (auto failed = co_await listDevices())
        co_return *failed;
    // Resolved after the listing, so the target's lookup uses fresh devices.
    const auto target = targetDevice(*options);
    if (const auto *failed = std::get_if<CommandResult>(&target))
        co_return *failed;
    const Device &device = std::get<Device>(target);
    CommandResult r;
    Json list = Json::array();
    // The candidates depend on the user's role and on the device the list is for.
    for (const Device &exit : exitNodeCandidates(currentDevices(), isNetworkAdmin(), device.deviceID)) {
        const std::optional<std::string> publicIp = exit.exitNode ? exit.exitNode->publicIp : std::nullopt;
        // In use by the device the list is for: the exit node is active and routes it.
        const bool inUse = exit.exitNode && exit.exitNode->isInUse && exit.exitNode->peers
                           && exit.exitNode->peers->contains(device.deviceID);
        list.push_back({{"deviceID", exit.deviceID},
                        {"name", getUserSavedDeviceName(exit)},
                        {"publicIp", nullable(publicIp)},
                        {"broadcast", exit.broadcastedAsExitNode},
                        {"inUse", inUse}});
        // A leading "*" marks the exit node in use, and a space otherwise.
        r.lines << QStringLiteral("%1 %2  %3  %4%5")
                       .arg(inUse ? QStringLiteral("*") : QStringLiteral(" "), q(getUserSavedDeviceName(exit)),
                            q(publicIp.value_or("-")), q(exit.deviceID),
                            exit.broadcastedAsExitNode ? QStringLiteral("  (broadcast)") : QString());
    }
    if (list.empty())
        r.lines << getString(QStringLiteral("no_exit_node_found"));
    r.json = {{"exitNodes", list}};
    co_return r;
}

QCoro::Task<CommandResult> exitNodeUse(QStringList arguments)
{
    QString error;
    const auto options = parseOptions(arguments, {QStringLiteral("for")}, {}, &error);
    // At least one positional word is needed to name the exit node.
    if (!options || options->words.isEmpty())
        co_return CommandResult::failure(options ? QStringLiteral("usage: zarvo exit-node use <exit> [--for <device>]") : error);
    if (auto failed = co_await listDevices())
        co_return *failed;
    // The exit node is resolved from the positional words before the --for target, so an unknown
    // exit node is reported first.
    const auto exitFound = findDevice(options->words.join(QLatin1Char(' ')));
    if (const auto *failed = std::get_if<CommandResult>(&exitFound))
        co_return *failed;
    const auto target = targetDevice(*options);
    if (const auto *failed = std::get_if<CommandResult>(&target))
        co_return *failed;
    const Device exit = std::get<Device>(exitFound);
    const Device device = std::get<Device>(target);
    // Compared with the current network's deviceID, the same ID targetDevice uses when --for is
    // absent.
    const bool forThisDevice = device.deviceID == thisDeviceID();
    // The app offers another device's exit node to a network admin only, never to an exit node,
    // and lists the candidates of the user's role.
    if (!forThisDevice && !isNetworkAdmin())
        co_return noPermission();
    // Checks run in a fixed order: role, whether the target is itself an exit node, self-use, then
    // candidacy. The first refusal is the one reported.
    if (device.exitNode)
        co_return CommandResult::failure(QStringLiteral("This device is an exit node and can not use another as Exit Node."));
    if (exit.deviceID == device.deviceID)
        co_return CommandResult::failure(QStringLiteral("a device cannot be its own exit node"));
    if (!isExitNodeCandidate(exit, isNetworkAdmin(), device.deviceID))
        co_return CommandResult::failure(
            QStringLiteral("%1 is not an exit node offered to this user").arg(q(getUserSavedDeviceName(exit))));
    // The exit node's ID comes first and the using device's ID second.
    const bool ok = co_await ApiCaller::shared().useExitNode(exit.deviceID, device.deviceID);
    const QString name = q(getUserSavedDeviceName(exit));
    Json json = {{"deviceID", device.deviceID}, {"exitNodeDeviceID", exit.deviceID}, {"ok", ok}};
    if (!ok) {
        CommandResult failed = CommandResult::failure(getString(QStringLiteral("failed_to_use")) + QStringLiteral(" ") + name
                                                      + QStringLiteral(" ") + getString(QStringLiteral("as_exit_node"))
                                                      + QStringLiteral(", ") + getString(QStringLiteral("please_try_again")));
        failed.json = std::move(json);
        co_return failed;
    }
    // Another device's route changes only on the backend; only this device's tunnel is prepared
    // and reconciled here.
    if (forThisDevice) {
        // This device's tunnel takes the exit node, as the picker does.
        prepareTunnelControl();
        co_await Utils::updateToShowUsingExitNode();
    }
    CommandResult r;
    r.json = std::move(json);
    r.lines << name + QStringLiteral(" ") + getString(QStringLiteral("is_acting_as_exit_node"));
    co_return r;
}

// ---- move-device --------------------------------------------------------------------------------

QCoro::Task<CommandResult> moveDevice(QStringList arguments)
{
    // Shown both for a missing device and for a selection that gives no result.
    const QString usage = QStringLiteral("usage: zarvo move-device <device> --hub ID... [--blind ID...] [--hub-admin ID...] [--admin]");
    QString error;
    const auto options = parseOptions(arguments, {QStringLiteral("hub"), QStringLiteral("blind"), QStringLiteral("hub-admin")},
                                      {QStringLiteral("admin")}, &error);
    if (!options)
        co_return CommandResult::failure(error);
    if (options->words.isEmpty())
        co_return CommandResult::failure(usage);
    if (auto failed = co_await listDevices())
        co_return *failed;
    // The role is the one the listing just gave.
    if (!isNetworkAdmin())
        co_return noPermission();
    const auto found = findDevice(options->words.join(QLatin1Char(' ')));
    if (const auto *failed = std::get_if<CommandResult>(&found))
        co_return *failed;
    const Device device = std::get<Device>(found);

    // As the networks page opens the hub selection for the device.
    const bool showAdminSwitch = !device.isVPN;
    GroupSelection selection(AppState::allGroups, device, showAdminSwitch, isThisMyDevice(device) || device.isNetworkAdmin);
    // Clears every preselected hub, so that only the hubs named on the command line end up
    // selected.
    for (std::size_t i = 0; i < selection.groups().size(); ++i)
        selection.setSelected(i, false);
    const bool admin = options->has(QStringLiteral("admin"));
    if (admin && !showAdminSwitch)
        co_return CommandResult::failure(QStringLiteral("a VPN server cannot be made a network admin"));
    // When the switch is shown, leaving out --admin sets it off.
    if (showAdminSwitch)
        selection.setNetworkAdmin(admin);
    QStringList hubs;
    for (const GroupModel &group : selection.groups())
        hubs << QStringLiteral("%1 (%2)").arg(q(group.groupName), q(group.groupID));
    // For each ID given, finds the hub, selects it and applies set. The first unknown ID fails
    // with the list of all hubs.
    const auto tick = [&](const QString &option, auto set) -> std::optional<CommandResult> {
        for (const QString &id : options->all(option)) {
            const auto index = selection.indexOf(id.toStdString());
            if (!index)
                return CommandResult::failure(QStringLiteral("no hub has the ID \"%1\"; the hubs are: %2")
                                                  .arg(id, hubs.isEmpty() ? QStringLiteral("none") : hubs.join(QStringLiteral(", "))));
            selection.setSelected(*index, true);
            set(*index);
        }
        return std::nullopt;
    };
    // The switches are checked before any ticking, so a refused option changes nothing.
    if (options->has(QStringLiteral("blind")) && !selection.showsBlindSwitch())
        co_return CommandResult::failure(QStringLiteral("a network admin or a VPN server cannot be a blind node"));
    if (options->has(QStringLiteral("hub-admin")) && !selection.showsHubAdminSwitch())
        co_return CommandResult::failure(QStringLiteral("a network admin or a VPN server cannot be made a hub admin"));
    // Hubs are ticked first, then blind, then hub-admin. A --blind or --hub-admin ID also selects
    // its hub, so "--blind X" alone makes X a member.
    std::optional<CommandResult> refused = tick(QStringLiteral("hub"), [](std::size_t) {});
    if (!refused)
        refused = tick(QStringLiteral("blind"), [&selection](std::size_t i) { selection.setBlind(i, true); });
    if (!refused)
        refused = tick(QStringLiteral("hub-admin"), [&selection](std::size_t i) { selection.setHubAdmin(i, true); });
    if (refused)
        co_return *refused;
    // A selection with no result is reported with the usage text.
    const std::optional<GroupSelectionResult> chosen = selection.result();
    if (!chosen)
        co_return CommandResult::failure(usage);

    // Sends the device's own name, or empty when it has none; the name saved on this computer is
    // not sent.
    const std::string name = device.deviceInfo && device.deviceInfo->name ? *device.deviceInfo->name : std::string();
    const bool updated = co_await ApiCaller::shared().editDeviceNameAndGroups(device.deviceID, name, chosen->groupAdminIDs,
                                                                              chosen->groupIDs, chosen->isNetworkAdmin);
    if (!updated)
        co_return CommandResult::failure(QStringLiteral("Failed to update device, please try again."));
    // Lists again after the update so AppState shows the new membership.
    co_await ApiCaller::shared().listGroups();
    Json groupIDs = Json::object(), groupAdminIDs = Json::object();
    // The selection's ID maps become JSON objects keyed by group ID.
    for (const auto &[id, member] : chosen->groupIDs)
        groupIDs[id] = member;
    for (const auto &[id, hubAdmin] : chosen->groupAdminIDs)
        groupAdminIDs[id] = hubAdmin;
    CommandResult r;
    r.json = {{"deviceID", device.deviceID},
              {"groupIDs", groupIDs},
              {"groupAdminIDs", groupAdminIDs},
              {"isNetworkAdmin", chosen->isNetworkAdmin}};
    r.lines << QStringLiteral("Device updated successfully");
    co_return r;
}

}  // namespace

QCoro::Task<std::optional<CommandResult>> exitNodePickerCommand(QStringList arguments)
{
    // value(0) is empty when there are no arguments, which falls through to nullopt.
    const QString sub = arguments.value(0);
    if (sub == QStringLiteral("list"))
        co_return co_await exitNodeList(arguments.mid(1));
    if (sub == QStringLiteral("use"))
        co_return co_await exitNodeUse(arguments.mid(1));
    // nullopt means the subcommand is neither "list" nor "use".
    co_return std::nullopt;
}

const std::vector<Command> &deviceListCommands()
{
    // Built once on first use and returned by reference.
    static const std::vector<Command> table = {
        {QStringLiteral("devices"), QStringLiteral("the current network's devices [--filter TEXT]"), true, devices},
        {QStringLiteral("move-device"), QStringLiteral("<device> --hub ID... [--blind ID...] [--hub-admin ID...] [--admin]"),
         true, moveDevice},
    };
    return table;
}

}  // namespace zarvo::cli
