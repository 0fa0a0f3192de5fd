// "zarvo ask" end to end: the built program, its FAQ fetch from a devbackend, and its answers from
// the local layer alone when the backend cannot be reached. The secure store is the opt-in file
// store, so no Secret Service is needed; every run gets scratch HOME / XDG / data folders.
#include "app/api/apitestsupport.h"
#include "app/api/authservice.h"
#include "app/assistant/faqlayers.h"
#include "app/keys/keys.h"
#include "app/settings/settings.h"
#include "app/util/files.h"
#include "support/clirunner.h"
#include "support/requirements.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace zarvo;
using namespace zarvo::testing;

// One devbackend and one scratch home serve every test here. The three settings files are `up`
// (the backend as it runs), `down` (every endpoint moved to a closed loopback port) and `nostore`
// (file secret store not allowed).
class TestAskCommand : public QObject
{
    Q_OBJECT

    DevBackend m_server;
    QTemporaryDir m_home;
    QString m_upSettings;
    QString m_downSettings;
    QString m_noStoreSettings;
    // The shipped FAQ asset and translations, loaded once, give the expected answer openings and
    // closing lines.
    std::optional<FaqConversationsConfig> m_asset;
    Json m_translations;

    using Run = CliRun;

    // Runs the built program in the scratch home. ZARVO_ASSETS_DIR and the session bus address are
    // removed, and LANGUAGE is dropped so LC_ALL and LANG alone carry `locale`. 90000 is the limit
    // passed to runCli.
    Run zarvo(const QStringList &arguments, const QString &settings, const QString &locale = QStringLiteral("en_US.UTF-8"))
    {
        QProcessEnvironment env = cliEnvironment(m_home, settings);
        env.remove(QStringLiteral("ZARVO_ASSETS_DIR"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
        return runCli(arguments, env, 90000);
    }

    // The devbackend's client settings with the file secret store allowed (unless `fileStore` is
    // false: then no credential store is reachable, as the runs have no session bus) and, for
    // `endpoint`, every endpoint moved there.
    bool writeSettings(const QString &path, const QString &endpoint, bool fileStore = true)
    {
        QFile in(m_server.settingsFile);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        // Parsing with exceptions off gives a discarded value on bad JSON. That is not an object,
        // so the function returns false instead of throwing.
        Json settings = Json::parse(in.readAll().toStdString(), nullptr, false);
        if (!settings.is_object())
            return false;
        settings["allowFileSecretStore"] = fileStore;
        // An empty endpoint keeps the backend's own endpoints. Otherwise the primary and four
        // proxies "<endpoint>/p1/app" to "/p4/app" all point there.
        if (!endpoint.isEmpty()) {
            settings["primaryEndpoint"] = endpoint.toStdString();
            settings["proxyEndpoints"] = Json::array();
            for (int i = 1; i <= 4; ++i)
                settings["proxyEndpoints"].push_back(endpoint.toStdString() + "/p" + std::to_string(i) + "/app");
        }
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        out.write(QByteArray::fromStdString(settings.dump(2)));
        return true;
    }

    std::string assetText(const std::string &key, const std::string &language) const
    {
        const FaqItem *item = m_asset->items.find(key);
        // Gives an empty string when the key or its text in that language is missing. The callers
        // assert non-empty, so a wrong key fails there.
        return item ? faqTextFor(*item, language).value_or("") : std::string();
    }

private slots:
    void initTestCase()
    {
        // Both built programs are given through the environment. Without them the whole case is
        // skipped.
        if (qEnvironmentVariableIsEmpty("ZARVO_CLI") || qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND"))
            ZARVO_SKIP_MISSING("zarvo or zarvo-devbackend was not built");
        m_asset = readFaqAssetConfig();
        QVERIFY(m_asset);
        QFile translations(qEnvironmentVariable("ZARVO_SOURCE_DIR") + QStringLiteral("/assets/translations.json"));
        QVERIFY(translations.open(QIODevice::ReadOnly));
        m_translations = Json::parse(translations.readAll().toStdString(), nullptr, false);
        QVERIFY(m_translations.is_object());
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));

        // A loopback port with nothing listening.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        probe.close();

        m_upSettings = m_home.filePath(QStringLiteral("up.json"));
        m_downSettings = m_home.filePath(QStringLiteral("down.json"));
        QVERIFY(writeSettings(m_upSettings, QString()));
        QVERIFY(writeSettings(m_downSettings, QStringLiteral("https://127.0.0.1:%1").arg(closedPort)));
        m_noStoreSettings = m_home.filePath(QStringLiteral("nostore.json"));
        QVERIFY(writeSettings(m_noStoreSettings, QString(), false));

        // The device's account, keys and handshake, made here in the stores the program uses (its
        // data folder, the file secret store).
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QFile up(m_upSettings);
        QVERIFY(up.open(QIODevice::ReadOnly));
        // The in-process code uses the `up` settings, so the account and handshake are made
        // against the running devbackend.
        const auto settings = Settings::applyOverride(Settings::compiledIn(), up.readAll(), &error);
        QVERIFY2(settings, qPrintable(error));
        Settings::setCurrent(*settings);
        ApiCaller::shared().resetNetwork();
        setDocumentsPath(m_home.filePath(QStringLiteral("zarvo")));
        setSecureStore(nullptr);
        setBoxStore(nullptr);
        setUserDefaults(nullptr);
        // A local pinger; it is uninstalled below, before it goes out of scope.
        ScriptedPinger pinger;
        pinger.reachable = {settings->probeHostGlobal};
        Pinger::setCurrent(&pinger);
        // Order matters here. Authentication gives the user ID, then the curve keys and device AES
        // password are made, and only then the handshake.
        runVoid(AuthService::checkAuthentication());
        QVERIFY(AppState::userID);
        QVERIFY(runTask(generateAndSaveCurveKeys()).value_or(std::nullopt));
        QVERIFY(!runTask(getDeviceAESPassword()).value_or(std::string()).empty());
        QVERIFY(runTask(ApiCaller::shared().processHandShake()).value_or(false));
        Pinger::setCurrent(nullptr);
        // Run with the backend unreachable, this shows the program reads the same stores: it
        // reports the handshake and the user ID made in process.
        const Run status = zarvo({QStringLiteral("status"), QStringLiteral("--json")}, m_downSettings);
        QVERIFY2(status.exitCode == 0, status.err.constData());
        QVERIFY(status.json()["handshakeMade"] == Json(true));
        QVERIFY(status.json()["userID"] == Json(*AppState::userID));
    }

    void cleanupTestCase() { m_server.stop(); }

    void answersFromTheLocalLayerWhenTheBackendIsDown_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("keyOrIntent");

        const QString ask = QStringLiteral("ask");
        const QString lang = QStringLiteral("--lang");
        QTest::newRow("en") << QStringList{ask, QStringLiteral("Is Zarvo safe?"), lang, QStringLiteral("en")}
                            << "en_US.UTF-8" << "en" << "faq" << "isItSafe";
        QTest::newRow("ru") << QStringList{ask, QStringLiteral("Как подключиться?"), lang, QStringLiteral("ru")}
                            << "en_US.UTF-8" << "ru" << "faq" << "howConnect";
        // The question is passed as separate words and the language as "--lang=pt", testing both
        // argument forms.
        QTest::newRow("pt, unquoted words") << QStringList{ask, QStringLiteral("O"), QStringLiteral("que"), QStringLiteral("é"),
                                                           QStringLiteral("o"), QStringLiteral("Zarvo?"), QStringLiteral("--lang=pt")}
                                            << "en_US.UTF-8" << "pt" << "faq" << "whatIsZarvo";
        // With no --lang, the language must come from LC_ALL/LANG, here ru_RU.
        QTest::newRow("language from the locale") << QStringList{ask, QStringLiteral("Как подключиться?")}
                                                  << "ru_RU.UTF-8" << "ru" << "faq" << "howConnect";
        QTest::newRow("no match: intent route") << QStringList{ask, QStringLiteral("xyzzy plugh"), lang, QStringLiteral("en")}
                                                << "en_US.UTF-8" << "en" << "intent" << "unknown";
    }

