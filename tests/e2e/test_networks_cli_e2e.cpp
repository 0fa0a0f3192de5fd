// The CLI's network commands end to end against a devbackend over HTTPS: networks, switch,
// rename and leave, also under a "deviceRemove" fault. Each run keeps its secrets in its own
// scratch folder (the file store, with no session bus), so runs never share state.
#include "app/api/apitestsupport.h"
#include "support/clirunner.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zarvo::testing;

class TestNetworksCliE2e : public QObject
{
    Q_OBJECT

    DevBackend m_server;
    QTemporaryDir m_home;
    QString m_settings;

    CliRun zarvo(const QStringList &arguments, const QByteArray &input = QByteArray())
    {
        QProcessEnvironment env = cliEnvironment(m_home, m_settings);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return runCli(arguments, env, 60000, input);
    }
    Json json(const QStringList &arguments)
    {
        const CliRun run = zarvo(arguments + QStringList{QStringLiteral("--json")});
        [&] { QVERIFY2(run.exitCode == 0, run.err.constData()); }();
        return run.json();
    }
    std::string create()
    {
        return json({QStringLiteral("create-network")}).value("networkID", "");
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
};

QTEST_GUILESS_MAIN(TestNetworksCliE2e)
#include "test_networks_cli_e2e.moc"
