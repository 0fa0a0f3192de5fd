// The networks page's device and hub actions on the virtual clock: options sheets, confirmations
// that start their action 500 ms after closing, the loading dialog on every path, the role checked
// again when an action runs, the exit-node tile and picker, moving, renaming, hubs, and adding by
// typed code or pending link. The backend is a fake that answers after 100 ms.
#include "app/networks/addcode.h"
#include "app/networks/deviceactions.h"
#include "app/util/translations.h"
#include "ui/kit/elements.h"
#include "ui/networks/networkspageviewmodel.h"
#include "ui/networkstestsupport.h"
#include "ui/shell/notify.h"
#include "ui/shell/shellstate.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace zarvo;
using namespace zarvo::test;

namespace {

// The fake backend's answer delay. Tests wait 3 × kAnswerMs or 1000 ms so that chained calls, such
// as two calls in a row taking 200 ms, are all answered before they assert.
constexpr qint64 kAnswerMs = 100;

// The backend: every call is logged with its time and answered after kAnswerMs.
struct Backend {
    // calls and times run in step: times[i] is the clock reading when calls[i] was made.
    QStringList calls;
    std::vector<qint64> times;
    // Every fake call returns this value, so one flag switches a whole flow between success and
    // failure.
    bool answer = true;
    // What exitNodeUsedBy reports for any device ID: empty means the device uses no exit node.
    std::optional<Device> exitNode;
    // What addUserOrDevice hands back; empty makes the add count as refused.
    std::optional<NetworkSetupResponse> added;
    // Counts the page service's refresh, which is kept apart from the action backend's "update"
    // entry in calls.
    int refreshes = 0;
    int hardStops = 0;
    // The clock time of the last hard stop, or -1 if none has happened.
    qint64 hardStopAt = -1;

    QCoro::Task<bool> call(QString what)
    {
        // The call is logged before the wait, so times holds when each call started, not when it
        // was answered.
        calls << what;
        times.push_back(Time::nowMs());
        co_await delayFor(kAnswerMs);
        co_return answer;
    }
    DeviceActionBackend actions()
    {
        // The lambdas capture this raw pointer, so they rely on m_backend keeping its address.
        // init assigns a fresh value into the same member and then installs new lambdas.
        Backend *b = this;
        DeviceActionBackend a;
        a.exitNodeUsedBy = [b](std::string id) -> QCoro::Task<std::optional<Device>> {
            co_await b->call(QStringLiteral("exitNodeUsedBy ") + QString::fromStdString(id));
            co_return std::optional<Device>(b->exitNode);  // a copy: co_return moves a named member
        };
        a.stopExitNode = [b](std::string exit, std::string id) {
            return b->call(QStringLiteral("stopExitNode %1 %2").arg(QString::fromStdString(exit), QString::fromStdString(id)));
        };
        a.removeDevice = [b](std::string id, NetworkSetupResponse) { return b->call(QStringLiteral("remove ") + QString::fromStdString(id)); };
        a.broadcastExitNode = [b](std::string id) { return b->call(QStringLiteral("broadcast ") + QString::fromStdString(id)); };
        a.stopBroadcastExitNode = [b](std::string id) { return b->call(QStringLiteral("stopBroadcast ") + QString::fromStdString(id)); };
        // Writes groups, then group admins, then the network admin flag into one string, in map
        // order. The bools print as 1 or 0, which is the form moveToHubs expects.
        a.editDevice = [b](std::string id, std::string, OrderedMap<bool> admins, OrderedMap<bool> groups, bool admin) {
            QStringList parts{QString::fromStdString(id)};
            for (const auto &[g, v] : groups)
                parts << QStringLiteral("%1=%2").arg(QString::fromStdString(g)).arg(v);
            for (const auto &[g, v] : admins)
                parts << QStringLiteral("admin:%1=%2").arg(QString::fromStdString(g)).arg(v);
            parts << QStringLiteral("networkAdmin=%1").arg(admin);
            return b->call(QStringLiteral("edit ") + parts.join(QLatin1Char(' ')));
        };
        a.removeGroup = [b](GroupModel g) { return b->call(QStringLiteral("removeGroup ") + QString::fromStdString(g.groupID)); };
        a.createGroup = [b](GroupModel g) { return b->call(QStringLiteral("createGroup ") + QString::fromStdString(g.groupName)); };
        a.addUserOrDevice = [b](std::string code, std::string nick, NetworkSetupResponse) -> QCoro::Task<std::optional<NetworkSetupResponse>> {
            co_await b->call(QStringLiteral("add %1 %2").arg(QString::fromStdString(code), QString::fromStdString(nick)));
            co_return std::optional<NetworkSetupResponse>(b->added);
        };
        // The action backend's reconciliation appears as "update" in calls, which is how
        // exitNodeOptions sees it after a stop.
        a.updateToShowUsingExitNode = [b]() -> QCoro::Task<void> {
            co_await b->call(QStringLiteral("update"));
        };
        return a;
    }
    // Only the refresh and the hard stop are recorded; the other page services answer success at
    // once.
    NetworksPageServices page()
    {
        Backend *b = this;
        NetworksPageServices s;
        s.updateToShowUsingExitNode = [b]() -> QCoro::Task<void> {
            ++b->refreshes;
            co_return;
        };
        s.isVPNConnected = []() -> QCoro::Task<bool> { co_return true; };
        s.startTunnelWithConfig = [](WgConfigModel) -> QCoro::Task<bool> { co_return true; };
        s.getTunnelConnected = []() -> QCoro::Task<bool> { co_return true; };
        s.tunnelDenied = [] { return false; };
        // The hard stop records its clock time so exitNodeTile can measure its delay from the
        // confirmation.
        s.hardStopExitNode = [b]() -> QCoro::Task<bool> {
            ++b->hardStops;
            b->hardStopAt = Time::nowMs();
            co_return true;
        };
        s.loadRegions = []() -> QCoro::Task<void> { co_return; };
        s.loadNotifications = []() -> QCoro::Task<void> { co_return; };
        s.lastTunnelFailure = [] { return QString(); };
        return s;
    }
};

Device member(const std::string &id, const std::string &name)
{
    Device d;
    d.deviceID = id;
    d.deviceInfo = DeviceInfo{name, std::nullopt};
    // The last octet is 10 plus the length of the ID: "laptop" gives 16 and "exit" gives 14, the
    // addresses in the expected messages.
    d.ipDevice = "10.7.0." + std::to_string(10 + id.size());
    return d;
}

QStringList optionNames(const NetworksPageViewModel &vm)
{
    QStringList names;
    // Reads the "option" key of each entry, keeping the sheet's order.
    for (const QVariant &entry : vm.sheetOptions())
        names << entry.toMap().value(QStringLiteral("option")).toString();
    return names;
}

}  // namespace

