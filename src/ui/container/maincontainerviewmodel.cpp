/*
 * Drives the three-tab container. startAsync subscribes to the bus, reads the stored tab and the
 * VPN type, then selects the tab once. Later taps and the settings-tab notification move the
 * selection through setIndex. Both paths share m_selectedOnce, so a selection made during the
 * awaits is kept rather than overwritten. Subscriptions are keyed by this object and dropped in
 * the destructor.
 */
#include "ui/container/maincontainerviewmodel.h"

#include "app/bus/notificationcenter.h"
#include "app/bus/notificationmanager.h"
#include "app/idle/useridlemanager.h"
#include "app/state/appstate.h"
#include "ui/shell/notify.h"

#include <QPointer>

namespace zarvo {

namespace {
// Maps a tab to its bar position: vpn is 1 and settings is 2. Home and unknown both fall back to
// 0, the networks page.
int positionOf(TabsEnum tab)
{
    switch (tab) {
    case TabsEnum::vpn: return 1;
    case TabsEnum::settings: return 2;
    case TabsEnum::home:
    case TabsEnum::unknown: return 0;
    }
    // Reached only for a value outside the listed cases; it also selects the first tab.
    return 0;
}
}  // namespace

MainContainerViewModel::MainContainerViewModel(QObject *parent) : QObject(parent) {}

// Removes every subscription keyed by this object, so no lambda capturing this runs after
// destruction.
MainContainerViewModel::~MainContainerViewModel() { NotificationCenter::shared().unsubscribe(this); }

int MainContainerViewModel::settingsBadge() const { return AppState::userNotificationsBadgeCount(); }

void MainContainerViewModel::start() { startAsync(); }

QCoro::Task<void> MainContainerViewModel::startAsync()
{
    // m_starting is never reset, so start runs at most once. It also does nothing once a tab has
    // been selected.
    if (m_starting || m_selectedOnce)
        co_return;
    m_starting = true;
    // Lets the coroutine detect that the object was destroyed while it was suspended at the
    // co_awaits below.
    QPointer<MainContainerViewModel> self(this);
    NotificationCenter &bus = NotificationCenter::shared();
    bus.subscribe(Notifications::notificationWasTapedNotification, this,
                  [](const QVariant &) { NotificationManager::instance().executeNotificationsAction(); });
    bus.subscribe(Notifications::syncAllNotification, this, [this](const QVariant &) { emit rebuilt(); });
    bus.subscribe(Notifications::switchToSettingsTabNotification, this, [this](const QVariant &) {
        saveTab(TabsEnum::settings);
        setIndex(2);
        emit rebuilt();
    });
    // The task is started without being awaited; the true argument bumps vpnGeneration so the VPN
    // tab is rebuilt.
    bus.subscribe(Notifications::vpnTypeWasChangedNotification, this, [this](const QVariant &) { readVpnType(true); });
    const TabsEnum tab = co_await getCurrentTab();
    if (!self)
        co_return;
    co_await readVpnType(false);
    if (!self)
        co_return;
    // A tap or a settings-tab notification during the awaits already set m_selectedOnce, so the
    // stored tab does not replace it.
    if (!m_selectedOnce) {
        m_selectedOnce = true;
        m_index = positionOf(tab);
        emit currentIndexChanged();
    }
}

QCoro::Task<void> MainContainerViewModel::readVpnType(bool rebuildTab)
{
    QPointer<MainContainerViewModel> self(this);
    const VpnTypeEnum type = co_await getCurrentVpnType();
    if (!self)
        co_return;
    // Any type other than avatar, for example unknown, yields "zarvo".
    m_vpnScreen = type == VpnTypeEnum::avatar ? QStringLiteral("avatar") : QStringLiteral("zarvo");
    if (rebuildTab)
        ++m_vpnGeneration;
    emit vpnScreenChanged();
}

void MainContainerViewModel::tabTapped(int index)
{
    static const TabsEnum tabs[] = {TabsEnum::home, TabsEnum::vpn, TabsEnum::settings};
    static const QString posts[] = {Notifications::currentNetworkWasChangedNotification,
                                    Notifications::avatarScreenShouldChangeNotification,
                                    Notifications::syncAllNotification};
    // Indices outside 0..2 return before the two arrays are indexed.
    if (index < 0 || index > 2)
        return;
    postNotification(posts[index]);
    AppState::currentTab = tabs[index];
    UserIdleManager::instance().reportActivity();
    setIndex(index);
    emit rebuilt();
}

void MainContainerViewModel::setIndex(int index)
{
    // Marks the selection as made even when the index is unchanged, so a pending startAsync will
    // not replace it.
    m_selectedOnce = true;
    if (m_index == index)
        return;
    m_index = index;
    emit currentIndexChanged();
}

}  // namespace zarvo
