/*
 * Runs one ICMP echo through the system ping tool, and lets tests install another pinger in its
 * place. Pinger::current hands out the installed pinger, or a function-local SystemPinger when
 * none is installed. SystemPinger::ping checks the host with isValidPingHost and runs the tool
 * with the argument vector from arguments. It then turns the exit status and merged output into a
 * ProbeResult.
 */
#include "platform/ping/pinger.h"

#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <qcoro/qcoroprocess.h>

namespace zarvo {

namespace {
Pinger *g_pinger = nullptr;
SystemPinger &systemPinger()
{
    static SystemPinger p;
    return p;
}
}  // namespace

Pinger &Pinger::current() { return g_pinger ? *g_pinger : systemPinger(); }
void Pinger::setCurrent(Pinger *pinger) { g_pinger = pinger; }

bool isValidPingHost(const QString &host)
{
    // A leading '-' is refused so that ping can never read the host as an option; 253 characters
    // is the longest text a DNS name can have.
    if (host.isEmpty() || host.size() > 253 || host.startsWith(u'-'))
        return false;
    QHostAddress address;
    if (address.setAddress(host))
        return true;
    // Each label is 1 to 63 characters and starts and ends with a letter or digit; an empty label,
    // as in "a..b", fails the match.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    QString name = host;
    // A single trailing dot, as in a fully qualified name, is allowed and is dropped before the
    // split.
    if (name.endsWith(u'.'))
        name.chop(1);
    const QStringList labels = name.split(u'.');
    for (const QString &l : labels) {
        if (!label.match(l).hasMatch())
            return false;
    }
    return !labels.isEmpty();
}

QStringList SystemPinger::arguments(const QString &host)
{
    return {QStringLiteral("-n"), QStringLiteral("-W"), QStringLiteral("2"), QStringLiteral("-i"), QStringLiteral("1"),
            QStringLiteral("-t"), QStringLiteral("255"), QStringLiteral("-c"), QStringLiteral("1"), host};
}

QCoro::Task<std::optional<ProbeResult>> SystemPinger::ping(QString host)
{
    if (!isValidPingHost(host))
        co_return std::nullopt;
    QString program = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (program.isEmpty())
        program = QStringLiteral("/usr/bin/ping");
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments(host));
    // With merged channels ping's error text lands in the same output, so a failed probe carries
    // the tool's message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The process time-out is a guard on a real child process, not application timing.
    auto wrapped = qCoro(process);
    const bool started = co_await wrapped.start();
    if (!started)
        co_return std::nullopt;
    const bool finished = co_await wrapped.waitForFinished(std::chrono::milliseconds(kProcessTimeoutMs));
    ProbeResult result;
    const QString output = QString::fromLocal8Bit(process.readAll());
    // On time-out the child is killed and reaped for up to a second so that no process is left
    // behind; the partial output is dropped.
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        result.error = QStringLiteral("timed out");
        co_return result;
    }
    // Success needs a normal exit with code 0; otherwise the output becomes the error, or the
    // fixed text "no reply" when the output is empty.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        result.response = output;
    else
        result.error = output.isEmpty() ? QStringLiteral("no reply") : output;
    co_return result;
}

}  // namespace zarvo