class TstDeviceActions : public QObject, private TunnelWorld
{
    Q_OBJECT
    std::unique_ptr<UiStores> m_stores;
    Backend m_backend;

    // The network "n1" of this device "me" with hubs "Home" (me, laptop, exit, user) and an empty
    // "Spare"; "exit" is a broadcast exit node that "user" routes through.
    std::unique_ptr<NetworksPageViewModel> page(ZarvoNetworksRole role = ZarvoNetworksRole::owner)
    {
        // The immediately called lambda lets QVERIFY, which needs a void function to return from,
        // be used inside a function that returns a pointer.
        [&] { QVERIFY(runFor(*m_time, storeNetworks({sampleNetwork("n1", "me", std::string("Home"))})).value_or(false)); }();
        Device exit = member("exit", "Exit");
        // "exit" is an exit node in use with "user" as its peer, and it broadcasts; this drives
        // the stop variants of the options for "user" and "exit".
        exit.exitNode = ExitNode{};
        exit.exitNode->isInUse = true;
        exit.exitNode->peers = OrderedMap<WgPeerModel>{{"user", WgPeerModel{}}};
        exit.broadcastedAsExitNode = true;
        // This order (me, laptop, exit, user) is what later tests index into with devices[1],
        // devices[2] and erase of the first entry.
        const std::vector<Device> devices{member("me", "Mine"), member("laptop", "Laptop"), exit, member("user", "User")};
        GroupModel home, spare;
        home.groupID = "g1";
        home.groupName = "Home";
        // The devices map has to be set to an empty map before devices can be added to it.
        home.devices = OrderedMap<Device>{};
        for (const Device &d : devices)
            home.devices->set(d.deviceID, d);
        spare.groupID = "g2";
        spare.groupName = "Spare";
        // The view model reads these shared AppState values, so they are set before it is created.
        AppState::allGroups = {home, spare};
        AppState::currentDeviceList = DeviceList{devices};
        AppState::userRole = role;
        auto vm = std::make_unique<NetworksPageViewModel>();
        vm->setServices(m_backend.page());
        vm->start();
        // The 10 ms lets work that start scheduled run; pendingLinkHalfASecondAfterStart counts
        // from this point.
        m_time->advance(10);
        return vm;
    }

private slots:
    void initTestCase() { startPageTestCase(); }
    void init()
    {
        restartTunnelWorld();
        m_stores = std::make_unique<UiStores>();
        // A fresh fake for every test, installed as the current action backend before any view
        // model exists.
        m_backend = Backend{};
        DeviceActionBackend::setCurrent(m_backend.actions());
        AppState::currentTab = TabsEnum::home;
        AppState::userID = "user1";
        AppState::userSavedDeviceNamesMap.set("x", "kept");
        // Clears any link left over from an earlier test, so only pendingLinkHalfASecondAfterStart
        // sets one.
        ShellState::setPendingAddDeviceLink(std::nullopt);
    }
    void cleanup()
    {
        // Runs 10 s of pending delays before the shared nickname sheet, error dialog and loading
        // dialog are cleared, so that nothing carries into the next test.
        m_time->advance(10'000);
        Elements::instance().presentationClosed(QStringLiteral("nickname"));
        Elements::instance().presentationClosed(QStringLiteral("error"));
        Elements::instance().dismissLoading();
    }
    void cleanupTestCase() { DeviceActionBackend::setCurrent({}); }

    void optionsSheets()
    {
        auto vm = page();
        // "user" routes through "exit", so option 1 is labelled as stopping the exit node.
        vm->deviceTapped(QStringLiteral("user"));
        QCOMPARE(vm->sheet(), QStringLiteral("device"));
        QCOMPARE(vm->sheetTitle(), QStringLiteral("User"));
        QCOMPARE(optionNames(*vm), QStringList({"move", "exitNode", "editName", "copyAddress", "remove", "cancel"}));
        QCOMPARE(vm->sheetOptions().at(1).toMap().value("label").toString(), getString(QStringLiteral("stop_exit_node_for_this_device")));
        vm->chooseOption(QStringLiteral("cancel"));
        QCOMPARE(vm->sheet(), QString());
        vm->hubTapped(QStringLiteral("g2"));
        // A hub sheet offers delete, describe and cancel.
        QCOMPARE(optionNames(*vm), QStringList({"delete", "describe", "cancel"}));
        vm->closeSheet();

        // Non-admins: their sheet, and the hub deletion's literal refusal.
        auto device = page(ZarvoNetworksRole::device);
        QSignalSpy messages(device.get(), &NetworksPageViewModel::messageShown);
        device->deviceTapped(QStringLiteral("laptop"));
        QCOMPARE(optionNames(*device), QStringList({"editName", "copyAddress", "cancel"}));
        device->hubTapped(QStringLiteral("g2"));
        device->chooseOption(QStringLiteral("delete"));
        // Deleting a hub is refused with a fixed message and no confirmation.
        QCOMPARE(messages.last().first().toString(), QStringLiteral("You do not have permission to delete this Mirrel Hub"));
        QVERIFY(!device->confirmShowing());
    }

    void confirmationsStartHalfASecondLater_data()
    {
        QTest::addColumn<QString>("target");   // a device ID, or "hub:" and a group ID
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("loading");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QString>("message");
        // Removing asks exitNodeUsedBy first, then removes. The messages combine the device name
        // with its derived address.
        QTest::newRow("remove") << "laptop" << "remove" << "remove_device" << "yes_remove_it" << "removing_device" << true
                                << "exitNodeUsedBy laptop, remove laptop" << "Laptop (10.7.0.16) removed successfully";
        QTest::newRow("remove fails") << "laptop" << "remove" << "remove_device" << "yes_remove_it" << "removing_device" << false
                                      << "exitNodeUsedBy laptop, remove laptop" << "Failed to remove Laptop (10.7.0.16), please try again.";
        // Stopping a broadcast is a single call to the backend.
        QTest::newRow("stop broadcasting") << "exit" << "stopBroadcast" << "stop_broadcasting_as_exit_node" << "yes_stop_broadcasting"
                                           << "stopping_broadcast_as_exit_node" << true << "stopBroadcast exit"
                                           << "Exit (10.7.0.14) stopped broadcasting as exit node successfully";
        QTest::newRow("stop broadcasting fails") << "exit" << "stopBroadcast" << "stop_broadcasting_as_exit_node" << "yes_stop_broadcasting"
                                                 << "stopping_broadcast_as_exit_node" << false << "stopBroadcast exit"
                                                 << "Failed to stop broadcasting Exit (10.7.0.14) as exit node, please try again.";
        // Spare (g2) has no devices, so it gets the delete confirmation and not the explanation.
        QTest::newRow("delete hub") << "hub:g2" << "delete" << "delete_mirrel_hub" << "yes_delete_it" << "deleting_mirrel_hub" << true
                                    << "removeGroup g2" << "Spare deleted successfully";
        QTest::newRow("delete hub fails") << "hub:g2" << "delete" << "delete_mirrel_hub" << "yes_delete_it" << "deleting_mirrel_hub"
                                          << false << "removeGroup g2" << "Failed to delete Spare, please try again.";
    }
    void confirmationsStartHalfASecondLater()
    {
        QFETCH(QString, target);
        QFETCH(QString, option);
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, loading);
        QFETCH(bool, answer);
        QFETCH(QString, calls);
        QFETCH(QString, message);
        auto vm = page();
        QSignalSpy messages(vm.get(), &NetworksPageViewModel::messageShown);
        m_backend.answer = answer;
        if (target.startsWith(QStringLiteral("hub:")))
            vm->hubTapped(target.mid(4));
        else
            vm->deviceTapped(target);
        vm->chooseOption(option);
        QCOMPARE(vm->sheet(), QString());  // the sheet closes first
        QVERIFY(vm->confirmShowing());
        QCOMPARE(vm->confirmTitle(), getString(title));
        QCOMPARE(vm->confirmLabel(), getString(label));
        // A brace left in the message would mean a placeholder that was not filled in.
        QVERIFY(!vm->confirmMessage().contains(QLatin1Char('{')));
        const int refreshes = m_backend.refreshes;
        vm->confirmAccepted();
        QVERIFY(!vm->confirmShowing());
        const qint64 closed = Time::nowMs();
        // 499 ms after the confirmation closes, neither the call nor the loading dialog has
        // started.
        m_time->advance(NetworksPageViewModel::kActionDelayMs - 1);
        QVERIFY(m_backend.calls.isEmpty());
        QVERIFY(!Elements::instance().loadingShowing());
        m_time->advance(1);
        // The first call starts exactly kActionDelayMs after the close, and the loading dialog
        // shows at that same moment.
        QCOMPARE(m_backend.times.front() - closed, NetworksPageViewModel::kActionDelayMs);
        QVERIFY(Elements::instance().loadingShowing());
        QCOMPARE(Elements::instance().loadingText(), getString(loading));
        // 300 ms covers both answers of the two-call remove with time to spare.
        m_time->advance(3 * kAnswerMs);
        QVERIFY(!Elements::instance().loadingShowing());  // on every path
        QCOMPARE(m_backend.calls.join(QStringLiteral(", ")), calls);
        QCOMPARE(messages.last().first().toString(), message);
        // Only a successful action refreshes the page.
        QCOMPARE(m_backend.refreshes > refreshes, answer);
    }

