// zarvo join [--timeout S] [--json]: shows a pairing code (text, link and a terminal QR code) and
// each renewed one, waits until a network admin adds this device, then stores the network, makes
// it current and starts its tunnel. Exit 0 once joined; 1 with the reason when the code cannot be
// registered, the network cannot be stored, or the time-out passed.
#include "cli/join_commands.h"

#include "app/joining/pairingflow.h"
#include "app/joining/qrcode.h"
#include "app/time/time.h"
#include "app/util/translations.h"
#include "cli/tunnel_commands.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace zarvo::cli {

namespace {

const QString kJoinUsage = QStringLiteral("usage: zarvo join [--timeout S] [--json]");
// The longest time-out accepted (a day).
constexpr int kMaxTimeoutSeconds = 86'400;

// Ends the wait of the command once.
class JoinOutcome final : public QObject
{
    Q_OBJECT
public:
    // Holds the first ending of the four: the flow gave up, storing failed, the device joined, or
    // the time-out passed. join waits until this has a value.
    std::optional<CommandResult> result;
    void finish(CommandResult r)
    {
        // Later endings are dropped. For example, the timer firing after a successful join leaves
        // the success as the result.
        if (result)
            return;
        result = std::move(r);
        // Later, from the event loop: the command must not end inside the flow's own call.
        QMetaObject::invokeMethod(this, &JoinOutcome::done, Qt::QueuedConnection);
    }
signals:
    void done();
};

// Streams a "failed" event with the reason, then flags the result as streamed, as the joined
// result is.
CommandResult failed(const QString &reason)
{
    streamOutput({}, Json{{"event", "failed"}, {"reason", reason.toStdString()}});
    CommandResult r = CommandResult::failure(reason);
    r.streamed = true;
    return r;
}

QCoro::Task<CommandResult> join(QStringList arguments)
{
    // 0 means no time-out. The wait then ends only on a join, a give-up or a storing failure.
    int timeoutSeconds = 0;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != QLatin1String("--timeout"))
            co_return CommandResult::failure(QStringLiteral("unknown argument \"%1\"; ").arg(arguments[i]) + kJoinUsage);
        bool number = false;
        // A trailing --timeout with no value leaves number false, so it fails below. "--timeout 30
        // --timeout 60" keeps the last value, 60.
        timeoutSeconds = i + 1 < arguments.size() ? arguments[++i].trimmed().toInt(&number) : 0;
        // Accepts 1 to 86400. "0", "-5", "1.5" and "abc" all fail.
        if (!number || timeoutSeconds <= 0 || timeoutSeconds > kMaxTimeoutSeconds)
            co_return CommandResult::failure(QStringLiteral("--timeout needs whole seconds from 1 to %1; ").arg(kMaxTimeoutSeconds)
                                             + kJoinUsage);
    }

    initTranslations();  // the failure's text
    // Runs before the flow starts, because a finished join starts the tunnel.
    prepareTunnelControl();
    const std::shared_ptr<joining::PairingFlow> flow = joining::PairingFlow::create();
    // Lives in this coroutine's frame and is the context of each connection, so the lambdas are
    // disconnected when it goes away.
    JoinOutcome outcome;
    QObject::connect(flow.get(), &joining::PairingFlow::codeReady, &outcome,
                     [](const QString &code, const QString &link, int expiresIn) {
                         const QByteArray bytes = link.toUtf8();
                         const QString picture = joining::terminalQr(joining::encodeQr(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
                         streamOutput({QStringLiteral("pairing code: %1").arg(code), QStringLiteral("link: %1").arg(link), picture,
                                       QStringLiteral("the code is renewed in %1 s").arg(expiresIn)},
                                      Json{{"event", "code"}, {"code", code.toStdString()}, {"link", link.toStdString()},
                                           {"expiresIn", expiresIn}});
                     });
    QObject::connect(flow.get(), &joining::PairingFlow::gaveUp, &outcome, [&outcome] {
        outcome.finish(failed(getString(QStringLiteral("failed_to_communicate_with_zarvo_network")) + QLatin1Char(' ')
                              + getString(QStringLiteral("please_check_your_internet_connection_and_try_again"))));
    });
    // Runs on every change of the flow, but ends the command only when storing the network failed
    // and can be retried. The flow's problem becomes the reason.
    QObject::connect(flow.get(), &joining::PairingFlow::changed, &outcome, [&outcome, raw = flow.get()] {
        if (raw->canRetryStoring())
            outcome.finish(failed(QStringLiteral("cannot store the network: ") + raw->problem()));
    });
    // The flow holds the completion and may call it after outcome is gone. The QPointer is then
    // null, so a late call does nothing.
    QPointer<JoinOutcome> guard(&outcome);
    flow->setCompletion([guard](const joining::JoinResult &joined) {
        if (!guard)
            return;
        const NetworkSetupResponse &response = joined.response;
        // A missing network ID or IP is printed and streamed as an empty string.
        const std::string networkID = response.networkID.value_or(std::string());
        const std::string ipDevice = response.ipDevice.value_or(std::string());
        streamOutput({QStringLiteral("joined network %1 as device %2 at %3")
                          .arg(QString::fromStdString(networkID), QString::fromStdString(response.deviceID), QString::fromStdString(ipDevice)),
                      joined.tunnelConnected ? QStringLiteral("tunnel up") : QStringLiteral("tunnel not started")},
                     Json{{"event", "joined"}, {"networkID", networkID}, {"deviceID", response.deviceID},
                          {"ipDevice", ipDevice}, {"tunnelConnected", joined.tunnelConnected}});
        CommandResult r;
        r.streamed = true;
        guard->finish(std::move(r));
    });
    std::unique_ptr<Timer> timeout;
    if (timeoutSeconds > 0)
        timeout = Timer::singleShot(qint64(timeoutSeconds) * 1000, [&outcome, timeoutSeconds] {
            outcome.finish(failed(QStringLiteral("no network admin added this device within %1 s").arg(timeoutSeconds)));
        });

    flow->start();
    // Skipped when an ending came first. Otherwise it waits for the queued done, then checks the
    // result again.
    while (!outcome.result)
        co_await qCoro(&outcome, &JoinOutcome::done);
    // Closes the flow however the join ended, before returning the stored result.
    flow->close();
    co_return *outcome.result;
}

}  // namespace

const std::vector<Command> &joinCommands()
{
    // Built once on first call; join is its only command.
    static const std::vector<Command> table = {
        {QStringLiteral("join"), QStringLiteral("join a network with a pairing code [--timeout S]"), true, join},
    };
    return table;
}

}  // namespace zarvo::cli

#include "join_commands.moc"
