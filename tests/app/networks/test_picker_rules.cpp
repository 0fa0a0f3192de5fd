// The rules behind the device search, the hub selection and the exit-node picker: which devices a
// search text keeps (capitals, non-ASCII, addresses, saved names), what a hub selection hands
// back, and which devices are offered as exit nodes.
#include "app/networks/devicesearch.h"
#include "app/networks/exitnodecandidates.h"
#include "app/networks/groupselection.h"
#include "app/state/appstate.h"

#include <QtTest>

using namespace zarvo;

namespace {

// The nickname, the address and the deviceInfo name are each optional, so the searches below can
// cover missing fields.
Device device(const std::string &id, std::optional<std::string> nickname, std::optional<std::string> ip,
              std::optional<std::string> infoName = {})
{
    Device d;
    d.deviceID = id;
    d.nickname = std::move(nickname);
    d.ipDevice = std::move(ip);
    if (infoName)
        d.deviceInfo = DeviceInfo{infoName, std::nullopt};
    return d;
}

// The list mixes capitals, accented, German and Cyrillic text, a device without an address and an
// IPv6 address in capitals.
std::vector<Device> searchList()
{
    return {device("d1", "Work Laptop", "10.7.0.2"),
            device("d2", "pixel phone", "10.7.0.12"),
            device("d3", std::nullopt, "10.7.1.20", "ÉCOLE Desktop"),
            device("d4", "Straße Box", std::nullopt),
            device("d5", "Сервер Москва", "10.7.2.2"),
            device("d6", "server", "FD00::AB")};
}

// IDs are collected in list order, so comparisons check the order of results as well as the set.
QStringList ids(const std::vector<Device> &devices)
{
    QStringList list;
    for (const Device &d : devices)
        list << QString::fromStdString(d.deviceID);
    return list;
}

GroupModel hub(const std::string &id)
{
    GroupModel g;
    g.groupID = id;
    g.networkID = "net";
    g.groupName = "Hub " + id;
    return g;
}

// "h1:a h2:b" — for each ticked hub, its flags: s selected, b blind, a hub admin.
QString describe(const GroupSelection &selection)
{
    QStringList parts;
    for (std::size_t i = 0; i < selection.groups().size(); ++i) {
        const GroupChoice &c = selection.choice(i);
        // Hubs with no flag set are left out, so an untouched selection describes as an empty
        // string.
        if (!c.selected && !c.blind && !c.hubAdmin)
            continue;
        parts << QString::fromStdString(selection.groups()[i].groupID) + QLatin1Char(':') + (c.selected ? "s" : "")
                     + (c.blind ? "b" : "") + (c.hubAdmin ? "a" : "");
    }
    return parts.join(QLatin1Char(' '));
}

// Gives "none" when there is no result; otherwise member hubs with =t or =f, then hub-admin IDs,
// then the admin flag, such as "h0=t h1=f | h0 | -".
QString describe(const std::optional<GroupSelectionResult> &result)
{
    if (!result)
        return QStringLiteral("none");
    QStringList ids, admins;
    for (const auto &[id, member] : result->groupIDs)
        ids << QString::fromStdString(id) + (member ? "=t" : "=f");
    for (const auto &[id, admin] : result->groupAdminIDs)
        admins << QString::fromStdString(id);
    return ids.join(QLatin1Char(' ')) + QStringLiteral(" | ") + admins.join(QLatin1Char(' '))
           + (result->isNetworkAdmin ? QStringLiteral(" | admin") : QStringLiteral(" | -"));
}

}  // namespace

