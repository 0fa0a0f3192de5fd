// The commands of the zarvo CLI. A new command is one function and one row of the table.
#include "cli/cli.h"

#include "app/api/apicaller.h"
#include "app/networks/creation.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "cli/join_commands.h"
#include "cli/device_list_commands.h"
#include "cli/device_commands.h"
#include "cli/network_commands.h"
#include "cli/pass_commands.h"
#include "cli/tunnel_commands.h"

namespace zarvo::cli {

namespace {

// Plain strings convert directly. An absent optional becomes "-" in text lines, whereas nullable
// gives JSON null for the same case.
QString q(const std::string &text)
{
    return QString::fromStdString(text);
}
QString q(const std::optional<std::string> &text)
{
    return text ? QString::fromStdString(*text) : QStringLiteral("-");
}
Json nullable(const std::optional<std::string> &text)
{
    return text ? Json(*text) : Json(nullptr);
}

// The name the user saved for the device, or its device ID when that name is empty.
std::string deviceName(const Device &device)
{
    const std::string name = getUserSavedDeviceName(device);
    return name.empty() ? device.deviceID : name;
}

// ---- status -------------------------------------------------------------------------------------

QCoro::Task<CommandResult> status(QStringList)
{
    // Listed with needsBackend false: it reports only local state and the secure store, making no
    // backend call.
    CommandResult r;
    // Only the key's presence counts as a made handshake; its stored value is not looked at.
    const bool handshake = (co_await getFromSecureStore(storekeys::handShakeMadeKey)).isFound();
    const auto &current = AppState::userCurrentNetwork;
    Json networks = Json::array();
    QStringList names;
    // The JSON array and the text list follow the same map order, so they name the networks in the
    // same sequence.
    for (const auto &[id, network] : AppState::userNetworkMap) {
        networks.push_back({{"networkID", id}, {"deviceID", nullable(network.deviceID)},
                            {"friendlyName", nullable(network.friendlyName)}});
        names << q(id);
    }
    r.json = {{"userID", nullable(AppState::userID)},
              {"handshakeMade", handshake},
              {"networks", networks},
              {"currentNetwork", current ? nullable(current->networkID) : Json(nullptr)},
              {"role", current ? Json(std::string(roleName(AppState::userRole))) : Json(nullptr)}};
    r.lines << QStringLiteral("user ID:          %1").arg(q(AppState::userID))
            << QStringLiteral("handshake made:   %1").arg(handshake ? QStringLiteral("yes") : QStringLiteral("no"))
            << QStringLiteral("networks:         %1").arg(names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")))
            << QStringLiteral("current network:  %1").arg(current ? q(current->networkID) : QStringLiteral("none"))
            << QStringLiteral("role:             %1")
                   .arg(current ? q(std::string(roleDisplayText(AppState::userRole))) : QStringLiteral("-"));
    co_return r;
}

// ---- create-network -------------------------------------------------------------------------------

QCoro::Task<CommandResult> createNetwork(QStringList)
{
    // The app's creation: a network that was stored but whose tunnel did not come up stays created.
    prepareTunnelControl();
    const networks::CreationResult created = co_await networks::createFirstNetwork();
    using networks::CreationOutcome;
    // Both created and tunnelNotStarted count as success; tunnelConnected in the output tells them
    // apart. Every other outcome becomes a one-line failure.
    switch (created.outcome) {
    case CreationOutcome::created:
    case CreationOutcome::tunnelNotStarted:
        break;
    case CreationOutcome::noAnswer:
        co_return CommandResult::failure(QStringLiteral("the backend did not create a network"));
    case CreationOutcome::noNetworkID:
        co_return CommandResult::failure(QStringLiteral("the backend's answer has no network ID"));
    case CreationOutcome::noConfiguration:
        co_return CommandResult::failure(QStringLiteral("the backend's answer has no WireGuard configuration"));
    case CreationOutcome::notStored:
        co_return CommandResult::failure(QStringLiteral("cannot store the network"));
    case CreationOutcome::error:
        co_return CommandResult::failure(QStringLiteral("no device keys, or the current network cannot be stored"));
    }
    // Reached only for the two success outcomes, which must carry a response with a network ID,
    // since both are dereferenced here.
    const NetworkSetupResponse &response = *created.response;
    CommandResult r;
    r.json = {{"networkID", *response.networkID},
              {"deviceID", response.deviceID},
              {"networkName", nullable(response.networkName)},
              {"ipDevice", nullable(response.ipDevice)},
              {"tunnelConnected", created.created()}};
    r.lines << QStringLiteral("created network %1 (%2)").arg(q(*response.networkID), q(response.networkName))
            << QStringLiteral("this device: %1 at %2").arg(q(response.deviceID), q(response.ipDevice))
            << (created.created() ? QStringLiteral("tunnel up") : QStringLiteral("tunnel not started"));
    co_return r;
}

// ---- groups ---------------------------------------------------------------------------------------

QCoro::Task<CommandResult> groups(QStringList)
{
    // Checked before any backend call, so without a current network the command fails without
    // asking the backend.
    if (!AppState::userCurrentNetwork)
        co_return CommandResult::failure(QStringLiteral("no current network (create or join one first)"));
    const auto list = co_await ApiCaller::shared().listGroups();
    if (!list)
        co_return CommandResult::failure(QStringLiteral("cannot list the network's hubs"));
    CommandResult r;
    Json hubs = Json::array();
    for (const auto &group : *list) {
        Json devices = Json::array();
        r.lines << QStringLiteral("hub %1 (%2)").arg(q(group.groupName), q(group.groupID));
        // A hub whose device list is absent prints only its header line and has an empty devices
        // array.
        if (group.devices)
            for (const auto &[id, device] : *group.devices) {
                devices.push_back({{"deviceID", device.deviceID},
                                   {"name", deviceName(device)},
                                   {"ipDevice", nullable(device.ipDevice)},
                                   {"isNetworkAdmin", device.isNetworkAdmin},
                                   {"isThisDevice", isThisMyDevice(device)}});
                // One line per device: name, IP (or "-"), device ID, and a marker for the device
                // running the command.
                r.lines << QStringLiteral("  %1  %2  %3%4")
                               .arg(q(deviceName(device)), q(device.ipDevice), q(device.deviceID),
                                    isThisMyDevice(device) ? QStringLiteral("  (this device)") : QString());
            }
        hubs.push_back({{"groupID", group.groupID}, {"groupName", group.groupName}, {"devices", devices}});
    }
    // deviceCount comes from AppState::currentDeviceList, 0 when it is absent, and is not summed
    // from the hubs listed above.
    r.json = {{"networkID", nullable(AppState::userCurrentNetwork->networkID)},
              {"role", std::string(roleName(AppState::userRole))},
              {"hubs", hubs},
              {"deviceCount", AppState::currentDeviceList ? AppState::currentDeviceList->devices.size() : 0}};
    co_return r;
}

// ---- notifications --------------------------------------------------------------------------------

QCoro::Task<CommandResult> notifications(QStringList)
{
    const auto list = co_await ApiCaller::shared().getUserNotifications();
    if (!list)
        co_return CommandResult::failure(QStringLiteral("cannot read the notifications"));
    CommandResult r;
    Json items = Json::array();
    for (const auto &n : *list) {
        // Only the unread status gets "*"; every other status is reported as "read".
        const bool unread = n.status == NotificationStatus::unread;
        items.push_back({{"notificationID", n.notificationID},
                         {"title", n.title},
                         {"body", nullable(n.body)},
                         {"createdAt", n.createdAt},
                         {"status", unread ? "unread" : "read"}});
        r.lines << QStringLiteral("%1 %2: %3").arg(unread ? QStringLiteral("*") : QStringLiteral(" "), q(n.title), q(n.body));
    }
    // An empty list gives this line in text form and an empty array in JSON.
    if (list->empty())
        r.lines << QStringLiteral("no notifications");
    // The unread count comes from AppState's badge count, not from counting this list.
    r.json = {{"notifications", items}, {"unread", AppState::userNotificationsBadgeCount()}};
    co_return r;
}

}  // namespace

// Declared here because its definition is in ask_command.cpp; the table below needs the name.
QCoro::Task<CommandResult> ask(QStringList arguments);  // ask_command.cpp

const std::vector<Command> &commandTable()
{
    // Built once, on the first call, and shared afterwards. Its row order is the order "zarvo
    // --help" lists the commands.
    static const std::vector<Command> table = [] {
        // Positional rows follow Command's field order: name, summary, needsBackend, run, then
        // runsWithoutSession. status and ask skip the backend preparation, and only ask keeps
        // running when no session can be prepared.
        std::vector<Command> rows = {
        {QStringLiteral("status"), QStringLiteral("account, handshake, stored and current network, role"), false, status},
        {QStringLiteral("create-network"), QStringLiteral("create a first network and make it current"), true, createNetwork},
        {QStringLiteral("groups"), QStringLiteral("hubs and devices of the current network"), true, groups},
        {QStringLiteral("notifications"), QStringLiteral("the account's notifications"), true, notifications},
        {QStringLiteral("ask"), QStringLiteral("ask the assistant: \"<question>\" [--lang CODE]"), false, ask,
         true},
        };
        // Each module getter is called twice, once for begin and once for end, so it must return
        // the same container each time for the range to be valid.
        rows.insert(rows.end(), networkCommands().begin(), networkCommands().end());  // network_commands.cpp
        rows.insert(rows.end(), tunnelCommands().begin(), tunnelCommands().end());  // tunnel_commands.cpp
        rows.insert(rows.end(), joinCommands().begin(), joinCommands().end());  // join_commands.cpp
        rows.insert(rows.end(), deviceListCommands().begin(), deviceListCommands().end());  // device_list_commands.cpp
        rows.insert(rows.end(), deviceCommands().begin(), deviceCommands().end());  // device_commands.cpp
        rows.insert(rows.end(), passCommands().begin(), passCommands().end());  // pass_commands.cpp
        return rows;
    }();
    return table;
}

}  // namespace zarvo::cli
