/*
 * Checks FileLogger, which appends lines stamped with the current time to logs.txt in the
 * documents path, reads the file back, and empties it before a write once it is over a size limit.
 * init points the documents path at a temporary folder and removes any file or folder at the log
 * path, so each test starts without a log. VirtualTime fixes the time in the stamps.
 */
#include "app/log/filelogger.h"
#include "app/time/virtualtime.h"
#include "app/util/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvo;

class FileLoggerTest : public QObject
{
    Q_OBJECT

private:
    // One folder for every test in the class, removed along with the test object.
    QTemporaryDir m_dir;

    static QByteArray fileContent()
    {
        QFile file(FileLogger::logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        setDocumentsPath(m_dir.path());
        QFile::remove(FileLogger::logFilePath());
        // Also removes the folder that writeFailureReachesTheCaller leaves at the log path.
        QDir(FileLogger::logFilePath()).removeRecursively();
    }
    // Clears the documents path so that it no longer points into m_dir.
    void cleanupTestCase() { setDocumentsPath({}); }

    // With no file yet, readLog returns a fixed message instead of an empty string.
    void readLogBeforeAnyLine() { QCOMPARE(FileLogger::readLog(), QString("No logs found yet.")); }

    void appendsTimestampedLines()
    {
        VirtualTime vt(1'700'000'000'123);  // 2023-11-14T22:13:20.123 UTC (tests run with TZ=UTC)
        QCOMPARE(FileLogger::logFilePath(), QDir(m_dir.path()).filePath("logs.txt"));
        QVERIFY(FileLogger::log("export started"));
        vt.advance(1000);
        // The second stamp is one second later; non-ASCII text is written as UTF-8 and read back
        // unchanged.
        QVERIFY(FileLogger::log(QString::fromUtf8("schritt ✓")));
        const QString expected = QString::fromUtf8("[2023-11-14T22:13:20.123] export started\n"
                                                   "[2023-11-14T22:13:21.123] schritt ✓\n");
        QCOMPARE(FileLogger::readLog(), expected);
    }

    void sizeRule_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("emptied");
        // 5 242 880 is 5 × 1024 × 1024. A file of exactly that size is kept, and one byte more
        // gets it emptied before the new line is appended.
        QTest::newRow("5 MiB exactly") << qint64(5'242'880) << false;
        QTest::newRow("one byte more") << qint64(5'242'881) << true;
        QTest::newRow("small") << qint64(10) << false;
    }
    void sizeRule()
    {
        QFETCH(qint64, size);
        QFETCH(bool, emptied);
        VirtualTime vt;
        {
            QFile file(FileLogger::logFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // resize pads the file to the row's size with no log lines in it.
            QVERIFY(file.resize(size));
        }
        QVERIFY(FileLogger::log("next"));
        const QByteArray line = "[" + Time::now().toString(Qt::ISODateWithMs).toUtf8() + "] next\n";
        const QByteArray content = fileContent();
        // For example, the small row expects 10 + line bytes and the emptied row 0 + line bytes.
        QCOMPARE(content.size(), (emptied ? 0 : size) + line.size());
        QVERIFY(content.endsWith(line));
    }

    void writeFailureReachesTheCaller()
    {
        // Opening a folder as a file fails, so log returns false with a message and readLog
        // reports the failure as text.
        QVERIFY(QDir().mkpath(FileLogger::logFilePath()));  // a folder where the file should be
        QString error;
        QVERIFY(!FileLogger::log("line", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(FileLogger::readLog().startsWith("Failed to read log file: "));
    }
};

QTEST_GUILESS_MAIN(FileLoggerTest)
#include "tst_filelogger.moc"
