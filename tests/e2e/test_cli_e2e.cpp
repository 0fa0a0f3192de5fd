// The zarvo CLI end to end: the built program against a devbackend, with the real secure store
// (Secret Service) and scratch HOME / XDG folders.
#include "app/api/apitestsupport.h"
#include "app/storage/stores.h"
#include "support/clirunner.h"
#include "support/requirements.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace zarvo::testing;

// Slots run in declaration order against one devbackend, sharing m_home and the session's Secret
// Service. Each command is a new CLI process. Only lockedKeyringChangesNothing uses a home and a
// bus of its own. State one slot leaves behind, such as the account from
// firstNetworkFromTheCommandLine, is still there for the slots after it.
class TestCliE2e : public QObject
{
    Q_OBJECT

    DevBackend m_server;
    // Scratch HOME / XDG folder for every CLI run. initTestCase points this process's
    // ZARVO_DATA_DIR at its "zarvo" subfolder, so the test and the CLI reach the same secure store
    // and index.
    QTemporaryDir m_home;

    using Run = CliRun;

    // An empty settings argument means the devbackend's own settings file. Any other path replaces
    // it, which is how failuresExplainThemselves feeds a file that does not exist.
    Run zarvo(const QStringList &arguments, const QString &settings = QString())
    {
        return runCli(arguments, cliEnvironment(m_home, settings.isEmpty() ? m_server.settingsFile : settings),
                            60000);
    }

private slots:
    // Order matters: check for the built tools, check for the bus, set the shared data folder,
    // start the server, then probe. The probe comes last because it needs both the server and the
    // data folder.
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("ZARVO_CLI") || qEnvironmentVariableIsEmpty("ZARVO_DEVBACKEND"))
            ZARVO_SKIP_MISSING("zarvo or zarvo-devbackend was not built");
        // The secure store is reached over the session bus, so without a bus address no slot could
        // run.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            ZARVO_SKIP_MISSING("no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring");
        // This process reaches the CLI's secure store through the same data folder.
        qputenv("ZARVO_DATA_DIR", m_home.filePath(QStringLiteral("zarvo")).toUtf8());
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        // A real `status` run as a canary. Only the "secure store unavailable" text turns a failed
        // probe into a skip. Any other failure goes on and shows up in the slots themselves.
        const Run probe = zarvo({QStringLiteral("status"), QStringLiteral("--json")});
        if (probe.exitCode != 0 && probe.err.contains("secure store unavailable"))
            ZARVO_SKIP_MISSING(qPrintable(QStringLiteral("no Secret Service reachable: ") + QString::fromUtf8(probe.err.trimmed())));
    }

    // Stops the devbackend once, after the last slot.
    void cleanupTestCase() { m_server.stop(); }

    // status already has a user before any network exists. create-network makes this device the
    // owner of exactly one network. Changes made on the admin side then show through groups and
    // notifications.
    void firstNetworkFromTheCommandLine()
    {
        const Run before = zarvo({QStringLiteral("status"), QStringLiteral("--json")});
        QCOMPARE(before.exitCode, 0);
        const Json status0 = before.json();
        // This userID is compared again after create-network to show the command kept the same
        // user.
        QVERIFY(status0["userID"].is_string());
        // The keyring daemon of the session may hold an earlier run's items: no assumption here.

        const Run created = zarvo({QStringLiteral("create-network"), QStringLiteral("--json")});
        QVERIFY2(created.exitCode == 0, created.err.constData());
        // value("networkID", "") gives an empty string when the key is missing, so the next check
        // catches an answer without an ID.
        const std::string networkID = created.json().value("networkID", "");
        QVERIFY(!networkID.empty());

        const Json status1 = zarvo({QStringLiteral("status"), QStringLiteral("--json")}).json();
        QVERIFY(status1["handshakeMade"] == Json(true));
        QVERIFY(status1["currentNetwork"] == Json(networkID));
        QVERIFY(status1["role"] == Json("owner"));
        QCOMPARE(status1["networks"].size(), std::size_t(1));
        QVERIFY(status1["userID"] == status0["userID"]);

        // The admin adds a second device named Laptop; together with this device that makes
        // deviceCount 2.
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/devices"), {{"networkID", networkID}, {"nickname", "Laptop"}}));
        const Run groups = zarvo({QStringLiteral("groups"), QStringLiteral("--json")});
        QVERIFY2(groups.exitCode == 0, groups.err.constData());
        const Json hubs = groups.json()["hubs"];
        QVERIFY(hubs.is_array() && !hubs.empty());
        QVERIFY(groups.json()["deviceCount"] == Json(2));
        // Without --json the text listing must name the added device and mark the local one.
        const Run groupsText = zarvo({QStringLiteral("groups")});
        QVERIFY(groupsText.out.contains("Laptop"));
        QVERIFY(groupsText.out.contains("(this device)"));

        // One notification addressed to this user, so the listing must hold one entry and report
        // one unread.
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/notifications"),
                               {{"title", "Welcome"}, {"userID", status0["userID"].get<std::string>()}}));
        const Run notes = zarvo({QStringLiteral("notifications"), QStringLiteral("--json")});
        QVERIFY2(notes.exitCode == 0, notes.err.constData());
        QCOMPARE(notes.json()["notifications"].size(), std::size_t(1));
        QVERIFY(notes.json()["unread"] == Json(1));
    }

    // Each row gives the arguments, whether to point at a missing settings file, and the expected
    // exit code. An unknown command or no command gives 1; unreadable settings give 2.
    void failuresExplainThemselves_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("badSettings");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << false << 1;
        QTest::newRow("no command") << QStringList{} << false << 1;
        QTest::newRow("unreadable settings") << QStringList{QStringLiteral("status")} << true << 2;
    }

    // Whatever the failure, the reason goes to stderr and stdout stays empty.
    void failuresExplainThemselves()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, badSettings);
        QFETCH(int, exitCode);
        // missing.json is never created in m_home, so the settings path does not exist.
        const Run run = zarvo(arguments, badSettings ? m_home.filePath(QStringLiteral("missing.json")) : QString());
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY(!run.err.trimmed().isEmpty());
        QVERIFY(run.out.isEmpty());
    }

    // A locked keyring is not an empty one: with the collection locked (and no prompt that could
    // unlock it) the tool stops with the store's reason and the keyring and its index stay byte for
    // byte as they were. Runs in its own session bus with its own gnome-keyring, so the locked
    // collection does not reach other tests.
    void lockedKeyringChangesNothing()
    {
        // Skips unless all four programs are on PATH.
        for (const char *tool : {"dbus-run-session", "gnome-keyring-daemon", "gdbus", "sha256sum"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        // A home of its own, so the keyring files hashed under its XDG_DATA_HOME and the
        // securestore index belong to this run alone.
        QTemporaryDir home;
        QProcessEnvironment env = cliEnvironment(home, m_server.settingsFile);
        // The child must not inherit the outer bus; it gets its address only from
        // dbus-run-session.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Each guarded step exits with its own code, 10 to 13, so a failure names the step. The
        // steps are: start an unlocked daemon, create a network, lock the login collection over
        // D-Bus, hash the keyring and index, run create-network and status while locked, and
        // re-check the hashes. The two locked runs record their exit codes instead of stopping.
        const QString script = QString::fromUtf8(R"sh(
            eval "$(printf ci | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
            export SSH_AUTH_SOCK GNOME_KEYRING_CONTROL
            cd "$HOME"
            "$ZARVO_CLI" create-network --json >created.json 2>created.err || exit 10
            gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets                 --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" >/dev/null || exit 11
            sha256sum "$XDG_DATA_HOME"/keyrings/*.keyring "$ZARVO_DATA_DIR"/securestore-index.txt >before.sum || exit 12
            "$ZARVO_CLI" create-network >locked.out 2>locked.err; echo $? >locked.rc
            "$ZARVO_CLI" status >status.out 2>status.err; echo $? >status.rc
            sha256sum -c before.sum >/dev/null 2>&1 || exit 13
        )sh");
        // Merged channels let readAll return both of the shell's streams for the failure message.
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("dbus-run-session"), {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script});
        QVERIFY(process.waitForFinished(120000));
        // Reads a result file the script left in the scratch home, trimmed. A missing file gives
        // an empty array.
        const auto file = [&home](const char *name) {
            QFile f(home.filePath(QString::fromLatin1(name)));
            return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
        };
        // Exit code 0 means every guarded step passed, including the unchanged hashes. Otherwise
        // the message carries the step number, created.err and the last 2000 bytes of merged
        // output.
        QVERIFY2(process.exitCode() == 0, qPrintable(QStringLiteral("step %1 failed: %2 %3")
                                                         .arg(process.exitCode())
                                                         .arg(QString::fromUtf8(file("created.err")))
                                                         .arg(QString::fromUtf8(process.readAll().right(2000)))));
        QVERIFY(!file("created.json").isEmpty());
        // Both a write (create-network) and a read (status) under the locked collection must exit
        // 1, give the store's locked reason, and print nothing on stdout.
        for (const char *run : {"locked", "status"}) {
            QCOMPARE(file((std::string(run) + ".rc").c_str()), QByteArray("1"));
            const QByteArray err = file((std::string(run) + ".err").c_str());
            QVERIFY2(err.contains("secure store unavailable: The credential store is locked"), err.constData());
            QVERIFY(file((std::string(run) + ".out").c_str()).isEmpty());
        }
    }

    // All five endpoints answer 503, each for up to five requests.
    void backendDownIsAFailure()
    {
        // Every endpoint refuses: the command fails with one line and exit code 1.
        for (const char *name : {"primary", "p1", "p2", "p3", "p4"})
            QVERIFY(m_server.fault({{"scope", "endpoint"}, {"endpoint", name}, {"kind", "status"}, {"status", 503}, {"count", 5}}));
        const Run run = zarvo({QStringLiteral("notifications")});
        QCOMPARE(run.exitCode, 1);
        // Exactly one stderr line may carry the "zarvo notifications: " prefix; other lines are
        // allowed.
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        QVERIFY2(std::count_if(lines.begin(), lines.end(), [](const QByteArray &l) { return l.startsWith("zarvo notifications: "); }) == 1,
                 run.err.constData());
        m_server.clearFaults();
    }

    // The handshake mark is deleted straight from the shared secure store (visible here through
    // ZARVO_DATA_DIR), so the next CLI run has to make the handshake again.
    void handshakeThroughAProxyWhileThePrimaryIsDown()
    {
        // A device without a handshake while the primary endpoint refuses every connection: one
        // run makes the handshake through the first proxy, and the command's call follows it.
        const bool unmarked = runTask(zarvo::deleteFromSecureStore(zarvo::storekeys::handShakeMadeKey)).value_or(false);
        QVERIFY(unmarked);
        // Fifty refusals cover every attempt the run makes on the primary.
        QVERIFY(m_server.fault({{"scope", "endpoint"}, {"endpoint", "primary"}, {"kind", "refuse"}, {"count", 50}}));
        const Run run = zarvo({QStringLiteral("notifications"), QStringLiteral("--json")});
        // Faults are cleared before the checks, so the following status run and any later slot see
        // working endpoints.
        m_server.clearFaults();
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(zarvo({QStringLiteral("status"), QStringLiteral("--json")}).json()["handshakeMade"] == Json(true));
        // The server log must show that both the handshake and the command's own call went through
        // p1 with status 200.
        const QString log = m_server.serverLog();
        QVERIFY(log.contains(QStringLiteral("endpoint=p1 function=handShakeEnc status=200 outcome=ok")));
        QVERIFY(log.contains(QStringLiteral("endpoint=p1 function=getUserNotifications status=200 outcome=ok")));
    }
};

ZARVO_TEST_GUILESS_MAIN(TestCliE2e)
#include "test_cli_e2e.moc"
