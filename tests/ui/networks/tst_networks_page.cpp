// The networks page's view model on the virtual clock: header and tiles per role, the body's
// precedence, the refresh with its tunnel checks, the 7-second cycle with pause and resume, and
// in-place list updates. The services are fakes that answer at once.
#include "app/networks/switching.h"
#include "ui/kit/elements.h"
#include "ui/networks/networkspageviewmodel.h"
#include "ui/networkstestsupport.h"
#include "ui/shell/notify.h"

#include "app/util/translations.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace zarvo;
using namespace zarvo::test;

namespace {

// What the fake services saw and answer.
struct PageFakes {
    int updates = 0;                  // refreshes that reached the listing
    std::vector<GroupModel> listing;  // what the listing puts into allGroups (empty: a failed listing)
    bool connected = true;
    std::deque<bool> tunnelAnswers;   // getTunnelConnected, then false
    bool denied = false;
    bool hardStopResult = true;
    std::vector<qint64> asks, starts, checks, hardStops;
    QString failure;

    // Builds the services from lambdas that hold a raw pointer to this PageFakes. The fakes must
    // therefore outlive every page that uses them. Each lambda co_returns without waiting, so a
    // refresh runs to its next timer within a few virtual milliseconds.
    NetworksPageServices services()
    {
        NetworksPageServices s;
        PageFakes *f = this;
        // Counts each refresh that gets this far and copies the listing into AppState::allGroups.
        // An empty listing therefore clears allGroups, the same as a failed listing would.
        s.updateToShowUsingExitNode = [f]() -> QCoro::Task<void> {
            ++f->updates;
            AppState::allGroups = f->listing;
            co_return;
        };
        s.isVPNConnected = [f]() -> QCoro::Task<bool> {
            f->asks.push_back(Time::nowMs());
            co_return f->connected;
        };
        // Always answers false, so only getTunnelConnected decides whether an attempt brought the
        // tunnel up.
        s.startTunnelWithConfig = [f](WgConfigModel) -> QCoro::Task<bool> {
            f->starts.push_back(Time::nowMs());
            co_return false;
        };
        // Pops one queued answer per check. For example, {false, true} answers false on the first
        // check, true on the second and false on every check after that.
        s.getTunnelConnected = [f]() -> QCoro::Task<bool> {
            f->checks.push_back(Time::nowMs());
            bool answer = false;
            if (!f->tunnelAnswers.empty()) {
                answer = f->tunnelAnswers.front();
                f->tunnelAnswers.pop_front();
            }
            co_return answer;
        };
        // Unlike the other services, the denial and the failure text are plain synchronous reads
        // of the fields.
        s.tunnelDenied = [f] { return f->denied; };
        s.hardStopExitNode = [f]() -> QCoro::Task<bool> {
            f->hardStops.push_back(Time::nowMs());
            co_return f->hardStopResult;
        };
        s.loadRegions = []() -> QCoro::Task<void> { co_return; };
        s.loadNotifications = []() -> QCoro::Task<void> { co_return; };
        s.lastTunnelFailure = [f] { return f->failure; };
        return s;
    }
};

Device member(const std::string &id, const std::string &name)
{
    Device d;
    d.deviceID = id;
    d.nickname = name;
    d.ipDevice = "10.7.0." + std::to_string(10 + id.size());
    return d;
}

// Every hub belongs to network "n1". Its devices are keyed by deviceID in the order given, so the
// hub list shows them in that order.
GroupModel hub(const std::string &id, const std::string &name, std::vector<Device> devices)
{
    GroupModel g;
    g.groupID = id;
    g.networkID = "n1";
    g.groupName = name;
    OrderedMap<Device> map;
    for (auto &d : devices)
        map.set(d.deviceID, d);
    g.devices = map;
    return g;
}

}  // namespace

class TstNetworksPage : public QObject, private TunnelWorld
{
    Q_OBJECT
    std::unique_ptr<UiStores> m_stores;
    // The service lambdas point at this member. init resets it by assignment, which keeps its
    // address, so the pointer in a page's services stays valid for the whole test.
    PageFakes m_fakes;