    void theRoleIsCheckedAgainWhenTheActionRuns()
    {
        auto vm = page();
        QSignalSpy messages(vm.get(), &NetworksPageViewModel::messageShown);
        vm->deviceTapped(QStringLiteral("laptop"));
        vm->chooseOption(QStringLiteral("remove"));
        vm->confirmAccepted();
        // The role changes during the 500 ms wait; the action checks it again when it runs and
        // refuses.
        AppState::userRole = ZarvoNetworksRole::device;  // a refresh read the new role meanwhile
        m_time->advance(1000);
        QVERIFY(m_backend.calls.isEmpty());
        QVERIFY(!Elements::instance().loadingShowing());
        QCOMPARE(messages.last().first().toString(), getString(QStringLiteral("no_permission_for_action")));

        // The same for a move whose group selection answers after the role changed.
        vm->moveDevice(QStringLiteral("laptop"), {{"groupIDs", QVariantMap{{"g1", true}}}});
        m_time->advance(1000);
        QVERIFY(m_backend.calls.isEmpty());
    }

    void aPageGoneWhileItsActionWaitsIsLeftAlone()
    {
        auto vm = page();
        vm->deviceTapped(QStringLiteral("laptop"));
        vm->chooseOption(QStringLiteral("remove"));
        vm->confirmAccepted();
        // 200 ms into the 500 ms wait the page is destroyed, and the delayed action then does
        // nothing.
        m_time->advance(200);
        vm.reset();
        m_time->advance(1000);
        QVERIFY(m_backend.calls.isEmpty());

        // Gone while the backend answers: the loading dialog is still dismissed.
        vm = page();
        vm->hubTapped(QStringLiteral("g2"));
        vm->chooseOption(QStringLiteral("delete"));
        vm->confirmAccepted();
        // At 510 ms the call has started and will answer at 600 ms, so the loading dialog is
        // showing when the page goes.
        m_time->advance(NetworksPageViewModel::kActionDelayMs + 10);
        QVERIFY(Elements::instance().loadingShowing());
        vm.reset();
        m_time->advance(1000);
        // The call that had started still finishes, and its loading dialog is dismissed even
        // though no page remains.
        QCOMPARE(m_backend.calls, QStringList({"removeGroup g2"}));
        QVERIFY(!Elements::instance().loadingShowing());
    }

