// The main container, the network switch dialog with its display-name sheet, and the leave
// confirmation: their view models on the virtual clock with fake stores and a fake tunnel.
#include "app/bus/notificationmanager.h"
#include "app/idle/useridlemanager.h"
#include "app/networks/switching.h"
#include "ui/container/leaveconfirmviewmodel.h"
#include "ui/container/maincontainerviewmodel.h"
#include "ui/container/networkswitchviewmodel.h"
#include "ui/kit/elements.h"
#include "ui/networkstestsupport.h"
#include "ui/shell/notify.h"

#include <QGuiApplication>
#include "app/util/translations.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace zarvo;
using namespace zarvo::test;

class TstContainer : public QObject, private TunnelWorld
{
    Q_OBJECT
    std::unique_ptr<UiStores> m_stores;
    QStringList m_posted;

    // Runs the task to its end on the virtual clock.
    template <typename T>
    T run(QCoro::Task<T> task)
    {
        // Waits at most 120,000 ms of virtual time; the result is empty when the task has not
        // finished by then, and the function then hands back a default-constructed T so the
        // calling test can go on to its own checks.
        auto result = runFor(*m_time, std::move(task), 120'000);
        // QVERIFY returns from the enclosing function on failure, so it sits in a void lambda; the
        // failure is still recorded, and run can still return a value.
        [&] { QVERIFY(result.has_value()); }();
        return result.value_or(T{});
    }
    // Same 120,000 ms limit as run; with no value to return, QVERIFY can sit directly in this
    // function.
    void runVoid(QCoro::Task<void> task) { QVERIFY(runVoidFor(*m_time, std::move(task), 120'000)); }
    // True when the secure store holds an item under the name derived from the network's key.
    bool stored(const std::string &networkID) const
    {
        return m_stores->secure->items().contains(storeItemName(storekeys::networkItemKey(networkID)));
    }

private slots:
    // The English locale makes the snack-bar and error texts compare as literal English strings.
    // The poster hook records every posted notification name in m_posted, which the tests compare
    // against exact lists.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(initTranslations());
        useTestSettings();
        notificationPoster() = [this](const QString &name, const QVariant &) { m_posted << name; };
        Elements::instance().setNavigatorReady(true);
    }
    // Runs before each test function: a restarted tunnel world, fresh in-memory stores, the global
    // app state and the singleton dialog reset, no leave hook, and no recorded notifications.
    void init()
    {
        restartTunnelWorld();
        m_stores = std::make_unique<UiStores>();
        // AppState is static and outlives each test, so the tab and the notification list left by
        // an earlier test are cleared here.
        AppState::currentTab = TabsEnum::unknown;
        AppState::userNotifications.clear();
        NetworkSwitchViewModel::instance().resetForTests();
        // An empty hook; the leave tests install their own backend answer before confirming.
        setRemoveDeviceSelfCall({});
        m_posted.clear();
    }
    // Lets the kit's snack bar and guard finish on this test's clock.
    void cleanup() { m_time->advance(10'000); }

    // ---- container ------------------------------------------------------------------------

    void startSelectsTheStoredTabOnce_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("index");
        // A fresh installation has no stored key and falls back to the VPN tab, index 1.
        QTest::newRow("fresh installation: vpn") << QVariant() << 1;
        QTest::newRow("home") << QVariant(QString("home")) << 0;
        QTest::newRow("settings") << QVariant(QString("settings")) << 2;
        QTest::newRow("unknown shows position 0") << QVariant(QString("unknown")) << 0;
        // The match is case-sensitive, so "Home" is no tab and falls back to index 1, as with no
        // stored value, while "home" selects index 0.
        QTest::newRow("no such tab: vpn") << QVariant(QString("Home")) << 1;
    }
    void startSelectsTheStoredTabOnce()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, index);
        // The fresh-installation row leaves the key absent instead of storing an invalid value.
        if (stored.isValid())
            m_stores->defaults->setRaw(prefs::currentTabKey, stored);
        MainContainerViewModel vm;
        runVoid(vm.startAsync());
        QCOMPARE(vm.currentIndex(), index);
        QVERIFY(vm.started());
        // A later read does not move the selection again.
        m_stores->defaults->setRaw(prefs::currentTabKey, QString("settings"));
        AppState::currentTab = TabsEnum::unknown;
        runVoid(vm.startAsync());
        QCOMPARE(vm.currentIndex(), index);
        // No VPN type was saved in this test, so the VPN screen is the "zarvo" one.
        QCOMPARE(vm.vpnScreen(), QStringLiteral("zarvo"));
    }

    void tabTapPostsAndKeepsTheTabInMemory_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("posted");
        QTest::addColumn<TabsEnum>("tab");
        // Each tab posts its own notification on a tap, and m_posted must hold exactly that one
        // name.
        QTest::newRow("home") << 0 << Notifications::currentNetworkWasChangedNotification << TabsEnum::home;
        QTest::newRow("vpn") << 1 << Notifications::avatarScreenShouldChangeNotification << TabsEnum::vpn;
        QTest::newRow("settings") << 2 << Notifications::syncAllNotification << TabsEnum::settings;
    }
    void tabTapPostsAndKeepsTheTabInMemory()
    {
        QFETCH(int, index);
        QFETCH(QString, posted);
        QFETCH(TabsEnum, tab);
        // The stored tab stays "vpn" after the tap (checked below): a tap changes
        // AppState::currentTab and the index, not the stored default.
        m_stores->defaults->setRaw(prefs::currentTabKey, QString("vpn"));
        MainContainerViewModel vm;
        runVoid(vm.startAsync());
        // Worked case: with an idle timeout of T ms, the clock is at T - 1000 when the tap comes,
        // and the later advance of 2000 reaches T + 1000. The old timer would have ended by then,
        // but only 2000 ms have passed since the tap.
        m_time->advance(UserIdleManager::idleTimeoutMs - 1000);
        vm.tabTapped(index);
        QCOMPARE(m_posted, QStringList{posted});
        QCOMPARE(vm.currentIndex(), index);
        QCOMPARE(AppState::currentTab, tab);
        QCOMPARE(m_stores->defaults->values().value(prefs::currentTabKey), QVariant(QString("vpn")));
        // The activity restarted the idle timer: not idle where the old timer would have ended.
        m_time->advance(2000);
        QVERIFY(!UserIdleManager::instance().isIdle());
    }

    void notificationsReachTheContainer()
    {
        MainContainerViewModel vm;
        runVoid(vm.startAsync());
        // Nothing is stored in this test, so the start tab is the VPN tab, index 1.
        QCOMPARE(vm.currentIndex(), 1);

        // Switch to settings: stored and shown.
        NotificationCenter::shared().post(Notifications::switchToSettingsTabNotification);
        // Delivery is not immediate; a 10 ms advance lets the posted notification reach the view
        // model before the checks.
        m_time->advance(10);
        QCOMPARE(vm.currentIndex(), 2);
        // Unlike a tab tap, the switch-to-settings notification also writes "settings" to the
        // stored defaults.
        QCOMPARE(m_stores->defaults->values().value(prefs::currentTabKey), QVariant(QString("settings")));

        // A changed VPN type builds the VPN tab anew with the stored type.
        QVERIFY(run(saveVpnType(VpnTypeEnum::avatar)));
        NotificationCenter::shared().post(Notifications::vpnTypeWasChangedNotification);
        m_time->advance(10);
        QCOMPARE(vm.vpnScreen(), QStringLiteral("avatar"));
        // A single VPN-type change rebuilds the VPN tab once, so its generation counts 1.
        QCOMPARE(vm.vpnGeneration(), 1);

        // The settings badge counts unread notifications; a sync rebuilds.
        QSignalSpy rebuilt(&vm, &MainContainerViewModel::rebuilt);
        NotificationModel unread;
        unread.status = NotificationStatus::unread;
        // Two unread entries give a settings badge of 2 after the sync notification rebuilds the
        // container.
        AppState::userNotifications = {unread, unread};
        NotificationCenter::shared().post(Notifications::syncAllNotification);
        m_time->advance(10);
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(vm.settingsBadge(), 2);

        // A tapped notification runs the pending actions.
        NotificationManager::instance().addPendingAction({{QStringLiteral("action"), QStringLiteral("open")}});
        NotificationCenter::shared().post(Notifications::notificationWasTapedNotification);
        m_time->advance(10);
        // The tap notification consumes the pending action queued just above, leaving the list
        // empty.
        QVERIFY(NotificationManager::instance().pendingActions().isEmpty());
    }

    // ---- switch dialog ---------------------------------------------------------------------

    void aRequestWhileOpenIsIgnored()
    {
        // The dialog is a singleton reset in init; showSwitchNetwork returns false while the
        // dialog is already showing and true again after close.
        NetworkSwitchViewModel &dialog = NetworkSwitchViewModel::instance();
        QVERIFY(dialog.showSwitchNetwork());
        QVERIFY(!dialog.showSwitchNetwork());
        dialog.close();
        QVERIFY(dialog.showSwitchNetwork());
    }

    void rowsAndInitials()
    {
        NetworkSwitchViewModel &dialog = NetworkSwitchViewModel::instance();
        // With a single stored network there is nothing to switch to. Its name pairs two devices,
        // and this device is devA, so the initial comes from devB's name "bob", upper-cased to
        // "B".
        QVERIFY(run(storeNetworks({sampleNetwork("n1", "devA", std::string("devA|Alice||devB|bob"))})));
        // One network: no "switch to" rows; a paired name shows the other device's initial.
        QVERIFY(dialog.others().isEmpty());
        QCOMPARE(dialog.currentInitial(), QStringLiteral("B"));
        QVERIFY(run(storeNetworks({sampleNetwork("n1", "devA", std::nullopt), sampleNetwork("n2", "devA", std::string("  ")),
                                   sampleNetwork("n3", "devA", std::string("office lab"))})));
        // n1 has no friendly name, so its network ID is shown as the current name.
        QCOMPARE(dialog.currentName(), QStringLiteral("n1"));
        const QVariantList others = dialog.others();
        QCOMPARE(others.size(), 2);
        // The current network is left out, so two rows remain. n2's whitespace name is kept as is,
        // but having no letter its initial falls back to "Z". "office lab" gives "O".
        QCOMPARE(others[0].toMap().value("name").toString(), QStringLiteral("  "));
        QCOMPARE(others[0].toMap().value("initial").toString(), QStringLiteral("Z"));
        QCOMPARE(others[1].toMap().value("initial").toString(), QStringLiteral("O"));
        // An empty model has neither name nor ID, so both fall back to "Zarvo" and "Z".
        AppState::setUserCurrentNetwork(ZarvoNetworkModel{});
        QCOMPARE(dialog.currentName(), QStringLiteral("Zarvo"));
        QCOMPARE(dialog.currentInitial(), QStringLiteral("Z"));
    }

    void aRowStartsTheTunnelOnlyWithAConfiguration_data()
    {
        QTest::addColumn<bool>("withConfig");
        QTest::newRow("with configuration") << true;
        QTest::newRow("without configuration") << false;
    }
    void aRowStartsTheTunnelOnlyWithAConfiguration()
    {
        QFETCH(bool, withConfig);
        NetworkSwitchViewModel &dialog = NetworkSwitchViewModel::instance();
        // Only n2 carries a tunnel configuration, and only in the withConfig row.
        QVERIFY(run(storeNetworks({sampleNetwork("n1", "d1", std::string("Home")), sampleNetwork("n2", "d2", std::string("Work"), withConfig)})));
        QVERIFY(dialog.showSwitchNetwork());
        runVoid(dialog.selectNetworkAsync(QStringLiteral("n2")));
        QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>("n2"));
        // The selection happens either way; the tunnel is started only when the chosen network has
        // a configuration.
        QCOMPARE(int(m_plugin->startCalls.size()), withConfig ? 1 : 0);
        QVERIFY(!dialog.showing());
        QCOMPARE(m_posted, QStringList{Notifications::currentNetworkWasChangedNotification});
        // The selection is also persisted, so the stored current network reads back as n2.
        const auto storedCurrent = run(getUserNetworkStoredData());
        QCOMPARE(storedCurrent->networkID, std::optional<std::string>("n2"));
    }

