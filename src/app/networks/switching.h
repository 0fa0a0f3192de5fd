#pragma once
// Moving between this device's networks: switching, renaming, leaving. Shared by the screens and
// the CLI; nothing here shows anything or posts notifications (the callers do).
#include "core/models/network.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace zarvo {

// A network's display name: its friendlyName when not empty, else its networkID when not empty,
// else "Zarvo".
std::string networkDisplayName(const ZarvoNetworkModel &network);

// The confirmation word of the leave dialog: the text, trimmed and lower-cased, is "understood".
bool isLeaveConfirmation(const QString &text);

// Drops the current network locally. With fewer than two networks in userNetworkMap: stops the
// tunnel, resets the session, stores false under "isEncryptedApp3", sets the onboarding state to
// firstTime and deletes every stored item (cleanAllStorageIncludingEmails). Otherwise, when the
// current network has a networkID: removes it from storage and from the map and makes the first
// remaining network current. Starts no tunnel. False when a storage step failed (in the wipe
// every step is still tried; a network that cannot be removed stays current).
QCoro::Task<bool> switchToNextNetwork();

// Asks the backend to remove this device from the current network ("deviceRemove" with the setup
// response's deviceID). False without a current network or device ID, or when the backend refused.
QCoro::Task<bool> removeDeviceFromCurrentNetwork();
// The backend call behind removeDeviceFromCurrentNetwork (tests); an empty one restores ApiCaller.
using RemoveDeviceSelfCall = std::function<QCoro::Task<bool>(ZarvoNetworkModel)>;
void setRemoveDeviceSelfCall(RemoveDeviceSelfCall call);

struct SwitchResult {
    bool switched = false;       // stored as the current network
    bool hadConfiguration = false;
    bool tunnelStarted = false;  // only tried when the setup response has a configuration
};
// Makes the stored network current; when its setup response has a WireGuard configuration,
// starts the tunnel with it.
QCoro::Task<SwitchResult> switchToNetwork(std::string networkID);

// Sets the current network's friendlyName and stores it as the current network and under its
// networkID. False without a current network with a networkID, or when a write failed.
QCoro::Task<bool> renameCurrentNetwork(std::string friendlyName);

struct LeaveResult {
    bool removalTried = false;    // there was a current network with a device ID
    bool backendRemoved = false;
    bool localDone = false;       // switchToNextNetwork succeeded
    bool wiped = false;           // the last network was left: everything local was deleted
    std::string displayName;      // of the network that was left
    std::optional<std::string> networkID;
    // "Left Zarvo Network <name> successfully." or failureText(); empty when no removal was tried.
    QString message() const;
    // "Failed to leave Zarvo Network <name>, please try again."
    QString failureText() const;
};
// The leave sequence's work: stop the tunnel; remove this device on the backend when there is a
// current network with a device ID; stop the tunnel again; switchToNextNetwork. The local steps
// run whether or not the backend removal succeeded. `afterRemoval` (optional) sees the result
// between the removal and the local steps.
QCoro::Task<LeaveResult> leaveCurrentNetwork(std::function<void(const LeaveResult &)> afterRemoval = {});

}  // namespace zarvo