    void aHubWithDevicesOnlyExplains()
    {
        auto vm = page();
        // Home (g1) holds devices, so delete shows only an explanation with a single button.
        vm->hubTapped(QStringLiteral("g1"));
        vm->chooseOption(QStringLiteral("delete"));
        QCOMPARE(vm->confirmTitle(), getString(QStringLiteral("unable_to_delete_mirrel_hub_title")));
        QCOMPARE(vm->confirmLabel(), getString(QStringLiteral("got_it")));
        vm->confirmAccepted();
        m_time->advance(1000);
        QVERIFY(!vm->confirmShowing());
        QVERIFY(m_backend.calls.isEmpty());
    }

    void exitNodeOptions()
    {
        auto vm = page();
        QSignalSpy picker(vm.get(), &NetworksPageViewModel::exitNodePickerRequested);
        QSignalSpy messages(vm.get(), &NetworksPageViewModel::messageShown);
        // A device that uses none: the picker, auto-refresh off until it closes.
        vm->deviceTapped(QStringLiteral("laptop"));
        vm->chooseOption(QStringLiteral("exitNode"));
        QCOMPARE(picker.count(), 1);
        QCOMPARE(picker.first().first().toString(), QStringLiteral("laptop"));
        // Auto-refresh stays off while the picker is open and comes back when it closes.
        QVERIFY(!vm->autoRefresh());
        vm->exitNodePickerClosed();
        QVERIFY(vm->autoRefresh());

        // A device that uses one: stopped, then the reconciliation; a refusal says so.
        m_backend.exitNode = AppState::currentDeviceList->devices[2];
        vm->deviceTapped(QStringLiteral("user"));
        vm->chooseOption(QStringLiteral("exitNode"));
        m_time->advance(1000);
        // Order: ask which exit node the device uses, stop it for this device, then reconcile with
        // "update".
        QCOMPARE(m_backend.calls, QStringList({"exitNodeUsedBy user", "stopExitNode exit user", "update"}));
        m_backend.calls.clear();
        // With a refusal the flow stops after the stop call, with no "update", and shows the
        // failure message.
        m_backend.answer = false;
        vm->deviceTapped(QStringLiteral("user"));
        vm->chooseOption(QStringLiteral("exitNode"));
        m_time->advance(1000);
        QCOMPARE(m_backend.calls, QStringList({"exitNodeUsedBy user", "stopExitNode exit user"}));
        QCOMPARE(messages.last().first().toString(), QStringLiteral("Failed to stop using the exit node, please try again."));

        // The rules of the other paths.
        const Device laptop = AppState::currentDeviceList->devices[1];
        // Facts are derived from laptop and then overridden to reach the two refusal branches,
        // which the sample network does not produce.
        DeviceOptionFacts facts = deviceOptionFacts(laptop);
        facts.networkHasExitNode = false;
        vm->runDeviceOption(laptop, DeviceOption::exitNode, facts);
        QCOMPARE(messages.last().first().toString(), QStringLiteral("Please create an exit node for the network first."));
        facts.networkHasExitNode = true;
        facts.exitRecord = true;
        vm->runDeviceOption(laptop, DeviceOption::exitNode, facts);
        QCOMPARE(messages.last().first().toString(), QStringLiteral("This device is an exit node and can not use another as Exit Node."));
    }

