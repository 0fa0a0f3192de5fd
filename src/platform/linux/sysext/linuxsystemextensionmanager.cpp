/*
 * Carries out status, activate, uninstall and openSettings for the tunnel helper. It asks the
 * helper for its stage over a local socket, and runs systemctl to start, stop or disable the unit.
 * Whether the unit exists is judged from the unit-file paths: without one of them, status and
 * activate report notEmbedded. activate asks the helper first, starts the unit only when the
 * helper neither accepts nor refuses, and then polls the socket until it answers or the wait runs
 * out. A static initialiser registers a factory with default options when the library loads.
 */
#include "platform/linux/sysext/linuxsystemextensionmanager.h"

#include "platform/linux/sysext/tunnelhelperclient.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace zarvo {

namespace {

using namespace std::chrono_literals;

void logLine(const QString &text) { qInfo().noquote() << QString::fromLatin1("ZarvoSysExt: ") + text; }

// Builds {"op": name}, the request form the helper is sent.
QJsonObject op(const char *name) { return QJsonObject{{QString::fromLatin1("op"), QString::fromLatin1(name)}}; }

}  // namespace

LinuxSystemExtensionManager::LinuxSystemExtensionManager(LinuxSystemExtensionOptions options, QObject *parent)
    : SystemExtensionManager(parent), m_options(std::move(options))
{
    // An empty socket path is replaced by the helper client's default socket.
    if (m_options.socketPath.isEmpty())
        m_options.socketPath = tunnelhelper::defaultSocket;
}

bool LinuxSystemExtensionManager::isEmbedded() const
{
    // Any one of the listed unit files existing is enough.
    for (const QString &path : m_options.unitFiles) {
        if (QFileInfo::exists(path))
            return true;
    }
    return false;
}

QString LinuxSystemExtensionManager::helpPage() const
{
    // An explicit page wins. Otherwise the first existing candidate is returned with its path
    // resolved. If none exists, the system path is still returned, and openSettings() then logs
    // that it cannot open it.
    if (!m_options.helpPage.isEmpty())
        return m_options.helpPage;
    const QString name = QString::fromLatin1("help/tunnel-access.html");
    const QStringList candidates = {
        QCoreApplication::applicationDirPath() + QString::fromLatin1("/../share/zarvonetworks/") + name,
        QString::fromLatin1("/usr/share/zarvonetworks/") + name,
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    }
    return candidates.last();
}

QCoro::Task<QString> LinuxSystemExtensionManager::helperStatus()
{
    const TunnelHelperReply reply = co_await tunnelhelper::request(m_options.socketPath, op("stage"), 5s);
    // Mapping: an ok answer gives activated; an answer with ok false gives failed with the
    // helper's error; a "denied" stage gives needsApproval; no connection gives notInstalled; an
    // unreadable reply gives failed.
    switch (reply.kind) {
    case TunnelHelperReply::Kind::answered:
        co_return reply.ok ? sysext::activated : sysext::failed(reply.error);
    case TunnelHelperReply::Kind::refused:
        co_return sysext::needsApproval;
    case TunnelHelperReply::Kind::unreachable:
        co_return sysext::notInstalled;
    case TunnelHelperReply::Kind::broken:
        break;
    }
    co_return sysext::failed(reply.error);
}

QCoro::Task<QString> LinuxSystemExtensionManager::status()
{
    if (!isEmbedded())
        co_return sysext::notEmbedded;
    co_return co_await helperStatus();
}

QCoro::Task<QString> LinuxSystemExtensionManager::systemctl(QStringList arguments)
{
    auto process = std::make_unique<QProcess>();
    // Channels are merged so that stderr lines reach the output used in the failure text.
    process->setProcessChannelMode(QProcess::MergedChannels);
    const bool started = co_await qCoro(*process).start(m_options.systemctl, arguments, QIODevice::ReadOnly, 10s);
    if (!started)
        co_return QString::fromLatin1("cannot run %1").arg(m_options.systemctl);
    // A polkit prompt may wait for the user.
    const bool finished = co_await qCoro(*process).waitForFinished(120s);
    if (!finished) {
        // After 120 s without an exit the process is killed and the call reports that it did not
        // finish.
        process->kill();
        co_return QString::fromLatin1("systemctl %1 did not finish").arg(arguments.join(QLatin1Char(' ')));
    }
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0)
        co_return QString();
    // Only the first line of the merged output is kept. For example, "Access denied\nSee log"
    // becomes "systemctl start <unit> failed: Access denied".
    const QString output = QString::fromLocal8Bit(process->readAll()).trimmed().section(QLatin1Char('\n'), 0, 0);
    co_return QString::fromLatin1("systemctl %1 failed%2")
        .arg(arguments.join(QLatin1Char(' ')), output.isEmpty() ? QString() : QString::fromLatin1(": ") + output);
}

