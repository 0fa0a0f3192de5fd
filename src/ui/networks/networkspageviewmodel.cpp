/*
 * Drives the networks page. It copies AppState's groups, turns them into rows for HubListModel,
 * and reports every change through the single changed signal. start subscribes to the notification
 * bus, runs a first refresh and arms a self-rearming 7-second single-shot timer, whose tick runs
 * refresh(false) while the home tab shows and auto-refresh is on. refresh checks the VPN
 * connection, asks again up to three more times, and if it is still down calls bringUp, which
 * starts the tunnel twice before showing a failure toast. The coroutines check a QPointer after
 * each await, so a destroyed page stops at its next resumption; going to the background stops the
 * cycle and coming back restarts it.
 */
#include "ui/networks/networkspageviewmodel.h"

#include "app/api/apicaller.h"
#include "app/bus/notificationcenter.h"
#include "app/networks/addcode.h"
#include "app/networks/switching.h"
#include "app/state/appstate.h"
#include "app/time/time.h"
#include "app/tunnel/tunnelutils.h"
#include "app/tunnel/vpnmanager.h"
#include "app/util/translations.h"
#include "core/text/names.h"
#include "ui/kit/elements.h"
#include "ui/shell/shellstate.h"
#include "ui/wiring/servicewiring.h"

#include <QGuiApplication>

namespace zarvo {

// Each service forwards to the application's singletons; setServices can replace the whole set.
NetworksPageServices NetworksPageServices::app()
{
    NetworksPageServices s;
    s.updateToShowUsingExitNode = [] { return Utils::updateToShowUsingExitNode(); };
    s.isVPNConnected = [] { return Utils::isVPNConnected(); };
    s.startTunnelWithConfig = [](WgConfigModel config) { return Utils::startTunnelWithConfig(std::move(config)); };
    s.getTunnelConnected = [] { return Utils::getTunnelConnected(); };
    s.tunnelDenied = [] { return VpnManager::instance().state() == VpnManagerState::denied; };
    s.hardStopExitNode = [] { return Utils::hardStopExitNode(); };
    s.loadRegions = []() -> QCoro::Task<void> { co_await ApiCaller::shared().getGCPRegions(); };
    s.loadNotifications = []() -> QCoro::Task<void> { co_await ApiCaller::shared().getUserNotifications(); };
    s.lastTunnelFailure = [] {
        const std::optional<TunnelFailure> &failure = VpnManager::instance().lastFailure();
        return failure ? failure->detail : QString();
    };
    return s;
}

// The connection exists only when the application is a QGuiApplication; otherwise the page stays
// active unless told otherwise.
NetworksPageViewModel::NetworksPageViewModel(QObject *parent) : QObject(parent), m_services(NetworksPageServices::app())
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { setAppActive(state == Qt::ApplicationActive); });
}

NetworksPageViewModel::~NetworksPageViewModel()
{
    m_autoRefresh = false;
    // Unsubscribing keeps bus callbacks from reaching a destroyed page.
    NotificationCenter::shared().unsubscribe(this);
}

QString NetworksPageViewModel::headerText() const
{
    std::string name;
    // The name is the friendly name when it is non-empty, otherwise the network ID, otherwise
    // empty, which gives just " - " followed by the role text.
    if (const auto &network = AppState::userCurrentNetwork) {
        if (network->friendlyName && !network->friendlyName->empty())
            name = *network->friendlyName;
        else if (network->networkID)
            name = *network->networkID;
    }
    return QString::fromStdString(name) + QStringLiteral(" - ")
           + QString::fromStdString(std::string(roleDisplayText(AppState::userRole)));
}

QString NetworksPageViewModel::initial() const
{
    const auto &network = AppState::userCurrentNetwork;
    // Without a current network, the initial is taken from "Zarvo".
    const std::string name = network ? networkDisplayName(*network) : std::string("Zarvo");
    return QString::fromStdString(getInitials(name, 1, network ? network->deviceID : std::nullopt));
}