    void exitNodeTile()
    {
        auto vm = page();
        QSignalSpy picker(vm.get(), &NetworksPageViewModel::exitNodePickerRequested);
        vm->exitNodeTapped();
        QCOMPARE(picker.count(), 1);
        // The tile opens the picker for this device, "me".
        QCOMPARE(picker.first().first().toString(), QStringLiteral("me"));
        QVERIFY(!vm->autoRefresh());
        vm->exitNodePickerClosed();
        QVERIFY(vm->autoRefresh());

        // This device is not listed: nothing.
        AppState::currentDeviceList->devices.erase(AppState::currentDeviceList->devices.begin());
        vm->exitNodeTapped();
        QCOMPARE(picker.count(), 1);
        QVERIFY(vm->autoRefresh());

        // In use: the confirmation, then at once the hard stop, which calls 500 ms later.
        AppState::userCurrentNetwork->deviceIDExitNode = "exit";
        vm->exitNodeTapped();
        QCOMPARE(vm->confirmTitle(), getString(QStringLiteral("stop_exit_node_title")));
        QCOMPARE(vm->confirmLabel(), getString(QStringLiteral("yes_stop_it")));
        const qint64 confirmed = Time::nowMs();
        vm->confirmAccepted();
        // From the confirmation until the hard stop ends, the page is busy and auto-refresh is
        // off.
        QVERIFY(vm->busy());
        QVERIFY(!vm->autoRefresh());
        // 600 ms covers the hard stop delay measured on the next line.
        m_time->advance(600);
        QCOMPARE(m_backend.hardStopAt - confirmed, NetworksPageViewModel::kHardStopDelayMs);
        QVERIFY(!vm->busy());
    }