class TestPickerRules : public QObject {
    Q_OBJECT

private slots:
    // AppState is shared across tests, so it is reset before each one.
    void init() { AppState::resetAllFields(); }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty keeps all") << "" << QStringList{"d1", "d2", "d3", "d4", "d5", "d6"};
        QTest::newRow("capitals find lower case") << "PIXEL" << QStringList{"d2"};
        QTest::newRow("lower case finds capitals") << "laptop" << QStringList{"d1"};
        QTest::newRow("address part") << "10.7.0.1" << QStringList{"d2"};
        QTest::newRow("address or name") << "2" << QStringList{"d1", "d2", "d3", "d5"};
        QTest::newRow("device information's name") << "école" << QStringList{"d3"};
        QTest::newRow("accented capitals") << "ÉCO" << QStringList{"d3"};
        // ß is not expanded to ss, so the capitalised spelling finds nothing.
        QTest::newRow("sharp s kept") << "STRASSE" << QStringList{};
        QTest::newRow("sharp s") << "straße" << QStringList{"d4"};
        QTest::newRow("Cyrillic capitals") << "МОСКВА" << QStringList{"d5"};
        // d6's saved name "My Desk" is searched, lower-cased like the query.
        QTest::newRow("saved local name") << "my desk" << QStringList{"d6"};
        // In the default mode the address is lower-cased too, so "fd00::ab" finds FD00::AB.
        QTest::newRow("address lower-cased") << "fd00::ab" << QStringList{"d6"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        AppState::userSavedDeviceNamesMap.set("d6", "My Desk");
        QCOMPARE(ids(filterDevices(searchList(), query.toStdString())), expected);
    }

    // The picker compares the address as it is; names are lower-cased alike.
    void pickerSearchKeepsTheAddress()
    {
        const std::vector<Device> list = searchList();
        // With asIs the query is still lower-cased, so neither spelling matches the address kept
        // in capitals, while names still match.
        QCOMPARE(ids(filterDevices(list, "fd00::ab", DeviceSearch::Address::asIs)), QStringList{});
        QCOMPARE(ids(filterDevices(list, "FD00::AB", DeviceSearch::Address::asIs)), QStringList{});
        QCOMPARE(ids(filterDevices(list, "SERVER", DeviceSearch::Address::asIs)), QStringList{"d6"});
    }

    void initialChoices()
    {
        Device d = device("d", "x", "10.7.0.2");
        d.groupIDs = OrderedMap<bool>{{"h1", true}, {"h2", false}};
        // A groupAdminIDs key counts whatever its value.
        d.groupAdminIDs = OrderedMap<nlohmann::ordered_json>{{"h1", nullptr}, {"h3", false}};
        const GroupSelection selection({hub("h1"), hub("h2"), hub("h3")}, d, true, false);
        // h1 is selected and a hub admin. h2's false membership value reads as selected and blind.
        // h3 appears only in the admin map, so it gets the hub-admin flag without being ticked.
        QCOMPARE(describe(selection), QStringLiteral("h1:sa h2:sb h3:a"));
        // Without a device nothing starts ticked, but the network-admin flag given to the
        // constructor is kept.
        QCOMPARE(describe(GroupSelection({hub("h1")}, std::nullopt, true, true)), QString());
        QVERIFY(GroupSelection({hub("h1")}, std::nullopt, true, true).networkAdmin());
    }

    void switches_data()
    {
        QTest::addColumn<bool>("showAdminSwitch");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<int>("device");  // 0 none, 1 a device, 2 a VPN server
        QTest::addColumn<bool>("hubAdminShown");
        QTest::addColumn<bool>("blindShown");
        QTest::newRow("switch shown, admin off") << true << false << 1 << true << true;
        QTest::newRow("switch shown, admin on") << true << true << 1 << false << false;
        QTest::newRow("switch hidden, admin off") << false << false << 1 << false << true;
        QTest::newRow("VPN server") << true << false << 2 << true << false;
        QTest::newRow("no device") << true << false << 0 << true << false;
    }
    void switches()
    {
        QFETCH(bool, showAdminSwitch);
        QFETCH(bool, admin);
        QFETCH(int, device);
        std::optional<Device> d;
        if (device) {
            d = ::device("d", "x", "10.7.0.2");
            // Only the value 2 marks the device as a VPN server.
            d->isVPN = device == 2;
        }
        const GroupSelection selection({hub("h1")}, d, showAdminSwitch, admin);
        QTEST(selection.showsHubAdminSwitch(), "hubAdminShown");
        QTEST(selection.showsBlindSwitch(), "blindShown");
    }

