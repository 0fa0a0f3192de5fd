// "zarvo devices", "zarvo exit-node list|use" and "zarvo move-device" end to end against a
// devbackend over HTTPS, in an own network filled by "/admin/demo/populate" ("Shared Desktop" in
// both hubs, "Amsterdam Exit" broadcast, "Travel Phone" using it, a VPN server).
#include "clie2e.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zarvo::testing;

class TestPickersCliE2e : public QObject, private CliE2e
{
    Q_OBJECT

    static Json byID(const Json &list, const Json &deviceID)
    {
        for (const Json &item : list)
            if (item["deviceID"] == deviceID)
                return item;
        return Json();
    }
    static QString q(const Json &text) { return QString::fromStdString(text.get<std::string>()); }

private slots:
    void initTestCase()
    {
        startCliServer();
    }
    void cleanupTestCase() { m_server.stop(); }

    void devicesExitNodesAndMoves()
    {
        const std::string networkID = json({QStringLiteral("create-network")}).value("networkID", "");
        QVERIFY(!networkID.empty());
        const auto demo = m_server.admin("POST", QStringLiteral("/admin/demo/populate"), {{"networkID", networkID}});
        QVERIFY(demo);
        // Shown names: "Shared Desktop" and "Amsterdam Exit" are both "Linux" (their device
        // information's name), "Travel Phone" is "Android".
        const Json desktopID = (*demo)["bothHubsDeviceID"], exitID = (*demo)["exitNodeDeviceID"], phoneID = (*demo)["exitUserDeviceID"];

        // The listing, whole and searched (nicknames count).
        const Json all = json({QStringLiteral("devices")})["devices"];
        QCOMPARE(all.size(), std::size_t(5));
        const Json desktop = byID(all, desktopID);
        QCOMPARE(desktop["hubs"].size(), std::size_t(2));
        for (const char *key : {"deviceID", "name", "ipDevice", "hubs", "isExitNode", "broadcast", "usesExitNode"})
            QVERIFY2(desktop.contains(key), key);
        QVERIFY(byID(all, exitID)["isExitNode"] == Json(true) && byID(all, exitID)["broadcast"] == Json(true));
        QVERIFY(byID(all, phoneID)["usesExitNode"] == Json(true));
        const Json phones = json({QStringLiteral("devices"), QStringLiteral("--filter"), QStringLiteral("PHONE")})["devices"];
        QCOMPARE(phones.size(), std::size_t(1));
        QVERIFY(phones[0]["deviceID"] == phoneID && phones[0]["name"] == Json("Android"));
        QVERIFY(json({QStringLiteral("devices"), QStringLiteral("--filter"), QStringLiteral("zzz")})["devices"].empty());

        // Exit nodes offered to this device (an owner sees the VPN server's record too), and to the
        // phone that uses one.
        const Json offered = json({QStringLiteral("exit-node"), QStringLiteral("list")})["exitNodes"];
        QCOMPARE(offered.size(), std::size_t(2));
        const Json amsterdam = byID(offered, exitID);
        QVERIFY(amsterdam["broadcast"] == Json(true) && amsterdam["inUse"] == Json(false) && amsterdam["publicIp"].is_string());
        const Json forPhone = json({QStringLiteral("exit-node"), QStringLiteral("list"), QStringLiteral("--for"), QStringLiteral("android")});
        QVERIFY(byID(forPhone["exitNodes"], exitID)["inUse"] == Json(true));

        // Using one for another device.
        const Json used = json({QStringLiteral("exit-node"), QStringLiteral("use"), q(exitID), QStringLiteral("--for"), q(desktopID)});
        QVERIFY(used == (Json{{"deviceID", desktopID}, {"exitNodeDeviceID", exitID}, {"ok", true}}));
        QVERIFY(byID(json({QStringLiteral("devices")})["devices"], desktopID)["usesExitNode"] == Json(true));
        // Unknown and shared names list the candidates; a device is never its own exit node.
        const CliRun unknown = zarvo({QStringLiteral("exit-node"), QStringLiteral("use"), QStringLiteral("Nowhere")});
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY2(unknown.err.contains("Android (" + QByteArray::fromStdString(phoneID.get<std::string>()) + ")"), unknown.err.constData());
        const CliRun shared = zarvo({QStringLiteral("exit-node"), QStringLiteral("use"), QStringLiteral("linux")});
        QCOMPARE(shared.exitCode, 1);
        QVERIFY2(shared.err.contains(QByteArray::fromStdString(exitID.get<std::string>()))
                     && shared.err.contains(QByteArray::fromStdString(desktopID.get<std::string>())), shared.err.constData());
        QCOMPARE(zarvo({QStringLiteral("exit-node"), QStringLiteral("use"), q(exitID), QStringLiteral("--for"), q(exitID)}).exitCode, 1);

        // Moving: hub admin of one hub, then network admin; the new role shows in the listing.
        const Json hubs = json({QStringLiteral("groups")})["hubs"];
        QCOMPARE(hubs.size(), std::size_t(2));
        const QString first = QString::fromStdString(hubs[0]["groupID"].get<std::string>());
        const QString second = QString::fromStdString(hubs[1]["groupID"].get<std::string>());
        const Json moved = json({QStringLiteral("move-device"), q(desktopID), QStringLiteral("--hub"), first,
                                 QStringLiteral("--hub-admin"), second});
        QVERIFY(moved == (Json{{"deviceID", desktopID},
                               {"groupIDs", {{first.toStdString(), true}, {second.toStdString(), true}}},
                               {"groupAdminIDs", {{second.toStdString(), true}}},
                               {"isNetworkAdmin", false}}));
        const Json blind = json({QStringLiteral("move-device"), q(desktopID), QStringLiteral("--blind"), first});
        QVERIFY(blind["groupIDs"] == (Json{{first.toStdString(), false}}));
        QCOMPARE(byID(json({QStringLiteral("devices")})["devices"], desktopID)["hubs"].size(), std::size_t(1));
        const Json admin = json({QStringLiteral("move-device"), q(desktopID), QStringLiteral("--hub"), first,
                                 second, QStringLiteral("--admin")});
        QVERIFY(admin["isNetworkAdmin"] == Json(true) && admin["groupAdminIDs"].empty());
        bool shownAsAdmin = false;
        const Json listing = json({QStringLiteral("groups")});
        for (const Json &hub : listing["hubs"])
            for (const Json &device : hub["devices"])
                shownAsAdmin = shownAsAdmin || (device["deviceID"] == desktopID && device["isNetworkAdmin"] == Json(true));
        QVERIFY2(shownAsAdmin, listing.dump().c_str());

        // Refusals: an unknown hub (the hubs are listed), a blind node that is a network admin, no hub.
        const CliRun noHub = zarvo({QStringLiteral("move-device"), q(desktopID), QStringLiteral("--hub"), QStringLiteral("nothere")});
        QCOMPARE(noHub.exitCode, 1);
        QVERIFY2(noHub.err.contains(first.toUtf8()) && noHub.err.contains(second.toUtf8()), noHub.err.constData());
        QCOMPARE(zarvo({QStringLiteral("move-device"), q(desktopID), QStringLiteral("--blind"), first,
                        QStringLiteral("--admin")}).exitCode, 1);
        QCOMPARE(zarvo({QStringLiteral("move-device"), q(desktopID)}).exitCode, 1);
        QCOMPARE(zarvo({QStringLiteral("move-device"), q(desktopID), QStringLiteral("--hub")}).exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestPickersCliE2e)
#include "test_pickers_cli_e2e.moc"
