/*
 * Wraps each common notification in a named method that posts it, without payload, on one
 * NotificationCenter, so delivery always happens later through that center's queue and never
 * inside the call.
 */
#include "app/bus/appnotifier.h"

namespace zarvo {

AppNotifier &AppNotifier::shared()
{
    // Built once, on the first call, and bound to the shared center for the rest of the process.
    static AppNotifier notifier(NotificationCenter::shared());
    return notifier;
}

void AppNotifier::notifySyncAll() { m_center.post(Notifications::syncAllNotification); }
void AppNotifier::notifyCurrentNetworkWasChanged() { m_center.post(Notifications::currentNetworkWasChangedNotification); }
void AppNotifier::notifyNetworkFriendlyNameWasChanged()
{
    m_center.post(Notifications::zarvoFriendlyNameWasChangedNotification);
}
void AppNotifier::notifyMyDeviceWasRemovedFromNetwork()
{
    m_center.post(Notifications::myDeviceWasRemovedFromNetworkNotification);
}
void AppNotifier::notifySwitchToSettingsTab() { m_center.post(Notifications::switchToSettingsTabNotification); }
void AppNotifier::notifyVpnTypeWasChanged() { m_center.post(Notifications::vpnTypeWasChangedNotification); }
void AppNotifier::notifyAvatarScreenShouldChange() { m_center.post(Notifications::avatarScreenShouldChangeNotification); }

}  // namespace zarvo