    void moveToHubs_data()
    {
        QTest::addColumn<QString>("deviceID");
        QTest::addColumn<bool>("showAdminSwitch");
        QTest::addColumn<bool>("initialAdmin");
        QTest::newRow("other device") << "laptop" << true << false;
        // The row data expect the admin switch to start on for "me" and off for "laptop".
        QTest::newRow("own device") << "me" << true << true;
    }
    void moveToHubs()
    {
        QFETCH(QString, deviceID);
        QFETCH(bool, showAdminSwitch);
        QFETCH(bool, initialAdmin);
        auto vm = page();
        QSignalSpy selection(vm.get(), &NetworksPageViewModel::groupSelectionRequested);
        QSignalSpy messages(vm.get(), &NetworksPageViewModel::messageShown);
        vm->deviceTapped(deviceID);
        vm->chooseOption(QStringLiteral("move"));
        QCOMPARE(selection.count(), 1);
        QCOMPARE(selection.first().at(0).toString(), deviceID);
        QCOMPARE(selection.first().at(1).toBool(), showAdminSwitch);
        QCOMPARE(selection.first().at(2).toBool(), initialAdmin);

        const int refreshes = m_backend.refreshes;
        // The group admin entry holds a string, yet the call shows admin:g1=1: any entry present
        // counts as set.
        vm->moveDevice(deviceID, {{"groupIDs", QVariantMap{{"g1", true}, {"g2", false}}},
                                  {"groupAdminIDs", QVariantMap{{"g1", QStringLiteral("any value")}}},
                                  {"isNetworkAdmin", true}});
        // A move shows its loading text at once, with no 500 ms confirmation delay.
        QCOMPARE(Elements::instance().loadingText(), getString(QStringLiteral("updating_device")));
        m_time->advance(1000);
        QCOMPARE(m_backend.calls, QStringList({QStringLiteral("edit %1 g1=1 g2=0 admin:g1=1 networkAdmin=1").arg(deviceID)}));
        QCOMPARE(messages.last().first().toString(), QStringLiteral("Device updated successfully"));
        // A successful move refreshes the page twice.
        QCOMPARE(m_backend.refreshes - refreshes, 2);
        QVERIFY(!Elements::instance().loadingShowing());
    }

