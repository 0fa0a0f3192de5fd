#include "platform/linux/keychainsecurestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace zarvo {

namespace {

struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

QString unavailableText(const QString &detail)
{
    QString text = QStringLiteral(
        "No secure credential store is reachable (Secret Service over D-Bus, for example gnome-keyring or "
        "KWallet). Secrets cannot be saved until one is running and unlocked.");
    if (!detail.isEmpty())
        text += QStringLiteral(" Details: ") + detail;
    return text;
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service, QString indexPath)
    : m_service(std::move(service)), m_indexPath(std::move(indexPath))
{
}

QCoro::Task<KeychainSecureStore::JobResult> KeychainSecureStore::runJob(JobKind kind, QString itemName, QString value)
{
    std::unique_ptr<QKeychain::Job, DeleteLater> job;
    switch (kind) {
    case JobKind::Read:
        job.reset(new QKeychain::ReadPasswordJob(m_service));
        break;
    case JobKind::Write: {
        auto *write = new QKeychain::WritePasswordJob(m_service);
        write->setTextData(value);
        job.reset(write);
        break;
    }
    case JobKind::Delete:
        job.reset(new QKeychain::DeletePasswordJob(m_service));
        break;
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(itemName);

    // The job may finish inside start() (for example when no backend exists); remember that
    // so the await below is only entered while the job is still running.
    bool finished = false;
    QObject::connect(job.get(), &QKeychain::Job::finished, job.get(), [&finished]() { finished = true; });
    job->start();
    if (!finished)
        co_await qCoro(job.get(), &QKeychain::Job::finished);

    JobResult result;
    switch (job->error()) {
    case QKeychain::NoError:
        result.outcome = Outcome::Ok;
        if (kind == JobKind::Read)
            result.value = static_cast<QKeychain::ReadPasswordJob *>(job.get())->textData();
        break;
    case QKeychain::EntryNotFound:
        result.outcome = Outcome::NotFound;
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        // OtherError is what the D-Bus backends give when the bus or the service is gone.
        result.outcome = Outcome::Unavailable;
        break;
    default:
        result.outcome = Outcome::Failed;
        break;
    }
    if (result.outcome == Outcome::Unavailable)
        m_unavailableReason = unavailableText(job->errorString());
    else
        m_unavailableReason.clear();
    co_return result;
}

QCoro::Task<bool> KeychainSecureStore::save(QString itemName, QString value)
{
    if (itemName.isEmpty())
        co_return false;
    addToIndex(itemName);
    const JobResult result = co_await runJob(JobKind::Write, itemName, value);
    co_return result.outcome == Outcome::Ok;
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString itemName)
{
    if (itemName.isEmpty())
        co_return std::nullopt;
    const JobResult result = co_await runJob(JobKind::Read, itemName, {});
    if (result.outcome != Outcome::Ok)
        co_return std::nullopt;
    co_return result.value;
}

QCoro::Task<bool> KeychainSecureStore::remove(QString itemName)
{
    if (itemName.isEmpty())
        co_return true;
    const JobResult result = co_await runJob(JobKind::Delete, itemName, {});
    if (result.outcome != Outcome::Ok && result.outcome != Outcome::NotFound)
        co_return false;
    removeFromIndex(itemName);
    co_return true;
}

QCoro::Task<bool> KeychainSecureStore::removeAll()
{
    bool allRemoved = true;
    for (const QString &name : indexedNames()) {
        const bool removed = co_await remove(name);
        if (!removed)
            allRemoved = false;
    }
    co_return allRemoved;
}

QStringList KeychainSecureStore::indexedNames() const
{
    QFile file(m_indexPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString name = QString::fromUtf8(line).trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

bool KeychainSecureStore::addToIndex(const QString &itemName)
{
    QStringList names = indexedNames();
    if (names.contains(itemName))
        return true;
    names.append(itemName);
    return writeIndex(names);
}

bool KeychainSecureStore::removeFromIndex(const QString &itemName)
{
    QStringList names = indexedNames();
    if (!names.removeAll(itemName))
        return true;
    return writeIndex(names);
}

bool KeychainSecureStore::writeIndex(const QStringList &names)
{
    if (m_indexPath.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(m_indexPath).absolutePath());
    QSaveFile file(m_indexPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    for (const QString &name : names)
        file.write(name.toUtf8() + '\n');
    return file.commit();
}

}  // namespace zarvo