    void answersFromTheLocalLayerWhenTheBackendIsDown()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QFETCH(QString, route);
        QFETCH(QString, keyOrIntent);

        // The backend is down, so "derived" is the expected serverLayer.
        const Run run = zarvo(arguments + QStringList{QStringLiteral("--json")}, m_downSettings, locale);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const Json reply = run.json();
        QCOMPARE(reply.value("serverLayer", ""), std::string("derived"));
        QCOMPARE(QString::fromStdString(reply.value("language", "")), language);
        QCOMPARE(QString::fromStdString(reply.value("route", "")), route);
        const std::string answer = reply.value("answer", "");
        if (route == QLatin1String("faq")) {
            QCOMPARE(QString::fromStdString(reply["key"].get<std::string>()), keyOrIntent);
            // A FAQ hit must score at least 0.6 and begin with the asset text. The intent route
            // must score 0.0 and have a null key.
            QVERIFY(reply["score"].get<double>() >= 0.6);
            const std::string expected = assetText(keyOrIntent.toStdString(), language.toStdString());
            QVERIFY(!expected.empty());
            // rfind(expected, 0) == 0 is a prefix test; the closing line follows the answer text.
            QVERIFY2(answer.rfind(expected, 0) == 0, answer.c_str());
        } else {
            QCOMPARE(QString::fromStdString(reply["intent"].get<std::string>()), keyOrIntent);
            QCOMPARE(reply["score"].get<double>(), 0.0);
            QVERIFY(reply["key"].is_null());
        }
        QVERIFY(reply["chips"].is_array() && !reply["chips"].empty());
        // The closing line in the same language, after a blank line.
        const std::string closing = "\n\n" + m_translations["zarvo_always_here_closure"][language.toStdString()].get<std::string>();
        QVERIFY2(answer.size() > closing.size() && answer.compare(answer.size() - closing.size(), closing.size(), closing) == 0,
                 answer.c_str());

