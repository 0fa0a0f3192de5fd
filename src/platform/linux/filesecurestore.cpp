/*
 * Keeps secrets as one flat JSON object of string values in a single file. Each operation rereads
 * the whole file, and each change rewrites it through QSaveFile, which replaces the file on
 * commit. The folder is set to 0700 and the file to owner read and write. A missing file counts as
 * an empty store; a file that cannot be opened or parsed makes the operation fail.
 */
#include "platform/linux/filesecurestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <sys/stat.h>

namespace zarvo {

FileSecureStore::FileSecureStore(QString filePath) : m_filePath(std::move(filePath)) {}

std::optional<QJsonObject> FileSecureStore::load() const
{
    QFile file(m_filePath);
    // A missing file reads as an empty object, so the first save creates it.
    if (!file.exists())
        return QJsonObject();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON that is not an object, such as an array, counts as damaged.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool FileSecureStore::store(const QJsonObject &items) const
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // The folder mode is set on every write, including for a folder that already existed.
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return false;
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file becomes the store file on commit; restrict it before any secret is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    file.write(QJsonDocument(items).toJson(QJsonDocument::Compact));
    // commit() returns false when a write failed, so the unchecked write result still decides the
    // return value.
    return file.commit();
}

QCoro::Task<bool> FileSecureStore::save(QString itemName, QString value)
{
    if (itemName.isEmpty())
        co_return false;
    auto items = load();
    // A damaged file makes save fail instead of being overwritten with a single item.
    if (!items)
        co_return false;
    items->insert(itemName, value);
    co_return store(*items);
}

QCoro::Task<StoreRead> FileSecureStore::read(QString itemName)
{
    const auto items = load();
    if (!items)
        co_return StoreRead::failed(StoreState::refused,
                                    QStringLiteral("The file credential store %1 cannot be read or is damaged.")
                                        .arg(m_filePath));
    const QJsonValue value = items->value(itemName);
    // Absent keys and non-string values both read as absent.
    if (!value.isString())
        co_return StoreRead::absent();
    co_return StoreRead::found(value.toString());
}

QCoro::Task<bool> FileSecureStore::remove(QString itemName)
{
    auto items = load();
    if (!items)
        co_return false;
    // A missing item succeeds without rewriting the file.
    if (!items->contains(itemName))
        co_return true;
    items->remove(itemName);
    co_return store(*items);
}

QCoro::Task<bool> FileSecureStore::removeAll()
{
    QFile file(m_filePath);
    // Deletes the whole file; a file that is already missing counts as success.
    co_return !file.exists() || file.remove();
}

}  // namespace zarvo
