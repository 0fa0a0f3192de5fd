// The device and hub rules shared by the networks page and the CLI: the options sheet per role
// and device, the exit-node choice, code processing and the typing mask, and the actions over a
// fake backend (role checked again when an action runs, remove stops the exit node first, the
// nickname of an added member is kept, the hub's placeholder ID).
#include "app/api/apitestsupport.h"
#include "app/networks/addcode.h"
#include "app/networks/deviceactions.h"
#include "app/networks/deviceoptions.h"
#include "app/state/appstate.h"
#include "app/util/translations.h"

#include <QtTest>

using namespace zarvo;
using zarvo::testing::FakeStores;

namespace {

// What the fake backend saw, and answers.
struct BackendLog {
    // Each fake call appends one line such as "removeDevice other", so tests can compare the
    // joined list against the exact order of calls.
    QStringList calls;
    // The answer every bool-returning fake gives; setting it to false drives the failure texts.
    bool answer = true;
    std::optional<Device> exitNode;  // what exitNodeUsedBy finds
    // Copy of the last group handed to createGroup, so hubs() can check the ID, network, admins
    // and devices the action filled in.
    GroupModel createdGroup;
    // What addUserOrDevice returns; left empty, the add fails and the failure texts in
    // addKeepsTheNickname appear.
    std::optional<NetworkSetupResponse> added;

    // Every lambda captures a raw pointer to this log, so the log must outlive the backend. m_log
    // is reassigned in place by init(), so its address, and the pointer, stay the same.
    DeviceActionBackend backend()
    {
        BackendLog *log = this;
        DeviceActionBackend b;
        b.exitNodeUsedBy = [log](std::string id) -> QCoro::Task<std::optional<Device>> {
            log->calls << QStringLiteral("exitNodeUsedBy ") + QString::fromStdString(id);
            co_return log->exitNode;
        };
        b.stopExitNode = [log](std::string exit, std::string id) -> QCoro::Task<bool> {
            log->calls << QStringLiteral("stopExitNode %1 %2").arg(QString::fromStdString(exit), QString::fromStdString(id));
            co_return log->answer;
        };
        b.removeDevice = [log](std::string id, NetworkSetupResponse) -> QCoro::Task<bool> {
            log->calls << QStringLiteral("removeDevice ") + QString::fromStdString(id);
            co_return log->answer;
        };
        // Factory for callbacks that take only a device ID: each logs its own name plus the ID and
        // returns the shared answer.
        const auto simple = [log](QString name) {
            return [log, name](std::string id) -> QCoro::Task<bool> {
                log->calls << name + QLatin1Char(' ') + QString::fromStdString(id);
                co_return log->answer;
            };
        };
        b.broadcastExitNode = simple(QStringLiteral("broadcast"));
        b.stopBroadcastExitNode = simple(QStringLiteral("stopBroadcast"));
        // Only the device ID and the admin flag are logged; the hub maps are ignored by this fake.
        b.editDevice = [log](std::string id, std::string, OrderedMap<bool>, OrderedMap<bool>, bool admin) -> QCoro::Task<bool> {
            log->calls << QStringLiteral("editDevice %1 %2").arg(QString::fromStdString(id)).arg(admin);
            co_return log->answer;
        };
        b.removeGroup = [log](GroupModel g) -> QCoro::Task<bool> {
            log->calls << QStringLiteral("removeGroup ") + QString::fromStdString(g.groupID);
            co_return log->answer;
        };
        b.createGroup = [log](GroupModel g) -> QCoro::Task<bool> {
            log->calls << QStringLiteral("createGroup ") + QString::fromStdString(g.groupName);
            log->createdGroup = g;
            co_return log->answer;
        };
        // The code and the nickname are both logged, so a test can see which nickname reached the
        // backend.
        b.addUserOrDevice = [log](std::string code, std::string nick, NetworkSetupResponse) -> QCoro::Task<std::optional<NetworkSetupResponse>> {
            log->calls << QStringLiteral("add %1 %2").arg(QString::fromStdString(code), QString::fromStdString(nick));
            co_return log->added;
        };
        // Logged as "update"; texts() checks that this runs only after stopExitNodeFor succeeds.
        b.updateToShowUsingExitNode = [log]() -> QCoro::Task<void> {
            log->calls << QStringLiteral("update");
            co_return;
        };
        return b;
    }
};

Device device(const std::string &id, const std::string &name)
{
    Device d;
    d.deviceID = id;
    d.deviceInfo = DeviceInfo{name, std::nullopt};
    d.ipDevice = "10.7.0.9";
    return d;
}

// Sets up the session as user1 on network n1 from device "me" with the given role. roleChecks
// clears the setup response's deviceID afterwards to make actions not ready.
void useNetwork(ZarvoNetworksRole role)
{
    ZarvoNetworkModel network;
    network.networkID = "n1";
    network.deviceID = "me";
    network.networkSetupResponse.deviceID = "me";
    network.networkSetupResponse.networkID = "n1";
    AppState::userCurrentNetwork = network;
    AppState::userID = "user1";
    AppState::userRole = role;
}

// Runs a coroutine through the test support helper and returns the value it holds.
template <typename T>
T run(QCoro::Task<T> task)
{
    return zarvo::testing::runTask(std::move(task)).value();
}

}  // namespace

