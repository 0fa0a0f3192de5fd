// The networks page, the switch dialog and the leave dialog against a devbackend over HTTPS:
// members added by an admin show within one refresh cycle; a confirmed removal leads to
// onboarding with the notice or to the second network; leaving and switching under a
// "deviceRemove" fault. The tunnel is a fake plug-in; everything else is real.
#include "app/api/apitestsupport.h"
#include "app/api/authservice.h"
#include "app/keys/keys.h"
#include "app/networks/addcode.h"
#include "app/networks/switching.h"
#include "app/tunnel/tunnelutils.h"
#include "ui/container/leaveconfirmviewmodel.h"
#include "ui/container/networkswitchviewmodel.h"
#include "ui/kit/elements.h"
#include "ui/networks/networkspageviewmodel.h"
#include "networkse2e.h"

#include "app/util/translations.h"

#include <QLocale>
#include <QUuid>
#include <QSignalSpy>
#include <QTest>

using namespace zarvo;
using zarvo::testing::DevBackend;
using zarvo::testing::FakeStores;
using zarvo::testing::Json;

class TestNetworksPageE2e : public QObject, private zarvo::testing::NetworksE2e
{
    Q_OBJECT

    // Stores the setup response as a network of this device (with its private key) and makes it
    // current.
    std::string keep(NetworkSetupResponse response)
    {
        const auto keys = run(getUserCurveKeys());
        [&] { QVERIFY(keys && *keys && response.wgConfig && response.networkID); }();
        if (!keys || !*keys || !response.wgConfig || !response.networkID)
            return {};
        response.wgConfig->interface.privateKey = (*keys)->privateKey;
        ZarvoNetworkModel network;
        network.networkID = response.networkID;
        network.deviceID = response.deviceID;
        network.friendlyName = response.networkName;
        network.networkSetupResponse = response;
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
        auto vm = std::make_unique<NetworksPageViewModel>();
        NetworksPageServices services = NetworksPageServices::app();
        services.isVPNConnected = []() -> QCoro::Task<bool> { co_return true; };
        services.getTunnelConnected = []() -> QCoro::Task<bool> { co_return true; };
        vm->setServices(services);
        return vm;
    }
    // A fresh pairing code, registered by a simulated device as a pending request.
    QString pendingCode()
    {
        const QString hex = QUuid::createUuid().toString(QUuid::Id128).toUpper();
        const QString code = hex.left(4) + QLatin1Char('-') + hex.mid(4, 4) + QLatin1Char('-') + hex.mid(8, 4);
        [&] { QVERIFY(m_server.admin("POST", QStringLiteral("/admin/pending"), {{"code", code.toStdString()}})); }();
        return code;
    }
    // The nickname sheet answered with the name; waits until the add ended.
    bool answerNickname(NetworksPageViewModel &vm, QSignalSpy &sheets, const QString &name)
    {
        if (!pump([&] { return sheets.count() > 0; }, 2000))
            return false;
        sheets.clear();
        Elements::instance().nicknameConfirm(nullptr, name);
        Elements::instance().presentationClosed(QStringLiteral("nickname"));
        return pump([&] { return !vm.busy() && !vm.loading(); }, 20'000);
    }
    // Confirms the device (or hub) option and waits for the action's message.
    QString runOption(NetworksPageViewModel &vm, const QString &target, const QString &option, bool hub = false)
    {
        QSignalSpy messages(&vm, &NetworksPageViewModel::messageShown);
        hub ? vm.hubTapped(target) : vm.deviceTapped(target);
        vm.chooseOption(option);
        if (vm.confirmShowing())
            vm.confirmAccepted();
        pump([&] { return messages.count() > 0 && !Elements::instance().loadingShowing(); }, 20'000);
        return messages.isEmpty() ? QString() : messages.last().first().toString();
    }
    static std::optional<Device> listed(const std::string &deviceID)
    {
        if (AppState::currentDeviceList)
            for (const Device &device : AppState::currentDeviceList->devices)
                if (device.deviceID == deviceID)
                    return device;
        return std::nullopt;
    }
    std::unique_ptr<NetworksPageViewModel> shownPage()
    {
        AppState::currentTab = TabsEnum::home;
        auto vm = page();
        vm->start();
        [&] { QVERIFY(pump([&] { return vm->body() == QStringLiteral("hubs") && !vm->loading(); }, 5000)); }();
        [&] { QVERIFY(pump([] { return !Utils::isInTunnelReconnectCooldown(); }, Utils::kReconnectCooldownMs)); }();
        return vm;
    }
    Json member(const std::string &networkID, const char *nickname, bool exitNode = false)
    {
        const auto added = m_server.admin("POST", QStringLiteral("/admin/devices"),
                                          {{"networkID", networkID}, {"nickname", nickname}, {"exitNode", exitNode}, {"broadcast", false}});
        [&] { QVERIFY(added); }();
        return added ? *added : Json::object();
    }
    bool refreshed(NetworksPageViewModel &vm)
    {
        return zarvo::testing::runVoid(vm.refresh(false), m_time.get());
    }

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
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(initTranslations());
        startServer();
        Elements::instance().setNavigatorReady(true);
    }
    void cleanup()
    {
        m_server.clearFaults();
        m_server.admin("DELETE", QStringLiteral("/admin/membership"), Json::object());
        setRemoveDeviceSelfCall({});
        if (m_time)
            m_time->advance(10'000);
    }
    void cleanupTestCase() { stopServer(); }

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
        const qint64 added = Time::nowMs();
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
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", "listNetworkGroups"}, {"kind", "notFound"}, {"count", 20}}));
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/membership"), {{"deviceID", deviceID}, {"pending", 0}, {"then", "removed"}}));
        QVERIFY(pump([&] { return onboarding.count() > 0; }, 30'000));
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
        dialog.resetForTests();
        QVERIFY(dialog.showSwitchNetwork());
        QVERIFY(zarvo::testing::runVoid(dialog.selectNetworkAsync(QString::fromStdString(own)), m_time.get()));
        QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>(own));
        QVERIFY(zarvo::testing::runVoid(dialog.selectNetworkAsync(QString::fromStdString(demo)), m_time.get()));
        QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>(demo));

        LeaveConfirmViewModel leave;
        leave.open();
        leave.setText(QStringLiteral("Understood "));
        QSignalSpy left(&leave, &LeaveConfirmViewModel::leftToOnboarding);
        QVERIFY(zarvo::testing::runVoid(leave.confirmAsync(), m_time.get()));
        m_time->advance(100);
        QCOMPARE(Elements::instance().snackBar()->text(), snack);
        QCOMPARE(left.count(), 1);
        QCOMPARE(AppState::userCurrentNetwork->networkID, std::optional<std::string>(own));
    }
    void addByLinkAndByTypedCode()
    {
        newAccount();
        createOwnNetwork();
        auto vm = shownPage();
        QSignalSpy sheets(&Elements::instance(), &Elements::nicknameSheetRequested);

        // A link (the QR content of the new device) adds a device.
        vm->processCode(QStringLiteral("zarvonetworks://add/") + pendingCode(), false);
        QVERIFY(answerNickname(*vm, sheets, QStringLiteral("Den")));
        QVERIFY(pump([&] { return hasRow(vm->hubs(), QStringLiteral("Den")); }, 10'000));

        // The typed code: masked, appended to the user link, and still added as a device.
        const QString code = pendingCode();
        vm->addDeviceTapped();
        vm->setCodeText(QString(code).remove(QLatin1Char('-')).toLower());
        QCOMPARE(vm->codeText(), code.toLower());
        vm->setCodeText(code);
        QVERIFY(vm->submitCode());
        QVERIFY(answerNickname(*vm, sheets, QStringLiteral("Tablet")));
        QVERIFY(pump([&] { return hasRow(vm->hubs(), QStringLiteral("Tablet")); }, 10'000));

        // A code nobody registered: the backend refuses and the page keeps its list.
        const int rows = vm->hubs()->rowCount();
        QSignalSpy messages(vm.get(), &NetworksPageViewModel::messageShown);
        vm->processCode(QStringLiteral("zarvonetworks://add/ZZZZ-ZZZZ-ZZZZ"), false);
        QVERIFY(answerNickname(*vm, sheets, QStringLiteral("Nobody")));
        QCOMPARE(messages.last().first().toString(), QStringLiteral("Failed to add Device"));
        QCOMPARE(vm->hubs()->rowCount(), rows);

        // A garbled answer to "addDevice" is a failure too.
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/answers"), {{"function", "addDevice"}, {"answer", {{"garbage", true}}}}));
        vm->processCode(QStringLiteral("zarvonetworks://add/") + pendingCode(), false);
        QVERIFY(answerNickname(*vm, sheets, QStringLiteral("Garbled")));
        QCOMPARE(messages.last().first().toString(), QStringLiteral("Failed to add Device"));
        m_server.admin("DELETE", QStringLiteral("/admin/answers"), Json::object());
    }

    void exitNodeActionsAndRemoval()
    {
        newAccount();
        const std::string networkID = createOwnNetwork();
        const std::string exitID = member(networkID, "Exit", true).value("deviceID", "");
        const std::string phoneID = member(networkID, "Phone").value("deviceID", "");
        const std::string tabletID = member(networkID, "Tablet").value("deviceID", "");
        auto vm = shownPage();
        QVERIFY(refreshed(*vm));
        QVERIFY(listed(exitID) && listed(phoneID));
        const QString exit = QString::fromStdString(exitID), phone = QString::fromStdString(phoneID);

        // Broadcast (offered for an exit node not broadcast yet), then a device uses it; its sheet
        // offers stopping that.
        vm->deviceTapped(exit);
        QVERIFY(vm->sheetOptions().at(1).toMap().value("option") == QStringLiteral("broadcast"));
        vm->closeSheet();
        QVERIFY(runOption(*vm, exit, QStringLiteral("broadcast")).endsWith(QStringLiteral(") broadcasted as exit node successfully")));
        QVERIFY(refreshed(*vm));
        QVERIFY(listed(exitID)->broadcastedAsExitNode);
        QVERIFY(run(ApiCaller::shared().useExitNode(exitID, phoneID)).value_or(false));
        QVERIFY(refreshed(*vm));
        vm->deviceTapped(phone);
        QVERIFY(vm->sheetOptions().at(1).toMap().value("label") == getString(QStringLiteral("stop_exit_node_for_this_device")));
        vm->chooseOption(QStringLiteral("exitNode"));
        QVERIFY(pump([&] { return !Utils::isDeviceUsingExitNode(phoneID); }, 20'000));

        // Removing a device that uses the exit node stops that first.
        QVERIFY(run(ApiCaller::shared().useExitNode(exitID, phoneID)).value_or(false));
        QVERIFY(refreshed(*vm));
        QVERIFY(Utils::isDeviceUsingExitNode(phoneID));
        QCOMPARE(runOption(*vm, phone, QStringLiteral("remove")),
                 QStringLiteral("Phone (%1) removed successfully").arg(QString::fromStdString(listed(phoneID) ? *listed(phoneID)->ipDevice : "")));
        QVERIFY(pump([&] { return !listed(phoneID); }, 20'000));

        QVERIFY(runOption(*vm, exit, QStringLiteral("stopBroadcast")).endsWith(QStringLiteral("stopped broadcasting as exit node successfully")));
        QVERIFY(refreshed(*vm));
        QVERIFY(!listed(exitID)->broadcastedAsExitNode);

        // Under faults the failure texts, and the list stays.
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", "deviceRemove"}, {"kind", "status"}, {"status", 500}, {"count", 10}}));
        QVERIFY(runOption(*vm, QString::fromStdString(tabletID), QStringLiteral("remove")).startsWith(QStringLiteral("Failed to remove Tablet (")));
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", "broadcastAsExitNode"}, {"kind", "notJson"}, {"count", 10}}));
        QVERIFY(runOption(*vm, exit, QStringLiteral("broadcast")).startsWith(QStringLiteral("Failed to broadcast ")));
        QVERIFY(hasRow(vm->hubs(), QStringLiteral("Tablet")));
    }

    void hubsAndMoves()
    {
        newAccount();
        const std::string networkID = createOwnNetwork();
        const std::string laptopID = member(networkID, "Laptop").value("deviceID", "");
        auto vm = shownPage();
        vm->newHubTapped();
        QVERIFY(vm->submitHubName(QStringLiteral("Lab")));
        QVERIFY(pump([&] { return !vm->busy() && !vm->loading() && vm->hubs()->rowCount() > 0; }, 20'000));
        QVERIFY(refreshed(*vm));
        std::string labID;
        for (const GroupModel &group : vm->groups())
            if (group.groupName == "Lab")
                labID = group.groupID;
        QVERIFY(!labID.empty());

        // Move the laptop into Lab as its hub admin: the new role is listed.
        QSignalSpy messages(vm.get(), &NetworksPageViewModel::messageShown);
        const QString laptop = QString::fromStdString(laptopID);
        vm->moveDevice(laptop, {{"groupIDs", QVariantMap{{QString::fromStdString(labID), true}}},
                                {"groupAdminIDs", QVariantMap{{QString::fromStdString(labID), true}}},
                                {"isNetworkAdmin", false}});
        QVERIFY(pump([&] { return messages.count() > 0 && !Elements::instance().loadingShowing(); }, 20'000));
        QCOMPARE(messages.last().first().toString(), QStringLiteral("Device updated successfully"));
        QVERIFY(refreshed(*vm));
        QVERIFY(listed(laptopID)->groupAdminIDs && listed(laptopID)->groupAdminIDs->contains(labID));

        // A hub with a device only explains; an empty one is deleted.
        vm->hubTapped(QString::fromStdString(labID));
        vm->chooseOption(QStringLiteral("delete"));
        QCOMPARE(vm->confirmLabel(), getString(QStringLiteral("got_it")));
        vm->confirmAccepted();
        vm->moveDevice(laptop, {{"groupIDs", QVariantMap{{QString::fromStdString(vm->groups().front().groupID), true}}}});
        QVERIFY(pump([&] { return messages.count() > 1 && !Elements::instance().loadingShowing(); }, 20'000));
        QVERIFY(refreshed(*vm));
        QCOMPARE(runOption(*vm, QString::fromStdString(labID), QStringLiteral("delete"), true), QStringLiteral("Lab deleted successfully"));

        // Creating under a fault: the failure text, the busy mark cleared.
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", "createGroupForNetwork"}, {"kind", "status"}, {"status", 500}, {"count", 10}}));
        vm->newHubTapped();
        vm->submitHubName(QStringLiteral("Broken"));
        QVERIFY(pump([&] { return !vm->busy() && messages.count() > 2; }, 20'000));
        QCOMPARE(messages.last().first().toString(), getString(QStringLiteral("failed_to_create_hub")));
    }

    void aNonAdminGetsOnlyLocalOptions()
    {
        newAccount();
        joinDemoNetwork();
        auto vm = shownPage();
        QCOMPARE(AppState::userRole, ZarvoNetworksRole::device);
        QVERIFY(!vm->showAddDevice() && !vm->showNewHub());
        const GroupModel &hub = vm->groups().front();
        QVERIFY(hub.devices && !hub.devices->empty());
        vm->deviceTapped(QString::fromStdString(hub.devices->begin()->first));
        QStringList options;
        for (const QVariant &entry : vm->sheetOptions())
            options << entry.toMap().value("option").toString();
        QVERIFY(options == QStringList({"editName", "copyAddress", "cancel"}) || options == QStringList({"editName", "cancel"}));
        vm->closeSheet();
        QSignalSpy messages(vm.get(), &NetworksPageViewModel::messageShown);
        vm->hubTapped(QString::fromStdString(hub.groupID));
        vm->chooseOption(QStringLiteral("delete"));
        QCOMPARE(messages.last().first().toString(), QStringLiteral("You do not have permission to delete this Mirrel Hub"));
        // A link reaches a non-admin too: nothing is sent, the role check says why.
        const int requests = ApiCaller::shared().requestCount();
        vm->addMember(QStringLiteral("ABCD-EFGH-JKLM"), QStringLiteral("x"), true);
        QCOMPARE(messages.last().first().toString(), getString(QStringLiteral("no_permission_for_action")));
        QCOMPARE(ApiCaller::shared().requestCount(), requests);
    }
};

QTEST_MAIN(TestNetworksPageE2e)
#include "test_networks_page_e2e.moc"
