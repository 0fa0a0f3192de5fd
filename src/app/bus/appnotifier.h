#pragma once

#include "app/bus/notificationcenter.h"

namespace zarvo {

// Named posts of the common notifications, without payload, on the shared center.
class AppNotifier
{
public:
    static AppNotifier &shared();
    // A notifier posting to another center (tests).
    explicit AppNotifier(NotificationCenter &center) : m_center(center) {}

    void notifySyncAll();
    void notifyCurrentNetworkWasChanged();
    void notifyNetworkFriendlyNameWasChanged();
    void notifyMyDeviceWasRemovedFromNetwork();
    void notifySwitchToSettingsTab();
    void notifyVpnTypeWasChanged();
    void notifyAvatarScreenShouldChange();

private:
    NotificationCenter &m_center;
};

}  // namespace zarvo
