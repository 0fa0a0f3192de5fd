#pragma once
// Shared by the backend-client tests: a devbackend started per fixture on free loopback ports, its
// admin interface, a scripted pinger, in-memory stores and a way to run a task to its end while the
// virtual clock moves only when no HTTP request is in flight.
#include "app/api/apicaller.h"
#include "app/settings/settings.h"
#include "app/state/appstate.h"
#include "app/storage/stores.h"
#include "app/time/virtualtime.h"
#include "platform/fake/fakestores.h"
#include "platform/ping/pinger.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace zarvo::testing {

using Json = nlohmann::ordered_json;

// Answers pings from a table: hosts in `reachable` reply, all others time out. Each ping takes
// `delayMs` on the clock.
class ScriptedPinger final : public Pinger
{
public:
    QSet<QString> reachable;
    int calls = 0;
    qint64 delayMs = 0;
    QCoro::Task<std::optional<ProbeResult>> ping(QString host) override
    {
        ++calls;
        if (delayMs > 0)
            co_await delayFor(delayMs);
        ProbeResult result;
        if (reachable.contains(host))
            result.response = QStringLiteral("64 bytes from %1").arg(host);
        else
            result.error = QStringLiteral("timeout");
        co_return result;
    }
};

// Runs the task to its end. Real events are processed (socket I/O with the local server); the
// virtual clock, when given, advances in `stepMs` steps only while no HTTP request is in flight,
// so waits on the clock pass at once and request time-outs fire only when a test moves the clock.
template <typename T>
std::optional<T> runTask(QCoro::Task<T> task, VirtualTime *clock = nullptr, int realLimitMs = 30000, qint64 stepMs = 50)
{
    std::optional<T> out;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        out = co_await std::move(task);
        done = true;
    };
    auto running = wrapper();
    QDeadlineTimer deadline(realLimitMs);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (clock && !done && ApiCaller::shared().requestsInFlight() == 0)
            clock->advance(stepMs);
    }
    return out;
}

// Processes real I/O and moves the clock in 50 ms steps while no request is in flight, until
// `done` holds or `virtualLimitMs` of virtual time passed (at most a minute of real time). The
// clock stands still once `done` holds.
inline bool pumpUntil(VirtualTime &clock, const std::function<bool()> &done, qint64 virtualLimitMs)
{
    const qint64 end = Time::nowMs() + virtualLimitMs;
    QDeadlineTimer deadline(60000);
    while (!done() && Time::nowMs() < end && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (!done() && ApiCaller::shared().requestsInFlight() == 0)
            clock.advance(50);
    }
    return done();
}

inline bool runVoid(QCoro::Task<void> task, VirtualTime *clock = nullptr, int realLimitMs = 30000)
{
    auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    return runTask(wrapped(std::move(task)), clock, realLimitMs).value_or(false);
}

// Fresh in-memory stores and an empty session.
struct FakeStores {
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    std::shared_ptr<FakeKeyValueBox> box = std::make_shared<FakeKeyValueBox>();
    std::shared_ptr<FakeUserDefaults> defaults = std::make_shared<FakeUserDefaults>();
    FakeStores()
    {
        setSecureStore(secure);
        setBoxStore(box);
        setUserDefaults(defaults);
    }
    bool has(const QString &key) const { return secure->items().contains(storeItemName(key)); }
    QString value(const QString &key) const { return secure->items().value(storeItemName(key)); }
};

inline void resetSession()
{
    AppState::resetAllFields();
    AppState::allCerts.clear();
    AppState::userNotifications.clear();
    ApiCaller::shared().resetRotationState();
    ApiCaller::shared().resetNetwork();
}

// One zarvo-devbackend process with an in-memory database in a scratch folder.
class DevBackend
{
public:
    ~DevBackend() { stop(); }

