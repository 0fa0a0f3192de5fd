/*
 * Holds one process-wide secure store, key-value box and user-defaults store, and creates the real
 * platform store on first access unless a setter installed another. Keys are Base58-encoded into
 * item names before they reach the secure store or the box. Every secure-store read updates two
 * things: a set of item names whose last read failed, which blocks saves to those items, and
 * SecureStoreStatus, which tracks the store's state for observers. A successful read or a
 * successful deletion of an item lifts its block, and installing a new secure store lifts all of
 * them.
 */
#include "app/storage/stores.h"

#include "app/settings/settings.h"
#include "app/util/files.h"
#include "core/text/encoding.h"
#include "platform/linux/filesecurestore.h"
#include "platform/linux/keychainsecurestore.h"
#include "platform/linux/settingsuserdefaults.h"
#include "platform/linux/sqlitebox.h"
#include "platform/store/fallbacksecurestore.h"

#include <QDir>
#include <QSet>
#include <QStandardPaths>

namespace zarvo {

namespace {

// The service name under which the keychain store keeps its items.
const QString keychainService = QStringLiteral("ZarvoNetworks");

// Reached only through installed(). A null pointer means the real store is created on the next
// access.
struct Installed {
    std::shared_ptr<SecureStore> secure;
    // Item names whose last read failed: not overwritten until read again or deleted.
    QSet<QString> unreadItems;
    std::shared_ptr<KeyValueBox> box;
    std::shared_ptr<UserDefaults> defaults;
};

Installed &installed()
{
    static Installed stores;
    return stores;
}

std::shared_ptr<SecureStore> makeDefaultSecureStore()
{
    const QDir documents(documentsPath());
    auto keychain = std::make_shared<KeychainSecureStore>(
        keychainService, documents.filePath(QStringLiteral("securestore-index.txt")));
    // Without the setting only the keychain is used. With it, the keychain and file stores are
    // wrapped in a FallbackSecureStore, in that order.
    if (!Settings::current().allowFileSecretStore)
        return keychain;
    auto file = std::make_shared<FileSecureStore>(documents.filePath(QStringLiteral("secrets/securestore.json")));
    return std::make_shared<FallbackSecureStore>(keychain, file);
}

QString defaultUserDefaultsPath()
{
    const QString fileName = QStringLiteral("userdefaults.ini");
    // When ZARVO_DATA_DIR is set and non-empty, the file goes in the documents path. Otherwise it
    // goes in Qt's app-config location, or in the documents path when Qt reports none.
    if (!qEnvironmentVariableIsEmpty("ZARVO_DATA_DIR"))
        return QDir(documentsPath()).filePath(fileName);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (folder.isEmpty())
        folder = documentsPath();
    return QDir(folder).filePath(fileName);
}

}  // namespace

void setSecureStore(std::shared_ptr<SecureStore> store)
{
    installed().secure = std::move(store);
    // Blocks recorded against the previous store do not carry over to the new one.
    installed().unreadItems.clear();
}
void setBoxStore(std::shared_ptr<KeyValueBox> box) { installed().box = std::move(box); }
void setUserDefaults(std::shared_ptr<UserDefaults> defaults) { installed().defaults = std::move(defaults); }

std::shared_ptr<SecureStore> secureStore()
{
    auto &store = installed().secure;
    // A nullptr installed through the setter lands here, so the real store is rebuilt on demand.
    if (!store)
        store = makeDefaultSecureStore();
    return store;
}

std::shared_ptr<KeyValueBox> boxStore()
{
    auto &box = installed().box;
    if (!box)
        box = std::make_shared<SqliteBox>(QDir(documentsPath()).filePath(QStringLiteral("zarvonetworks.db")));
    return box;
}

std::shared_ptr<UserDefaults> userDefaults()
{
    auto &defaults = installed().defaults;
    if (!defaults)
        defaults = std::make_shared<SettingsUserDefaults>(defaultUserDefaultsPath());
    return defaults;
}

QString storeItemName(const QString &key)
{
    // The Base58 text of the key's UTF-8 bytes. The same key always maps to the same name in both
    // the secure store and the box.
    return QString::fromStdString(base58EncodeString(key.toStdString()));
}

QCoro::Task<bool> saveToSecureStore(QString key, QString value)
{
    auto store = secureStore();
    const QString name = storeItemName(key);
    // Refuses to overwrite an item whose content was never successfully read.
    if (installed().unreadItems.contains(name))
        co_return false;
    co_return co_await store->save(name, value);
}

QCoro::Task<StoreRead> getFromSecureStore(QString key)
{
    auto store = secureStore();
    const QString name = storeItemName(key);
    // The local shared_ptr keeps this store alive across the await, even if setSecureStore swaps
    // in another one meanwhile.
    StoreRead read = co_await store->read(name);
    // Both a found and an absent result lift the block; only a failed read sets it.
    if (read.isFailed())
        installed().unreadItems.insert(name);
    else
        installed().unreadItems.remove(name);
    SecureStoreStatus::instance().record(read);
    co_return read;
}

QCoro::Task<bool> deleteFromSecureStore(QString key)
{
    auto store = secureStore();
    const QString name = storeItemName(key);
    const bool removed = co_await store->remove(name);
    // A failed deletion keeps the block, so the item still cannot be overwritten.
    if (removed)
        installed().unreadItems.remove(name);
    co_return removed;
}

QCoro::Task<bool> deleteAllFromSecureStore()
{
    auto store = secureStore();
    const bool removed = co_await store->removeAll();
    if (removed)
        installed().unreadItems.clear();
    co_return removed;
}

SecureStoreStatus &SecureStoreStatus::instance()
{
    // Allocated once and never deleted, so no destructor runs for it at exit.
    static SecureStoreStatus *status = new SecureStoreStatus;  // lives until the process ends
    return *status;
}

void SecureStoreStatus::record(const StoreRead &read)
{
    // The counter and lastFailure change on every failed read, even when the state does not, so
    // FailedReadWatch sees repeated identical failures.
    if (read.isFailed()) {
        ++m_failedReads;
        m_lastFailure = read;
    }
    const StoreState state = read.isFailed() ? read.state() : StoreState::ok;
    const QString reason = read.isFailed() ? read.reason() : QString();
    // changed fires only on transitions. Example: two failures with the same state and reason emit
    // once, and the next successful read emits again.
    if (state == m_state && reason == m_reason)
        return;
    m_state = state;
    m_reason = reason;
    emit changed();
}

QString secureStoreUnavailableReason() { return secureStore()->unavailableReason(); }

bool openBoxStore() { return boxStore()->open(); }

QCoro::Task<bool> saveToBoxStore(QString key, QString value)
{
    // put runs synchronously, so this task completes without suspending.
    co_return boxStore()->put(storeItemName(key), value);
}

std::optional<QString> getFromBoxStore(const QString &key) { return boxStore()->get(storeItemName(key)); }

QCoro::Task<bool> saveToUserDefaults(QString key, QVariant value)
{
    // Only QString and bool are accepted; an int or any other type returns false.
    switch (value.typeId()) {
    case QMetaType::QString:
        co_return userDefaults()->setText(key, value.toString());
    case QMetaType::Bool:
        co_return userDefaults()->setBool(key, value.toBool());
    default:
        co_return false;
    }
}

// User-defaults keys are used as given, without Base58.
QCoro::Task<std::optional<QVariant>> readFromUserDefaults(QString key) { co_return userDefaults()->value(key); }

QCoro::Task<bool> removeFromUserDefaults(QString key) { co_return userDefaults()->remove(key); }

}  // namespace zarvo
