// The view models of the device search, the hub selection and the exit-node picker on the virtual
// clock, with fake backend calls: what each lists, the removal and the choice of an exit node
// with their messages, the role re-checked when an action runs, and a screen closed while its
// action waits.
#include "ui/exitnode/exitnodeviewmodel.h"
#include "ui/groups/groupselectionviewmodel.h"
#include "ui/kit/elements.h"
#include "ui/networkstestsupport.h"
#include "ui/search/searchdevicesviewmodel.h"
#include "ui/shell/notify.h"
#include "ui/wiring/servicewiring.h"

#include "app/util/translations.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace zarvo;
using namespace zarvo::test;

namespace {

// Builds a device with only its ID, nickname and address set.
Device member(const std::string &id, const std::string &nickname, const std::string &ip)
{
    Device d;
    d.deviceID = id;
    d.nickname = nickname;
    d.ipDevice = ip;
    return d;
}

Device exitNode(const std::string &id, bool broadcast)
{
    Device d = member(id, "Exit " + id, "10.7.9." + std::to_string(id.size()));
    d.exitNode = ExitNode{};
    d.exitNode->publicIp = "203.0.113.9";
    d.broadcastedAsExitNode = broadcast;
    return d;
}

// The device IDs of the model's rows, in row order.
QStringList shown(DeviceRowsModel *model)
{
    QStringList ids;
    for (int i = 0; i < model->rowCount(); ++i)
        ids << QString::fromStdString(model->deviceIdAt(i));
    return ids;
}

// A backend call that answers `result` after `delayMs` of virtual time, counting its calls.
struct FakeCall {
    // The value the fake returns once its delay has passed.
    bool result = true;
    // Virtual milliseconds to wait before answering; 0 answers without a wait.
    qint64 delayMs = 0;
    int calls = 0;
    // removeDevice appends each device ID it receives, while useExitNode replaces the contents
    // with {exit, device}.
    std::vector<std::string> arguments;
};

}  // namespace

// TunnelWorld supplies the virtual clock m_time and restartTunnelWorld, which init uses before
// each test.
class TstPickers : public QObject, private TunnelWorld
{
    Q_OBJECT
    std::unique_ptr<UiStores> m_stores;
    // Reset to fresh values in init, so each test starts with calls answering true at once and no
    // recorded calls.
    FakeCall m_remove, m_use;
    int m_listings = 0, m_updates = 0;
    QStringList m_posts;

