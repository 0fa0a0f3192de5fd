// "zarvo join" run in-process on the virtual clock against the devbackend over HTTPS (in-memory
// stores, the fake tunnel plug-in): the streamed JSON lines, the text form with its terminal QR
// code, and the ends (joined, three failed registrations, the time-out).
#include "pairingtestsupport.h"

#include "app/joining/pairingflow.h"
#include "cli/cli.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

using namespace zarvo;
using namespace zarvo::testing;

namespace {

// Standard output into a file while it lives.
class CapturedStdout
{
public:
    // Flushes first so earlier buffered output still goes to the real stdout. dup keeps the
    // original descriptor, and dup2 points descriptor 1 at the file. The FILE can then be closed
    // because descriptor 1 holds its own reference to the file.
    explicit CapturedStdout(const QString &path) : m_path(path)
    {
        std::fflush(stdout);
        m_saved = dup(fileno(stdout));
        std::FILE *file = std::fopen(path.toLocal8Bit().constData(), "w");
        dup2(fileno(file), fileno(stdout));
        std::fclose(file);
    }
    ~CapturedStdout() { restore(); }
    // Can be called more than once: m_saved is -1 after the first call, so the destructor's call
    // after an explicit restore does nothing.
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, fileno(stdout));
        close(m_saved);
        m_saved = -1;
    }
    // Flushes so output still buffered in stdout reaches the file. The whole file is reread on
    // every call, and empty lines are dropped.
    QStringList lines() const
    {
        std::fflush(stdout);
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString m_path;
    // -1 while no original stdout is held.
    int m_saved = -1;
};

// How the join command ends; the expected exit code and final event follow from it.
enum class End { joined, failedRegistrations, timeout };

}  // namespace

// Needed so End can be used as a QTest data column.
Q_DECLARE_METATYPE(End)

class TstJoinCli : public QObject
{
    Q_OBJECT
    DevBackend m_server;
    QTemporaryDir m_data;
    // Stays false when no backend is configured or it did not start; each test then skips.
    bool m_haveServer = false;

private slots:
    // The error stays empty when the backend simply was not built, so only a failed start fails
    // here. A running server is seeded with demo data.
    void initTestCase()
    {
        QString error;
        m_haveServer = startBuiltBackend(m_server, m_data, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (m_haveServer)
            QVERIFY(m_server.admin("POST", QStringLiteral("/admin/demo/seed"), Json::object()));
    }
    void cleanupTestCase() { m_server.stop(); }

    void join_data()
    {
        QTest::addColumn<bool>("json");
        QTest::addColumn<End>("end");
        QTest::newRow("json, joined") << true << End::joined;
        QTest::newRow("text, joined") << false << End::joined;
        QTest::newRow("json, three failed registrations") << true << End::failedRegistrations;
        QTest::newRow("json, time-out") << true << End::timeout;
    }
    void join()
    {
        QFETCH(bool, json);
        QFETCH(End, end);
        if (!m_haveServer)
            ZARVO_SKIP_MISSING("zarvo-devbackend was not built");
        PairingWorld world(m_server);
        QVERIFY(world.ready());
        // Three failed registrations, so the command gives up before it prints any code.
        if (end == End::failedRegistrations)
            QVERIFY(world.scriptError("devicePending", 3));

        // A 20 s limit on the command; the time-out row expects "20 s" in its failure reason.
        QStringList arguments{QStringLiteral("join"), QStringLiteral("--timeout"), QStringLiteral("20")};
        if (json)
            arguments << QStringLiteral("--json");
        const QString outPath = m_data.filePath(QStringLiteral("out.txt"));
        std::optional<int> exitCode;
        QStringList lines;
        {
            CapturedStdout captured(outPath);
            // The arguments are taken by value so they live in the coroutine frame. The exit code
            // is written through the pointer once runCli finishes, and the task is held in `task`
            // for the whole loop.
            auto running = [](QStringList a, std::optional<int> *code) -> QCoro::Task<void> {
                *code = co_await cli::runCli(a);
            };
            auto task = running(arguments, &exitCode);
            bool approved = false;
            // Runs virtual time in 100 ms steps for at most 60,000 ms. In the joined row, the
            // first captured line means the code is out, so the backend is asked once to approve
            // the join for this user.
            const bool ended = world.until([&] {
                if (!approved && end == End::joined && !captured.lines().isEmpty()) {
                    approved = true;
                    m_server.admin("POST", QStringLiteral("/admin/demo/join"), Json{{"userID", AppState::userID.value_or("")}});
                }
                return exitCode.has_value();
            }, 60000);
            // Stdout is restored before the checks so that failure messages go to the real output;
            // the lines are then read from the finished file.
            captured.restore();
            lines = captured.lines();
            QVERIFY(ended);
        }
        // ended guarantees the exit code is set: 0 only for a join, 1 for both failures.
        QCOMPARE(*exitCode, end == End::joined ? 0 : 1);

        if (!json) {
            const QString all = lines.join(QLatin1Char('\n'));
            const QRegularExpressionMatch code =
                QRegularExpression(QStringLiteral("pairing code: ([A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4})")).match(all);
            QVERIFY2(code.hasMatch(), qPrintable(all));
            QVERIFY(all.contains(QStringLiteral("link: zarvonetworks://add/") + code.captured(1)));
            // The terminal QR code is drawn with upper and lower half blocks, so both must appear.
            QVERIFY(all.contains(QChar(0x2580)) && all.contains(QChar(0x2584)));  // the half blocks
            QVERIFY(all.contains(QStringLiteral("joined network ")));
            return;
        }
        // One object per line, as it happened.
        std::vector<Json> events;
        for (const QString &line : lines) {
            // Parsing without exceptions yields a non-object on bad input, which fails the check
            // with the offending line.
            const Json event = Json::parse(line.toStdString(), nullptr, false);
            QVERIFY2(event.is_object(), qPrintable(line));
            events.push_back(event);
        }
        QVERIFY(!events.empty());
        const Json &last = events.back();
        if (end == End::failedRegistrations) {
            // Registration failed three times, so the single event is the failure, with no code
            // before it.
            QCOMPARE(events.size(), std::size_t(1));
            QCOMPARE(last["event"].get<std::string>(), std::string("failed"));
            QCOMPARE(QString::fromStdString(last["reason"].get<std::string>()),
                     QStringLiteral("Failed to communicate with Zarvo network Please check your internet connection and try again"));
            return;
        }
        const Json &first = events.front();
        QCOMPARE(first["event"].get<std::string>(), std::string("code"));
        const std::string code = first["code"].get<std::string>();
        QCOMPARE(first["link"].get<std::string>(), "zarvonetworks://add/" + code);
        // The code's lifetime is reported in ticks.
        QCOMPARE(first["expiresIn"].get<int>(), joining::kCodeLifetimeTicks);
        if (end == End::timeout) {
            QCOMPARE(last["event"].get<std::string>(), std::string("failed"));
            // The time-out reason quotes the 20 s given with --timeout.
            QVERIFY(last["reason"].get<std::string>().find("20 s") != std::string::npos);
            return;
        }
        QCOMPARE(last["event"].get<std::string>(), std::string("joined"));
        for (const char *key : {"networkID", "deviceID", "ipDevice"})
            QVERIFY2(last[key].is_string() && !last[key].get<std::string>().empty(), key);
        QCOMPARE(last["tunnelConnected"].get<bool>(), true);
        // A join starts the tunnel exactly once.
        QCOMPARE(world.tunnel->startCalls.size(), std::size_t(1));
    }
};

ZARVO_TEST_GUILESS_MAIN(TstJoinCli)
#include "tst_join_cli.moc"