QCoro::Task<QString> LinuxSystemExtensionManager::activate()
{
    if (!isEmbedded())
        co_return sysext::notEmbedded;
    const QString current = co_await helperStatus();
    // Starting the unit would change neither answer. A failed or notInstalled answer goes on to
    // start the unit.
    if (current == sysext::activated || current == sysext::needsApproval) {
        logLine(QString::fromLatin1("activation: %1").arg(current));
        co_return current;
    }
    const QStringList startArgs{QString::fromLatin1("start"), m_options.unitName};
    const QString failure = co_await systemctl(startArgs);
    if (!failure.isEmpty()) {
        logLine(QString::fromLatin1("activation failed: %1").arg(failure));
        co_return sysext::failed(failure);
    }
    // The unit is started; wait until the helper answers on its socket.
    QString result = sysext::notInstalled;
    // With the default startWaitMs of 5000, waited takes the values 0, 200, … 5000: up to 26
    // checks, each followed by a 200 ms sleep.
    for (int waited = 0; waited <= m_options.startWaitMs; waited += 200) {
        result = co_await helperStatus();
        // Any other answer, needsApproval or failed included, ends the wait.
        if (result != sysext::notInstalled)
            break;
        co_await QCoro::sleepFor(200ms);
    }
    if (result == sysext::notInstalled)
        result = sysext::failed(QString::fromLatin1("the tunnel helper did not start"));
    logLine(QString::fromLatin1("activation finished: %1").arg(result));
    co_return result;
}

QCoro::Task<QString> LinuxSystemExtensionManager::uninstall()
{
    // Every tunnel goes first, whether or not this installation ships the helper.
    const TunnelHelperReply stopped = co_await tunnelhelper::request(m_options.socketPath, op("stop"), 30s);
    // The stop request goes out even when no unit file exists. An unreachable or refused helper is
    // passed over silently, and only an error the helper reports is logged.
    if (stopped.kind == TunnelHelperReply::Kind::answered && !stopped.ok)
        logLine(QString::fromLatin1("stopping the tunnel failed: %1").arg(stopped.error));
    if (!isEmbedded())
        co_return sysext::notEmbedded;
    const QStringList stopArgs{QString::fromLatin1("stop"), m_options.unitName};
    const QStringList disableArgs{QString::fromLatin1("disable"), m_options.unitName};
    QString failure = co_await systemctl(stopArgs);
    // Disable runs only after stop succeeds, so the first failure is the one returned.
    if (failure.isEmpty())
        failure = co_await systemctl(disableArgs);
    if (!failure.isEmpty()) {
        logLine(QString::fromLatin1("deactivation failed: %1").arg(failure));
        co_return sysext::failed(failure);
    }
    logLine(QString::fromLatin1("deactivation finished"));
    co_return sysext::deactivated;
}

QCoro::Task<void> LinuxSystemExtensionManager::openSettings()
{
    const QString page = helpPage();
    // The opener is started detached. Its own result is not awaited, so only a missing page or a
    // failed launch is logged.
    if (!QFileInfo::exists(page) || !QProcess::startDetached(m_options.urlOpener, {page}))
        logLine(QString::fromLatin1("cannot open the help page %1").arg(page));
    co_return;
}

void installLinuxSystemExtensionManager(LinuxSystemExtensionOptions options)
{
    // The options are captured by value, and each call of the factory builds a new manager from
    // them.
    setSystemExtensionManagerFactory(
        [options]() -> std::unique_ptr<SystemExtensionManager> {
            return std::make_unique<LinuxSystemExtensionManager>(options);
        });
}

namespace {
// The Linux build carries the helper's manager: it is the default from the start.
const bool installedAtLoad = (installLinuxSystemExtensionManager(), true);
}  // namespace

}  // namespace zarvo