    // The removeDevice fake counts and records the call, waits its delay, and on success deletes
    // the device from AppState::currentDeviceList, standing in for the backend. The listGroups
    // fake only counts.
    std::unique_ptr<SearchDevicesViewModel> search()
    {
        auto vm = std::make_unique<SearchDevicesViewModel>();
        SearchDevicesServices s;
        s.removeDevice = [this](std::string deviceID, NetworkSetupResponse) -> QCoro::Task<bool> {
            ++m_remove.calls;
            m_remove.arguments.push_back(deviceID);
            if (m_remove.delayMs)
                co_await delayFor(m_remove.delayMs);
            // Only a successful removal, and only when a device list exists, changes the session's
            // list. A refused removal therefore leaves the device listed.
            if (m_remove.result && AppState::currentDeviceList) {
                auto &devices = AppState::currentDeviceList->devices;
                std::erase_if(devices, [&](const Device &d) { return d.deviceID == deviceID; });
            }
            co_return m_remove.result;
        };
        s.listGroups = [this]() -> QCoro::Task<void> {
            ++m_listings;
            co_return;
        };
        vm->setServices(s);
        return vm;
    }
    // The useExitNode fake records exit and target, waits, then answers; updateToShowUsingExitNode
    // only counts, so the tests can see whether the refresh ran.
    std::unique_ptr<ExitNodeViewModel> picker()
    {
        auto vm = std::make_unique<ExitNodeViewModel>();
        ExitNodeServices s;
        s.useExitNode = [this](std::string exit, std::string device) -> QCoro::Task<bool> {
            ++m_use.calls;
            m_use.arguments = {exit, device};
            if (m_use.delayMs)
                co_await delayFor(m_use.delayMs);
            co_return m_use.result;
        };
        s.updateToShowUsingExitNode = [this]() -> QCoro::Task<void> {
            ++m_updates;
            co_return;
        };
        vm->setServices(s);
        return vm;
    }
    // Stores network n1 on the virtual clock, then sets the role and the session's device list
    // that the view models read.
    void useNetwork(ZarvoNetworksRole role, std::vector<Device> devices)
    {
        QVERIFY(runFor(*m_time, storeNetworks({sampleNetwork("n1", "me", std::string("Home"))})).value_or(false));
        AppState::userRole = role;
        AppState::currentDeviceList = DeviceList{std::move(devices)};
    }
    // The snack bar shows on the next turn of the clock, so it is moved 1 ms before the text is
    // read.
    QString snackText()
    {
        m_time->advance(1);
        return Elements::instance().snackBar()->text();
    }

private slots:
    void initTestCase()
    {
        // A fixed English (US) locale and the loaded translations make the messages match the
        // literal strings below.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(initTranslations());
        useTestSettings();
        // Records only the names of posted notifications; choosing checks for syncAllNotification.
        notificationPoster() = [this](const QString &name, const QVariant &) { m_posts << name; };
        Elements::instance().setNavigatorReady(true);
        Elements::instance().setDeviceRowContextProvider(deviceRowContextFromAppState);
    }
    // Runs before every test: a new tunnel world and stores, fresh fakes and counters, and the
    // user ID "user1".
    void init()
    {
        restartTunnelWorld();
        m_stores = std::make_unique<UiStores>();
        m_remove = m_use = FakeCall{};
        m_listings = m_updates = 0;
        m_posts.clear();
        AppState::userID = "user1";
    }
    // Twenty virtual seconds let delayed fakes and snack-bar timers finish before the next test's
    // init.
    void cleanup() { m_time->advance(20'000); }

    // ---- search ---------------------------------------------------------------------------------

    void searchLists()
    {
        useNetwork(ZarvoNetworksRole::owner, {member("me", "My Laptop", "10.7.0.2"), member("p", "Pixel Phone", "10.7.0.3"),
                                              member("t", "Travel phone", "10.7.0.13")});
        auto vm = search();
        vm->load();
        QCOMPARE(shown(vm->devices()), (QStringList{"me", "p", "t"}));
        // The query is case-insensitive: "PHONE" matches both "Pixel Phone" and "Travel phone".
        vm->setQuery(QStringLiteral("PHONE"));
        QCOMPARE(shown(vm->devices()), (QStringList{"p", "t"}));
        // Addresses are searched too: "0.1" occurs only in 10.7.0.13.
        vm->setQuery(QStringLiteral("0.1"));
        QCOMPARE(shown(vm->devices()), (QStringList{"t"}));
        // Only "Devices" changes the list.
        vm->setIncludeUsers(false);
        vm->setIncludeGroups(false);
        QCOMPARE(shown(vm->devices()), (QStringList{"t"}));
        vm->setIncludeDevices(false);
        QVERIFY(vm->empty());
        vm->setIncludeDevices(true);
        QCOMPARE(shown(vm->devices()), (QStringList{"t"}));
        // The list is the copy taken on opening: later changes of the session do not show.
        AppState::currentDeviceList->devices.push_back(member("n", "New phone", "10.7.0.14"));
        vm->setQuery(QString());
        QCOMPARE(shown(vm->devices()), (QStringList{"me", "p", "t"}));
    }

    // A device list without a stored network yields an empty, idle search.
    void searchWithoutNetworkIsEmpty()
    {
        AppState::currentDeviceList = DeviceList{{member("p", "Pixel", "10.7.0.3")}};
        auto vm = search();
        vm->load();
        QVERIFY(vm->empty());
        QVERIFY(!vm->busy());
    }

    // Removal is offered to owners and admins, and only for another device; hub admins and plain
    // devices are never offered it.
    void removeOffered_data()
    {
        QTest::addColumn<ZarvoNetworksRole>("role");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("offered");
        QTest::newRow("owner, another device") << ZarvoNetworksRole::owner << "p" << true;
        QTest::newRow("admin, another device") << ZarvoNetworksRole::admin << "p" << true;
        QTest::newRow("owner, own device") << ZarvoNetworksRole::owner << "me" << false;
        QTest::newRow("hub admin") << ZarvoNetworksRole::hubAdmin << "p" << false;
        QTest::newRow("device") << ZarvoNetworksRole::device << "p" << false;
    }
    void removeOffered()
    {
        QFETCH(ZarvoNetworksRole, role);
        QFETCH(QString, device);
        useNetwork(role, {member("me", "Mine", "10.7.0.2"), member("p", "Pixel", "10.7.0.3")});
        auto vm = search();
        vm->load();
        const QVariantMap options = vm->options(device);
        QTEST(options.value("showRemove").toBool(), "offered");
        // The address is reported whether or not removal is offered.
        QCOMPARE(options.value("address").toString(), device == "p" ? QStringLiteral("10.7.0.3") : QStringLiteral("10.7.0.2"));
    }

    void copyAddress()
    {
        useNetwork(ZarvoNetworksRole::device, {member("p", "Pixel", "10.7.0.3")});
        auto vm = search();
        vm->load();
        QSignalSpy messages(vm.get(), &SearchDevicesViewModel::messageShown);
        vm->copyAddress(QStringLiteral("p"));
        // Two messages are emitted, and the second carries the copy notice; the snack bar shows
        // its own text.
        QCOMPARE(messages.count(), 2);
        QCOMPARE(messages.at(1).first().toString(), QStringLiteral("Device address copied to clipboard."));
        QCOMPARE(snackText(), QStringLiteral("Copied to clipboard"));
    }

    void removal_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("listed");
        // Both messages use the saved name "My Pixel" from userSavedDeviceNamesMap together with
        // the address.
        QTest::newRow("removed") << true << "My Pixel (10.7.0.3) removed successfully" << QStringList{"me"};
        QTest::newRow("refused") << false << "Failed to remove My Pixel (10.7.0.3), please try again." << QStringList{"me", "p"};
    }
    void removal()
    {
        QFETCH(bool, succeeds);
        useNetwork(ZarvoNetworksRole::owner, {member("me", "Mine", "10.7.0.2"), member("p", "Pixel", "10.7.0.3")});
        AppState::userSavedDeviceNamesMap.set("p", "My Pixel");
        m_remove.result = succeeds;
        // The 100 ms delay keeps busy visible until the clock moves.
        m_remove.delayMs = 100;
        auto vm = search();
        vm->load();
        QSignalSpy messages(vm.get(), &SearchDevicesViewModel::messageShown);
        QCOMPARE(vm->removeTitle(QStringLiteral("p")), QStringLiteral("Are you sure you want to remove 'My Pixel'?"));
        vm->remove(QStringLiteral("p"));
        QVERIFY(vm->busy());
        m_time->advance(100);
        QVERIFY(!vm->busy());
        QCOMPARE(m_remove.arguments, std::vector<std::string>{"p"});
        // The groups are listed again only after a successful removal.
        QCOMPARE(m_listings, succeeds ? 1 : 0);
        QCOMPARE(messages.count(), 1);
        QTEST(messages.first().first().toString(), "message");
        // The list was loaded again either way.
        QTEST(shown(vm->devices()), "listed");
    }

    // The role is read again when removal runs, not only when the options were built. A demotion
    // in between stops the call and shows the permission message.
    void removalRechecksTheRole()
    {
        useNetwork(ZarvoNetworksRole::owner, {member("me", "Mine", "10.7.0.2"), member("p", "Pixel", "10.7.0.3")});
        auto vm = search();
        vm->load();
        QVERIFY(vm->options(QStringLiteral("p")).value("showRemove").toBool());
        AppState::userRole = ZarvoNetworksRole::device;  // demoted while the confirmation was shown
        QSignalSpy messages(vm.get(), &SearchDevicesViewModel::messageShown);
        vm->remove(QStringLiteral("p"));
        QCOMPARE(m_remove.calls, 0);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().first().toString(), QStringLiteral("You do not have permission for this action."));
        QCOMPARE(shown(vm->devices()), (QStringList{"me", "p"}));
    }

