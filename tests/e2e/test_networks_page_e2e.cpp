// The networks page, the switch dialog and the leave dialog against a devbackend over HTTPS:
// members added by an admin show within one refresh cycle; a confirmed removal leads to
// onboarding with the notice or to the second network; leaving and switching under a
// "deviceRemove" fault. The tunnel is a fake plug-in; everything else is real.
#include "app/api/apitestsupport.h"
#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/networks/switching.h"
#include "app/tunnel/tunneltestsupport.h"
#include "app/tunnel/tunnelutils.h"
#include "ui/container/leaveconfirmviewmodel.h"
#include "ui/container/networkswitchviewmodel.h"
#include "ui/kit/elements.h"
#include "ui/networks/networkspageviewmodel.h"

#include "app/util/translations.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace zarvo;
using zarvo::testing::DevBackend;
using zarvo::testing::FakeStores;
using zarvo::testing::Json;

// Each slot builds a new account, with a new virtual clock, fresh fake stores and a fresh fake
// tunnel. The devbackend, the pinger and the translations are set up once in initTestCase. cleanup
// undoes each slot's faults, scripted membership and remove-device hook.
class TestNetworksPageE2e : public QObject
{
    Q_OBJECT

    DevBackend m_server;
    // Null until the first newAccount, which is why cleanup checks it. Replaced on every
    // newAccount, and both pump and run drive it.
    std::unique_ptr<VirtualTime> m_time;
    // Replaced with empty stores on every newAccount, so no saved network or key outlives its
    // slot.
    std::unique_ptr<FakeStores> m_stores;
    // Fake tunnel plug-in, rebuilt and reinstalled on every newAccount.
    std::unique_ptr<zarvo::test::ScriptedSystemExtension> m_sysext;
    // Only the global probe host answers: the primary endpoint is used, no process is run.
    zarvo::testing::ScriptedPinger m_pinger;

    // Processes real I/O and moves the virtual clock while no request is in flight, until `done`
    // holds or `virtualLimitMs` of virtual time passed.
    bool pump(const std::function<bool()> &done, qint64 virtualLimitMs)
    {
        // Callers wrap the result in QVERIFY, so a false return fails the slot.
        return zarvo::testing::pumpUntil(*m_time, done, virtualLimitMs);
    }
    template <typename T>
    std::optional<T> run(QCoro::Task<T> task)
    {
        // Callers use value_or(false), so an empty result counts as a failure.
        return zarvo::testing::runTask(std::move(task), m_time.get(), 60000);
    }