    void displayNameSheet_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("a name") << "Family" << true;
        // Empty and whitespace-only names are both refused with the same "Display name is
        // required" error.
        QTest::newRow("empty: refused") << "" << false;
        QTest::newRow("spaces only: refused") << "   " << false;
    }
    void displayNameSheet()
    {
        QFETCH(QString, typed);
        QFETCH(bool, saved);
        NetworkSwitchViewModel &dialog = NetworkSwitchViewModel::instance();
        QVERIFY(run(storeNetworks({sampleNetwork("n1", "d1", std::string("Home"))})));
        QVERIFY(dialog.showSwitchNetwork());
        // Editing closes the dialog and opens the sheet, prefilled with the current friendly name.
        dialog.editDisplayName();
        QVERIFY(!dialog.showing());
        QVERIFY(dialog.sheetShowing());
        QCOMPARE(dialog.sheetText(), QStringLiteral("Home"));
        QCOMPARE(run(dialog.saveDisplayNameAsync(typed)), saved);
        QCOMPARE(dialog.sheetShowing(), !saved);
        QCOMPARE(dialog.sheetError(), saved ? QString() : QStringLiteral("Display name is required"));
        // On refusal the name stays "Home" in all three places checked below: the current network,
        // the network map and the store. No change notification is posted.
        const std::string expected = saved ? typed.toStdString() : "Home";
        QCOMPARE(AppState::userCurrentNetwork->friendlyName, std::optional<std::string>(expected));
        QCOMPARE(AppState::userNetworkMap.find("n1")->friendlyName, std::optional<std::string>(expected));
        QCOMPARE(run(getUserNetworkStoredData())->friendlyName, std::optional<std::string>(expected));
        QCOMPARE(m_posted, saved ? QStringList{Notifications::zarvoFriendlyNameWasChangedNotification} : QStringList{});
    }

    // ---- leave dialog ----------------------------------------------------------------------

    void understoodArmsConfirm_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("armed");
        // The word is matched ignoring case and the spaces and tabs around it. A full stop or a
        // space inside the word leaves the button unarmed.
        QTest::newRow("as asked") << "understood" << true;
        QTest::newRow("capitals") << "UnderStood" << true;
        QTest::newRow("capitals and spaces") << "  UNDERSTOOD \t" << true;
        QTest::newRow("full stop") << "understood." << false;
        QTest::newRow("split word") << "under stood" << false;
        QTest::newRow("empty") << "" << false;
    }
    void understoodArmsConfirm()
    {
        QFETCH(QString, typed);
        QFETCH(bool, armed);
        QVERIFY(run(storeNetworks({sampleNetwork("n1", "d1", std::string("Home"))})));
        // The backend hook succeeds, so an armed confirm completes the leave.
        setRemoveDeviceSelfCall([](ZarvoNetworkModel) -> QCoro::Task<bool> { co_return true; });
        LeaveConfirmViewModel vm;
        vm.open();
        vm.setText(typed);
        QCOMPARE(vm.armed(), armed);
        QSignalSpy left(&vm, &LeaveConfirmViewModel::leftToOnboarding);
        // Confirm runs in every row, including the unarmed ones, to show that an unarmed confirm
        // neither leaves nor changes the current network.
        runVoid(vm.confirmAsync());
        // Dimmed confirm does nothing.
        QCOMPARE(left.count(), armed ? 1 : 0);
        // There is only one network, so a completed leave leaves no current network.
        QCOMPARE(AppState::userCurrentNetwork.has_value(), !armed);
    }

    void leaving_data()
    {
        QTest::addColumn<int>("networks");
        QTest::addColumn<bool>("backendRemoves");
        QTest::addColumn<QString>("snack");
        const QString left = QStringLiteral("Left Zarvo Network Home successfully.");
        const QString failed = QStringLiteral("Failed to leave Zarvo Network Home, please try again.");
        QTest::newRow("the only network") << 1 << true << left;
        QTest::newRow("one of several") << 3 << true << left;
        // Even when the backend keeps the device, the expected outcome is the failure snack while
        // the local leave still goes ahead: the signals fire and n1 is removed (checked below).
        QTest::newRow("owner: the backend keeps the device") << 1 << false << failed;
        QTest::newRow("owner of one of several") << 2 << false << failed;
    }
    void leaving()
    {
        QFETCH(int, networks);
        QFETCH(bool, backendRemoves);
        QFETCH(QString, snack);
        std::vector<ZarvoNetworkModel> stored{sampleNetwork("n1", "d1", std::string("Home"))};
        // Extra networks n2..nN, for example n2 and n3 when networks is 3, have no friendly name;
        // n1 stays first and is the one being left.
        for (int i = 2; i <= networks; ++i)
            stored.push_back(sampleNetwork("n" + std::to_string(i), "d" + std::to_string(i), std::nullopt));
        QVERIFY(run(storeNetworks(stored)));
        // Set to true so the one-network rows can check that leaving resets it to false.
        QVERIFY(run(saveToUserDefaults(prefs::isEncryptedApp3Key, true)));
        // A connected tunnel, so the leave has to stop it.
        m_plugin->currentStage = tunnelstage::connected;
        std::vector<std::string> removedDevices;
        // removedDevices is captured by reference and lives until the end of this test, which
        // outlasts the leave sequence.
        setRemoveDeviceSelfCall([&removedDevices, backendRemoves](ZarvoNetworkModel network) -> QCoro::Task<bool> {
            removedDevices.push_back(network.networkSetupResponse.deviceID);
            co_return backendRemoves;
        });

        LeaveConfirmViewModel vm;
        vm.open();
        vm.setText(QStringLiteral("understood"));
        QSignalSpy left(&vm, &LeaveConfirmViewModel::leftToOnboarding);
        QSignalSpy closed(&vm, &LeaveConfirmViewModel::closed);
        runVoid(vm.confirmAsync());
        // Gives the snack bar time to show its text before it is read.
        m_time->advance(100);
        // Only the device of the network being left, d1, is removed at the backend.
        QCOMPARE(removedDevices, std::vector<std::string>{"d1"});
        QCOMPARE(Elements::instance().snackBar()->text(), snack);
        QCOMPARE(left.count(), 1);
        QCOMPARE(closed.count(), 1);
        QVERIFY(m_plugin->stopCount >= 2);
        QVERIFY(m_plugin->startCalls.empty());  // the next network's tunnel is not started
        QVERIFY(!stored_("n1"));
        // Leaving the only network wipes the network state and the secure store and returns
        // onboarding to its first-time state. Otherwise the next network, n2, becomes current and
        // is persisted, e.g. 3 networks leave a map of 2.
        if (networks == 1) {
            QVERIFY(!AppState::userCurrentNetwork);
            QVERIFY(AppState::userNetworkMap.empty());
            QVERIFY(m_stores->secure->items().isEmpty());
            QCOMPARE(m_stores->defaults->values().value(prefs::isEncryptedApp3Key), QVariant(false));
            QCOMPARE(run(getCurrentOnboardingState()), OnboardingState::firstTime);
        } else {
            QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>("n2"));
            QCOMPARE(int(AppState::userNetworkMap.size()), networks - 1);
            QCOMPARE(run(getUserNetworkStoredData())->networkID, std::optional<std::string>("n2"));
        }
    }

    void aFailingLocalStepOffersTheActionsAgain()
    {
        QVERIFY(run(storeNetworks({sampleNetwork("n1", "d1", std::string("Home")), sampleNetwork("n2", "d2", std::nullopt)})));
        setRemoveDeviceSelfCall([](ZarvoNetworkModel) -> QCoro::Task<bool> { co_return true; });
        // Deleting n1's item fails, so the local step of the leave fails after the backend has
        // agreed.
        m_stores->secure->setFailingDeletes({storeItemName(storekeys::networkItemKey("n1"))});
        LeaveConfirmViewModel vm;
        vm.open();
        vm.setText(QStringLiteral("Understood"));
        QSignalSpy left(&vm, &LeaveConfirmViewModel::leftToOnboarding);
        runVoid(vm.confirmAsync());
        QCOMPARE(left.count(), 0);
        // After the failure the sequence is no longer leaving and shows the failure text, so
        // confirm can be used again.
        QVERIFY(!vm.leaving());
        QCOMPARE(vm.failureText(), QStringLiteral("Failed to leave Zarvo Network Home, please try again."));
        QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>("n1"));
        // The actions are offered again: once the store works, confirm finishes the leave.
        m_stores->secure->setFailingDeletes({});
        runVoid(vm.confirmAsync());
        QCOMPARE(left.count(), 1);
        QCOMPARE(vm.failureText(), QString());
        QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>("n2"));
    }

    void aClosedDialogIsNotTouchedOnResume()
    {
        QVERIFY(run(storeNetworks({sampleNetwork("n1", "d1", std::string("Home"))})));
        setRemoveDeviceSelfCall([](ZarvoNetworkModel) -> QCoro::Task<bool> {
            // A 5000 ms delay keeps the leave in flight while the view model is destroyed.
            co_await delayFor(5000);
            co_return true;
        });
        auto vm = std::make_unique<LeaveConfirmViewModel>();
        vm->open();
        vm->setText(QStringLiteral("understood"));
        // confirm starts the sequence without waiting for it, so leaving() is already true on the
        // next line.
        vm->confirm();
        QVERIFY(vm->leaving());
        // Destroys the view model mid-leave; advancing 10,000 ms then runs past the 5000 ms delay.
        vm.reset();
        m_time->advance(10'000);
        QVERIFY(!AppState::userCurrentNetwork);  // the sequence itself ran to its end
    }

private:
    // Forwards to stored.
    bool stored_(const std::string &id) const { return stored(id); }
};

QTEST_MAIN(TstContainer)
#include "tst_container.moc"
