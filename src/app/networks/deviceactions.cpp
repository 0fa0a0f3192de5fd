/*
 * Runs the device and hub actions: removing a device, broadcasting it as an exit node or stopping
 * that, stopping the exit node a device uses, moving it between hubs, deleting and creating hubs,
 * and adding members. Every action first runs check for the role it needs and for a current
 * network, then calls the installed DeviceActionBackend. That backend is a table of functions that
 * defaults to ApiCaller and Utils and can be replaced through setCurrent. Each action returns an
 * ActionResult holding a status and the text to show, and AppState supplies the network, the user
 * and the role.
 */
#include "app/networks/deviceactions.h"

#include "app/api/apicaller.h"
#include "app/state/appstate.h"
#include "app/tunnel/tunnelutils.h"
#include "app/util/translations.h"

namespace zarvo {

namespace {

DeviceActionBackend defaultBackend()
{
    DeviceActionBackend b;
    // Each entry only forwards its arguments to ApiCaller::shared() or Utils, so a replaced
    // backend can change every call without touching the actions.
    b.exitNodeUsedBy = [](std::string deviceID) { return Utils::getDeviceThisDeviceIsUsingAsExitNode(std::move(deviceID)); };
    b.stopExitNode = [](std::string exitNodeDeviceID, std::string deviceID) {
        return ApiCaller::shared().stopExitNode(std::move(exitNodeDeviceID), std::move(deviceID));
    };
    b.removeDevice = [](std::string deviceID, NetworkSetupResponse setup) {
        return ApiCaller::shared().removeDevice(std::move(deviceID), std::move(setup));
    };
    b.broadcastExitNode = [](std::string deviceID) { return ApiCaller::shared().broadcastExitNode(std::move(deviceID)); };
    b.stopBroadcastExitNode = [](std::string deviceID) { return ApiCaller::shared().stopBroadcastExitNode(std::move(deviceID)); };
    b.editDevice = [](std::string deviceID, std::string name, OrderedMap<bool> groupAdminIDs, OrderedMap<bool> groupIDs,
                      bool isNetworkAdmin) {
        return ApiCaller::shared().editDeviceNameAndGroups(std::move(deviceID), std::move(name), std::move(groupAdminIDs),
                                                            std::move(groupIDs), isNetworkAdmin);
    };
    b.removeGroup = [](GroupModel group) { return ApiCaller::shared().removeGroup(std::move(group)); };
    b.createGroup = [](GroupModel group) { return ApiCaller::shared().createGroup(std::move(group)); };
    b.addUserOrDevice = [](std::string code, std::string nickname, NetworkSetupResponse setup) {
        return ApiCaller::shared().addUserOrDevice(std::move(code), std::move(nickname), std::move(setup));
    };
    b.updateToShowUsingExitNode = [] { return Utils::updateToShowUsingExitNode(); };
    return b;
}

DeviceActionBackend &installedBackend()
{
    // Built from defaultBackend on first use, and changed after that only through setCurrent.
    static DeviceActionBackend backend = defaultBackend();
    return backend;
}

ActionResult result(ActionStatus status, QString message = {})
{
    ActionResult r;
    r.status = status;
    r.message = std::move(message);
    return r;
}

ActionResult answered(bool ok, QString success, QString failure)
{
    return ok ? result(ActionStatus::done, std::move(success)) : result(ActionStatus::failed, std::move(failure));
}

// An absent text becomes an empty string, so a device without an address is written as "name ()".
QString q(const std::optional<std::string> &text) { return QString::fromStdString(text.value_or(std::string())); }

// "<name> (<address>)" as the action texts write a device.
QString named(const QString &name, const Device &device) { return name + QStringLiteral(" (") + q(device.ipDevice) + QLatin1Char(')'); }
QString savedName(const Device &device) { return QString::fromStdString(getUserSavedDeviceName(device)); }

}  // namespace

DeviceActionBackend &DeviceActionBackend::current() { return installedBackend(); }

void DeviceActionBackend::setCurrent(DeviceActionBackend backend)
{
    // removeDevice stands for the whole table: a backend whose removeDevice is empty is treated as
    // no backend, and the default is installed again.
    installedBackend() = backend.removeDevice ? std::move(backend) : defaultBackend();
}

namespace DeviceActions {

ActionResult check(Need need, const Device *device)
{
    // A network admin may run every action. For Need::adder a hub admin may too, and
    // Need::networkAdminOtherDevice also requires a device that is not this one.
    bool allowed = isNetworkAdmin();
    if (need == Need::adder)
        allowed = allowed || AppState::userRole == ZarvoNetworksRole::hubAdmin;
    if (need == Need::networkAdminOtherDevice)
        allowed = allowed && device && !isThisMyDevice(*device);
    // Permission is checked first, so a user without it sees the refusal even when no network is
    // ready.
    if (!allowed)
        return result(ActionStatus::noPermission, getString(QStringLiteral("no_permission_for_action")));
    const auto &network = AppState::userCurrentNetwork;
    // A notReady result carries no message. A done result guarantees that the current network, its
    // network ID and the user ID exist; createHub and addMember rely on that when they dereference
    // them.
    if (!network || !network->networkID || network->networkSetupResponse.deviceID.empty() || !AppState::userID)
        return result(ActionStatus::notReady);
    return result(ActionStatus::done);
}

QString actionName(const Device &device)
{
    // An empty deviceInfo name falls through to the nickname, which may itself be absent and then
    // gives an empty string.
    if (device.deviceInfo && device.deviceInfo->name && !device.deviceInfo->name->empty())
        return q(device.deviceInfo->name);
    return q(device.nickname);
}

QCoro::Task<ActionResult> removeDevice(Device device, std::function<QCoro::Task<void>()> afterStop)
{
    ActionResult checked = check(Need::networkAdminOtherDevice, &device);
    if (!checked.ok())
        co_return checked;
    // A copy, so the action keeps the same calls across all its awaits even if setCurrent runs in
    // the meantime.
    DeviceActionBackend backend = DeviceActionBackend::current();
    bool stopped = false;
    const std::optional<Device> exitNode = co_await backend.exitNodeUsedBy(device.deviceID);
    // An exit node the device uses is stopped first. afterStop runs whether or not that stop
    // succeeded, and stoppedExitNode records the stop's success separately from the removal's.
    if (exitNode) {
        stopped = co_await backend.stopExitNode(exitNode->deviceID, device.deviceID);
        if (afterStop)
            co_await afterStop();
    }
    // Checked again after the awaits, because the current network may be gone by now.
    if (!AppState::userCurrentNetwork)
        co_return result(ActionStatus::notReady);
    const NetworkSetupResponse setup = AppState::userCurrentNetwork->networkSetupResponse;
    const bool removed = co_await backend.removeDevice(device.deviceID, setup);
    const QString name = named(actionName(device), device);
    ActionResult r = answered(removed, name + QStringLiteral(" removed successfully"),
                              QStringLiteral("Failed to remove ") + name + QStringLiteral(", please try again."));
    r.stoppedExitNode = stopped;
    co_return r;
}

// Broadcasting and stopping it: the same steps, their own call and texts.
QCoro::Task<ActionResult> setBroadcast(Device device, bool on)
{
    ActionResult checked = check(Need::networkAdmin);
    if (!checked.ok())
        co_return checked;
    DeviceActionBackend backend = DeviceActionBackend::current();
    auto call = on ? backend.broadcastExitNode(device.deviceID) : backend.stopBroadcastExitNode(device.deviceID);
    const bool ok = co_await std::move(call);
    // Written with the user's saved name, not with actionName as in removeDevice.
    const QString name = named(savedName(device), device);
    if (on)
        co_return answered(ok, name + QStringLiteral(" broadcasted as exit node successfully"),
                           QStringLiteral("Failed to broadcast ") + name + QStringLiteral(" as exit node, please try again."));
    co_return answered(ok, name + QStringLiteral(" stopped broadcasting as exit node successfully"),
                       QStringLiteral("Failed to stop broadcasting ") + name + QStringLiteral(" as exit node, please try again."));
}

QCoro::Task<ActionResult> broadcast(Device device) { return setBroadcast(std::move(device), true); }
QCoro::Task<ActionResult> stopBroadcast(Device device) { return setBroadcast(std::move(device), false); }

QCoro::Task<ActionResult> stopExitNodeFor(Device device)
{
    ActionResult checked = check(Need::networkAdminOtherDevice, &device);
    if (!checked.ok())
        co_return checked;
    DeviceActionBackend backend = DeviceActionBackend::current();
    const std::optional<Device> exitNode = co_await backend.exitNodeUsedBy(device.deviceID);
    if (exitNode) {
        const bool stopped = co_await backend.stopExitNode(exitNode->deviceID, device.deviceID);
        // A failed stop returns before the exit-node display is updated.
        if (!stopped)
            co_return result(ActionStatus::failed, QStringLiteral("Failed to stop using the exit node, please try again."));
    }
    // Also runs when the device used no exit node; the result is then done, with stoppedExitNode
    // false.
    co_await backend.updateToShowUsingExitNode();
    ActionResult r = result(ActionStatus::done);
    r.stoppedExitNode = exitNode.has_value();
    co_return r;
}

QCoro::Task<ActionResult> move(Device device, DeviceMove choice)
{
    ActionResult checked = check(Need::networkAdmin);
    if (!checked.ok())
        co_return checked;
    DeviceActionBackend backend = DeviceActionBackend::current();
    // The device's own name, or an empty string, is sent along with the new groups.
    const std::string name = device.deviceInfo ? device.deviceInfo->name.value_or(std::string()) : std::string();
    const bool ok = co_await backend.editDevice(device.deviceID, name, choice.groupAdminIDs, choice.groupIDs,
                                                choice.isNetworkAdmin);
    co_return answered(ok, QStringLiteral("Device updated successfully"), QStringLiteral("Failed to update device, please try again."));
}

QCoro::Task<ActionResult> deleteHub(GroupModel group)
{
    ActionResult checked = check(Need::networkAdmin);
    if (!checked.ok())
        co_return checked;
    // A hub that holds devices is refused before any backend call; an absent devices map counts as
    // empty.
    if (group.devices && !group.devices->empty())
        co_return result(ActionStatus::refused, getString(QStringLiteral("mirrel_hub_contains_devices")));
    DeviceActionBackend backend = DeviceActionBackend::current();
    const QString name = QString::fromStdString(group.groupName);
    const bool ok = co_await backend.removeGroup(group);
    co_return answered(ok, name + QStringLiteral(" deleted successfully"),
                       QStringLiteral("Failed to delete ") + name + QStringLiteral(", please try again."));
}

QCoro::Task<ActionResult> createHub(QString name)
{
    ActionResult checked = check(Need::networkAdmin);
    if (!checked.ok())
        co_return checked;
    if (name.isEmpty())
        co_return result(ActionStatus::refused, getString(QStringLiteral("hub_name_required")));
    GroupModel group;
    group.groupID = "xx";  // a placeholder: createGroup does not send it
    // Both values exist, because check returned done and nothing was awaited since.
    group.networkID = *AppState::userCurrentNetwork->networkID;
    group.groupName = name.toStdString();
    // The creating user becomes the hub's only admin.
    group.admins.set(*AppState::userID, true);
    group.devices = OrderedMap<Device>{};
    DeviceActionBackend backend = DeviceActionBackend::current();
    const bool ok = co_await backend.createGroup(std::move(group));
    // Success carries no text.
    co_return answered(ok, QString(), getString(QStringLiteral("failed_to_create_hub")));
}

QCoro::Task<ActionResult> addMember(QString code, QString nickname, bool isDevice)
{
    ActionResult checked = check(Need::adder);
    if (!checked.ok())
        co_return checked;
    DeviceActionBackend backend = DeviceActionBackend::current();
    // Present for the same reason: check returned done with no await in between.
    const NetworkSetupResponse setup = AppState::userCurrentNetwork->networkSetupResponse;
    const std::optional<NetworkSetupResponse> added =
        co_await backend.addUserOrDevice(code.toStdString(), nickname.toStdString(), setup);
    if (!added)
        co_return result(ActionStatus::failed,
                         QStringLiteral("Failed to add ") + (isDevice ? QStringLiteral("Device") : QStringLiteral("User")));
    ActionResult r = result(ActionStatus::done);
    r.id = added->deviceID;
    // The rename runs only when there is a nickname and a device ID. Its result does not change r,
    // so a failed save still reports done.
    if (!nickname.isEmpty() && !added->deviceID.empty())
        co_await renameDevice(added->deviceID, nickname);
    co_return r;
}

QCoro::Task<bool> renameDevice(std::string deviceID, QString name)
{
    // The stored names first, so that saving never replaces them with this one alone.
    if (AppState::userSavedDeviceNamesMap.empty())
        co_await loadUserDeviceNames();
    AppState::userSavedDeviceNamesMap.set(deviceID, name.toStdString());
    // The result is whether the names were saved; the map in AppState holds the new name either
    // way.
    const bool saved = co_await saveUserDeviceNames();
    co_return saved;
}

}  // namespace DeviceActions

}  // namespace zarvo