    void removalAfterTheScreenClosedSaysNothing()
    {
        useNetwork(ZarvoNetworksRole::owner, {member("me", "Mine", "10.7.0.2"), member("p", "Pixel", "10.7.0.3")});
        m_remove.delayMs = 10'000;
        auto vm = search();
        vm->load();
        vm->remove(QStringLiteral("p"));
        m_time->advance(SnackBarController::guardMs + SnackBarController::displayMs);  // nothing left on the snack bar
        // The screen closes while the removal still waits. The call still completes, but no
        // relisting follows and nothing reaches the snack bar.
        vm.reset();
        m_time->advance(10'000);
        QCOMPARE(m_remove.calls, 1);
        QCOMPARE(m_listings, 0);
        QCOMPARE(Elements::instance().snackBar()->queued(), 0);
        QVERIFY(!Elements::instance().snackBar()->visible());
    }

    // ---- exit-node picker -------------------------------------------------------------------------

    void searchFieldAboveFiveCandidates_data()
    {
        QTest::addColumn<int>("candidates");
        QTest::addColumn<bool>("searchVisible");
        QTest::newRow("5: hidden") << 5 << false;
        QTest::newRow("6: shown") << 6 << true;
    }
    // Five candidates hide the search field and six show it. With the owner role, non-broadcast
    // exit nodes are candidates too, so every created node counts.
    void searchFieldAboveFiveCandidates()
    {
        QFETCH(int, candidates);
        std::vector<Device> devices{member("me", "Mine", "10.7.0.2")};
        // Even indices broadcast and odd ones do not, so both kinds are among the candidates.
        for (int i = 0; i < candidates; ++i)
            devices.push_back(exitNode("e" + std::to_string(i), i % 2 == 0));
        // The target is an exit node itself: it is never among its own candidates.
        devices.push_back(exitNode("target", true));
        useNetwork(ZarvoNetworksRole::owner, devices);
        auto vm = picker();
        vm->open(QStringLiteral("target"));
        QCOMPARE(int(vm->candidateDevices().size()), candidates);
        QCOMPARE(vm->candidates()->rowCount(), candidates);
        QTEST(vm->searchVisible(), "searchVisible");
        QVERIFY(!shown(vm->candidates()).contains(QStringLiteral("target")));
        // Matches the nickname "Exit e1" regardless of case; no other candidate carries that text.
        vm->setQuery(QStringLiteral("EXIT E1"));
        QCOMPARE(shown(vm->candidates()), QStringList{"e1"});
    }

    // Checks the card of the device the picker is opened for: its name, its address line, and an
    // unknown ID.
    void targetCard()
    {
        Device named = member("other", "", "10.7.0.5");
        // With an empty nickname, the name comes from the device info.
        named.deviceInfo = DeviceInfo{std::string("Desk"), std::nullopt};
        useNetwork(ZarvoNetworksRole::owner, {member("me", "Mine", "10.7.0.2"), named});
        auto vm = picker();
        vm->open(QStringLiteral("me"));
        QCOMPARE(vm->targetName(), QStringLiteral("Mine"));
        // The picker's own device gets the " - This device" suffix after two spaces; another
        // device gets only a trailing space.
        QCOMPARE(vm->targetAddress(), QStringLiteral("10.7.0.2  - This device"));
        // No device here is an exit node, so the candidate list is empty.
        QVERIFY(vm->empty());
        vm->open(QStringLiteral("other"));
        QCOMPARE(vm->targetName(), QStringLiteral("Desk"));
        QCOMPARE(vm->targetAddress(), QStringLiteral("10.7.0.5 "));
        vm->open(QStringLiteral("gone"));
        QCOMPARE(vm->targetName(), QStringLiteral("Unknown"));
    }

    void choosing_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closes");
        // Success closes the picker and posts syncAllNotification; a refusal keeps it open.
        QTest::newRow("in use") << true << "Exit b Is acting as exit node" << true;
        QTest::newRow("refused") << false << "Failed to use Exit b As exit node, Please try again" << false;
    }
    void choosing()
    {
        QFETCH(bool, accepted);
        // The device role may choose a broadcast exit node for its own device.
        useNetwork(ZarvoNetworksRole::device, {member("me", "Mine", "10.7.0.2"), exitNode("b", true)});
        m_use.result = accepted;
        m_use.delayMs = 50;
        auto vm = picker();
        vm->open(QStringLiteral("me"));
        QSignalSpy messages(vm.get(), &ExitNodeViewModel::messageShown);
        QSignalSpy closing(vm.get(), &ExitNodeViewModel::closeRequested);
        vm->select(QStringLiteral("b"));
        QVERIFY(vm->progress());
        // While the first choice is in progress, a second tap starts no second call.
        vm->select(QStringLiteral("b"));  // a second tap while the first runs does nothing
        m_time->advance(50);
        QVERIFY(!vm->progress());
        QCOMPARE(m_use.calls, 1);
        // The exit node comes first, then the target device.
        QCOMPARE(m_use.arguments, (std::vector<std::string>{"b", "me"}));
        QCOMPARE(m_updates, accepted ? 1 : 0);
        QCOMPARE(messages.count(), 1);
        QTEST(messages.first().first().toString(), "message");
        QTEST(closing.count() == 1, "closes");
        // The notification is posted on a later turn of the clock, so the clock moves before the
        // check.
        m_time->advance(1);
        QCOMPARE(m_posts.contains(QStringLiteral("syncAllNotification")), accepted);
        // The candidates stay those taken at opening.
        QCOMPARE(shown(vm->candidates()), QStringList{"b"});
    }

