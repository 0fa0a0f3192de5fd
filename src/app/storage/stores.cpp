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
#include <QStandardPaths>

namespace zarvo {

namespace {

const QString keychainService = QStringLiteral("ZarvoNetworks");

struct Installed {
    std::shared_ptr<SecureStore> secure;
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
    if (!Settings::current().allowFileSecretStore)
        return keychain;
    auto file = std::make_shared<FileSecureStore>(documents.filePath(QStringLiteral("secrets/securestore.json")));
    return std::make_shared<FallbackSecureStore>(keychain, file);
}

QString defaultUserDefaultsPath()
{
    const QString fileName = QStringLiteral("userdefaults.ini");
    if (!qEnvironmentVariableIsEmpty("ZARVO_DATA_DIR"))
        return QDir(documentsPath()).filePath(fileName);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (folder.isEmpty())
        folder = documentsPath();
    return QDir(folder).filePath(fileName);
}

}  // namespace

void setSecureStore(std::shared_ptr<SecureStore> store) { installed().secure = std::move(store); }
void setBoxStore(std::shared_ptr<KeyValueBox> box) { installed().box = std::move(box); }
void setUserDefaults(std::shared_ptr<UserDefaults> defaults) { installed().defaults = std::move(defaults); }

std::shared_ptr<SecureStore> secureStore()
{
    auto &store = installed().secure;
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
    return QString::fromStdString(base58EncodeString(key.toStdString()));
}

QCoro::Task<bool> saveToSecureStore(QString key, QString value)
{
    auto store = secureStore();
    co_return co_await store->save(storeItemName(key), value);
}

QCoro::Task<std::optional<QString>> getFromSecureStore(QString key)
{
    auto store = secureStore();
    co_return co_await store->read(storeItemName(key));
}

QCoro::Task<bool> deleteFromSecureStore(QString key)
{
    auto store = secureStore();
    co_return co_await store->remove(storeItemName(key));
}

QCoro::Task<bool> deleteAllFromSecureStore()
{
    auto store = secureStore();
    co_return co_await store->removeAll();
}

QString secureStoreUnavailableReason() { return secureStore()->unavailableReason(); }

bool openBoxStore() { return boxStore()->open(); }

QCoro::Task<bool> saveToBoxStore(QString key, QString value)
{
    co_return boxStore()->put(storeItemName(key), value);
}

std::optional<QString> getFromBoxStore(const QString &key) { return boxStore()->get(storeItemName(key)); }

QCoro::Task<bool> saveToUserDefaults(QString key, QVariant value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        co_return userDefaults()->setText(key, value.toString());
    case QMetaType::Bool:
        co_return userDefaults()->setBool(key, value.toBool());
    default:
        co_return false;
    }
}

QCoro::Task<std::optional<QVariant>> readFromUserDefaults(QString key) { co_return userDefaults()->value(key); }

QCoro::Task<bool> removeFromUserDefaults(QString key) { co_return userDefaults()->remove(key); }

}  // namespace zarvo
