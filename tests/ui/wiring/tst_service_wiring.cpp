/*
 * Two tests each write a settings file into a temporary directory, point ZARVO_SETTINGS at it and
 * call installServiceWiring. A truncated JSON file must make the call fail with an error that
 * names the file's path. A well-formed file must make the call succeed and show up in
 * Settings::current().
 */
#include "app/settings/settings.h"
#include "ui/wiring/servicewiring.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zarvo;

// The real app refuses to start on a settings file it cannot use, and applies a good one.
class TestServiceWiring : public QObject
{
    Q_OBJECT
private slots:
    void brokenSettingsFileStopsTheWiring()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("broken.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The object stops after the colon, so the file cannot be parsed as JSON.
        f.write("{\"primaryEndpoint\": ");
        f.close();
        qputenv("ZARVO_SETTINGS", path.toLocal8Bit());
        QString error;
        QVERIFY(!installServiceWiring(&error));
        QVERIFY2(error.contains(path), qPrintable(error));
    }

    void goodSettingsFileIsInForce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("dev.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"primaryEndpoint\": \"https://127.0.0.1:9\", \"webHost\": \"dev.zarvo.test\"}");
        f.close();
        qputenv("ZARVO_SETTINGS", path.toLocal8Bit());
        QString error;
        QVERIFY2(installServiceWiring(&error), qPrintable(error));
        QCOMPARE(Settings::current().primaryEndpoint, QStringLiteral("https://127.0.0.1:9"));
        QCOMPARE(Settings::current().webHost, QStringLiteral("dev.zarvo.test"));
        // The variable stays set after the first test, and this call clears it only after the good
        // file has been checked.
        qunsetenv("ZARVO_SETTINGS");
    }
};

QTEST_MAIN(TestServiceWiring)
#include "tst_service_wiring.moc"