    void choosingRechecksTheRole_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("exit");
        QTest::newRow("another device's exit node, no longer an admin") << "other" << "b";
        // x does not broadcast, so it is offered only to admins; after the demotion, choosing it
        // must be refused.
        QTest::newRow("an exit node offered to admins only") << "me" << "x";
    }
    void choosingRechecksTheRole()
    {
        QFETCH(QString, target);
        QFETCH(QString, exit);
        useNetwork(ZarvoNetworksRole::admin,
                   {member("me", "Mine", "10.7.0.2"), member("other", "Other", "10.7.0.3"), exitNode("b", true), exitNode("x", false)});
        auto vm = picker();
        vm->open(target);
        // Both b and x are candidates while the role is still admin.
        QCOMPARE(vm->candidates()->rowCount(), 2);
        AppState::userRole = ZarvoNetworksRole::device;
        QSignalSpy messages(vm.get(), &ExitNodeViewModel::messageShown);
        vm->select(exit);
        QCOMPARE(m_use.calls, 0);
        QVERIFY(!vm->progress());
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().first().toString(), QStringLiteral("You do not have permission for this action."));
    }

    // The network is cleared after opening, so the choice stops with no call and no message.
    void choosingWithoutNetworkStops()
    {
        useNetwork(ZarvoNetworksRole::owner, {member("me", "Mine", "10.7.0.2"), exitNode("b", true)});
        auto vm = picker();
        vm->open(QStringLiteral("me"));
        AppState::setUserCurrentNetwork(std::nullopt);
        QSignalSpy messages(vm.get(), &ExitNodeViewModel::messageShown);
        vm->select(QStringLiteral("b"));
        QCOMPARE(m_use.calls, 0);
        QVERIFY(!vm->progress());
        QCOMPARE(messages.count(), 0);
    }

    // As with removal, a screen closed mid-wait leaves the call to finish, skips the refresh and
    // shows nothing.
    void choosingAfterTheScreenClosedSaysNothing()
    {
        useNetwork(ZarvoNetworksRole::owner, {member("me", "Mine", "10.7.0.2"), exitNode("b", true)});
        m_use.delayMs = 10'000;
        auto vm = picker();
        vm->open(QStringLiteral("me"));
        vm->select(QStringLiteral("b"));
        m_time->advance(SnackBarController::guardMs + SnackBarController::displayMs);
        vm.reset();
        m_time->advance(10'000);
        QCOMPARE(m_use.calls, 1);
        QCOMPARE(m_updates, 0);
        QCOMPARE(Elements::instance().snackBar()->queued(), 0);
        QVERIFY(!Elements::instance().snackBar()->visible());
    }

    // ---- hub selection ----------------------------------------------------------------------------

    void groupEntries()
    {
        GroupModel h1, h2;
        h1.groupID = "h1"; h1.networkID = "n1"; h1.groupName = "Home";
        h2.groupID = "h2"; h2.networkID = "n1"; h2.groupName = "Office";
        AppState::allGroups = {h1, h2};
        Device d = member("d", "Desk", "10.7.0.4");
        // From this entry, h2 (Office) starts ticked with its blind switch on, as the checks below
        // show.
        d.groupIDs = OrderedMap<bool>{{"h2", false}};
        useNetwork(ZarvoNetworksRole::owner, {d});
        GroupSelectionViewModel vm;
        vm.open(QStringLiteral("d"), true, false);
        QVERIFY(vm.hasDevice());
        QCOMPARE(vm.deviceRow().value("title").toString(), QStringLiteral("Desk"));
        QCOMPARE(vm.deviceRow().value("arrow").toBool(), false);
        QVariantList entries = vm.entries();
        QCOMPARE(entries.size(), 2);
        const QVariantMap office = entries[1].toMap();
        QCOMPARE(office.value("subtitle").toString(), QStringLiteral("Network: n1"));
        QVERIFY(office.value("selected").toBool() && office.value("blind").toBool());
        QVERIFY(office.value("showHubAdmin").toBool() && office.value("showBlind").toBool());
        QVERIFY(!entries[0].toMap().value("showBlind").toBool());  // unticked: no switches
        // Index 1 is Office; hub admin is recorded in groupAdminIDs and leaves groupIDs unchanged.
        vm.setHubAdmin(1, true);
        QCOMPARE(vm.result(), (QVariantMap{{"groupIDs", QVariantMap{{"h2", false}}},
                                           {"groupAdminIDs", QVariantMap{{"h2", true}}},
                                           {"isNetworkAdmin", false}}));
        // Network admin hides both per-hub switches, empties groupAdminIDs and turns Office's
        // groupIDs value to true.
        vm.setNetworkAdmin(true);
        QVERIFY(!vm.entries()[1].toMap().value("showHubAdmin").toBool());
        QVERIFY(!vm.entries()[1].toMap().value("showBlind").toBool());
        QCOMPARE(vm.result(), (QVariantMap{{"groupIDs", QVariantMap{{"h2", true}}},
                                           {"groupAdminIDs", QVariantMap{}},
                                           {"isNetworkAdmin", true}}));
        // With no hub ticked, the choice cannot be confirmed and the result is empty.
        vm.setSelected(1, false);
        QVERIFY(!vm.canConfirm());
        QVERIFY(vm.result().isEmpty());
        // An index past the two entries changes nothing.
        vm.setSelected(7, true);  // out of range: ignored
        QVERIFY(!vm.canConfirm());
    }
};

QTEST_MAIN(TstPickers)
#include "tst_pickers.moc"
