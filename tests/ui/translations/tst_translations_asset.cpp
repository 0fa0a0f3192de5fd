// Every translation key that the code looks up exists in assets/translations.json with an
// English text, and so does every key of the product's key list.
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Each test reads the source tree named by ZARVO_SOURCE_DIR, and every test after initTestCase
// reads the table that it loads.
class TstTranslationsAsset : public QObject
{
    Q_OBJECT
    QString source = qEnvironmentVariable("ZARVO_SOURCE_DIR");
    // The parsed translations file, keyed by translation key, with each value expected to be an
    // object of texts by language code, such as "en".
    QJsonObject table;

    // Scans every .cpp, .h and .qml file under src, recursively, and collects the literal key of
    // each getString call. Only keys made of lowercase letters, digits and underscores are
    // captured, so a key passed in a variable is not seen. For example,
    // getString(QStringLiteral("mac_sysext_title")) and getString(u"mac_sysext_title") both yield
    // mac_sysext_title.
    QSet<QString> keysLookedUpInSources() const
    {
        // getString("key") in C++ and QML, and getString(QStringLiteral("key")) in C++.
        static const QRegularExpression lookup(
            QStringLiteral(R"(getString\(\s*(?:QStringLiteral\(|u)?\s*"([a-z0-9_]+)\"\)?\s*\))"));
        QSet<QString> keys;
        QDirIterator it(source + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // A file that cannot be opened is skipped without failing the test.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            // Walks every match in the file, and the set drops keys that are found more than once.
            for (auto m = lookup.globalMatch(text); m.hasNext();)
                keys.insert(m.next().captured(1));
        }
        return keys;
    }

private slots:
    void initTestCase()
    {
        // If initTestCase fails, QTest runs none of the other tests.
        QVERIFY2(!source.isEmpty(), "ZARVO_SOURCE_DIR is not set");
        QFile file(source + QStringLiteral("/assets/translations.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(doc.isObject());
        table = doc.object();
    }

    void everyEntryHasEnglish()
    {
        QStringList bad;
        for (auto it = table.begin(); it != table.end(); ++it) {
            // An entry is bad when its value is not an object, or its "en" text is missing, not a
            // string or empty, because toString() gives an empty string in each of these cases.
            if (!it.value().isObject() || it.value().toObject().value(QStringLiteral("en")).toString().isEmpty())
                bad << it.key();
        }
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(u", ")));
    }

    void keysUsedByTheCodeExist()
    {
        const QSet<QString> used = keysLookedUpInSources();
        // If the regular expression or the directory scan stopped working, used would be empty and
        // the check below would pass with nothing checked, so one known key must be found.
        QVERIFY(used.contains(QStringLiteral("mac_sysext_title")));  // the scan works
        QStringList missing;
        for (const QString &key : used) {
            if (!table.contains(key))
                missing << key;
        }
        // QSet has no fixed order, so the list is sorted to keep the failure message the same from
        // run to run.
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + missing.join(u", ")));
    }

    void productKeyListIsCovered()
    {
        QFile list(source + QStringLiteral("/assets/tools/translation-keys.txt"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QStringList missing;
        for (const QByteArray &line : list.readAll().split('\n')) {
            // trimmed() drops a trailing carriage return and surrounding spaces, and the empty
            // check skips blank lines, including the one after a final newline.
            const QString key = QString::fromUtf8(line.trimmed());
            if (!key.isEmpty() && !table.contains(key))
                missing << key;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ")));
    }

    // Each row names a key whose English text must still contain the given placeholder.
    void placeholdersKept_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("remove device") << "remove_device_confirmation" << "{deviceName}";
        QTest::newRow("hub") << "delete_mirrel_hub_confirmation" << "{groupName}";
        QTest::newRow("vpn message") << "unable_to_connect_to_vpn" << "{vpnMessage}";
        QTest::newRow("quellan") << "quellan_max_selection" << "{n}";
        QTest::newRow("location") << "wifi_protection_message" << "{location}";
        QTest::newRow("certificate") << "certificate_details" << "{groupNames}";
    }
    void placeholdersKept()
    {
        QFETCH(QString, key);
        QFETCH(QString, placeholder);
        // A missing key gives an empty object and then an empty string, so the check fails instead
        // of crashing.
        QVERIFY(table.value(key).toObject().value(QStringLiteral("en")).toString().contains(placeholder));
    }
};

QTEST_GUILESS_MAIN(TstTranslationsAsset)
#include "tst_translations_asset.moc"
