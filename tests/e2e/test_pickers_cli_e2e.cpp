// "zarvo devices", "zarvo exit-node list|use" and "zarvo move-device" end to end against a
// devbackend over HTTPS, in an own network filled by "/admin/demo/populate" ("Shared Desktop" in
// both hubs, "Amsterdam Exit" broadcast, "Travel Phone" using it, a VPN server).
#include "app/api/apitestsupport.h"
#include "support/clirunner.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zarvo::testing;

class TestPickersCliE2e : public QObject
{
    Q_OBJECT

    DevBackend m_server;
    QTemporaryDir m_home;
    QString m_settings;

    CliRun zarvo(const QStringList &arguments)
    {
        QProcessEnvironment env = cliEnvironment(m_home, m_settings);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return runCli(arguments, env, 60000);
    }
    Json json(const QStringList &arguments)
    {
        const CliRun run = zarvo(arguments + QStringList{QStringLiteral("--json")});
        [&] { QVERIFY2(run.exitCode == 0, run.err.constData()); }();
        return run.json();
    }
    static Json byName(const Json &list, const std::string &name)
    {
        for (const Json &item : list)
            if (item.value("name", std::string()) == name)
                return item;
        return Json();
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ZARVO_CLI") || qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND"))
            QSKIP("zarvo or zarvo-devbackend was not built");
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_settings = fileStoreSettings(m_server.settingsFile, m_home);
        QVERIFY(!m_settings.isEmpty());
    }
    void cleanupTestCase() { m_server.stop(); }

    void devicesExitNodesAndMoves()
    {
        const std::string networkID = json({QStringLiteral("create-network")}).value("networkID", "");
        QVERIFY(!networkID.empty());
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/demo/populate"), {{"networkID", networkID}}));

        // The listing, whole and searched.
        const Json all = json({QStringLiteral("devices")})["devices"];
        QCOMPARE(all.size(), std::size_t(5));
        const Json desktop = byName(all, "Shared Desktop");
        QCOMPARE(desktop["hubs"].size(), std::size_t(2));
        for (const char *key : {"deviceID", "name", "ipDevice", "hubs", "isExitNode", "broadcast", "usesExitNode"})
            QVERIFY2(desktop.contains(key), key);
        QVERIFY(byName(all, "Amsterdam Exit")["isExitNode"] == Json(true) && byName(all, "Amsterdam Exit")["broadcast"] == Json(true));
        QVERIFY(byName(all, "Travel Phone")["usesExitNode"] == Json(true));
        const Json phones = json({QStringLiteral("devices"), QStringLiteral("--filter"), QStringLiteral("PHONE")})["devices"];
        QCOMPARE(phones.size(), std::size_t(1));
        QVERIFY(phones[0]["name"] == Json("Travel Phone"));
        QVERIFY(json({QStringLiteral("devices"), QStringLiteral("--filter"), QStringLiteral("zzz")})["devices"].empty());

        // Exit nodes offered to this device (an owner sees the VPN server's record too), and to the
        // phone that uses one.
        const Json offered = json({QStringLiteral("exit-node"), QStringLiteral("list")})["exitNodes"];
        QCOMPARE(offered.size(), std::size_t(2));
        const Json amsterdam = byName(offered, "Amsterdam Exit");
        QVERIFY(amsterdam["broadcast"] == Json(true) && amsterdam["inUse"] == Json(false) && amsterdam["publicIp"].is_string());
        const Json forPhone = json({QStringLiteral("exit-node"), QStringLiteral("list"), QStringLiteral("--for"), QStringLiteral("travel phone")});
        QVERIFY(byName(forPhone["exitNodes"], "Amsterdam Exit")["inUse"] == Json(true));

        // Using one for another device.
        const Json used = json({QStringLiteral("exit-node"), QStringLiteral("use"), QStringLiteral("Amsterdam Exit"),
                                QStringLiteral("--for"), QStringLiteral("Shared Desktop")});
        QVERIFY(used == (Json{{"deviceID", desktop["deviceID"]}, {"exitNodeDeviceID", amsterdam["deviceID"]}, {"ok", true}}));
        QVERIFY(byName(json({QStringLiteral("devices")})["devices"], "Shared Desktop")["usesExitNode"] == Json(true));
        // Unknown names list the candidates; a device is never its own exit node.
        const CliRun unknown = zarvo({QStringLiteral("exit-node"), QStringLiteral("use"), QStringLiteral("Nowhere")});
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY2(unknown.err.contains("Amsterdam Exit (") && unknown.err.contains("Shared Desktop ("), unknown.err.constData());
        const CliRun itself = zarvo({QStringLiteral("exit-node"), QStringLiteral("use"), QStringLiteral("Amsterdam Exit"),
                                     QStringLiteral("--for"), QStringLiteral("Amsterdam Exit")});
        QCOMPARE(itself.exitCode, 1);

        // Moving: hub admin of one hub, then network admin; the new role shows in the listing.
        const Json hubs = json({QStringLiteral("groups")})["hubs"];
        QCOMPARE(hubs.size(), std::size_t(2));
        const QString first = QString::fromStdString(hubs[0]["groupID"].get<std::string>());
        const QString second = QString::fromStdString(hubs[1]["groupID"].get<std::string>());
        const Json moved = json({QStringLiteral("move-device"), QStringLiteral("Shared Desktop"), QStringLiteral("--hub"), first,
                                 QStringLiteral("--hub-admin"), second});
        QVERIFY(moved == (Json{{"deviceID", desktop["deviceID"]},
                               {"groupIDs", {{first.toStdString(), true}, {second.toStdString(), true}}},
                               {"groupAdminIDs", {{second.toStdString(), true}}},
                               {"isNetworkAdmin", false}}));
        const Json blind = json({QStringLiteral("move-device"), QStringLiteral("Shared Desktop"), QStringLiteral("--blind"), first});
        QVERIFY(blind["groupIDs"] == (Json{{first.toStdString(), false}}));
        QCOMPARE(byName(json({QStringLiteral("devices")})["devices"], "Shared Desktop")["hubs"].size(), std::size_t(1));
        const Json admin = json({QStringLiteral("move-device"), QStringLiteral("Shared Desktop"), QStringLiteral("--hub"), first,
                                 second, QStringLiteral("--admin")});
        QVERIFY(admin["isNetworkAdmin"] == Json(true) && admin["groupAdminIDs"].empty());
        bool shownAsAdmin = false;
        for (const Json &hub : json({QStringLiteral("groups")})["hubs"])
            for (const Json &device : hub["devices"])
                shownAsAdmin = shownAsAdmin || (device["deviceID"] == desktop["deviceID"] && device["isNetworkAdmin"] == Json(true));
        QVERIFY(shownAsAdmin);

        // Refusals: an unknown hub (the hubs are listed), a blind node that is a network admin, no hub.
        const CliRun noHub = zarvo({QStringLiteral("move-device"), QStringLiteral("Shared Desktop"), QStringLiteral("--hub"), QStringLiteral("nothere")});
        QCOMPARE(noHub.exitCode, 1);
        QVERIFY2(noHub.err.contains(first.toUtf8()) && noHub.err.contains(second.toUtf8()), noHub.err.constData());
        QCOMPARE(zarvo({QStringLiteral("move-device"), QStringLiteral("Shared Desktop"), QStringLiteral("--blind"), first,
                        QStringLiteral("--admin")}).exitCode, 1);
        QCOMPARE(zarvo({QStringLiteral("move-device"), QStringLiteral("Shared Desktop")}).exitCode, 1);
        QCOMPARE(zarvo({QStringLiteral("move-device"), QStringLiteral("Shared Desktop"), QStringLiteral("--hub")}).exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestPickersCliE2e)
#include "test_pickers_cli_e2e.moc"