class TestDeviceRules : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeStores> m_stores;
    BackendLog m_log;

private slots:
    void initTestCase() { QVERIFY(initTranslations()); }
    // Each test function and data row gets fresh fake stores and session, a cleared log and a
    // backend bound to that log.
    void init()
    {
        m_stores = std::make_unique<FakeStores>();
        zarvo::testing::resetSession();
        m_log = BackendLog{};
        DeviceActionBackend::setCurrent(m_log.backend());
    }
    // Clears the process-wide backend so nothing keeps calling into m_log once the tests end.
    void cleanupTestCase() { DeviceActionBackend::setCurrent({}); }

    void options_data()
    {
        // Facts: admin, mine, usingEN, exitRecord, broadcast, vpnServer, networkHasExit.
        QTest::addColumn<QString>("facts");
        QTest::addColumn<QString>("labels");
        QTest::newRow("admin, own device")
            << "110000 1" << "reassign_to_hub_role edit_name copy_address cancel";
        QTest::newRow("admin, own exit node offers broadcasting")
            << "110100 1" << "reassign_to_hub_role broadcast_as_exit_node_for_all edit_name copy_address cancel";
        QTest::newRow("admin, other device, no exit node in the network")
            << "100000 0" << "reassign_to_hub_role edit_name copy_address remove_device cancel";
        QTest::newRow("admin, other device, an exit node in the network")
            << "100000 1" << "reassign_to_hub_role set_exit_node_for_this_device edit_name copy_address remove_device cancel";
        QTest::newRow("admin, a user of an exit node")
            << "101000 1" << "reassign_to_hub_role stop_exit_node_for_this_device edit_name copy_address remove_device cancel";
        QTest::newRow("admin, an exit node not broadcast")
            << "100100 1" << "reassign_to_hub_role broadcast_as_exit_node_for_all edit_name copy_address remove_device cancel";
        QTest::newRow("admin, a broadcast exit node")
            << "100110 1" << "reassign_to_hub_role stop_broadcasting_as_exit_node edit_name copy_address remove_device cancel";
        // A VPN server gets reassign_to_hub instead of reassign_to_hub_role, loses copy_address,
        // and stop_and_remove_zarvo_vpn replaces remove_device.
        QTest::newRow("admin, VPN server")
            << "100101 1" << "reassign_to_hub edit_name stop_and_remove_zarvo_vpn cancel";
        // A '-' in the admin position is not '1', so it reads as false just like '0'.
        QTest::newRow("non-admin, other device")
            << "-00000 1" << "edit_name copy_address cancel";
        QTest::newRow("non-admin, broadcast exit node")
            << "-00110 1" << "edit_name copy_address cancel";
        QTest::newRow("non-admin, VPN server")
            << "-00101 1" << "edit_name cancel";
    }
    void options()
    {
        QFETCH(QString, facts);
        QFETCH(QString, labels);
        const auto on = [&](int i) { return facts.at(i) == QLatin1Char('1'); };
        // Index 6 is the separating space, so the last fact is read from index 7. For example,
        // "100000 1" sets only networkAdmin and networkHasExitNode.
        const DeviceOptionFacts f{on(0), on(1), on(2), on(3), on(4), on(5), on(7)};
        QStringList got;
        for (const DeviceOptionEntry &entry : deviceOptions(f))
            got << entry.labelKey;
        QCOMPARE(got.join(QLatin1Char(' ')), labels);
        // Every offered option must survive a round trip through its name and back.
        for (const DeviceOptionEntry &entry : deviceOptions(f))
            QCOMPARE(deviceOptionFromName(deviceOptionName(entry.option)), entry.option);
    }

    void optionFactsFromTheSession()
    {
        useNetwork(ZarvoNetworksRole::admin);
        Device exit = device("exit", "Exit");
        exit.exitNode = ExitNode{};
        // The exit node's peer map lists "phone", and that entry is what makes phone count as
        // using an exit node.
        exit.exitNode->peers = OrderedMap<WgPeerModel>{{"phone", WgPeerModel{}}};
        AppState::currentDeviceList = DeviceList{{device("me", "Me"), exit, device("phone", "Phone")}};
        const DeviceOptionFacts phone = deviceOptionFacts(device("phone", "Phone"));
        // Only the exit device carries an ExitNode record, so exitRecord stays false for phone.
        QVERIFY(phone.networkAdmin && !phone.mine && phone.usingExitNode && phone.networkHasExitNode && !phone.exitRecord);
        const DeviceOptionFacts mine = deviceOptionFacts(device("me", "Me"));
        QVERIFY(mine.mine && !mine.usingExitNode);
        // The device holding the record is isExitNode. "me" opens the picker because another
        // device is an exit node, and once the list holds only "me" the choice is
        // noExitNodeInNetwork.
        QCOMPARE(exitNodeChoice(deviceOptionFacts(exit)), ExitNodeChoice::isExitNode);
        QCOMPARE(exitNodeChoice(mine), ExitNodeChoice::openPicker);
        AppState::currentDeviceList = DeviceList{{device("me", "Me")}};
        QCOMPARE(exitNodeChoice(deviceOptionFacts(device("me", "Me"))), ExitNodeChoice::noExitNodeInNetwork);
    }

    void codes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isUser");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("code");  // the segment, or the message
        const QString refusal = QStringLiteral("This code does not seem to belong to Zarvo Networks.");
        // Outcomes are stored as ints because the data column is typed int.
        const int nick = int(AddCodeOutcome::nickname), refused = int(AddCodeOutcome::refused);
        QTest::newRow("empty") << "" << false << int(AddCodeOutcome::empty) << "Code is empty";
        QTest::newRow("typed, empty") << typedCodeLink(QString()) << false << refused << refusal;
        // A typed code is wrapped by typedCodeLink, and only the full dashed form of three
        // four-character groups is accepted.
        QTest::newRow("typed, partial") << typedCodeLink("AB12-CD") << false << refused << refusal;
        QTest::newRow("typed, full") << typedCodeLink("AB12-CD34-EF56") << false << nick << "AB12-CD34-EF56";
        QTest::newRow("device link") << "zarvonetworks://add/ABCDEFGHJKLM" << false << nick << "ABCDEFGHJKLM";
        QTest::newRow("user link") << "zarvonetworks://user/add/ABCDEFGHJKLM" << true << nick << "ABCDEFGHJKLM";
        // A link's code must be 12 characters long, so 11 is refused.
        QTest::newRow("11 characters") << "zarvonetworks://add/ABCDEFGHJKL" << false << refused << refusal;
        QTest::newRow("other scheme") << "https://add/ABCDEFGHJKLM" << false << refused << refusal;
        // The expected refusals show that the scheme is matched case-sensitively and that a
        // trailing slash is not trimmed.
        QTest::newRow("scheme in capitals") << "ZARVONETWORKS://add/ABCDEFGHJKLM" << false << refused << refusal;
        QTest::newRow("trailing slash") << "zarvonetworks://add/ABCDEFGHJKLM/" << false << refused << refusal;
        QTest::newRow("garbage") << "\x01\x02 ;;; \t" << false << refused << refusal;
        // Twelve non-ASCII characters are accepted, so the length is counted in characters, not
        // bytes.
        QTest::newRow("non-ASCII, 12 characters") << QStringLiteral("zarvonetworks://add/ÄÖÜäöüßΩЖ中文字") << false << nick
                                                  << QStringLiteral("ÄÖÜäöüßΩЖ中文字");
        // Each emoji counts as one character, so six of them fall short of 12 and the code is
        // refused.
        QTest::newRow("emoji count as characters") << QStringLiteral("zarvonetworks://add/😀😀😀😀😀😀") << false << refused << refusal;
        const QString atBound = QStringLiteral("zarvonetworks://add/") + QString(kMaxAddLinkLength - 20, QLatin1Char('A'));
        QTest::newRow("at the length bound") << atBound << false << nick << atBound.mid(20);
        QTest::newRow("over the length bound") << atBound + QLatin1Char('A') << false << refused << refusal;
        // 1 << 20 copies of one CJK character, far beyond the length bound, must be refused.
        QTest::newRow("very long") << QStringLiteral("zarvonetworks://add/") + QString(1 << 20, QChar(0x4e2d)) << false << refused
                                   << refusal;
    }
    void codes()
    {
        QFETCH(QString, text);
        QFETCH(bool, isUser);
        QFETCH(int, outcome);
        QFETCH(QString, code);
        // The add-device sheet processes a typed code as a device's; links say for themselves.
        const bool typed = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("typed"));
        // Typed rows always pass false for isUser, so a typed code is handled as a device code.
        // Links report for themselves whether they add a user.
        const AddCodeDecision decision = processAddCode(text, !typed && linkAddsUser(text));
        QCOMPARE(int(decision.outcome), outcome);
        QCOMPARE(decision.isUser, isUser);
        // The code column holds the extracted segment for the nickname outcome and the message for
        // every other outcome.
        QCOMPARE(outcome == int(AddCodeOutcome::nickname) ? decision.code : decision.message, code);
    }

    void mask_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("four") << "ab12" << "ab12";
        // Dashes go before the fifth and the ninth kept character, and letter case is kept as
        // typed.
        QTest::newRow("dash before the fifth") << "ab12c" << "ab12-c";
        QTest::newRow("full") << "AB12CD34EF56" << "AB12-CD34-EF56";
        QTest::newRow("stops at 12") << "AB12CD34EF56GH" << "AB12-CD34-EF56";
        QTest::newRow("pasted with dashes") << "AB12-CD34-EF56" << "AB12-CD34-EF56";
        // Only ASCII letters and digits survive: A, B, 1, 2 and 3 are left, which gives "AB12-3".
        QTest::newRow("others dropped") << "A!B 1_2-ÄΩ3" << "AB12-3";
        QTest::newRow("empty") << "" << "";
    }
    void mask()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(maskAddCode(typed), shown);
        // Masking an already masked code must return it unchanged.
        QCOMPARE(maskAddCode(shown), shown);
    }

    void aFailedRoleCheckRunsNothing_data()
    {
        QTest::addColumn<int>("action");
        // One row per entry in the actions list below; the count of 8 must match that list.
        for (int action = 0; action < 8; ++action)
            QTest::newRow(qPrintable(QString::number(action))) << action;
    }
    void aFailedRoleCheckRunsNothing()
    {
        QFETCH(int, action);
        // The plain device role has no admin rights, so every action must fail its role check.
        useNetwork(ZarvoNetworksRole::device);
        const Device other = device("other", "Other");
        GroupModel empty;
        empty.groupID = "g";
        const std::vector<std::function<QCoro::Task<ActionResult>()>> actions{
            [&] { return DeviceActions::removeDevice(other); },
            [&] { return DeviceActions::broadcast(other); },
            [&] { return DeviceActions::stopBroadcast(other); },
            [&] { return DeviceActions::stopExitNodeFor(other); },
            [&] { return DeviceActions::move(other, DeviceMove{}); },
            [&] { return DeviceActions::deleteHub(empty); },
            [&] { return DeviceActions::createHub(QStringLiteral("Lab")); },
            [&] { return DeviceActions::addMember(QStringLiteral("ABCDEFGHJKLM"), QStringLiteral("n"), true); },
        };
        const ActionResult result = run(actions[std::size_t(action)]());
        QCOMPARE(result.status, ActionStatus::noPermission);
        QCOMPARE(result.message, getString(QStringLiteral("no_permission_for_action")));
        // The translation key resolves to real text rather than falling back to the key itself.
        QVERIFY(result.message != QStringLiteral("no_permission_for_action"));  // the key has a text
        // No backend call may be logged, so the role check must come before any call.
        QVERIFY2(m_log.calls.isEmpty(), qPrintable(m_log.calls.join(", ")));
    }

    void roleChecks()
    {
        // Admins may not remove their own device; hub admins may add but not remove.
        useNetwork(ZarvoNetworksRole::owner);
        QCOMPARE(run(DeviceActions::removeDevice(device("me", "Me"))).status, ActionStatus::noPermission);
        useNetwork(ZarvoNetworksRole::hubAdmin);
        QCOMPARE(run(DeviceActions::removeDevice(device("other", "Other"))).status, ActionStatus::noPermission);
        // A hub admin passes the adder check even though removing a device is refused.
        QCOMPARE(DeviceActions::check(DeviceActions::Need::adder).status, ActionStatus::done);
        // Without a setup response nothing runs and nothing is said.
        AppState::userCurrentNetwork->networkSetupResponse.deviceID.clear();
        const ActionResult notReady = run(DeviceActions::addMember(QStringLiteral("ABCDEFGHJKLM"), QStringLiteral("n"), true));
        QCOMPARE(notReady.status, ActionStatus::notReady);
        QVERIFY(notReady.message.isEmpty());
        QVERIFY(m_log.calls.isEmpty());
    }

    void removeStopsTheExitNodeFirst_data()
    {
        QTest::addColumn<bool>("usesExitNode");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QString>("message");
        // The exit node in use is always queried before the removal.
        QTest::newRow("plain") << false << true << "exitNodeUsedBy other, removeDevice other"
                               << "Laptop (10.7.0.9) removed successfully";
        // When the device uses an exit node, that node is stopped and the caller's refresh runs
        // before removeDevice.
        QTest::newRow("using an exit node") << true << true
                                            << "exitNodeUsedBy other, stopExitNode exit other, refresh, removeDevice other"
                                            << "Laptop (10.7.0.9) removed successfully";
        // With no exit node in use, a refused removal only changes the text; no stop call is made.
        QTest::newRow("refused") << false << false << "exitNodeUsedBy other, removeDevice other"
                                 << "Failed to remove Laptop (10.7.0.9), please try again.";
    }
    void removeStopsTheExitNodeFirst()
    {
        QFETCH(bool, usesExitNode);
        QFETCH(bool, answer);
        QFETCH(QString, calls);
        QFETCH(QString, message);
        useNetwork(ZarvoNetworksRole::admin);
        m_log.answer = answer;
        if (usesExitNode)
            m_log.exitNode = device("exit", "Exit");
        // The refresh callback logs into the same list, so its place among the backend calls is
        // checked.
        BackendLog *log = &m_log;
        std::function<QCoro::Task<void>()> refresh = [log]() -> QCoro::Task<void> {
            log->calls << QStringLiteral("refresh");
            co_return;
        };
        Device laptop = device("other", "Laptop");
        // A saved name is set, but the expected texts still say Laptop.
        AppState::userSavedDeviceNamesMap.set("other", "My own name");  // texts use the device's name
        const ActionResult result = run(DeviceActions::removeDevice(laptop, std::move(refresh)));
        QCOMPARE(m_log.calls.join(QStringLiteral(", ")), calls);
        QCOMPARE(result.message, message);
        QCOMPARE(result.stoppedExitNode, usesExitNode);
        QCOMPARE(result.ok(), answer);
    }

    void texts()
    {
        useNetwork(ZarvoNetworksRole::owner);
        Device phone = device("phone", "Phone");
        // Here the saved name "Pixel" does appear in the broadcast and stop texts.
        AppState::userSavedDeviceNamesMap.set("phone", "Pixel");
        QCOMPARE(run(DeviceActions::broadcast(phone)).message, QStringLiteral("Pixel (10.7.0.9) broadcasted as exit node successfully"));
        QCOMPARE(run(DeviceActions::stopBroadcast(phone)).message,
                 QStringLiteral("Pixel (10.7.0.9) stopped broadcasting as exit node successfully"));
        QCOMPARE(run(DeviceActions::move(phone, DeviceMove{})).message, QStringLiteral("Device updated successfully"));
        m_log.answer = false;
        QCOMPARE(run(DeviceActions::broadcast(phone)).message,
                 QStringLiteral("Failed to broadcast Pixel (10.7.0.9) as exit node, please try again."));
        QCOMPARE(run(DeviceActions::stopBroadcast(phone)).message,
                 QStringLiteral("Failed to stop broadcasting Pixel (10.7.0.9) as exit node, please try again."));
        QCOMPARE(run(DeviceActions::move(phone, DeviceMove{})).message, QStringLiteral("Failed to update device, please try again."));
        // With an exit node found but a false answer, stopping fails and no "update" call may
        // follow.
        m_log.exitNode = device("exit", "Exit");
        QCOMPARE(run(DeviceActions::stopExitNodeFor(phone)).message,
                 QStringLiteral("Failed to stop using the exit node, please try again."));
        QVERIFY(!m_log.calls.contains(QStringLiteral("update")));
        m_log.answer = true;
        QVERIFY(run(DeviceActions::stopExitNodeFor(phone)).ok());
        // After a successful stop, "update" is the last call made.
        QCOMPARE(m_log.calls.last(), QStringLiteral("update"));
    }

    void hubs()
    {
        useNetwork(ZarvoNetworksRole::owner);
        QVERIFY(run(DeviceActions::createHub(QStringLiteral("Lab"))).ok());
        // createHub sends the placeholder ID "xx", the current network, the current user as the
        // only admin and an empty devices map.
        QCOMPARE(m_log.createdGroup.groupID, std::string("xx"));
        QCOMPARE(m_log.createdGroup.networkID, std::string("n1"));
        QVERIFY(m_log.createdGroup.admins == (OrderedMap<bool>{{"user1", true}}));
        QVERIFY(m_log.createdGroup.devices && m_log.createdGroup.devices->empty());
        m_log.answer = false;
        QCOMPARE(run(DeviceActions::createHub(QStringLiteral("Lab"))).message, getString(QStringLiteral("failed_to_create_hub")));
        GroupModel hub;
        hub.groupID = "g1";
        hub.groupName = "Office";
        QCOMPARE(run(DeviceActions::deleteHub(hub)).message, QStringLiteral("Failed to delete Office, please try again."));
        m_log.answer = true;
        QCOMPARE(run(DeviceActions::deleteHub(hub)).message, QStringLiteral("Office deleted successfully"));
        hub.devices = OrderedMap<Device>{{"d", device("d", "D")}};
        m_log.calls.clear();
        // A hub that still holds a device is refused before any backend call.
        QCOMPARE(run(DeviceActions::deleteHub(hub)).status, ActionStatus::refused);
        QVERIFY(m_log.calls.isEmpty());
    }

    void addKeepsTheNickname()
    {
        useNetwork(ZarvoNetworksRole::hubAdmin);
        // With m_log.added empty the add fails; the third argument picks "Device" (true) or "User"
        // (false) in the text.
        QCOMPARE(run(DeviceActions::addMember(QStringLiteral("ABCDEFGHJKLM"), QStringLiteral("Den"), true)).message,
                 QStringLiteral("Failed to add Device"));
        QCOMPARE(run(DeviceActions::addMember(QStringLiteral("ABCDEFGHJKLM"), QStringLiteral("Ann"), false)).message,
                 QStringLiteral("Failed to add User"));
        NetworkSetupResponse added;
        added.deviceID = "new1";
        m_log.added = added;
        const ActionResult result = run(DeviceActions::addMember(QStringLiteral("ABCDEFGHJKLM"), QStringLiteral("Den"), true));
        QVERIFY(result.ok());
        QCOMPARE(result.id, std::string("new1"));
        // The nickname is saved under the new device ID returned by the backend.
        QCOMPARE(*AppState::userSavedDeviceNamesMap.find("new1"), std::string("Den"));
        AppState::userSavedDeviceNamesMap.clear();
        // After the in-memory map is cleared, loading brings "Den" back, which shows the name was
        // written to the stores.
        QVERIFY(run(loadUserDeviceNames()));  // persisted
        QCOMPARE(*AppState::userSavedDeviceNamesMap.find("new1"), std::string("Den"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceRules)
#include "test_device_rules.moc"