    // Starts the server and installs its client settings (with `adjust` applied) as the settings
    // in force. False with `error` set when it cannot be started.
    bool start(QString *error)
    {
        const QString program = qEnvironmentVariable("ZARVO_DEVBACKEND");
        if (program.isEmpty()) {
            *error = QStringLiteral("ZARVO_DEVBACKEND is not set");
            return false;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
        QStringList arguments{QStringLiteral("--listen"), listenHost + QStringLiteral(":0"), QStringLiteral("--admin-listen"),
                              QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), m_dir.filePath(QStringLiteral("data")),
                              QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--vpn-delay-ms"),
                              QStringLiteral("0")};
        if (listenHost != QStringLiteral("127.0.0.1"))
            arguments << QStringLiteral("--public");
        m_process->start(program, arguments);
        if (!m_process->waitForStarted(10000)) {
            *error = QStringLiteral("cannot start ") + program;
            return false;
        }
        QByteArray line;
        QDeadlineTimer deadline(20000);
        while (!line.contains('\n') && !deadline.hasExpired()) {
            m_process->waitForReadyRead(200);
            line += m_process->readAllStandardOutput();
        }
        const QJsonObject started = QJsonDocument::fromJson(line.trimmed()).object();
        port = started.value(QStringLiteral("port")).toInt();
        adminPort = started.value(QStringLiteral("adminPort")).toInt();
        settingsFile = started.value(QStringLiteral("settings")).toString();
        if (port <= 0 || adminPort <= 0 || settingsFile.isEmpty()) {
            *error = QStringLiteral("the devbackend did not report its ports: ") + QString::fromUtf8(line);
            return false;
        }
        QFile token(m_dir.filePath(QStringLiteral("data/admin-token")));
        if (!token.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("no admin token");
            return false;
        }
        m_token = token.readAll().trimmed();
        return installSettings(error);
    }

    // Installs the server's client settings with the probe hosts renamed so that only a scripted
    // pinger can answer them.
    bool installSettings(QString *error, const std::function<void(Settings &)> &adjust = {})
    {
        QFile file(settingsFile);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read ") + settingsFile;
            return false;
        }
        auto settings = Settings::applyOverride(Settings::compiledIn(), file.readAll(), error);
        if (!settings)
            return false;
        settings->probeHostGlobal = QStringLiteral("global.probe.test");
        settings->probeHostChina = QStringLiteral("china.probe.test");
        if (adjust)
            adjust(*settings);
        Settings::setCurrent(*settings);
        ApiCaller::shared().resetNetwork();
        return true;
    }

    void stop()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            admin("POST", "/admin/faults/release", {});
            m_process->terminate();
            if (!m_process->waitForFinished(5000))
                m_process->kill();
            m_process->waitForFinished(2000);
        }
        m_process.reset();
    }

    // One admin request; the answer's JSON (nullopt when it failed). Waits for the local answer.
    std::optional<Json> admin(const QByteArray &method, const QString &path, const Json &body)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(adminPort).arg(path)));
        request.setRawHeader("Authorization", "Bearer " + m_token);
        request.setRawHeader("Content-Type", "application/json");
        QNetworkReply *reply = manager.sendCustomRequest(request, method, QByteArray::fromStdString(body.dump()));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QByteArray answer = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        auto parsed = Json::parse(answer.toStdString(), nullptr, false);
        if (status != 200 || parsed.is_discarded())
            return std::nullopt;
        return parsed;
    }

    bool fault(const Json &rule) { return admin("POST", QStringLiteral("/admin/faults"), rule).has_value(); }
    bool clearFaults() { return admin("DELETE", QStringLiteral("/admin/faults"), {}).has_value(); }
    std::optional<Json> state() { return admin("GET", QStringLiteral("/admin/state"), {}); }
    QString serverLog() const
    {
        QFile f(m_dir.filePath(QStringLiteral("server.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }

    // Where the service listens (set before start); another address than loopback makes it
    // public, for clients in other network namespaces. The admin interface stays on loopback.
    QString listenHost = QStringLiteral("127.0.0.1");
    int port = 0;
    int adminPort = 0;
    QString settingsFile;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_token;
};

}  // namespace zarvo::testing