    // A new account with keys and a handshake, in fresh stores.
    void newAccount()
    {
        // Teardown comes before the rebuild: the old plug-in, then the old clock. A new clock then
        // exists before the tunnel, the plug-in and the stores are created.
        m_sysext.reset();
        m_time.reset();
        m_time = std::make_unique<VirtualTime>();
        zarvo::test::freshTunnel();
        m_sysext = std::make_unique<zarvo::test::ScriptedSystemExtension>();
        // The plug-in answers "status" with "activated".
        m_sysext->replies[QStringLiteral("status")] = QStringLiteral("activated");
        m_sysext->install();
        m_stores = std::make_unique<FakeStores>();
        zarvo::testing::resetSession();
        // Each step needs the one before it: authentication creates the user, keys need the user,
        // and the handshake needs the keys.
        QVERIFY(zarvo::testing::runVoid(AuthService::checkAuthentication(), m_time.get()));
        QVERIFY(AppState::userID);
        QVERIFY(run(generateAndSaveUserKeys()).value_or(false));
        QVERIFY(run(ApiCaller::shared().processHandShake()).value_or(false));
    }
    // Stores the setup response as a network of this device (with its private key) and makes it
    // current.
    std::string keep(NetworkSetupResponse response)
    {
        const auto keys = run(getUserCurveKeys());
        // QVERIFY returns from the function it sits in, which must return void. Inside a lambda it
        // records the failure here, and the next line returns an empty ID.
        [&] { QVERIFY(keys && *keys && response.wgConfig && response.networkID); }();
        if (!keys || !*keys || !response.wgConfig || !response.networkID)
            return {};
        // The device's own curve private key goes into the stored tunnel configuration.
        response.wgConfig->interface.privateKey = (*keys)->privateKey;
        ZarvoNetworkModel network;
        network.networkID = response.networkID;
        network.deviceID = response.deviceID;
        network.friendlyName = response.networkName;
        network.networkSetupResponse = response;
        // Saved under its ID first, then as current, so the network kept last is the current one.
        [&] { QVERIFY(run(saveNetworkForNetworkID(*response.networkID, network)).value_or(false)); }();
        [&] { QVERIFY(run(saveCurrentNetwork(network)).value_or(false)); }();
        return *response.networkID;
    }
    std::string createOwnNetwork()
    {
        auto response = run(ApiCaller::shared().createNetwork("myZarvoNetwork"));
        [&] { QVERIFY(response && *response); }();
        return response && *response ? keep(**response) : std::string();
    }
    std::string joinDemoNetwork()
    {
        // Seeds the demo network, then joins this user to it. The returned setupResponse is stored
        // just as an own network's is.
        [&] { QVERIFY(m_server.admin("POST", QStringLiteral("/admin/demo/seed"), Json::object())); }();
        const auto joined = m_server.admin("POST", QStringLiteral("/admin/demo/join"), {{"userID", *AppState::userID}});
        [&] { QVERIFY(joined && joined->contains("setupResponse")); }();
        if (!joined || !joined->contains("setupResponse"))
            return {};
        auto response = NetworkSetupResponse::fromJson((*joined)["setupResponse"]);
        return response ? keep(*response) : std::string();
    }
    std::unique_ptr<NetworksPageViewModel> page()
    {
        // Real app services, except that the two connection checks always report connected.
        auto vm = std::make_unique<NetworksPageViewModel>();
        NetworksPageServices services = NetworksPageServices::app();
        services.isVPNConnected = []() -> QCoro::Task<bool> { co_return true; };
        services.getTunnelConnected = []() -> QCoro::Task<bool> { co_return true; };
        vm->setServices(services);
        return vm;
    }
    // Linear scan comparing the "title" field of each row's content map.
    static bool hasRow(HubListModel *model, const QString &title)
    {
        for (int i = 0; i < model->rowCount(); ++i)
            if (model->data(model->index(i), HubListModel::ContentRole).toMap().value("title").toString() == title)
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        // A fixed English (US) locale, so translated texts match the literal snack bar strings in
        // the test data.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(initTranslations());
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        // Only the global probe host answers.
        m_pinger.reachable = {QStringLiteral("global.probe.test")};
        Pinger::setCurrent(&m_pinger);
        Elements::instance().setNavigatorReady(true);
    }
    // Runs after every slot: clears faults, drops the scripted membership, empties the
    // remove-device hook, and moves the slot's clock 10 s on.
    void cleanup()
    {
        m_server.clearFaults();
        m_server.admin("DELETE", QStringLiteral("/admin/membership"), Json::object());
        setRemoveDeviceSelfCall({});
        if (m_time)
            m_time->advance(10'000);
    }
    // The pinger is unset and the plug-in dropped before the server stops.
    void cleanupTestCase()
    {
        Pinger::setCurrent(nullptr);
        m_sysext.reset();
        m_server.stop();
    }

    void adminAddedMembersShowWithinACycle()
    {
        newAccount();
        const std::string networkID = createOwnNetwork();
        AppState::currentTab = TabsEnum::home;
        auto vm = page();
        vm->start();
        QVERIFY(pump([&] { return vm->body() == QStringLiteral("hubs") && !vm->loading(); }, 5000));
        QCOMPARE(vm->hubs()->rowCount(), 2);  // the default hub and this device
        QVERIFY(vm->hubs()->data(vm->hubs()->index(1), HubListModel::ContentRole).toMap().value("subtitle").toString()
                    .startsWith(QStringLiteral("This device : ")));

        // The first reconciliation ran before any device list was held and opened the tunnel's
        // reconnect cool-down, during which listings are skipped; count the cycle from its end.
        QVERIFY(pump([] { return !Utils::isInTunnelReconnectCooldown(); }, Utils::kReconnectCooldownMs));
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/devices"), {{"networkID", networkID}, {"nickname", "Laptop"}}));
        // The virtual time of the admin call; the page must show the new device within one refresh
        // cycle of it, plus a 500 ms margin.
        const qint64 added = Time::nowMs();
        // 7.5 s of virtual time at most; the next line checks the tighter bound.
        QVERIFY(pump([&] { return hasRow(vm->hubs(), QStringLiteral("Laptop")); }, 7'500));
        QVERIFY(Time::nowMs() - added <= NetworksPageViewModel::kCycleMs + 500);
    }

    void confirmedRemoval_data()
    {
        QTest::addColumn<bool>("hasSecondNetwork");
        QTest::newRow("only network: onboarding with the notice") << false;
        QTest::newRow("the second network becomes current") << true;
    }
    void confirmedRemoval()
    {
        QFETCH(bool, hasSecondNetwork);
        newAccount();
        // The own network is created only in the second row, and before the demo one, so the demo
        // network is current when the page starts.
        const std::string own = hasSecondNetwork ? createOwnNetwork() : std::string();
        const std::string demo = joinDemoNetwork();
        QVERIFY(!demo.empty());
        AppState::currentTab = TabsEnum::home;
        auto vm = page();
        QSignalSpy onboarding(vm.get(), &NetworksPageViewModel::leaveToOnboarding);
        vm->start();
        QVERIFY(pump([&] { return vm->body() == QStringLiteral("hubs") && !vm->loading(); }, 5000));

        // The backend no longer lists this device and confirms the removal.
        const std::string deviceID = AppState::userCurrentNetwork->networkSetupResponse.deviceID;
        // Group listings answer "not found" up to 20 times, and the membership script reports the
        // device removed with nothing pending.
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", "listNetworkGroups"}, {"kind", "notFound"}, {"count", 20}}));
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/membership"), {{"deviceID", deviceID}, {"pending", 0}, {"then", "removed"}}));
        QVERIFY(pump([&] { return onboarding.count() > 0; }, 30'000));
        // The first emission must carry true in both rows.
        QCOMPARE(onboarding.first().first().toBool(), true);
        if (hasSecondNetwork)
            QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>(own));
        else
            QVERIFY(!AppState::userCurrentNetwork);
    }

    void leaveAndSwitchUnderADeviceRemoveFault_data()
    {
        QTest::addColumn<bool>("fault");
        QTest::addColumn<QString>("snack");
        // Each row gives whether deviceRemove fails with 500 and the snack bar text expected after
        // leaving.
        QTest::newRow("member leaves") << false << "Left Zarvo Network Demo Network successfully.";
        QTest::newRow("deviceRemove fails") << true << "Failed to leave Zarvo Network Demo Network, please try again.";
    }
    void leaveAndSwitchUnderADeviceRemoveFault()
    {
        QFETCH(bool, fault);
        QFETCH(QString, snack);
        newAccount();
        const std::string own = createOwnNetwork();
        const std::string demo = joinDemoNetwork();
        if (fault)
            QVERIFY(m_server.fault({{"scope", "function"}, {"function", "deviceRemove"}, {"kind", "status"}, {"status", 500}, {"count", 10}}));

        // Switching touches no backend: it works under the fault.
        NetworkSwitchViewModel &dialog = NetworkSwitchViewModel::instance();
        // The dialog is a process-wide instance, so its state from earlier slots is cleared first.
        dialog.resetForTests();
        QVERIFY(dialog.showSwitchNetwork());
        // Select the own network, then the demo network; each selection must make that network
        // current.
        QVERIFY(zarvo::testing::runVoid(dialog.selectNetworkAsync(QString::fromStdString(own)), m_time.get()));
        QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>(own));
        QVERIFY(zarvo::testing::runVoid(dialog.selectNetworkAsync(QString::fromStdString(demo)), m_time.get()));
        QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>(demo));

        LeaveConfirmViewModel leave;
        leave.open();
        // The trailing space must still count as the confirmation word.
        leave.setText(QStringLiteral("Understood "));
        QSignalSpy left(&leave, &LeaveConfirmViewModel::leftToOnboarding);
        QVERIFY(zarvo::testing::runVoid(leave.confirmAsync(), m_time.get()));
        // The virtual clock moves 100 ms before the snack bar text is read.
        m_time->advance(100);
        QCOMPARE(Elements::instance().snackBar()->text(), snack);
        // In both rows the dialog sends leftToOnboarding once and the own network becomes current,
        // whether or not deviceRemove failed.
        QCOMPARE(left.count(), 1);
        QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>(own));
    }
};

QTEST_MAIN(TestNetworksPageE2e)
#include "test_networks_page_e2e.moc"
