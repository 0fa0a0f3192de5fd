// "zarvo pass" end to end against a devbackend over HTTPS: the validation's JSON for a link and a
// code, the devices that may take part, redeeming for this device and for a named one, the cap,
// and failures that exit 1 with the English text of their key.
#include "app/api/apitestsupport.h"
#include "app/util/translations.h"
#include "support/clirunner.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zarvo::testing;

// Runs the built zarvo binary against a devbackend it starts itself; the helpers below build CLI
// runs, create passes through the admin API and read the redeemed counts back from the backend
// state.
class TestPassCliE2e : public QObject
{
    Q_OBJECT

    DevBackend m_server;
    // Home directory for every CLI run, passed with m_settings into cliEnvironment so each run
    // sees the same settings file.
    QTemporaryDir m_home;
    QString m_settings;
    // Host used to build pass links, taken from the backend's settings or the compiled-in default.
    QString m_webHost;
    // Network seeded by /admin/demo/seed in initTestCase; every pass created by pass() belongs to
    // it.
    std::string m_demoNetwork;

    CliRun zarvo(const QStringList &arguments)
    {
        QProcessEnvironment env = cliEnvironment(m_home, m_settings);
        // Dropped from the child's environment so the CLI runs without access to the session bus.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Each CLI run may take up to 60000 ms.
        return runCli(arguments, env, 60000);
    }
    Json json(const QStringList &arguments)
    {
        const CliRun run = zarvo(arguments + QStringList{QStringLiteral("--json")});
        // QVERIFY2 returns from the function it sits in, which must return void, so it is wrapped
        // in a lambda; on failure the test is marked failed and the JSON is still parsed.
        [&] { QVERIFY2(run.exitCode == 0, run.err.constData()); }();
        return run.json();
    }
    // Fails with exit 1 and a message that holds `text`.
    void fails(const QStringList &arguments, const QString &text)
    {
        const CliRun run = zarvo(arguments + QStringList{QStringLiteral("--json")});
        // Exactly 1, not merely non-zero.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(QString::fromUtf8(run.err).contains(text), run.err.constData());
    }
    std::string pass(int maxDevices, const Json &extra = Json::object())
    {
        Json body{{"networkID", m_demoNetwork}, {"maxDevices", maxDevices}};
        // Fields in extra are merged over the defaults, so a caller can add one such as expiresAt.
        body.update(extra);
        const auto made = m_server.admin("POST", QStringLiteral("/admin/quellan"), body);
        [&] { QVERIFY(made); }();
        // Gives an empty code when the admin call failed, after the lambda above has marked the
        // failure.
        return made ? made->value("code", "") : std::string();
    }
    std::int64_t redeemed(const std::string &code)
    {
        // Reads quellanPasses from the backend state; if the state cannot be fetched, the loop
        // sees an empty array.
        for (const auto &p : m_server.state().value_or(Json::object()).value("quellanPasses", Json::array()))
            if (p["code"] == code)
                return p["redeemed"].get<std::int64_t>();
        // -1 means the pass was not found, distinct from a found pass with 0 redemptions.
        return -1;
    }
    static QString q(const std::string &text) { return QString::fromStdString(text); }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ZARVO_CLI") || qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND"))
            QSKIP("zarvo or zarvo-devbackend was not built");
        // Needed because failures are matched against the translated English text of their key.
        QVERIFY(zarvo::initTranslations());
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        Json settings;
        m_settings = fileStoreSettings(m_server.settingsFile, m_home, &settings);
        QVERIFY(!m_settings.isEmpty());
        m_webHost = q(settings.value("webHost", zarvo::Settings::compiledIn().webHost.toStdString()));
        // Empty when the seed call fails, which the next check catches.
        m_demoNetwork = m_server.admin("POST", QStringLiteral("/admin/demo/seed"), Json::object()).value_or(Json::object()).value("networkID", "");
        QVERIFY(!m_demoNetwork.empty());
    }
    void cleanupTestCase() { m_server.stop(); }

    void validateAndRedeem()
    {
        // The CLI's own network, owned by this device, so that device can redeem for members of
        // it.
        const Json created = json({QStringLiteral("create-network")});
        const std::string thisID = created.value("deviceID", "");
        // A second member, so the selectable list has another device besides this one.
        const auto laptop = m_server.admin("POST", QStringLiteral("/admin/devices"),
                                           {{"networkID", created.value("networkID", "")}, {"nickname", "Work laptop"}});
        QVERIFY(laptop && !thisID.empty());
        const std::string laptopID = laptop->value("deviceID", "");

        // A link gives its code; the pass, its hub's servers and the devices that may take part.
        const std::string code = pass(2);
        // A full link with surrounding spaces: the code must be taken out of the /bp/ path after
        // trimming.
        const Json info = json({QStringLiteral("pass"), QStringLiteral("  https://%1/bp/%2  ").arg(m_webHost, q(code))});
        std::vector<std::string> keys;
        for (const auto &[key, value] : info.items())
            keys.push_back(key);
        // Checks the keys in the order the output gives them, so the field order is part of what
        // is tested.
        QCOMPARE(keys, (std::vector<std::string>{"code", "remaining", "maxDevices", "adminNetworkName", "hubDevices", "selectable"}));
        QVERIFY(info["code"] == code);
        QVERIFY(info["remaining"] == 2 && info["maxDevices"] == 2);
        QVERIFY(info["adminNetworkName"] == "Demo Network");
        QVERIFY(!info["hubDevices"].empty() && info["hubDevices"][0]["deviceName"].is_string());
        QCOMPARE(info["selectable"].size(), std::size_t(2));  // this device owns its network
        QVERIFY(info["selectable"][0] == (Json{{"deviceID", thisID}, {"deviceName", "Linux"}, {"thisDevice", true}}));
        QVERIFY(info["selectable"][1] == (Json{{"deviceID", laptopID}, {"deviceName", "Work laptop"}, {"thisDevice", false}}));
        // Validating alone redeems nothing.
        QCOMPARE(redeemed(code), 0);

        // Redeeming: this device by default, then a device named as in "zarvo devices".
        const Json mine = json({QStringLiteral("pass"), q(code), QStringLiteral("--redeem")});
        QVERIFY(mine["redeemed"] == Json::parse(R"([{"deviceID":")" + thisID + R"(","deviceName":"Linux"}])"));
        QCOMPARE(redeemed(code), 1);
        // An unknown name fails; the count of 2 reached after the laptop's redemption shows this
        // attempt redeemed nothing.
        fails({QStringLiteral("pass"), q(code), QStringLiteral("--redeem"), QStringLiteral("--device"), QStringLiteral("Nobody")},
              QStringLiteral("no device is named \"Nobody\""));
        // Matches the nickname "Work laptop" despite the different case.
        const Json other = json({QStringLiteral("pass"), q(code), QStringLiteral("--redeem"), QStringLiteral("--device"), QStringLiteral("work LAPTOP")});
        QVERIFY(other["redeemed"] == Json::parse(R"([{"deviceID":")" + laptopID + R"(","deviceName":"Work laptop"}])"));
        QCOMPARE(redeemed(code), 2);
        // Now fully redeemed.
        fails({QStringLiteral("pass"), q(code)}, zarvo::getString(QStringLiteral("quellan_expired")));

        // More devices than places: the cap's text, nothing redeemed.
        const std::string single = pass(1);
        // Two devices, one named by ID and one by nickname, on a one-place pass; the cap text has
        // {n} replaced by 1.
        fails({QStringLiteral("pass"), q(single), QStringLiteral("--redeem"), QStringLiteral("--device"), q(thisID),
               QStringLiteral("--device"), QStringLiteral("Work laptop")},
              zarvo::getString(QStringLiteral("quellan_max_selection")).replace(QStringLiteral("{n}"), QStringLiteral("1")));
        QCOMPARE(redeemed(single), 0);

        // The backend refuses: the mapped text.
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/answers"), {{"function", "v1/quellan/redeem"}, {"answer", {{"error", "device_setup_failed"}}}}));
        // The backend error device_setup_failed is shown as the text of quellan_setup_failed.
        fails({QStringLiteral("pass"), q(single), QStringLiteral("--redeem")}, zarvo::getString(QStringLiteral("quellan_setup_failed")));
        QCOMPARE(redeemed(single), 0);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("argument");  // "EXPIRED" stands for an expired pass's code
        QTest::addColumn<QString>("key");
        QTest::newRow("unknown code") << "bp_nosuchpass" << "quellan_invalid_qr";
        QTest::newRow("expired pass") << "EXPIRED" << "quellan_expired";
        // 3000 characters of '#'.
        QTest::newRow("over-long garbage") << QString(3000, QLatin1Char('#')) << "quellan_invalid_qr";
        QTest::newRow("blank") << "   " << "quellan_invalid_qr";
    }
    void failures()
    {
        QFETCH(QString, argument);
        QFETCH(QString, key);
        if (argument == QLatin1String("EXPIRED"))
            argument = q(pass(1, {{"expiresAt", 1000}}));
        fails({QStringLiteral("pass"), argument}, zarvo::getString(key));
    }

    void usage()
    {
        fails({QStringLiteral("pass")}, QStringLiteral("usage: zarvo pass"));
        fails({QStringLiteral("pass"), QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("usage: zarvo pass"));
        // --device as the last argument has no value after it.
        fails({QStringLiteral("pass"), QStringLiteral("a"), QStringLiteral("--device")}, QStringLiteral("--device needs a device"));
        fails({QStringLiteral("pass"), QStringLiteral("a"), QStringLiteral("--force")}, QStringLiteral("unknown option \"--force\""));
    }
};

QTEST_GUILESS_MAIN(TestPassCliE2e)
#include "test_pass_cli_e2e.moc"
