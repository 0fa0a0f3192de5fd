#pragma once
// The networks page (ZarvoNetworksPage): the current network's header and role, the action tiles,
// the hubs with their devices, the 7-second refresh that also keeps the tunnel up, and the
// page's reactions to the notification bus.
#include "core/models/wg_config.h"
#include "ui/networks/hublistmodel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

class Timer;

// What the page needs from the services; the default is the App's own (tests install fakes).
struct NetworksPageServices {
    std::function<QCoro::Task<void>()> updateToShowUsingExitNode;
    std::function<QCoro::Task<bool>()> isVPNConnected;
    std::function<QCoro::Task<bool>(WgConfigModel)> startTunnelWithConfig;
    std::function<QCoro::Task<bool>()> getTunnelConnected;
    // The tunnel manager's state is denied.
    std::function<bool()> tunnelDenied;
    std::function<QCoro::Task<bool>()> hardStopExitNode;
    // "getGCPRegions" into AppState::allVMRegions.
    std::function<QCoro::Task<void>()> loadRegions;
    // "getUserNotifications" (started at page start, not awaited).
    std::function<QCoro::Task<void>()> loadNotifications;
    // Why the tunnel's last start failed, as a text for the user; empty when unknown. Until the
    // tunnel manager reports a typed reason this answers empty and the toast shows the plain text.
    std::function<QString()> lastTunnelFailure;

    static NetworksPageServices app();
};

class NetworksPageViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString deniedText READ deniedText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool tilesEnabled READ tilesEnabled NOTIFY changed)
    Q_PROPERTY(bool tilesDimmed READ tilesDimmed NOTIFY changed)
    Q_PROPERTY(bool showAddDevice READ showAddDevice NOTIFY changed)
    Q_PROPERTY(bool showNewHub READ showNewHub NOTIFY changed)
    Q_PROPERTY(bool showExitNode READ showExitNode NOTIFY changed)
    Q_PROPERTY(bool exitNodeOn READ exitNodeOn NOTIFY changed)
    Q_PROPERTY(zarvo::HubListModel *hubs READ hubs CONSTANT)
public:
    static constexpr qint64 kCycleMs = 7'000;
    static constexpr qint64 kConnectedAskPauseMs = 3'000;
    static constexpr int kConnectedExtraAsks = 3;
    static constexpr qint64 kBringUpWaitMs = 7'000;
    static constexpr qint64 kHardStopDelayMs = 500;

    explicit NetworksPageViewModel(QObject *parent = nullptr);
    ~NetworksPageViewModel() override;

    void setServices(NetworksPageServices services) { m_services = std::move(services); }

    QString headerText() const;
    QString initial() const;
    // "denied", "loading", "hubs" or "notConnected", in that precedence.
    QString body() const;
    QString deniedText() const;
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    bool tilesEnabled() const { return !m_busy && !m_loading; }
    bool tilesDimmed() const { return m_loading || m_groups.empty(); }
    bool showAddDevice() const;
    bool showNewHub() const;
    bool showExitNode() const;
    bool exitNodeOn() const { return m_usesExitNode; }
    HubListModel *hubs() { return &m_hubs; }
    const std::vector<GroupModel> &groups() const { return m_groups; }

    // Page start: subscriptions, the first refresh, the cycle. Once.
    Q_INVOKABLE void start();
    QCoro::Task<void> refresh(bool withLoading = true);
    // Both "try_again" buttons; the one under the permission text also clears the denial.
    Q_INVOKABLE void tryAgain(bool fromDenied);
    // The hard stop of the exit node (also run by the exit-node tile's confirmation).
    QCoro::Task<void> hardStop();

    // Lifecycle: the app is paused while it is not active or its window is hidden (to the tray).
    Q_INVOKABLE void setAppActive(bool active);
    Q_INVOKABLE void setWindowVisible(bool visible);
    bool paused() const { return m_inBackground; }
    bool cyclePending() const;
    bool autoRefresh() const { return m_autoRefresh; }
    void setAutoRefresh(bool on) { m_autoRefresh = on; }

    // Entry points of the tiles, rows and header; the device actions fill them in.
    Q_INVOKABLE bool openSearch();
    Q_INVOKABLE void addDeviceTapped() { emit actionRequested(QStringLiteral("addDevice"), QString()); }
    Q_INVOKABLE void newHubTapped() { emit actionRequested(QStringLiteral("newHub"), QString()); }
    Q_INVOKABLE void exitNodeTapped() { emit actionRequested(QStringLiteral("exitNode"), QString()); }
    Q_INVOKABLE void deviceTapped(const QString &deviceID) { emit actionRequested(QStringLiteral("device"), deviceID); }
    Q_INVOKABLE void hubTapped(const QString &groupID) { emit actionRequested(QStringLiteral("hub"), groupID); }

    // Rebuilds what the page shows from AppState.
    Q_INVOKABLE void rebuild();

signals:
    void changed();
    void actionRequested(const QString &action, const QString &id);
    void openSearchRequested();
    void openSwitchDialogRequested();
    void addDeviceLinkReceived(const QString &link);
    // The toast the page showed (also given to the kit's toast).
    void toastShown(const QString &text);
    // The device was removed from the network: the whole stack is replaced by onboarding.
    void leaveToOnboarding(bool showRemovedNotice);

private:
    void copyGroups();
    void setLoading(bool loading);
    void arm();
    void pauseChanged();
    QCoro::Task<void> cycleTick();
    QCoro::Task<bool> bringUp(std::optional<WgConfigModel> config);
    QCoro::Task<void> onRemovedFromNetwork();
    void showToast(const QString &text);

    NetworksPageServices m_services;
    HubListModel m_hubs;
    std::vector<GroupModel> m_groups;
    bool m_started = false;
    bool m_loading = false;
    bool m_busy = false;
    bool m_autoRefresh = false;
    bool m_inBackground = false;
    bool m_appActive = true;
    bool m_windowVisible = true;
    bool m_retryRequested = false;
    bool m_usesExitNode = false;
    bool m_cycleRefreshing = false;
    std::unique_ptr<Timer> m_cycle;
};

}  // namespace zarvo
