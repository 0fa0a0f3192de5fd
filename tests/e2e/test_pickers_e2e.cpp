// The device search, the hub selection and the exit-node picker against a devbackend over HTTPS,
// in an own network filled by "/admin/demo/populate": a search and a removal (also of a device
// that uses an exit node, and under a "deviceRemove" fault), a move to another hub with the new
// role visible in the next listing, and choosing an exit node for another device. The tunnel is
// a fake plug-in; everything else is real.
#include "app/tunnel/tunnelutils.h"
#include "app/util/translations.h"
#include "ui/exitnode/exitnodeviewmodel.h"
#include "ui/groups/groupselectionviewmodel.h"
#include "ui/kit/elements.h"
#include "ui/search/searchdevicesviewmodel.h"
#include "ui/wiring/servicewiring.h"
#include "networkse2e.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace zarvo;
using zarvo::testing::Json;

class TestPickersE2e : public QObject, private zarvo::testing::NetworksE2e
{
    Q_OBJECT

    Json m_demo;  // the answer of /admin/demo/populate
    bool pump(const std::function<bool()> &done) { return NetworksE2e::pump(done, 30'000); }

    // A fresh account that owns a network with the demo members, listed.
    void ownPopulatedNetwork()
    {
        newAccount();
        auto created = run(ApiCaller::shared().createNetwork("myZarvoNetwork"));
        QVERIFY(created && *created);
        QVERIFY(run(saveCurrentNetworkWithNetworkSetupResponse(**created)).value_or(false));
        const auto populated = m_server.admin("POST", QStringLiteral("/admin/demo/populate"), {{"networkID", *(*created)->networkID}});
        QVERIFY(populated);
        m_demo = *populated;
        QVERIFY(run(ApiCaller::shared().listGroups()).value_or(std::nullopt));
    }
    std::string demo(const char *key) const { return m_demo.value(key, std::string()); }
    const Device *listed(const std::string &deviceID) const
    {
        for (const Device &device : AppState::currentDeviceList->devices)
            if (device.deviceID == deviceID)
                return &device;
        return nullptr;
    }
    QStringList rows(DeviceRowsModel *model) const
    {
        QStringList titles;
        for (int i = 0; i < model->rowCount(); ++i)
            titles << model->data(model->index(i), DeviceRowsModel::ContentRole).toMap().value("title").toString();
        return titles;
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(initTranslations());
        startServer();
        Elements::instance().setNavigatorReady(true);
        Elements::instance().setDeviceRowContextProvider(deviceRowContextFromAppState);
    }
    void cleanup()
    {
        m_server.clearFaults();
        if (m_time)
            m_time->advance(20'000);
    }
    void cleanupTestCase() { stopServer(); }

    void searchAndRemove_data()
    {
        QTest::addColumn<bool>("fault");
        QTest::newRow("removed") << false;
        QTest::newRow("deviceRemove fails") << true;
    }
    void searchAndRemove()
    {
        QFETCH(bool, fault);
        ownPopulatedNetwork();
        const std::string phone = demo("exitUserDeviceID");  // "Travel Phone" routes through "Amsterdam Exit"
        QVERIFY(Utils::isDeviceUsingExitNode(phone));
        SearchDevicesViewModel vm;
        vm.load();
        // Rows show the saved name: the device information's name ("Android") unless named here.
        QVERIFY(rows(vm.devices()).contains(QStringLiteral("Android")));
        vm.setQuery(QStringLiteral("TRAVEL"));  // its nickname, "Travel Phone"
        QCOMPARE(rows(vm.devices()), QStringList{"Android"});
        const QString address = vm.options(QString::fromStdString(phone)).value("address").toString();
        QVERIFY(address.startsWith(QStringLiteral("10.")));
        QVERIFY(vm.options(QString::fromStdString(phone)).value("showRemove").toBool());

        if (fault)
            QVERIFY(m_server.fault({{"scope", "function"}, {"function", "deviceRemove"}, {"kind", "status"}, {"status", 500}, {"count", 10}}));
        QSignalSpy messages(&vm, &SearchDevicesViewModel::messageShown);
        vm.remove(QString::fromStdString(phone));
        QVERIFY(pump([&] { return messages.count() > 0 && !vm.busy(); }));
        if (fault) {
            QCOMPARE(messages.first().first().toString(), QStringLiteral("Failed to remove Android (%1), please try again.").arg(address));
            QCOMPARE(rows(vm.devices()), QStringList{"Android"});
            return;
        }
        QCOMPARE(messages.first().first().toString(), QStringLiteral("Android (%1) removed successfully").arg(address));
        QVERIFY(vm.empty());  // reloaded from the new listing, still searched for "TRAVEL"
        // The backend dropped it from the exit node's users as well.
        QVERIFY(!listed(phone));
        QVERIFY(!Utils::isDeviceUsingExitNode(phone));
    }

    void moveShowsTheNewRole()
    {
        ownPopulatedNetwork();
        const std::string desktop = demo("bothHubsDeviceID");
        const std::string office = demo("groupID");
        QCOMPARE(AppState::allGroups.size(), std::size_t(2));
        const std::string home = AppState::allGroups[0].groupID == office ? AppState::allGroups[1].groupID : AppState::allGroups[0].groupID;

        GroupSelectionViewModel vm;
        vm.open(QString::fromStdString(desktop), true, false);
        QVariantList entries = vm.entries();
        QVERIFY(entries[0].toMap().value("selected").toBool() && entries[1].toMap().value("selected").toBool());
        // Administers Office, a blind node in the default hub.
        const int officeIndex = entries[0].toMap().value("groupID").toString() == QString::fromStdString(office) ? 0 : 1;
        vm.setHubAdmin(officeIndex, true);
        vm.setBlind(1 - officeIndex, true);
        const std::optional<GroupSelectionResult> chosen = vm.selection()->result();
        QVERIFY(chosen);
        QVERIFY(run(ApiCaller::shared().editDeviceNameAndGroups(desktop, "", chosen->groupAdminIDs, chosen->groupIDs,
                                                                chosen->isNetworkAdmin)).value_or(false));
        QVERIFY(run(ApiCaller::shared().listGroups()).value_or(std::nullopt));
        const Device *moved = listed(desktop);
        QVERIFY(moved && moved->groupAdminIDs && moved->groupAdminIDs->contains(office));
        QVERIFY(moved->groupIDs && moved->groupIDs->find(home) && !*moved->groupIDs->find(home));
        QVERIFY(!moved->isNetworkAdmin);

        // Reopened, the selection starts from the new role; as a network admin it is a plain member.
        vm.open(QString::fromStdString(desktop), true, false);
        QVERIFY(vm.entries()[officeIndex].toMap().value("hubAdmin").toBool());
        QVERIFY(vm.entries()[1 - officeIndex].toMap().value("blind").toBool());
        vm.setNetworkAdmin(true);
        const std::optional<GroupSelectionResult> admin = vm.selection()->result();
        QVERIFY(admin && admin->groupAdminIDs.empty());
        QVERIFY(run(ApiCaller::shared().editDeviceNameAndGroups(desktop, "", admin->groupAdminIDs, admin->groupIDs,
                                                                admin->isNetworkAdmin)).value_or(false));
        QVERIFY(run(ApiCaller::shared().listGroups()).value_or(std::nullopt));
        moved = listed(desktop);
        QVERIFY(moved && moved->isNetworkAdmin);
        QVERIFY(moved->groupIDs && *moved->groupIDs->find(home) && *moved->groupIDs->find(office));
    }

    void chooseAnExitNodeForAnotherDevice()
    {
        ownPopulatedNetwork();
        const std::string desktop = demo("bothHubsDeviceID");
        const std::string exit = demo("exitNodeDeviceID");
        AppState::userSavedDeviceNamesMap.set(exit, "Amsterdam");  // named on this device
        ExitNodeViewModel vm;
        vm.open(QString::fromStdString(desktop));
        QCOMPARE(vm.targetName(), QStringLiteral("Shared Desktop"));
        // An admin is offered every exit node: "Amsterdam Exit" and the VPN server.
        QCOMPARE(vm.candidates()->rowCount(), 2);
        QVERIFY(!vm.searchVisible());
        QSignalSpy closing(&vm, &ExitNodeViewModel::closeRequested);
        QSignalSpy messages(&vm, &ExitNodeViewModel::messageShown);
        vm.select(QString::fromStdString(exit));
        QVERIFY(vm.progress());
        QVERIFY(pump([&] { return !vm.progress(); }));
        QCOMPARE(closing.count(), 1);
        QCOMPARE(messages.first().first().toString(), QStringLiteral("Amsterdam Is acting as exit node"));
        QVERIFY(run(ApiCaller::shared().listGroups()).value_or(std::nullopt));
        QVERIFY(Utils::isDeviceUsingExitNode(desktop));

        // A refused "useExitNode": the failure text, the screen stays.
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", "useExitNode"}, {"kind", "status"}, {"status", 500}, {"count", 10}}));
        ExitNodeViewModel again;
        again.open(QString::fromStdString(demo("vpnDeviceID")));
        QSignalSpy failed(&again, &ExitNodeViewModel::messageShown);
        again.select(QString::fromStdString(exit));
        QVERIFY(pump([&] { return failed.count() > 0 && !again.progress(); }));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Failed to use Amsterdam As exit node, Please try again"));
    }
};

QTEST_MAIN(TestPickersE2e)
#include "test_pickers_e2e.moc"
