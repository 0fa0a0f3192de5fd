/*
 * Checks the Settings value type in three parts: the compiled-in defaults, applyOverride laying a
 * JSON object over a base, and load reading the file named by the ZARVO_SETTINGS environment
 * variable. applyOverride returns an empty optional and fills the error string when it refuses its
 * input. load returns false with the file path in its error, and on success changes what
 * Settings::current() returns. The load test changes the process environment and the current
 * settings.
 */
#include "app/settings/settings.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zarvo;

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void compiledInValuesAreComplete();
    void overrideReplacesOnlyTheKeysItHolds();
    void badOverrides_data();
    void badOverrides();
    void loadFailsClearlyOnAMissingOrBrokenFile();
};

void TestSettings::compiledInValuesAreComplete()
{
    const Settings s = Settings::compiledIn();
    QVERIFY(s.primaryEndpoint.startsWith("https://"));
    QCOMPARE(s.proxyEndpoints.size(), 4);
    for (const QString &p : s.proxyEndpoints)
        QVERIFY2(p.endsWith("/app"), qPrintable(p));
    // Building a QSet from the list and comparing its size with 4 fails if any two proxy endpoints
    // are equal.
    QCOMPARE(QSet<QString>(s.proxyEndpoints.begin(), s.proxyEndpoints.end()).size(), 4);
    QCOMPARE(s.exitNodeDnsServers, QStringLiteral("1.1.1.1, 8.8.8.8, 208.67.222.222, 223.5.5.5"));
    // File-based secret storage is off by default; the stores tests switch it on through this
    // field.
    QVERIFY(!s.allowFileSecretStore);
}

void TestSettings::overrideReplacesOnlyTheKeysItHolds()
{
    const Settings base = Settings::compiledIn();
    QString error;
    auto s = Settings::applyOverride(base,
                                     R"({"primaryEndpoint":"https://127.0.0.1:4443",
                                         "proxyEndpoints":["https://127.0.0.1:4443/p1/app"],
                                         "allowFileSecretStore":true,
                                         "someFutureKey":42})",
                                     &error);
    // someFutureKey is unknown to Settings, yet the override succeeds, so unknown keys are ignored
    // rather than rejected.
    QVERIFY2(s.has_value(), qPrintable(error));
    QCOMPARE(s->primaryEndpoint, QStringLiteral("https://127.0.0.1:4443"));
    // A list in the override replaces the whole list, one entry instead of four, instead of being
    // merged into it.
    QCOMPARE(s->proxyEndpoints, QStringList{"https://127.0.0.1:4443/p1/app"});
    QVERIFY(s->allowFileSecretStore);
    // Keys absent from the JSON keep the base's values; webHost and exitNodeDnsServers are checked
    // as examples.
    QCOMPARE(s->webHost, base.webHost);
    QCOMPARE(s->exitNodeDnsServers, base.exitNodeDnsServers);
}

void TestSettings::badOverrides_data()
{
    // Each row is input that applyOverride must refuse: text that does not parse, a top-level
    // value that is not an object, and keys given a value of the wrong JSON type.
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not json") << QByteArray("{primaryEndpoint:");
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("number for text") << QByteArray(R"({"webHost": 5})");
    QTest::newRow("text for list") << QByteArray(R"({"proxyEndpoints": "https://a/app"})");
    // One wrong element is enough to refuse the whole list, and with it the whole override.
    QTest::newRow("number in list") << QByteArray(R"({"proxyEndpoints": ["https://a/app", 3]})");
    QTest::newRow("text for boolean") << QByteArray(R"({"allowFileSecretStore": "yes"})");
}

void TestSettings::badOverrides()
{
    QFETCH(QByteArray, json);
    QString error;
    QVERIFY(!Settings::applyOverride(Settings::compiledIn(), json, &error).has_value());
    // Refusal alone does not pass: every case must also leave a message for the caller.
    QVERIFY(!error.isEmpty());
}

void TestSettings::loadFailsClearlyOnAMissingOrBrokenFile()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.json");
    // The path lies inside the new temporary folder, so the file surely does not exist.
    qputenv("ZARVO_SETTINGS", missing.toLocal8Bit());
    QString error;
    QVERIFY(!Settings::load(&error));
    // The message must name the path, so the reader can tell which file was looked for.
    QVERIFY2(error.contains(missing), qPrintable(error));

    const QString broken = dir.filePath("broken.json");
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not json");
    f.close();
    qputenv("ZARVO_SETTINGS", broken.toLocal8Bit());
    error.clear();
    QVERIFY(!Settings::load(&error));
    QVERIFY2(error.contains(broken), qPrintable(error));

    const QString good = dir.filePath("good.json");
    QFile g(good);
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.write(R"({"webHost":"dev.example.test"})");
    g.close();
    qputenv("ZARVO_SETTINGS", good.toLocal8Bit());
    QVERIFY(Settings::load(&error));
    // A successful load changes what Settings::current() returns.
    QCOMPARE(Settings::current().webHost, QStringLiteral("dev.example.test"));
    // Unset so later code in the same process does not pick up this temporary file.
    qunsetenv("ZARVO_SETTINGS");
}

// Runs the slots with a console application object, without a GUI.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
