/*
 * Decides the device options sheet from a snapshot: deviceOptionFacts reads AppState and the
 * tunnel utilities once, deviceOptions turns those booleans into an ordered list of option and
 * translation key, and the kNames table maps each option to and from its wire name. exitNodeChoice
 * picks what the exit-node option leads to.
 */
#include "app/networks/deviceoptions.h"

#include "app/state/appstate.h"
#include "app/tunnel/tunnelutils.h"

#include <array>
#include <utility>

namespace zarvo {

namespace {

// One entry per DeviceOption; both lookups scan this table, so an option left out of it would be
// named and parsed as "cancel".
constexpr std::array<std::pair<DeviceOption, const char *>, 8> kNames{{
    {DeviceOption::move, "move"},
    {DeviceOption::broadcast, "broadcast"},
    {DeviceOption::stopBroadcast, "stopBroadcast"},
    {DeviceOption::exitNode, "exitNode"},
    {DeviceOption::editName, "editName"},
    {DeviceOption::copyAddress, "copyAddress"},
    {DeviceOption::remove, "remove"},
    {DeviceOption::cancel, "cancel"},
}};

}  // namespace

DeviceOptionFacts deviceOptionFacts(const Device &device)
{
    DeviceOptionFacts facts;
    facts.networkAdmin = isNetworkAdmin();
    facts.mine = isThisMyDevice(device);
    facts.usingExitNode = Utils::isDeviceUsingExitNode(device.deviceID);
    facts.exitRecord = device.exitNode.has_value();
    facts.broadcast = device.broadcastedAsExitNode;
    facts.vpnServer = device.isVPN;
    facts.networkHasExitNode = Utils::networkHasExitNode();
    return facts;
}

std::vector<DeviceOptionEntry> deviceOptions(const DeviceOptionFacts &f)
{
    const bool admin = f.networkAdmin;
    const bool canRemove = admin && !f.mine;
    // A device counts as exit-node capable when an admin sees its exit-node record or it is
    // broadcast; such a device is not offered the per-device exit-node option.
    const bool capable = (admin && f.exitRecord) || f.broadcast;
    std::vector<DeviceOptionEntry> options;
    const auto add = [&options](bool shown, DeviceOption option, const char *key) {
        if (shown)
            options.push_back({option, QString::fromLatin1(key)});
    };
    add(admin, DeviceOption::move, f.vpnServer ? "reassign_to_hub" : "reassign_to_hub_role");
    add(admin && f.exitRecord && !f.broadcast && !f.vpnServer, DeviceOption::broadcast, "broadcast_as_exit_node_for_all");
    add(admin && f.broadcast, DeviceOption::stopBroadcast, "stop_broadcasting_as_exit_node");
    // Example: an admin, a network with an exit node, another user's device without a record, not
    // broadcast, not a VPN server and already routing through an exit node gets
    // "stop_exit_node_for_this_device".
    add(admin && f.networkHasExitNode && canRemove && !capable && !f.vpnServer, DeviceOption::exitNode,
        f.usingExitNode ? "stop_exit_node_for_this_device" : "set_exit_node_for_this_device");
    add(true, DeviceOption::editName, "edit_name");
    add(!f.vpnServer, DeviceOption::copyAddress, "copy_address");
    add(canRemove, DeviceOption::remove, f.vpnServer ? "stop_and_remove_zarvo_vpn" : "remove_device");
    add(true, DeviceOption::cancel, "cancel");
    return options;
}

QString deviceOptionName(DeviceOption option)
{
    for (const auto &[value, name] : kNames)
        if (value == option)
            return QString::fromLatin1(name);
    return QStringLiteral("cancel");
}

DeviceOption deviceOptionFromName(const QString &name)
{
    for (const auto &[value, text] : kNames)
        if (name == QLatin1String(text))
            return value;
    return DeviceOption::cancel;
}

ExitNodeChoice exitNodeChoice(const DeviceOptionFacts &facts)
{
    if (!facts.networkHasExitNode)
        return ExitNodeChoice::noExitNodeInNetwork;
    // Checked in this order: with no exit node in the network, the device's own record is not
    // looked at.
    return facts.exitRecord ? ExitNodeChoice::isExitNode : ExitNodeChoice::openPicker;
}

}  // namespace zarvo
