// Single instance: the first launch listens, a later one hands over its link and exits;
// garbage on the socket is dropped.
#include "host/singleinstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zarvo;

class TstSingleInstance : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Every call gives the same file inside the temporary folder, so each instance in a test
    // shares one socket path and no run meets a running copy of the application or another test's
    // socket.
    QString path() const { return dir.filePath(QStringLiteral("zarvonetworks.socket")); }

    // Socket I/O of the same process: let the event loop deliver it (bounded by the spy).
    static void deliver(QSignalSpy &spy, int expected)
    {
        // Sender and receiver share one thread, so the bytes only move while the spy spins the
        // event loop: at most 50 waits of 20 ms (about one second), stopping early once `expected`
        // emissions are counted.
        for (int i = 0; i < 50 && spy.count() < expected; ++i)
            spy.wait(20);
    }

private slots:
    // An expected empty string stands for "no link": the first argument accepted as a link wins,
    // and options and plain text are skipped.
    void linkFromArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("uninstall option is never a link") << QStringList{QStringLiteral("--uninstall-vpn")} << QString();
        QTest::newRow("option then link")
            << QStringList{QStringLiteral("--gallery"), QStringLiteral("zarvonetworks://add/ABCDEFGHIJKL")}
            << QStringLiteral("zarvonetworks://add/ABCDEFGHIJKL");
        QTest::newRow("first acceptable of two")
            << QStringList{QStringLiteral("not a link"), QStringLiteral("https://zarvonetworks.net/bp/X1"),
                           QStringLiteral("zarvonetworks://open/settings")}
            << QStringLiteral("https://zarvonetworks.net/bp/X1");
        // A link longer than 3000 characters past its scheme is rejected outright rather than cut
        // short.
        QTest::newRow("too long") << QStringList{QStringLiteral("zarvonetworks://add/") + QString(3000, u'a')} << QString();
        QTest::newRow("control character") << QStringList{QStringLiteral("zarvonetworks://add/a\nb")} << QString();
    }
    void linkFromArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        // value_or folds the empty optional into an empty string, so one column covers both the
        // found and the not-found case.
        QCOMPARE(SingleInstance::linkFromArguments(arguments).value_or(QString()), link);
    }

    void socketPathInRuntimeDir()
    {
        // With the runtime folder pointed at the temporary folder, the comparison checks both the
        // folder and the socket file name at once.
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        QCOMPARE(SingleInstance::defaultSocketPath(), path());
    }

    void secondLaunchForwards_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("with link") << QStringLiteral("zarvonetworks://add/ABCDEFGHIJKL");
        QTest::newRow("without link") << QString();
    }
    void secondLaunchForwards()
    {
        QFETCH(QString, link);
        SingleInstance first(path());
        QCOMPARE(first.start(), SingleInstance::Role::Primary);
        // The primary's socket file must grant nothing to others and no read to its group; the
        // masked permissions must come out empty.
        QCOMPARE(QFile::permissions(path()) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), QFile::Permissions());
        QSignalSpy shown(&first, &SingleInstance::activationRequested);
        QSignalSpy links(&first, &SingleInstance::linkReceived);

        SingleInstance second(path());
        QCOMPARE(second.start(), SingleInstance::Role::Secondary);
        // An empty row sends std::nullopt, so the "without link" case forwards an activation
        // alone.
        QVERIFY(second.forward(link.isEmpty() ? std::nullopt : std::optional<QString>(link)));
        deliver(shown, 1);
        QCOMPARE(shown.count(), 1);
        // Activation arrives once in both rows, while linkReceived fires only when a link was
        // sent; links is read without its own wait, after the wait on shown.
        QCOMPARE(links.count(), link.isEmpty() ? 0 : 1);
        if (!link.isEmpty())
            QCOMPARE(links.first().first().toString(), link);
    }

    // The raw socket is bound but never listened on, then closed without unlinking, so the file
    // exists while nothing accepts connections; start must still become Primary, and the second
    // instance's Secondary proves the new listener is live.
    void staleSocketIsReplaced()
    {
        // A socket file left by an instance that ended without removing it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path());
        // sun_path must also hold a terminating zero; the address was zero-initialised, so copying
        // only the encoded bytes leaves it terminated.
        QVERIFY(encoded.size() < int(sizeof(address.sun_path)));
        std::memcpy(address.sun_path, encoded.constData(), encoded.size());
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(path()));

        SingleInstance instance(path());
        QCOMPARE(instance.start(), SingleInstance::Role::Primary);
        SingleInstance second(path());
        QCOMPARE(second.start(), SingleInstance::Role::Secondary);
    }

    void garbageIsDropped_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("unknown command") << QByteArray("open zarvonetworks://add/ABCDEFGHIJKL\n");
        QTest::newRow("not a link") << QByteArray("link hello world\n");
        QTest::newRow("no scheme") << QByteArray("link just-text\n");
        QTest::newRow("invalid utf-8") << QByteArray("link zarvonetworks://add/\xff\xfe\n");
        // "show" has no newline, so no complete command reaches the server before the hang-up.
        QTest::newRow("no newline, then hang-up") << QByteArray("show");
        QTest::newRow("oversized") << QByteArray("link zarvonetworks://add/") + QByteArray(20000, 'a') + '\n';
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\n", 4);
    }
    void garbageIsDropped()
    {
        QFETCH(QByteArray, message);
        SingleInstance first(path());
        QCOMPARE(first.start(), SingleInstance::Role::Primary);
        QSignalSpy shown(&first, &SingleInstance::activationRequested);
        QSignalSpy links(&first, &SingleInstance::linkReceived);

        // A bare QLocalSocket bypasses forward() so the exact bytes of each row reach the primary.
        QLocalSocket raw;
        raw.connectToServer(path());
        QVERIFY(raw.waitForConnected(1000));
        raw.write(message);
        raw.waitForBytesWritten(1000);
        // The spy exists before disconnectFromServer so the disconnected signal cannot be missed.
        QSignalSpy gone(&raw, &QLocalSocket::disconnected);
        raw.disconnectFromServer();
        deliver(gone, 1);
        // Then a valid message still works: the server survived the garbage.
        SingleInstance second(path());
        QCOMPARE(second.start(), SingleInstance::Role::Secondary);
        QVERIFY(second.forward(QStringLiteral("zarvonetworks://add/ABCDEFGHIJKL")));
        deliver(links, 1);
        QCOMPARE(links.count(), 1);
        QCOMPARE(links.first().first().toString(), QStringLiteral("zarvonetworks://add/ABCDEFGHIJKL"));
        // Exactly one activation, the one from forward: the garbage row triggered none.
        QCOMPARE(shown.count(), 1);
    }
};

QTEST_MAIN(TstSingleInstance)
#include "tst_host_singleinstance.moc"