    // Returns a page wired to the fakes but not started. Tests call start() themselves, and header
    // reads the page without starting it.
    std::unique_ptr<NetworksPageViewModel> page()
    {
        auto vm = std::make_unique<NetworksPageViewModel>();
        vm->setServices(m_fakes.services());
        return vm;
    }
    // Stores the network as the only and current one, driving the coroutine on the virtual clock.
    // An empty result or a failed write fails the verification. The role is set directly in
    // AppState.
    void useNetwork(ZarvoNetworkModel network, ZarvoNetworksRole role)
    {
        QVERIFY(runFor(*m_time, storeNetworks({network})).value_or(false));
        AppState::userRole = role;
    }

private slots:
    void initTestCase() { startPageTestCase(); }
    // Runs before each test. It rebuilds the tunnel world, the fake stores and the fakes, and
    // selects the home tab, where the cycle refreshes. Tests that need the cycle only to re-arm
    // switch to the vpn tab.
    void init()
    {
        restartTunnelWorld();
        m_stores = std::make_unique<UiStores>();
        m_fakes = PageFakes{};
        AppState::currentTab = TabsEnum::home;
        AppState::userID = "user1";
        AppState::userSavedDeviceNamesMap.set("x", "kept");  // no device-name load in the refresh
        AppState::allVMRegions = {CountryRegionModel{}};
    }
    // Moves the virtual clock 10 s on after each test, so timers still armed by the finished test
    // fire before init rebuilds everything.
    void cleanup() { m_time->advance(10'000); }

    void header_data()
    {
        QTest::addColumn<QString>("friendlyName");  // "-": absent
        QTest::addColumn<QString>("networkID");
        QTest::addColumn<ZarvoNetworksRole>("role");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("initial");
        // The header is "<name> - <role>" and the initial is the name's first letter in upper
        // case: "home net" gives "H", and "n1" gives "N".
        QTest::newRow("friendly name") << "home net" << "n1" << ZarvoNetworksRole::owner << "home net - Owner" << "H";
        QTest::newRow("network ID") << "-" << "n1" << ZarvoNetworksRole::device << "n1 - Device" << "N";
        QTest::newRow("empty friendly name") << "" << "n1" << ZarvoNetworksRole::admin << "n1 - Admin" << "N";
        // With neither a friendly name nor a network ID, the header starts with an empty name and
        // the initial falls back to "Z".
        QTest::newRow("neither: empty, not Zarvo") << "-" << "" << ZarvoNetworksRole::hubAdmin << " - Hub Admin" << "Z";
    }
    void header()
    {
        QFETCH(QString, friendlyName);
        QFETCH(QString, networkID);
        QFETCH(ZarvoNetworksRole, role);
        QFETCH(QString, header);
        QFETCH(QString, initial);
        ZarvoNetworkModel network = sampleNetwork(networkID.toStdString(), "d1", std::nullopt);
        // The empty-name row still sets friendlyName to "". The expected header shows that an
        // empty name falls back to the network ID just like an absent one.
        if (friendlyName != QLatin1String("-"))
            network.friendlyName = friendlyName.toStdString();
        AppState::setUserCurrentNetwork(network);
        AppState::userRole = role;
        auto vm = page();
        QCOMPARE(vm->headerText(), header);
        QCOMPARE(vm->initial(), initial);
    }

    void tilesPerRole_data()
    {
        QTest::addColumn<ZarvoNetworksRole>("role");
        QTest::addColumn<bool>("someoneBroadcasts");
        QTest::addColumn<bool>("usesExitNode");
        // One digit per flag in the order listed. For example, "101" means a hub admin sees add
        // device and the exit node tile but not new hub.
        QTest::addColumn<QString>("tiles");  // add device, new hub, exit node
        QTest::newRow("owner") << ZarvoNetworksRole::owner << false << false << "111";
        QTest::newRow("admin") << ZarvoNetworksRole::admin << false << false << "111";
        QTest::newRow("hub admin") << ZarvoNetworksRole::hubAdmin << false << false << "100";
        QTest::newRow("hub admin, broadcast exit node") << ZarvoNetworksRole::hubAdmin << true << false << "101";
        QTest::newRow("device") << ZarvoNetworksRole::device << false << false << "000";
        QTest::newRow("device, broadcast exit node") << ZarvoNetworksRole::device << true << false << "001";
        QTest::newRow("device using an exit node") << ZarvoNetworksRole::device << false << true << "001";
    }
    void tilesPerRole()
    {
        QFETCH(ZarvoNetworksRole, role);
        QFETCH(bool, someoneBroadcasts);
        QFETCH(bool, usesExitNode);
        QFETCH(QString, tiles);
        useNetwork(sampleNetwork("n1", "me", std::string("Home")), role);
        Device exit = member("exit", "Exit");
        exit.exitNode = ExitNode{};
        exit.broadcastedAsExitNode = someoneBroadcasts;
        // Putting the current device "me" among the exit node's peers makes this device a user of
        // that exit node. This alone turns the exit node tile on for a plain device.
        if (usesExitNode)
            exit.exitNode->peers = OrderedMap<WgPeerModel>{{"me", WgPeerModel{}}};
        AppState::currentDeviceList = DeviceList{{member("me", "Me"), exit}};
        m_fakes.listing = {hub("g1", "Home", {member("me", "Me"), exit})};
        auto vm = page();
        vm->start();
        // Ten milliseconds let the refresh begun by start() finish, because every fake answers at
        // once.
        m_time->advance(10);
        // Each bool becomes "1" or "0", so the three flags compare as one string.
        const QString shown = QString::number(vm->showAddDevice()) + QString::number(vm->showNewHub()) + QString::number(vm->showExitNode());
        QCOMPARE(shown, tiles);
        QCOMPARE(vm->exitNodeOn(), usesExitNode);
        QVERIFY(vm->tilesEnabled());
        QVERIFY(!vm->tilesDimmed());
    }

    void bodyByPrecedence()
    {
        useNetwork(sampleNetwork("n1", "me", std::string("Home")), ZarvoNetworksRole::owner);
        auto vm = page();
        // Before start() the body is notConnected and the tiles are dimmed.
        QCOMPARE(vm->body(), QStringLiteral("notConnected"));
        QVERIFY(vm->tilesDimmed());
        // Loading (no device list yet at start), then hubs once the listing came.
        m_fakes.connected = false;
        m_fakes.listing = {hub("g1", "Home", {member("me", "Me")})};
        vm->start();
        QCOMPARE(vm->body(), QStringLiteral("loading"));
        QVERIFY(vm->tilesDimmed());
        QVERIFY(!vm->tilesEnabled());
        QVERIFY(!vm->openSearch());  // search is inert while loading
        m_fakes.connected = true;
        // The next ask comes 3 s after the first, as tunnelDown's timeline shows. It now answers
        // connected, so the refresh reaches the listing and the body switches to hubs.
        m_time->advance(3000);
        QCOMPARE(vm->body(), QStringLiteral("hubs"));
        QVERIFY(vm->openSearch());
        // A denied permission wins over everything; refreshes then only rebuild.
        AppState::vpnPermissionDenied = true;
        // The update count is kept so the next step can show that a refresh under denial never
        // reaches the listing.
        const int updates = m_fakes.updates;
        runVoidFor(*m_time, vm->refresh(true));
        QCOMPARE(vm->body(), QStringLiteral("denied"));
        QCOMPARE(m_fakes.updates, updates);
        QVERIFY(vm->deniedText().contains(QStringLiteral("The VPN permission was denied")));
        // AppState is global and init does not reset this flag, so it is cleared here for the
        // following tests.
        AppState::vpnPermissionDenied = false;
    }

    void loadingMarkAtStartOnlyWithoutDeviceList_data()
    {
        QTest::addColumn<bool>("hasDeviceList");
        QTest::newRow("no device list yet") << false;
        QTest::newRow("device list held") << true;
    }
    void loadingMarkAtStartOnlyWithoutDeviceList()
    {
        QFETCH(bool, hasDeviceList);
        useNetwork(sampleNetwork("n1", "me", std::string("Home")), ZarvoNetworksRole::owner);
        // Even an empty DeviceList counts as a held list, which is enough to skip the loading mark
        // at start.
        if (hasDeviceList)
            AppState::currentDeviceList = DeviceList{};
        m_fakes.connected = false;  // holds the refresh in its checks
        AppState::currentTab = TabsEnum::vpn;  // the cycle only re-arms
        auto vm = page();
        vm->start();
        // The mark is checked at start and again after the next ask 3 s later. The unanswered
        // connection checks keep the refresh from clearing or setting it in between.
        QCOMPARE(vm->loading(), !hasDeviceList);
        m_time->advance(3000);
        QCOMPARE(vm->loading(), !hasDeviceList);
    }

    void tunnelDown_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no typed reason") << "" << "Failed to start the VPN server";
        QTest::newRow("typed reason") << "the configuration was refused" << "Failed to start the VPN server: the configuration was refused";
    }
    void tunnelDown()
    {
        QFETCH(QString, reason);
        QFETCH(QString, toast);
        useNetwork(sampleNetwork("n1", "me", std::string("Home")), ZarvoNetworksRole::owner);
        m_fakes.connected = false;
        m_fakes.failure = reason;
        AppState::currentTab = TabsEnum::vpn;  // the cycle only re-arms
        auto vm = page();
        QSignalSpy toasts(vm.get(), &NetworksPageViewModel::toastShown);
        const qint64 t0 = Time::nowMs();
        vm->start();
        m_time->advance(30'000);
        // Converts the recorded absolute times into offsets from the moment start() was called.
        auto since = [t0](const std::vector<qint64> &times) {
            std::vector<qint64> out;
            for (qint64 t : times)
                out.push_back(t - t0);
            return out;
        };
        // Asks 3 s apart, then two attempts 7 s apart, then the toast.
        QCOMPARE(since(m_fakes.asks), (std::vector<qint64>{0, 3000, 6000, 9000}));
        // Each start is followed by a check 7 s later. The failed check at 16000 triggers the
        // second start in the same millisecond, and the failed check at 23000 raises the single
        // toast.
        QCOMPARE(since(m_fakes.starts), (std::vector<qint64>{9000, 16000}));
        QCOMPARE(since(m_fakes.checks), (std::vector<qint64>{16000, 23000}));
        QCOMPARE(toasts.count(), 1);
        // The toast text is the first argument of the first toastShown emission. A non-empty
        // failure text is appended after a colon.
        QCOMPARE(toasts.first().first().toString(), toast);
        QVERIFY(!vm->loading());
        QCOMPARE(vm->body(), QStringLiteral("notConnected"));
    }

    void tunnelUpOnTheSecondAttempt()
    {
        useNetwork(sampleNetwork("n1", "me", std::string("Home")), ZarvoNetworksRole::owner);
        m_fakes.connected = false;
        // The check at 16000 fails and starts the second attempt, whose check at 23000 succeeds.
        // Advancing to 24 000 covers both, and no toast is raised.
        m_fakes.tunnelAnswers = {false, true};
        AppState::currentTab = TabsEnum::vpn;  // the cycle only re-arms
        auto vm = page();
        QSignalSpy toasts(vm.get(), &NetworksPageViewModel::toastShown);
        vm->start();
        m_time->advance(24'000);
        QCOMPARE(int(m_fakes.starts.size()), 2);
        QCOMPARE(toasts.count(), 0);
        QVERIFY(!vm->loading());
    }

    void deniedTunnelWaitsForTryAgain()
    {
        useNetwork(sampleNetwork("n1", "me", std::string("Home")), ZarvoNetworksRole::owner);
        m_fakes.connected = false;
        m_fakes.denied = true;
        AppState::currentTab = TabsEnum::vpn;  // the cycle only re-arms
        auto vm = page();
        vm->start();
        m_time->advance(10'000);
        // With the tunnel denied, the refresh stops before any start, yet it still clears loading.
        QVERIFY(m_fakes.starts.empty());
        QVERIFY(!vm->loading());
        // "try_again": the hard stop (500 ms later), and one attempt despite the denial.
        const qint64 pressed = Time::nowMs();
        vm->tryAgain(false);
        // While the retry runs, the page is busy and the automatic cycle is off. Both return once
        // the retry has finished.
        QVERIFY(vm->busy());
        QVERIFY(!vm->autoRefresh());
        m_time->advance(9'500);
        QCOMPARE(m_fakes.hardStops, std::vector<qint64>{pressed + 500});
        QVERIFY(!vm->busy());
        QVERIFY(vm->autoRefresh());
        // A single attempt starts 9 s after the press even though the tunnel is still denied.
        QCOMPARE(m_fakes.starts, std::vector<qint64>{pressed + 9000});
        m_time->advance(30'000);
        // During the next 30 s, the failed check of that attempt leads to one more start, making
        // two in total.
        QCOMPARE(int(m_fakes.starts.size()), 2);
        // The retry is used up: the next refresh stops at the denial again.
        QVERIFY(runVoidFor(*m_time, vm->refresh(false)));
        QCOMPARE(int(m_fakes.starts.size()), 2);
    }

    void sameGroupsUpdateInPlace()
    {
        useNetwork(sampleNetwork("n1", "me", std::string("Home")), ZarvoNetworksRole::owner);
        m_fakes.listing = {hub("g1", "Home", {member("me", "Me"), member("d2", "Phone")}), hub("g2", "Office", {member("d2", "Phone")})};
        auto vm = page();
        vm->start();
        m_time->advance(10);
        HubListModel *model = vm->hubs();
        // Rows in order: the Home header, Me, Phone, the Office header, Phone. Row 1 is this
        // device, whose subtitle shows the address built by member.
        QCOMPARE(model->rowCount(), 5);  // two hubs, three rows: the phone under both
        QCOMPARE(model->data(model->index(1), HubListModel::ContentRole).toMap().value("subtitle").toString(),
                 QStringLiteral("This device : 10.7.0.12"));
        // The reset count is kept so the next refreshes can show an in-place update (no reset) and
        // a shape change (one reset).
        const int resets = model->resets();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // Same hubs and devices, one new name: updated in place.
        m_fakes.listing[0].devices->find("d2")->nickname = "Tablet";
        m_fakes.listing[1].devices->find("d2")->nickname = "Tablet";
        runVoidFor(*m_time, vm->refresh(false));
        QCOMPARE(model->resets(), resets);
        // The renamed device appears under both hubs, so two rows change and two dataChanged
        // signals are emitted.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(model->data(model->index(4), HubListModel::ContentRole).toMap().value("title").toString(), QStringLiteral("Tablet"));
        // A new device changes the shape: the model is reset.
        m_fakes.listing[1].devices->set("d3", member("d3", "Desk"));
        runVoidFor(*m_time, vm->refresh(false));
        QCOMPARE(model->resets(), resets + 1);
        QCOMPARE(model->rowCount(), 6);
        // A failed or garbled listing leaves allGroups empty: the hubs shown stay.
        m_fakes.listing.clear();
        runVoidFor(*m_time, vm->refresh(false));
        QCOMPARE(model->rowCount(), 6);
        QCOMPARE(vm->body(), QStringLiteral("hubs"));
    }

    void cyclePausesAndResumesWithOneTimer()
    {
        useNetwork(sampleNetwork("n1", "me", std::string("Home")), ZarvoNetworksRole::owner);
        AppState::currentDeviceList = DeviceList{};
        auto vm = page();
        vm->start();
        m_time->advance(10);
        // The refresh from start() counts once, and the 7 s cycle adds one per period.
        QCOMPARE(m_fakes.updates, 1);
        QVERIFY(vm->cyclePending());
        m_time->advance(7000);
        QCOMPARE(m_fakes.updates, 2);
        QVERIFY(vm->cyclePending());

        // An inactive app is paused: no timer, no refresh.
        vm->setAppActive(false);
        QVERIFY(vm->paused());
        QVERIFY(!vm->cyclePending());
        m_time->advance(30'000);
        QCOMPARE(m_fakes.updates, 2);
        // Resuming refreshes at once and arms the cycle.
        vm->setAppActive(true);
        m_time->advance(10);
        // Resuming refreshes within 10 ms and re-arms the cycle.
        QCOMPARE(m_fakes.updates, 3);
        QVERIFY(vm->cyclePending());

        // Quick pauses and resumes (the window hidden to the tray and shown again): each resume
        // refreshes, and still only one cycle runs.
        for (int i = 0; i < 3; ++i) {
            m_time->advance(1000);
            vm->setWindowVisible(false);
            QVERIFY(vm->paused());
            vm->setWindowVisible(true);
        }
        m_time->advance(10);
        // Each of the three resumes refreshed once (3 to 6). The single step per 7 s that follows
        // shows that the resumes never left extra cycle timers behind.
        QCOMPARE(m_fakes.updates, 6);
        m_time->advance(7000);
        QCOMPARE(m_fakes.updates, 7);
        m_time->advance(7000);
        QCOMPARE(m_fakes.updates, 8);

        // On another tab the cycle keeps arming without refreshing.
        AppState::currentTab = TabsEnum::vpn;
        // 21 s are three cycle periods. None of them refreshes on the vpn tab, but the cycle stays
        // armed.
        m_time->advance(21'000);
        QCOMPARE(m_fakes.updates, 8);
        QVERIFY(vm->cyclePending());
    }

    void notificationsReachThePage()
    {
        useNetwork(sampleNetwork("n1", "me", std::string("Home")), ZarvoNetworksRole::owner);
        AppState::currentDeviceList = DeviceList{};
        auto vm = page();
        QSignalSpy switchDialog(vm.get(), &NetworksPageViewModel::openSwitchDialogRequested);
        QSignalSpy links(vm.get(), &NetworksPageViewModel::addDeviceLinkReceived);
        QSignalSpy onboarding(vm.get(), &NetworksPageViewModel::leaveToOnboarding);
        vm->start();
        m_time->advance(10);
        const int updates = m_fakes.updates;
        NotificationCenter &bus = NotificationCenter::shared();
        bus.post(Notifications::currentNetworkWasChangedNotification);
        bus.post(Notifications::groupListWasUpdatedNotification);
        bus.post(Notifications::zarvoWasJoinedNotification);
        bus.post(Notifications::deepLinkAddDeviceNotification, QStringLiteral("zarvonetworks://add/ABCDEFGHJKLM"));
        bus.post(Notifications::deepLinkAddDeviceNotification, 7);
        m_time->advance(10);
        // Of the four kinds of notification posted, two lead to refreshes and one to the switch
        // dialog request. The deep link carrying a number instead of a string raises no link
        // signal, so links counts one.
        QCOMPARE(m_fakes.updates, updates + 2);
        QCOMPARE(switchDialog.count(), 1);
        QCOMPARE(links.count(), 1);
        bus.post(Notifications::myDeviceWasRemovedFromNetworkNotification);
        m_time->advance(100);
        // Removing this device from its network sends the page to onboarding with true. Because it
        // was the only stored network, the current network is cleared too.
        QCOMPARE(onboarding.count(), 1);
        QCOMPARE(onboarding.first().first().toBool(), true);
        QVERIFY(!AppState::userCurrentNetwork);  // the only network was dropped locally
    }

    void aClosedPageIsNotTouchedOnResume()
    {
        useNetwork(sampleNetwork("n1", "me", std::string("Home")), ZarvoNetworksRole::owner);
        m_fakes.connected = false;
        auto vm = page();
        vm->start();
        m_time->advance(1000);  // waiting between two asks
        // The page is destroyed while waiting between two asks. In the following 60 s none of its
        // timers calls the services again, so only the first ask is recorded.
        vm.reset();
        m_time->advance(60'000);
        QCOMPARE(int(m_fakes.asks.size()), 1);
    }
};

// The test class is a Q_OBJECT declared in this .cpp, so the moc output included below is needed
// to build it.
QTEST_MAIN(TstNetworksPage)
#include "tst_networks_page.moc"