QString NetworksPageViewModel::body() const
{
    // Denial outranks loading, and loading outranks both the hubs and the not-connected view.
    if (AppState::vpnPermissionDenied)
        return QStringLiteral("denied");
    if (m_loading)
        return QStringLiteral("loading");
    return m_groups.empty() ? QStringLiteral("notConnected") : QStringLiteral("hubs");
}

QString NetworksPageViewModel::deniedText() const
{
    return getString(QStringLiteral("unable_to_connect_to_vpn"))
        .replace(QStringLiteral("{vpnMessage}"), getString(QStringLiteral("vpn_permission_denied_message")));
}

bool NetworksPageViewModel::showAddDevice() const
{
    return isNetworkAdmin() || AppState::userRole == ZarvoNetworksRole::hubAdmin;
}

bool NetworksPageViewModel::showNewHub() const { return isNetworkAdmin(); }

bool NetworksPageViewModel::showExitNode() const
{
    if (isNetworkAdmin() || m_usesExitNode)
        return true;
    if (!AppState::currentDeviceList)
        return false;
    const auto &devices = AppState::currentDeviceList->devices;
    // Non-admins not using an exit node see the tile only when a listed device broadcasts as an
    // exit node.
    return std::any_of(devices.begin(), devices.end(), [](const Device &d) { return d.broadcastedAsExitNode; });
}

void NetworksPageViewModel::rebuild()
{
    m_hubs.setRows(HubListModel::buildRows(m_groups, AppState::allVMRegions, deviceRowContextFromAppState()));
    emit changed();
}

void NetworksPageViewModel::copyGroups()
{
    // An empty AppState::allGroups leaves the previous copy in place, so the page keeps showing
    // the last known groups.
    if (!AppState::allGroups.empty())
        m_groups = AppState::allGroups;
}

void NetworksPageViewModel::setLoading(bool loading)
{
    // changed fires only on an actual transition.
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit changed();
}

void NetworksPageViewModel::start()
{
    // A second call does nothing, so subscriptions are never doubled.
    if (m_started)
        return;
    m_started = true;
    NotificationCenter &bus = NotificationCenter::shared();
    const auto rebuildOnPost = [this](const QVariant &) { rebuild(); };
    bus.subscribe(Notifications::syncAllNotification, this, rebuildOnPost);
    bus.subscribe(Notifications::zarvoFriendlyNameWasChangedNotification, this, rebuildOnPost);
    bus.subscribe(Notifications::zarvoWasJoinedNotification, this, [this](const QVariant &) { emit openSwitchDialogRequested(); });
    bus.subscribe(Notifications::currentNetworkWasChangedNotification, this, [this](const QVariant &) { refresh(true); });
    bus.subscribe(Notifications::anotherDeviceRemovedNotification, this, [this](const QVariant &) { refresh(true); });
    bus.subscribe(Notifications::groupListWasUpdatedNotification, this, [this](const QVariant &) { refresh(false); });
    bus.subscribe(Notifications::myDeviceWasRemovedFromNetworkNotification, this,
                  [this](const QVariant &) { onRemovedFromNetwork(); });
    bus.subscribe(Notifications::deepLinkAddDeviceNotification, this, [this](const QVariant &payload) {
        // Payloads that are not strings are ignored; a string link is both announced and processed
        // as a code.
        if (payload.typeId() != QMetaType::QString)
            return;
        const QString link = payload.toString();
        emit addDeviceLinkReceived(link);
        processCode(link, linkAddsUser(link));
    });
    // The loading state is used only when no device list is known yet.
    const bool withLoading = !AppState::currentDeviceList.has_value();
    m_loading = withLoading;
    copyGroups();
    rebuild();
    refresh(withLoading);
    m_autoRefresh = true;
    // Auto-refresh is turned on before arming, so the first tick already refreshes.
    arm();
    if (m_services.loadNotifications)
        m_services.loadNotifications();
    if (const std::optional<QString> link = ShellState::takePendingAddDeviceLink())
        processPendingLink(*link);
}

