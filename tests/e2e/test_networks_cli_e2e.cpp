// The CLI's network commands end to end against a devbackend over HTTPS: networks, switch,
// rename and leave, also under a "deviceRemove" fault. Each run keeps its secrets in its own
// scratch folder (the file store, with no session bus), so runs never share state.
#include "clie2e.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zarvo::testing;

class TestNetworksCliE2e : public QObject, private CliE2e
{
    Q_OBJECT

    std::string create()
    {
        return json({QStringLiteral("create-network")}).value("networkID", "");
    }

private slots:
    void initTestCase()
    {
        startCliServer();
    }
    void cleanupTestCase() { m_server.stop(); }

    void switchRenameLeave()
    {
        const Json empty = json({QStringLiteral("networks")});
        QVERIFY(empty["current"].is_null());
        QCOMPARE(empty["networks"].size(), std::size_t(0));

        const std::string first = create();
        const std::string second = create();
        QVERIFY(!first.empty() && !second.empty() && first != second);
        const Json listed = json({QStringLiteral("networks")});
        QVERIFY(listed["current"] == Json(second));
        QCOMPARE(listed["networks"].size(), std::size_t(2));
        QVERIFY(listed["networks"][0]["networkID"] == Json(first));
        QVERIFY(listed["networks"][0]["hasConfiguration"] == Json(true));
        QVERIFY(listed["networks"][0]["deviceID"].is_string());
        const std::string sharedName = listed["networks"][0]["displayName"].get<std::string>();
        QVERIFY(listed["networks"][1]["displayName"] == Json(sharedName));

        // A name shared by both networks, or none: exit 1 naming the candidates.
        const CliRun ambiguous = zarvo({QStringLiteral("switch"), QString::fromStdString(sharedName)});
        QCOMPARE(ambiguous.exitCode, 1);
        QVERIFY(ambiguous.err.contains(QByteArray::fromStdString(first)) && ambiguous.err.contains(QByteArray::fromStdString(second)));
        const CliRun unknown = zarvo({QStringLiteral("switch"), QStringLiteral("Nowhere")});
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY(unknown.err.contains("Nowhere") && unknown.err.contains(QByteArray::fromStdString(first)));

        // By ID, then rename, then by the new name (any case).
        const Json switched = json({QStringLiteral("switch"), QString::fromStdString(first)});
        QVERIFY(switched["networkID"] == Json(first));
        QVERIFY(switched["displayName"] == Json(sharedName));
        QVERIFY(switched["tunnelStarted"].is_boolean());
        const Json renamed = json({QStringLiteral("rename"), QStringLiteral("Home"), QStringLiteral("Lab")});
        QVERIFY(renamed == (Json{{"networkID", first}, {"friendlyName", "Home Lab"}}));
        QCOMPARE(zarvo({QStringLiteral("rename"), QStringLiteral("  ")}).exitCode, 1);
        json({QStringLiteral("switch"), QString::fromStdString(second)});
        QVERIFY(json({QStringLiteral("switch"), QStringLiteral("home lab")})["networkID"] == Json(first));
        QVERIFY(json({QStringLiteral("networks")})["networks"][0]["displayName"] == Json("Home Lab"));

        // Leaving asks for "understood" unless --yes; a full stop does not count.
        const CliRun refused = zarvo({QStringLiteral("leave")}, "understood.\n");
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(json({QStringLiteral("networks")})["current"] == Json(first));

        // The owner's device is never removed by the backend: the failure text, exit 1, and the
        // network is left on this device all the same; the other network becomes current.
        const CliRun owner = zarvo({QStringLiteral("leave")}, "  Understood \n");
        QCOMPARE(owner.exitCode, 1);
        QVERIFY2(owner.err.contains("Failed to leave Zarvo Network Home Lab, please try again."), owner.err.constData());
        const Json afterOwner = json({QStringLiteral("networks")});
        QVERIFY(afterOwner["current"] == Json(second));
        QCOMPARE(afterOwner["networks"].size(), std::size_t(1));

        // Under a "deviceRemove" fault: switching still works, and leaving the last network wipes
        // this device's data after saying the removal failed.
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", "deviceRemove"}, {"kind", "status"}, {"status", 500}, {"count", 10}}));
        QVERIFY(json({QStringLiteral("switch"), QString::fromStdString(second)})["networkID"] == Json(second));
        const CliRun last = zarvo({QStringLiteral("leave"), QStringLiteral("--yes")});
        QCOMPARE(last.exitCode, 1);
        QVERIFY(last.err.contains("Failed to leave Zarvo Network"));
        const Json wiped = json({QStringLiteral("networks")});
        QVERIFY(wiped["current"].is_null());
        QCOMPARE(wiped["networks"].size(), std::size_t(0));
        m_server.clearFaults();
    }
    void deviceAndHubCommands()
    {
        const std::string networkID = create();
        QVERIFY(!networkID.empty());
        const auto pending = [&](const char *code) {
            QVERIFY(m_server.admin("POST", QStringLiteral("/admin/pending"), {{"code", code}}));
        };

        // By link and by typed code (masked as the app's field does).
        pending("CL1A-CL1B-CL1C");
        const Json byLink = json({QStringLiteral("add-device"), QStringLiteral("zarvonetworks://add/CL1A-CL1B-CL1C"),
                                  QStringLiteral("--nickname"), QStringLiteral("Den")});
        QVERIFY(byLink["deviceID"].is_string() && !byLink["deviceID"].get<std::string>().empty());
        QVERIFY(byLink["nickname"] == Json("Den") && byLink["isUser"] == Json(false));
        pending("CL2A-CL2B-CL2C");
        const Json typed = json({QStringLiteral("add-device"), QStringLiteral("CL2ACL2BCL2C"), QStringLiteral("--nickname"),
                                 QStringLiteral("Tab")});
        QVERIFY(typed["isUser"] == Json(false) && typed["nickname"] == Json("Tab"));
        const CliRun refused = zarvo({QStringLiteral("add-device"), QStringLiteral("https://example.com/x")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.err.contains("This code does not seem to belong to Zarvo Networks."));
        const CliRun unknownCode = zarvo({QStringLiteral("add-device"), QStringLiteral("zarvonetworks://add/NONE-NONE-NONE")});
        QCOMPARE(unknownCode.exitCode, 1);
        QVERIFY(unknownCode.err.contains("Failed to add Device"));

        // Names: the saved nickname names the device; a miss lists the candidates.
        const Json renamed = json({QStringLiteral("rename-device"), QStringLiteral("den"), QStringLiteral("Desk")});
        QVERIFY(renamed == (Json{{"deviceID", byLink["deviceID"]}, {"name", "Desk"}}));
        const CliRun unknown = zarvo({QStringLiteral("remove-device"), QStringLiteral("Nowhere")});
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY(unknown.err.contains("Desk (") && unknown.err.contains("Tab ("));

        // Exit nodes: broadcast and stop broadcasting; guards as in the app.
        const auto exit = m_server.admin("POST", QStringLiteral("/admin/devices"),
                                         {{"networkID", networkID}, {"nickname", "Exit"}, {"exitNode", true}, {"broadcast", false}});
        QVERIFY(exit);
        const std::string exitID = (*exit)["deviceID"].get<std::string>();
        QVERIFY(json({QStringLiteral("exit-node"), QStringLiteral("broadcast"), QStringLiteral("Exit")})
                == (Json{{"deviceID", exitID}, {"exitNodeDeviceID", exitID}, {"ok", true}}));
        QCOMPARE(zarvo({QStringLiteral("exit-node"), QStringLiteral("broadcast"), QStringLiteral("Exit")}).exitCode, 1);
        QVERIFY(json({QStringLiteral("exit-node"), QStringLiteral("unbroadcast"), QStringLiteral("Exit")})["ok"] == Json(true));
        const CliRun notUsing = zarvo({QStringLiteral("exit-node"), QStringLiteral("stop"), QStringLiteral("--for"), QStringLiteral("Tab")});
        QCOMPARE(notUsing.exitCode, 1);
        QVERIFY2(notUsing.err.contains("uses no exit node"), notUsing.err.constData());
        QCOMPARE(zarvo({QStringLiteral("exit-node"), QStringLiteral("stop")}).exitCode, 1);  // this device uses none

        // Removal, also under a fault.
        QVERIFY(json({QStringLiteral("remove-device"), QStringLiteral("Desk")})
                == (Json{{"deviceID", byLink["deviceID"]}, {"removed", true}, {"stoppedExitNode", false}}));
        QVERIFY(m_server.fault({{"scope", "function"}, {"function", "deviceRemove"}, {"kind", "status"}, {"status", 500}, {"count", 10}}));
        const CliRun failed = zarvo({QStringLiteral("remove-device"), QStringLiteral("Tab"), QStringLiteral("--json")});
        QCOMPARE(failed.exitCode, 1);
        // The text names the device by its own name, not the local one.
        QVERIFY2(failed.err.contains("Failed to remove Simulated device (") && failed.err.contains("), please try again."), failed.err.constData());
        QVERIFY(failed.json()["removed"] == Json(false));
        m_server.clearFaults();

        // Hubs.
        const Json lab = json({QStringLiteral("hub"), QStringLiteral("create"), QStringLiteral("Lab")});
        QVERIFY(lab["groupName"] == Json("Lab") && !lab["groupID"].get<std::string>().empty());
        QVERIFY(json({QStringLiteral("hub"), QStringLiteral("delete"), QStringLiteral("lab")})
                == (Json{{"groupID", lab["groupID"]}, {"deleted", true}}));
        QCOMPARE(zarvo({QStringLiteral("hub"), QStringLiteral("delete"), QStringLiteral("Lab")}).exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestNetworksCliE2e)
#include "test_networks_cli_e2e.moc"