        // Without --json: the answer alone.
        const Run plain = zarvo(arguments, m_downSettings, locale);
        QCOMPARE(plain.exitCode, 0);
        // Compared after trimming on both sides, so only the surrounding whitespace may differ.
        QCOMPARE(plain.out.trimmed().toStdString(), QByteArray::fromStdString(answer).trimmed().toStdString());
    }

    // No credential store at all: the shipped FAQ still answers, and the reason is told on stderr.
    void answersWithoutACredentialStore_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("keyOrIntent");
        QTest::newRow("faq") << "Is Zarvo safe?" << "en" << "faq" << "isItSafe";
        QTest::newRow("new entry, tr") << "ağdan ayrılmak istiyorum" << "tr" << "faq" << "leaveNetwork";
        QTest::newRow("fragment") << "no" << "en" << "intent" << "unknown";
    }

    void answersWithoutACredentialStore()
    {
        QFETCH(QString, question);
        QFETCH(QString, language);
        QFETCH(QString, route);
        QFETCH(QString, keyOrIntent);
        const Run run = zarvo({QStringLiteral("ask"), question, QStringLiteral("--lang"), language, QStringLiteral("--json")},
                              m_noStoreSettings);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // The ask still succeeds while stderr tells why there is no session.
        QVERIFY2(run.err.contains("zarvo ask: no session (secure store unavailable"), run.err.constData());
        const Json reply = run.json();
        QCOMPARE(reply.value("serverLayer", ""), std::string("derived"));
        QCOMPARE(QString::fromStdString(reply.value("route", "")), route);
        // The FAQ route names the derived layer's first key of the entry (possibly another entry's
        // chip key): the answer shows which entry it is.
        if (route == QLatin1String("faq"))
            QVERIFY(reply.value("answer", "").rfind(assetText(keyOrIntent.toStdString(), language.toStdString()), 0) == 0);
        else
            QCOMPARE(QString::fromStdString(reply["intent"].get<std::string>()), keyOrIntent);
        // Other commands still stop with the store's reason.
        const Run status = zarvo({QStringLiteral("status")}, m_noStoreSettings);
        // Unlike ask, status fails with exit code 1 and names the same reason.
        QCOMPARE(status.exitCode, 1);
        QVERIFY2(status.err.contains("secure store unavailable"), status.err.constData());
    }

    void usesTheFetchedConfiguration()
    {
        // A served configuration with one item, whose keywords exist in en and tr. Its answer text
        // and chips exist only in the served copy.
        Json served = {{"version", "ask-1"}, {"ttlSeconds", 3600}, {"items", Json::object()}};
        served["items"]["fetchedOnly"] = {
            {"keywords", {{"en", {"where is the fetched answer"}}, {"tr", {"getirilen cevap nerede"}}}},
            {"response", {{"intent", "latency_test"},
                          {"text", {{"en", "From the service."}, {"tr", "Servisten."}}},
                          {"chips", {{"en", {"One", "Two"}}}}}}};
        // Installs the configuration on the devbackend through its admin route.
        QVERIFY(m_server.admin("PUT", QStringLiteral("/admin/faq"), served));

        const Run run = zarvo({QStringLiteral("ask"), QStringLiteral("getirilen cevap nerede"), QStringLiteral("--lang"),
                               QStringLiteral("tr"), QStringLiteral("--json")},
                              m_upSettings);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const Json reply = run.json();
        QCOMPARE(reply.value("serverLayer", ""), std::string("fetched"));
        QCOMPARE(reply.value("route", ""), std::string("faq"));
        QCOMPARE(reply.value("key", ""), std::string("fetchedOnly"));
        // The question equals a tr keyword exactly, and the test expects a score of 1.0.
        QCOMPARE(reply["score"].get<double>(), 1.0);
        QVERIFY(reply.value("answer", "").rfind("Servisten.", 0) == 0);
        QVERIFY(reply["chips"] == Json({"One", "Two"}));

        // The next run without the backend: the cached copy is not installed, the local layer answers.
        const Run later = zarvo({QStringLiteral("ask"), QStringLiteral("where is the fetched answer"), QStringLiteral("--json")},
                                m_downSettings);
        QVERIFY2(later.exitCode == 0, later.err.constData());
        QCOMPARE(later.json().value("serverLayer", ""), std::string("derived"));
        QVERIFY(later.json()["key"] != Json("fetchedOnly"));
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no question") << QStringList{QStringLiteral("ask")};
        QTest::newRow("blank question") << QStringList{QStringLiteral("ask"), QStringLiteral("   ")};
        // "--lang" as the last argument has no code after it, so it must be rejected like the
        // other rows.
        QTest::newRow("--lang without code") << QStringList{QStringLiteral("ask"), QStringLiteral("hi"), QStringLiteral("--lang")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("ask"), QStringLiteral("hi"), QStringLiteral("--loud")};
    }

    void badArguments()
    {
        QFETCH(QStringList, arguments);
        // Each row must exit 1 with the usage text on stderr and nothing on stdout.
        const Run run = zarvo(arguments, m_downSettings);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains("usage: zarvo ask"));
        QVERIFY(run.out.isEmpty());
    }
};

ZARVO_TEST_GUILESS_MAIN(TestAskCommand)
#include "test_ask_command.moc"