QCoro::Task<void> NetworksPageViewModel::refresh(bool withLoading)
{
    QPointer<NetworksPageViewModel> self(this);
    // While permission is denied, refresh only redraws and does no tunnel work.
    if (AppState::vpnPermissionDenied) {
        rebuild();
        co_return;
    }
    copyGroups();
    m_usesExitNode = Utils::isDeviceUsingExitNode();
    rebuild();
    co_await m_services.updateToShowUsingExitNode();
    if (!self)
        co_return;
    // The rows are redrawn after the exit-node update, then the groups are copied again to pick up
    // changes made during the await; setRows emits signals only for rows that changed.
    rebuild();
    copyGroups();
    rebuild();
    if (AppState::userSavedDeviceNamesMap.empty()) {
        co_await loadUserDeviceNames();
        if (!self)
            co_return;
    }
    const auto &network = AppState::userCurrentNetwork;
    // Without a device ID in the setup response there is nothing to connect, so refresh stops
    // here.
    if (!network || network->networkSetupResponse.deviceID.empty()) {
        rebuild();
        co_return;
    }
    if (withLoading)
        setLoading(true);
    bool connected = co_await m_services.isVPNConnected();
    if (!self)
        co_return;
    // At most 1 + 3 asks, 3 s apart, which means about 9 s of pauses before the tunnel is treated
    // as down.
    for (int ask = 0; !connected && ask < kConnectedExtraAsks; ++ask) {
        co_await delayFor(kConnectedAskPauseMs);
        if (!self)
            co_return;
        connected = co_await m_services.isVPNConnected();
        if (!self)
            co_return;
        rebuild();
    }
    rebuild();
    if (!connected) {
        // A denied tunnel is left alone unless Try again set m_retryRequested.
        if (m_services.tunnelDenied() && !m_retryRequested) {
            setLoading(false);
            rebuild();
            co_return;
        }
        if (!withLoading)
            copyGroups();
        std::optional<WgConfigModel> config;
        if (AppState::userCurrentNetwork)
            config = AppState::userCurrentNetwork->networkSetupResponse.wgConfig;
        const bool up = co_await bringUp(std::move(config));
        if (!self)
            co_return;
        // The retry request is used up by one bring-up, whatever its result.
        m_retryRequested = false;
        // A failed bring-up has already cleared loading inside bringUp.
        if (!up)
            co_return;
    }
    if (withLoading) {
        setLoading(false);
        rebuild();
    }
}

QCoro::Task<bool> NetworksPageViewModel::bringUp(std::optional<WgConfigModel> config)
{
    QPointer<NetworksPageViewModel> self(this);
    // Without a config nothing can start; loading is cleared and the result is failure.
    if (!config) {
        setLoading(false);
        rebuild();
        co_return false;
    }
    // Two attempts, 7 s apart.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each attempt starts the tunnel, waits 7 s, then checks it, so two failures take about 14
        // s.
        co_await m_services.startTunnelWithConfig(*config);
        if (!self)
            co_return false;
        co_await delayFor(kBringUpWaitMs);
        if (!self)
            co_return false;
        const bool connected = co_await m_services.getTunnelConnected();
        if (!self)
            co_return false;
        if (connected)
            co_return true;
    }
    setLoading(false);
    rebuild();
    const std::optional<ZarvoNetworkModel> stored = co_await getUserNetworkStoredData();
    if (!self)
        co_return false;
    // The toast appears only when stored network data has an ID; a known reason is appended as
    // "text: reason".
    if (stored && stored->networkID) {
        const QString reason = m_services.lastTunnelFailure ? m_services.lastTunnelFailure() : QString();
        const QString text = getString(QStringLiteral("failed_to_start_the_vpn_server"));
        showToast(reason.isEmpty() ? text : text + QStringLiteral(": ") + reason);
    }
    co_return false;
}

void NetworksPageViewModel::showToast(const QString &text)
{
    Elements::instance().showCircularSnackBar(text);
    emit toastShown(text);
}

QCoro::Task<void> NetworksPageViewModel::hardStop()
{
    QPointer<NetworksPageViewModel> self(this);
    // While busy, auto-refresh is off, so cycle ticks skip refreshing; both flags are restored
    // whatever the stop returns.
    m_busy = true;
    m_autoRefresh = false;
    rebuild();
    co_await delayFor(kHardStopDelayMs);
    if (!self)
        co_return;
    const bool stopped = co_await m_services.hardStopExitNode();
    if (!self)
        co_return;
    m_busy = false;
    m_autoRefresh = true;
    if (stopped)
        rebuild();
    else
        emit changed();
}

