/*
 * Runs QtKeychain read, write and delete jobs under one service name and turns their error codes
 * into the store's found, absent and failed results. Each public call goes through runJob, which
 * builds the job, waits for its finished signal, classifies the error and then sets or clears the
 * reason that unavailableReason() returns. A not-found read is checked against the Secret
 * Service's default collection over D-Bus, because a locked collection can look like a missing
 * item. A plain-text index file of item names is kept so that removeAll() can reach every item:
 * save() adds the name before writing, and remove() drops it only once the item is gone.
 */
#include "platform/linux/keychainsecurestore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace zarvo {

namespace {

// Deleter for the job's unique_ptr. The coroutine can resume, and return, from inside the job's
// finished emission, and Qt does not allow deleting a sender there, so deletion waits for the
// event loop.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// A detail is appended only when it is non-empty, so a message with no backend error string ends
// at its main sentence.
QString withDetail(QString text, const QString &detail)
{
    if (!detail.isEmpty())
        text += QStringLiteral(" Details: ") + detail;
    return text;
}

QString unavailableText(const QString &detail)
{
    return withDetail(QStringLiteral("No secure credential store is reachable (Secret Service over D-Bus, for example "
                                     "gnome-keyring or KWallet). Secrets cannot be saved until one is running and "
                                     "unlocked."),
                      detail);
}

QString lockedText(const QString &detail)
{
    return withDetail(QStringLiteral("The credential store is locked. Unlock it (for example by logging in to the "
                                     "desktop again) and try again."),
                      detail);
}

// Whether the Secret Service's default collection is locked. A lookup whose unlock prompt was
// dismissed or could not be shown answers "not found", as if the item did not exist; this tells
// the two apart. False when the service cannot say (then the answer stands).
QCoro::Task<bool> defaultCollectionLocked()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the service cannot be asked, so false lets the caller's not-found
    // answer stand.
    if (!bus.isConnected())
        co_return false;
    // Reads the Locked property of whatever collection the default alias points to, through the
    // standard D-Bus Properties interface.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusPendingCall call = bus.asyncCall(message);
    QDBusPendingCallWatcher watcher(call);
    // The wait is entered only while the call is still pending, so a reply that has already
    // arrived is read at once.
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusVariant> reply = call;
    // An error reply, such as no Secret Service or no default collection, counts as not locked.
    co_return !reply.isError() && reply.value().variant().toBool();
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service, QString indexPath)
    : m_service(std::move(service)), m_indexPath(std::move(indexPath))
{
}

// Shared by save, read and remove. Only the kind chooses the job class, and value is used only for
// writes.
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
    // QtKeychain deletes a finished job by default. That is turned off because the unique_ptr owns
    // the job and its error and text are read after the await.
    job->setAutoDelete(false);
    // With the fallback off, QtKeychain never falls back to plain-text storage when no backend
    // exists.
    job->setInsecureFallback(false);
    job->setKey(itemName);

    // The job may finish inside start() (for example when no backend exists); remember that
    // so the await below is only entered while the job is still running.
    bool finished = false;
    // The job is the connection's context, so the connection goes away with the job.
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
        result.state = StoreState::noSecretService;
        result.reason = unavailableText(job->errorString());
        break;
    case QKeychain::AccessDenied:
        // What the Secret Service backend gives for a locked collection.
        result.outcome = Outcome::Failed;
        result.state = StoreState::locked;
        result.reason = lockedText(job->errorString());
        break;
    default:
        // AccessDeniedByUser (a dismissed unlock prompt) and every other refusal.
        result.outcome = Outcome::Failed;
        result.state = StoreState::refused;
        result.reason = withDetail(QStringLiteral("The credential store refused access."), job->errorString());
        break;
    }
    // Any other outcome, including NotFound or a refusal, clears the reason, so
    // unavailableReason() always reflects the latest job.
    if (result.outcome == Outcome::Unavailable)
        m_unavailableReason = result.reason;
    else
        m_unavailableReason.clear();
    co_return result;
}

QCoro::Task<bool> KeychainSecureStore::save(QString itemName, QString value)
{
    // An empty name is rejected before the index or the store is touched.
    if (itemName.isEmpty())
        co_return false;
    // The name stays in the index even if the write then fails. removeAll() later deletes it, and
    // remove() treats the resulting not-found as success.
    addToIndex(itemName);
    const JobResult result = co_await runJob(JobKind::Write, itemName, value);
    co_return result.outcome == Outcome::Ok;
}

QCoro::Task<StoreRead> KeychainSecureStore::read(QString itemName)
{
    if (itemName.isEmpty())
        co_return StoreRead::absent();
    const JobResult result = co_await runJob(JobKind::Read, itemName, {});
    switch (result.outcome) {
    case Outcome::Ok:
        co_return StoreRead::found(result.value);
    case Outcome::NotFound: {
        // A locked default collection turns this not-found into a locked failure instead of an
        // absent item.
        const bool locked = co_await defaultCollectionLocked();
        if (locked)
            co_return StoreRead::failed(StoreState::locked, lockedText({}));
        co_return StoreRead::absent();
    }
    case Outcome::Unavailable:
    case Outcome::Failed:
        break;
    }
    co_return StoreRead::failed(result.state, result.reason);
}

QCoro::Task<bool> KeychainSecureStore::remove(QString itemName)
{
    // save() never stores an item under an empty name, so there is nothing to delete.
    if (itemName.isEmpty())
        co_return true;
    const JobResult result = co_await runJob(JobKind::Delete, itemName, {});
    // NotFound counts as removed, so a name whose item is already gone still leaves the index.
    if (result.outcome != Outcome::Ok && result.outcome != Outcome::NotFound)
        co_return false;
    removeFromIndex(itemName);
    co_return true;
}

QCoro::Task<bool> KeychainSecureStore::removeAll()
{
    bool allRemoved = true;
    // The names are read once up front. A failed item does not stop the loop, and its name stays
    // in the index for the next call.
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
    // A missing or unreadable index reads as empty, so removeAll() then removes nothing and
    // returns true.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Trimming drops stray carriage returns and spaces. Blank lines and repeated names are
        // skipped and the first position is kept, so "a\nb\n\na\n" gives [a, b].
        const QString name = QString::fromUtf8(line).trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

bool KeychainSecureStore::addToIndex(const QString &itemName)
{
    // Every change rewrites the whole file from a fresh read, so entries made through other
    // instances on the same path are kept.
    QStringList names = indexedNames();
    if (names.contains(itemName))
        return true;
    names.append(itemName);
    return writeIndex(names);
}

bool KeychainSecureStore::removeFromIndex(const QString &itemName)
{
    QStringList names = indexedNames();
    // removeAll() returns the count removed. Zero means the name was not listed, so nothing is
    // written and the call still succeeds.
    if (!names.removeAll(itemName))
        return true;
    return writeIndex(names);
}

bool KeychainSecureStore::writeIndex(const QStringList &names)
{
    // With no index path nothing can be recorded, and addToIndex then reports false.
    if (m_indexPath.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and renames it on commit, so an interrupted write
    // leaves the old index whole.
    QDir().mkpath(QFileInfo(m_indexPath).absolutePath());
    QSaveFile file(m_indexPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    for (const QString &name : names)
        file.write(name.toUtf8() + '\n');
    return file.commit();
}

}  // namespace zarvo
