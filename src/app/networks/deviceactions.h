#pragma once
// The device and hub actions of the networks page, shared with the CLI: remove a device (after
// stopping the exit node it uses), broadcast it as exit node for all or stop that, stop the exit
// node a device uses, move it between hubs and roles, delete and create hubs, add a device or
// user by code, and rename a device locally. Each network-changing action checks again, when it
// runs, the role that offered it; a failed check runs nothing and answers noPermission with the
// text of "no_permission_for_action".
#include "core/models/device.h"
#include "core/models/group.h"
#include "core/models/network.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The backend and exit-node operations the actions use. The default forwards to ApiCaller and
// Utils; tests install their own.
struct DeviceActionBackend {
    std::function<QCoro::Task<std::optional<Device>>(std::string deviceID)> exitNodeUsedBy;
    std::function<QCoro::Task<bool>(std::string exitNodeDeviceID, std::string deviceID)> stopExitNode;
    std::function<QCoro::Task<bool>(std::string deviceID, NetworkSetupResponse setup)> removeDevice;
    std::function<QCoro::Task<bool>(std::string deviceID)> broadcastExitNode;
    std::function<QCoro::Task<bool>(std::string deviceID)> stopBroadcastExitNode;
    std::function<QCoro::Task<bool>(std::string deviceID, std::string name, OrderedMap<bool> groupAdminIDs,
                                    OrderedMap<bool> groupIDs, bool isNetworkAdmin)>
        editDevice;
    std::function<QCoro::Task<bool>(GroupModel group)> removeGroup;
    std::function<QCoro::Task<bool>(GroupModel group)> createGroup;
    std::function<QCoro::Task<std::optional<NetworkSetupResponse>>(std::string code, std::string nickname,
                                                                   NetworkSetupResponse setup)>
        addUserOrDevice;
    std::function<QCoro::Task<void>()> updateToShowUsingExitNode;

    static DeviceActionBackend &current();
    // Installs another backend; an empty one restores the default.
    static void setCurrent(DeviceActionBackend backend);
};

enum class ActionStatus {
    done,          // the backend did it
    failed,        // the backend refused or did not answer
    noPermission,  // the role check failed: nothing was run
    notReady,      // no current network, setup response, network ID or user ID: nothing was run
    refused,       // a rule of the action refused it before any call (the text says why)
};

struct ActionResult {
    ActionStatus status = ActionStatus::failed;
    QString message;               // the text to show; empty when none
    bool stoppedExitNode = false;  // remove: the exit node the device used was stopped first
    std::string id;                // the added member's device ID
    bool ok() const { return status == ActionStatus::done; }
};

// The hub choice of the group selection: group ID → true (false for a blind node), the hubs the
// device administers, and the network-admin choice.
struct DeviceMove {
    OrderedMap<bool> groupIDs;
    OrderedMap<bool> groupAdminIDs;
    bool isNetworkAdmin = false;
};

namespace DeviceActions {

// Which role an action needs when it runs.
enum class Need { networkAdmin, networkAdminOtherDevice, adder };

// The role check and the current network's state, as the action would find them now: done, or
// noPermission / notReady with the text to show. `device` is needed for networkAdminOtherDevice.
ActionResult check(Need need, const Device *device = nullptr);

// The device's name in action texts: deviceInfo.name, else nickname, else empty.
QString actionName(const Device &device);

// "remove device": stops the exit node the device uses first (then runs `afterStop`, the page's
// refresh), then "removeDevice".
QCoro::Task<ActionResult> removeDevice(Device device, std::function<QCoro::Task<void>()> afterStop = {});
QCoro::Task<ActionResult> broadcast(Device device);
QCoro::Task<ActionResult> stopBroadcast(Device device);
// Stops the exit node the device uses (when one is found), then the exit-node reconciliation.
QCoro::Task<ActionResult> stopExitNodeFor(Device device);
QCoro::Task<ActionResult> move(Device device, DeviceMove choice);
// A hub that holds devices is refused with "mirrel_hub_contains_devices".
QCoro::Task<ActionResult> deleteHub(GroupModel group);
QCoro::Task<ActionResult> createHub(QString name);
// Adds a device or user by its code; the nickname is stored under the new device's ID.
QCoro::Task<ActionResult> addMember(QString code, QString nickname, bool isDevice);
// Stores the local name under the device ID and persists the names; no when not persisted.
QCoro::Task<bool> renameDevice(std::string deviceID, QString name);

}  // namespace DeviceActions

}  // namespace zarvo