void NetworksPageViewModel::tryAgain(bool fromDenied)
{
    if (fromDenied)
        AppState::vpnPermissionDenied = false;
    // hardStop is not awaited, so refresh(true) starts while its delay is pending; the retry flag
    // is set first, so a denied tunnel is still retried.
    hardStop();
    m_retryRequested = true;
    refresh(true);
}

QCoro::Task<void> NetworksPageViewModel::onRemovedFromNetwork()
{
    QPointer<NetworksPageViewModel> self(this);
    // The tunnel stops and the next network is chosen before the page leaves; the signal fires
    // only if the page still exists.
    co_await Utils::stopTunnel();
    co_await switchToNextNetwork();
    if (self)
        emit leaveToOnboarding(true);
}

QCoro::Task<void> NetworksPageViewModel::processPendingLink(QString link)
{
    QPointer<NetworksPageViewModel> self(this);
    co_await delayFor(kActionDelayMs);
    if (self)
        processCode(link, linkAddsUser(link));
}

bool NetworksPageViewModel::openSearch()
{
    // Search is refused while loading, and the caller gets false.
    if (m_loading)
        return false;
    emit openSearchRequested();
    return true;
}

// ---- the seven-second cycle --------------------------------------------------------------------

bool NetworksPageViewModel::cyclePending() const { return m_cycle && m_cycle->isActive(); }

void NetworksPageViewModel::arm()
{
    // One cycle at a time: nothing while a tick is pending or its refresh runs.
    if (m_inBackground || cyclePending() || m_cycleRefreshing)
        return;
    if (AppState::currentTab == TabsEnum::home && AppState::allVMRegions.empty() && m_services.loadRegions) {
        QPointer<NetworksPageViewModel> self(this);
        // The coroutine lambda captures nothing: the page pointer and a copy of the services are
        // parameters kept in its frame, and it rebuilds only if the page survived the load.
        const auto regions = [](QPointer<NetworksPageViewModel> page, NetworksPageServices services) -> QCoro::Task<void> {
            co_await services.loadRegions();
            if (page)
                page->rebuild();
        };
        regions(self, m_services);
    }
    // Replacing m_cycle drops any previous timer; the next one is armed only after this tick
    // finishes.
    m_cycle = Timer::singleShot(kCycleMs, [this] { cycleTick(); });
}

QCoro::Task<void> NetworksPageViewModel::cycleTick()
{
    QPointer<NetworksPageViewModel> self(this);
    // On other tabs or with auto-refresh off, the tick skips refreshing but still rearms, so the
    // cycle keeps running.
    if (m_autoRefresh && AppState::currentTab == TabsEnum::home) {
        // During the awaited refresh no timer is active, so without this flag arm could start a
        // second cycle.
        m_cycleRefreshing = true;
        co_await refresh(false);
        if (!self)
            co_return;
        m_cycleRefreshing = false;
    }
    arm();
}

void NetworksPageViewModel::setAppActive(bool active)
{
    m_appActive = active;
    pauseChanged();
}

void NetworksPageViewModel::setWindowVisible(bool visible)
{
    m_windowVisible = visible;
    pauseChanged();
}

void NetworksPageViewModel::pauseChanged()
{
    // Background means inactive or hidden; only a change of this value goes further.
    const bool background = !m_appActive || !m_windowVisible;
    if (background == m_inBackground)
        return;
    m_inBackground = background;
    // Before start, only the flag is recorded and no cycle is touched.
    if (!m_started)
        return;
    if (background) {
        m_autoRefresh = false;
        m_cycle.reset();  // paused: no tick pending
        return;
    }
    // Coming back redraws, refreshes without loading and rearms the cycle.
    m_autoRefresh = true;
    rebuild();
    refresh(false);
    arm();
}

}  // namespace zarvo