    void aVpnServerHidesTheAdminSwitch()
    {
        auto vm = page();
        QSignalSpy selection(vm.get(), &NetworksPageViewModel::groupSelectionRequested);
        Device server = member("vpn", "Frankfurt");
        server.isVPN = true;
        server.isNetworkAdmin = true;
        // A VPN server hides the admin switch, yet its initial value still follows isNetworkAdmin.
        vm->runDeviceOption(server, DeviceOption::move, deviceOptionFacts(server));
        QCOMPARE(selection.first().at(1).toBool(), false);
        QCOMPARE(selection.first().at(2).toBool(), true);
    }

    void editName()
    {
        auto vm = page();
        vm->deviceTapped(QStringLiteral("laptop"));
        vm->chooseOption(QStringLiteral("editName"));
        QCOMPARE(vm->sheet(), QStringLiteral("editName"));
        QCOMPARE(vm->nameText(), QStringLiteral("Laptop"));
        vm->setNameText(QString());
        // An empty name is refused with a field error, and the sheet stays open.
        QVERIFY(!vm->submitName());
        QCOMPARE(vm->fieldError(), getString(QStringLiteral("name_is_required")));
        QCOMPARE(vm->sheet(), QStringLiteral("editName"));
        vm->setNameText(QStringLiteral("Work laptop"));
        QVERIFY(vm->submitName());
        QCOMPARE(vm->sheet(), QString());
        // The name is saved at once; the clear and reload below check that it was also stored.
        QCOMPARE(*AppState::userSavedDeviceNamesMap.find("laptop"), std::string("Work laptop"));
        m_time->advance(100);
        AppState::userSavedDeviceNamesMap.clear();
        QVERIFY(runFor(*m_time, loadUserDeviceNames()).value_or(false));
        QCOMPARE(*AppState::userSavedDeviceNamesMap.find("laptop"), std::string("Work laptop"));
        // Renaming stays local and makes no backend call.
        QVERIFY(m_backend.calls.isEmpty());  // local only
    }

    void createHub()
    {
        auto vm = page();
        QSignalSpy messages(vm.get(), &NetworksPageViewModel::messageShown);
        vm->newHubTapped();
        QCOMPARE(vm->sheet(), QStringLiteral("createHub"));
        // An empty hub name shows the error dialog rather than a field error; errorOk dismisses
        // it.
        QVERIFY(!vm->submitHubName(QString()));
        QCOMPARE(Elements::instance().errorTitle(), getString(QStringLiteral("whoops")));
        QCOMPARE(Elements::instance().errorMessage(), getString(QStringLiteral("hub_name_required")));
        QCOMPARE(vm->sheet(), QStringLiteral("createHub"));
        Elements::instance().errorOk();

        const int refreshes = m_backend.refreshes;
        QVERIFY(vm->submitHubName(QStringLiteral("Lab")));
        QCOMPARE(vm->sheet(), QString());
        // While the create call runs, the page is busy and its tiles are disabled.
        QVERIFY(vm->busy());
        QVERIFY(!vm->tilesEnabled());
        m_time->advance(1000);
        QVERIFY(!vm->busy());
        QCOMPARE(m_backend.calls, QStringList({"createGroup Lab"}));
        QVERIFY(m_backend.refreshes > refreshes);

        m_backend.answer = false;
        vm->newHubTapped();
        // Same name with a refusing backend: busy ends and the failure message shows.
        vm->submitHubName(QStringLiteral("Lab"));
        m_time->advance(1000);
        QVERIFY(!vm->busy());
        QCOMPARE(messages.last().first().toString(), getString(QStringLiteral("failed_to_create_hub")));
    }