    void result_data()
    {
        QTest::addColumn<QString>("steps");   // per hub index: t tick, u untick, b blind, a hub admin; N admin on, n off
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing ticked") << "" << "none";
        QTest::newRow("ticked hubs in list order") << "t2 t0" << "h0=t h2=t |  | -";
        // A blind hub is reported as a member with the value false.
        QTest::newRow("blind with admin off") << "t0 b0 t1" << "h0=f h1=t |  | -";
        QTest::newRow("hub admin") << "t0 a0 t1 b1" << "h0=t h1=f | h0 | -";
        // With network admin on, every ticked hub becomes a full member and the hub-admin list is
        // dropped.
        QTest::newRow("admin on: members, no hub admins") << "t0 a0 t1 b1 N" << "h0=t h1=t |  | admin";
        // Turning admin off again brings back the blind and hub-admin switches set before.
        QTest::newRow("admin on then off keeps the switches") << "t0 a0 t1 b1 N n" << "h0=t h1=f | h0 | -";
        QTest::newRow("unticking clears both") << "t0 a0 b0 u0 t0 t1" << "h0=t h1=t |  | -";
        // Switches set on a hub that is not ticked do not show up in the result.
        QTest::newRow("switches of an unticked hub stay off") << "a0 b0 t1" << "h1=t |  | -";
        QTest::newRow("unticking the last hub") << "t0 u0" << "none";
    }
    void result()
    {
        QFETCH(QString, steps);
        GroupSelection selection({hub("h0"), hub("h1"), hub("h2")}, device("d", "x", "10.7.0.2"), true, false);
        for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // The index comes from the characters after the first letter; N and n carry none, and
            // the 0 they parse to is unused.
            const std::size_t i = std::size_t(step.mid(1).toInt());
            switch (step[0].toLatin1()) {
            case 't': selection.setSelected(i, true); break;
            case 'u': selection.setSelected(i, false); break;
            case 'b': selection.setBlind(i, true); break;
            case 'a': selection.setHubAdmin(i, true); break;
            case 'N': selection.setNetworkAdmin(true); break;
            case 'n': selection.setNetworkAdmin(false); break;
            }
        }
        QTEST(describe(selection.result()), "expected");
        // Confirming is allowed exactly when there is a result, so nothing ticked means no
        // confirm.
        QCOMPARE(selection.canConfirm(), selection.result().has_value());
    }

    void candidates_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("admin: every exit node and every broadcast") << true << "t" << QStringList{"e1", "e2", "b", "v"};
        QTest::newRow("not admin: broadcast only") << false << "t" << QStringList{"e2", "b"};
        // e2 is an exit node, yet it is not offered to itself.
        QTest::newRow("the target is never its own candidate") << true << "e2" << QStringList{"e1", "b", "v"};
        QTest::newRow("nor for a non-admin") << false << "e2" << QStringList{"b"};
    }
    void candidates()
    {
        QFETCH(bool, admin);
        QFETCH(QString, target);
        std::vector<Device> list{device("t", "target", "10.7.0.2"), device("e1", "exit", "10.7.0.3"),
                                 device("e2", "broadcast exit", "10.7.0.4"), device("b", "flagged", "10.7.0.5"),
                                 device("v", "vpn", "10.7.0.6"), device("p", "plain", "10.7.0.7")};
        list[1].exitNode = ExitNode{};
        list[2].exitNode = ExitNode{};
        list[2].broadcastedAsExitNode = true;
        list[3].broadcastedAsExitNode = true;  // broadcast without a record: offered as the flag says
        list[4].exitNode = ExitNode{};
        list[4].isVPN = true;
        // Admins get every device with an exit-node record or the broadcast flag. Non-admins get
        // only broadcast devices, and the target device is always excluded.
        QTEST(ids(exitNodeCandidates(list, admin, target.toStdString())), "expected");
    }
};

QTEST_APPLESS_MAIN(TestPickerRules)
#include "test_picker_rules.moc"