    void addByTypedCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("message");  // empty: the nickname sheet
        // A partial code is refused before the nickname sheet. Both full forms mask to the same
        // text, so each makes the same call.
        QTest::newRow("partial") << "ab12cd" << false << "This code does not seem to belong to Zarvo Networks.";
        QTest::newRow("full, added") << "AB12CD34EF56" << true << "";
        QTest::newRow("full, refused") << "AB12-CD34-EF56" << false << "Failed to add Device";
    }
    void addByTypedCode()
    {
        QFETCH(QString, typed);
        QFETCH(bool, answered);
        QFETCH(QString, message);
        auto vm = page();
        QSignalSpy messages(vm.get(), &NetworksPageViewModel::messageShown);
        QSignalSpy sheets(&Elements::instance(), &Elements::nicknameSheetRequested);
        vm->addDeviceTapped();
        QCOMPARE(vm->sheet(), QStringLiteral("addDevice"));
        // An empty code is refused with a field error.
        QVERIFY(!vm->submitCode());
        QCOMPARE(vm->fieldError(), getString(QStringLiteral("code_is_required")));
        vm->setCodeText(typed);
        // The field shows the masked form, and the backend receives that masked code.
        QCOMPARE(vm->codeText(), maskAddCode(typed));
        QVERIFY(vm->submitCode());
        QCOMPARE(vm->sheet(), QString());
        // Only the partial row's message starts with "This code", so it is used to pick that path.
        if (message.startsWith(QStringLiteral("This code"))) {
            QCOMPARE(messages.last().first().toString(), message);
            QCOMPARE(sheets.count(), 0);
            return;
        }
        QCOMPARE(sheets.count(), 1);
        // false marks adding a device; the user link row of pendingLinkHalfASecondAfterStart
        // expects true.
        QCOMPARE(sheets.first().first().toBool(), false);  // a typed code adds a device
        // added is set before confirming so that the fake returns it for this row.
        if (answered) {
            NetworkSetupResponse added;
            added.deviceID = "new1";
            m_backend.added = added;
        }
        QVERIFY(Elements::instance().nicknameConfirm(nullptr, QStringLiteral("Den")));
        // The nickname is held only while the add call runs, and is cleared once it answers.
        QCOMPARE(vm->pendingNickname(), std::optional<QString>(QStringLiteral("Den")));
        QVERIFY(vm->busy());
        m_time->advance(1000);
        QVERIFY(!vm->busy());
        QVERIFY(!vm->pendingNickname());
        QCOMPARE(m_backend.calls, QStringList({"add AB12-CD34-EF56 Den"}));
        // On success the nickname is saved under the device ID the backend returned.
        if (answered)
            QCOMPARE(*AppState::userSavedDeviceNamesMap.find("new1"), std::string("Den"));
        else
            QCOMPARE(messages.last().first().toString(), message);
    }

    void pendingLinkHalfASecondAfterStart_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("keepPage");
        QTest::addColumn<int>("sheets");
        QTest::addColumn<bool>("isUser");
        QTest::newRow("device link") << "zarvonetworks://add/ABCDEFGHJKLM" << true << 1 << false;
        QTest::newRow("user link") << "zarvonetworks://user/add/ABCDEFGHJKLM" << true << 1 << true;
        // When the page is gone before the delay ends, no nickname sheet is requested.
        QTest::newRow("page gone") << "zarvonetworks://add/ABCDEFGHJKLM" << false << 0 << false;
    }
    void pendingLinkHalfASecondAfterStart()
    {
        QFETCH(QString, link);
        QFETCH(bool, keepPage);
        QFETCH(int, sheets);
        QFETCH(bool, isUser);
        QSignalSpy requested(&Elements::instance(), &Elements::nicknameSheetRequested);
        // The link is set before the page starts, and start takes it.
        ShellState::setPendingAddDeviceLink(link);
        auto vm = page();  // started 10 ms ago
        QVERIFY(!ShellState::pendingAddDeviceLink());  // taken
        // page() already advanced 10 ms, so kActionDelayMs - 11 leaves the clock 1 ms short of 500
        // ms after start.
        m_time->advance(NetworksPageViewModel::kActionDelayMs - 11);
        QCOMPARE(requested.count(), 0);
        if (!keepPage)
            vm.reset();
        // Exactly 500 ms after start the sheet is requested, but only if the page still exists.
        m_time->advance(1);
        QCOMPARE(requested.count(), sheets);
        if (sheets)
            QCOMPARE(requested.first().first().toBool(), isUser);
    }

    void aLinkWhileThePageIsShownIsProcessedAtOnce()
    {
        auto vm = page();
        QSignalSpy messages(vm.get(), &NetworksPageViewModel::messageShown);
        // A link posted while the page is shown is handled within 10 ms with no 500 ms wait; this
        // short code is refused by the code check.
        NotificationCenter::shared().post(Notifications::deepLinkAddDeviceNotification, QStringLiteral("zarvonetworks://add/short"));
        m_time->advance(10);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.last().first().toString(), QStringLiteral("This code does not seem to belong to Zarvo Networks."));
    }
};

QTEST_MAIN(TstDeviceActions)
#include "tst_device_actions.moc"
