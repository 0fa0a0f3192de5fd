#include "app/settings/settings.h"
#include "app/storage/stores.h"
#include "app/util/files.h"
#include "core/text/encoding.h"
#include "platform/fake/fakestores.h"
#include "platform/linux/filesecurestore.h"
#include "platform/linux/settingsuserdefaults.h"
#include "platform/linux/sqlitebox.h"
#include "platform/store/fallbacksecurestore.h"
#include "app/foundation/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace zarvo;
using zarvo::test::run;

namespace {
// The permission bits of a file or folder.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
}  // namespace

class StoresTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_secure = std::make_shared<FakeSecureStore>();
        m_box = std::make_shared<FakeKeyValueBox>();
        m_defaults = std::make_shared<FakeUserDefaults>();
        setSecureStore(m_secure);
        setBoxStore(m_box);
        setUserDefaults(m_defaults);
    }

    void itemNamesAreBase58OfTheKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("itemName");
        QTest::newRow("deviceKey") << "deviceKey" << "2H7uP8sxWEoyS";
        QTest::newRow("with network id") << "userNetworkKey|n1" << QString::fromStdString(base58EncodeString("userNetworkKey|n1"));
        QTest::newRow("leading zero byte") << QString(QChar(0)) + "a" << "12g";
    }
    void itemNamesAreBase58OfTheKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, itemName);
        QCOMPARE(storeItemName(key), itemName);
        QVERIFY(run(saveToSecureStore(key, "v")));
        QCOMPARE(m_secure->items().keys(), QStringList{itemName});
        QCOMPARE(run(getFromSecureStore(key)), std::optional<QString>("v"));
        QVERIFY(run(saveToBoxStore(key, "b")));
        QCOMPARE(m_box->items().keys(), QStringList{itemName});
        QCOMPARE(getFromBoxStore(key), std::optional<QString>("b"));
    }

    void secureStoreSemantics()
    {
        QCOMPARE(run(getFromSecureStore("missing")), std::nullopt);
        // Deleting what does not exist is success.
        QVERIFY(run(deleteFromSecureStore("missing")));

        QVERIFY(run(saveToSecureStore("userEmail", "a@b")));
        QVERIFY(run(saveToSecureStore("userEmail", "c@d")));
        QCOMPARE(run(getFromSecureStore("userEmail")), std::optional<QString>("c@d"));
        QVERIFY(run(deleteFromSecureStore("userEmail")));
        QCOMPARE(run(getFromSecureStore("userEmail")), std::nullopt);

        // A failing deletion reaches the caller and leaves the item.
        QVERIFY(run(saveToSecureStore("deviceKey", "id")));
        m_secure->setFailingDeletes({storeItemName("deviceKey")});
        QVERIFY(!run(deleteFromSecureStore("deviceKey")));
        QCOMPARE(run(getFromSecureStore("deviceKey")), std::optional<QString>("id"));
        QVERIFY(!run(deleteAllFromSecureStore()));
        m_secure->setFailingDeletes({});
        QVERIFY(run(saveToSecureStore("userPassword", "p")));
        QVERIFY(run(deleteAllFromSecureStore()));
        QVERIFY(m_secure->items().isEmpty());
    }

    void unreachableSecureStoreGivesNeutralResultsAndAReason()
    {
        QVERIFY(run(saveToSecureStore("deviceKey", "id")));
        QVERIFY(secureStoreUnavailableReason().isEmpty());
        m_secure->setUnavailable("no Secret Service");
        QVERIFY(!run(saveToSecureStore("deviceKey", "other")));
        QCOMPARE(run(getFromSecureStore("deviceKey")), std::nullopt);
        QVERIFY(!run(deleteFromSecureStore("deviceKey")));
        QCOMPARE(secureStoreUnavailableReason(), QString("no Secret Service"));
        m_secure->setUnavailable({});
        QCOMPARE(run(getFromSecureStore("deviceKey")), std::optional<QString>("id"));
        QVERIFY(secureStoreUnavailableReason().isEmpty());
    }

    void fallbackStoreIsUsedOnlyWhileThePrimaryIsUnreachable()
    {
        auto primary = std::make_shared<FakeSecureStore>();
        auto fallback = std::make_shared<FakeSecureStore>();
        FallbackSecureStore store(primary, fallback);

        QVERIFY(run(store.save("a", "1")));
        QCOMPARE(primary->items().value("a"), QString("1"));
        QVERIFY(fallback->items().isEmpty());

        // A plain write failure of a reachable store is not redirected.
        primary->setFailingWrites({"b"});
        QVERIFY(!run(store.save("b", "2")));
        QVERIFY(fallback->items().isEmpty());

        primary->setUnavailable("down");
        QVERIFY(run(store.save("c", "3")));
        QCOMPARE(fallback->items().value("c"), QString("3"));
        QCOMPARE(run(store.read("c")), std::optional<QString>("3"));
        QVERIFY(store.unavailableReason().isEmpty());

        // Back online: what was written during the outage is still found.
        primary->setUnavailable({});
        QCOMPARE(run(store.read("c")), std::optional<QString>("3"));
        QCOMPARE(run(store.read("a")), std::optional<QString>("1"));
        fallback->setItem("a", "stale");
        QVERIFY(run(store.remove("a")));
        QVERIFY(!primary->items().contains("a"));
        QVERIFY(!fallback->items().contains("a"));
        QVERIFY(run(store.removeAll()));
        QVERIFY(primary->items().isEmpty() && fallback->items().isEmpty());

        primary->setUnavailable("down");
        fallback->setUnavailable("also down");
        QVERIFY(!run(store.save("d", "4")));
        QCOMPARE(store.unavailableReason(), QString("down"));
    }

    void fileSecureStoreIsOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("secrets/store.json");
        FileSecureStore store(path);
        QVERIFY(run(store.remove("missing")));
        QVERIFY(run(store.save("k", "secret")));
        QVERIFY(run(store.save("k2", "two")));
        QCOMPARE(run(store.read("k")), std::optional<QString>("secret"));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(dir.filePath("secrets")), 0700);
        QVERIFY(run(store.remove("k")));
        QCOMPARE(run(store.read("k")), std::nullopt);
        QCOMPARE(run(FileSecureStore(path).read("k2")), std::optional<QString>("two"));

        // A damaged file is neither read nor overwritten.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{not json");
        file.close();
        QCOMPARE(run(store.read("k2")), std::nullopt);
        QVERIFY(!run(store.save("k3", "x")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{not json"));
    }

    void fileStoreStandsInOnlyWhenOptedIn_data()
    {
        QTest::addColumn<bool>("allowFileSecretStore");
        QTest::newRow("not opted in") << false;
        QTest::newRow("opted in") << true;
    }
    void fileStoreStandsInOnlyWhenOptedIn()
    {
        QFETCH(bool, allowFileSecretStore);
        // The real default store, with the session bus pointing nowhere: no Secret Service.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zarvo-test-bus");
        QTemporaryDir dir;
        setDocumentsPath(dir.path());
        const Settings saved = Settings::current();
        Settings settings = saved;
        settings.allowFileSecretStore = allowFileSecretStore;
        Settings::setCurrent(settings);
        setSecureStore(nullptr);

        QCOMPARE(run(saveToSecureStore("deviceKey", "id")), allowFileSecretStore);
        QCOMPARE(run(getFromSecureStore("deviceKey")),
                 allowFileSecretStore ? std::optional<QString>("id") : std::nullopt);
        QCOMPARE(secureStoreUnavailableReason().isEmpty(), allowFileSecretStore);
        QCOMPARE(QFileInfo::exists(dir.filePath("secrets/securestore.json")), allowFileSecretStore);
        // Without a store to delete from, the deletion reports failure.
        QCOMPARE(run(deleteFromSecureStore("deviceKey")), allowFileSecretStore);
        QCOMPARE(run(getFromSecureStore("deviceKey")), std::nullopt);

        Settings::setCurrent(saved);
        setSecureStore(m_secure);
        setDocumentsPath({});
    }

    void boxPersistsAcrossReopen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("box/zarvonetworks.db");
        {
            SqliteBox box(path);
            QVERIFY(box.open());
            QCOMPARE(box.get("serverFAQVersion"), std::nullopt);
            QVERIFY(box.put("serverFAQVersion", "1"));
            QVERIFY(box.put("serverFAQVersion", "2"));
            QVERIFY(box.put("serverFAQRules", QString::fromUtf8("ünïcode ✓")));
            QVERIFY(box.put("empty", ""));
            QVERIFY(box.remove("missing"));
        }
        SqliteBox reopened(path);
        QCOMPARE(reopened.get("serverFAQVersion"), std::optional<QString>("2"));
        QCOMPARE(reopened.get("serverFAQRules"), std::optional<QString>(QString::fromUtf8("ünïcode ✓")));
        QCOMPARE(reopened.get("empty"), std::optional<QString>(""));
        QVERIFY(reopened.remove("serverFAQVersion"));
        QCOMPARE(reopened.get("serverFAQVersion"), std::nullopt);
    }

    void corruptBoxFileGivesNullAndFalse()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("zarvonetworks.db");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray garbage = QByteArray("this is not a database file ").repeated(200);
        file.write(garbage);
        file.close();

        SqliteBox box(path);
        QVERIFY(!box.open());
        QCOMPARE(box.get("serverFAQVersion"), std::nullopt);
        QVERIFY(!box.put("serverFAQVersion", "1"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), garbage);

        // Through the facade as well.
        setBoxStore(std::make_shared<SqliteBox>(path));
        QVERIFY(!openBoxStore());
        QCOMPARE(getFromBoxStore("serverFAQVersion"), std::nullopt);
        QVERIFY(!run(saveToBoxStore("serverFAQVersion", "1")));
    }

    void defaultBoxLivesInTheDocumentsDirectory()
    {
        QTemporaryDir dir;
        setDocumentsPath(dir.path());
        setBoxStore(nullptr);
        QVERIFY(openBoxStore());
        QVERIFY(run(saveToBoxStore("serverFAQTimestamp", "1800")));
        QVERIFY(QFileInfo::exists(dir.filePath("zarvonetworks.db")));
        setBoxStore(nullptr);
        QCOMPARE(getFromBoxStore("serverFAQTimestamp"), std::optional<QString>("1800"));
        setBoxStore(m_box);
        setDocumentsPath({});
    }

    void userDefaultsKeepTheKind_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("text") << QVariant(QString("vpn")) << true;
        QTest::newRow("empty text") << QVariant(QString()) << true;
        QTest::newRow("text looking like a boolean") << QVariant(QString("true")) << true;
        QTest::newRow("text with commas and quotes")
            << QVariant(QString(R"([{"regionName":"do-ams3","timestamp":1700000000000},{"regionName":"x"}])")) << true;
        QTest::newRow("text with prefix-like start") << QVariant(QString("b:true")) << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << true;
        QTest::newRow("int") << QVariant(42) << false;
        QTest::newRow("double") << QVariant(1.5) << false;
        QTest::newRow("string list") << QVariant(QStringList{"a"}) << false;
        QTest::newRow("bytes") << QVariant(QByteArray("a")) << false;
        QTest::newRow("null") << QVariant() << false;
    }
    void userDefaultsKeepTheKind()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = dir.filePath("userdefaults.ini");
        setUserDefaults(std::make_shared<SettingsUserDefaults>(path));
        QCOMPARE(run(saveToUserDefaults("key", value)), accepted);
        // Read through a fresh store so the value comes from the file.
        setUserDefaults(std::make_shared<SettingsUserDefaults>(path));
        const auto stored = run(readFromUserDefaults("key"));
        if (!accepted) {
            QCOMPARE(stored, std::nullopt);
            return;
        }
        QVERIFY(stored.has_value());
        QCOMPARE(stored->typeId(), value.typeId());
        QCOMPARE(*stored, value);
    }

    void isEncryptedApp3ReadsBackAsBoolean()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("userdefaults.ini");
        setUserDefaults(std::make_shared<SettingsUserDefaults>(path));
        QCOMPARE(run(readFromUserDefaults("isEncryptedApp3")), std::nullopt);
        QVERIFY(run(saveToUserDefaults("isEncryptedApp3", true)));
        setUserDefaults(std::make_shared<SettingsUserDefaults>(path));
        const auto value = run(readFromUserDefaults("isEncryptedApp3"));
        QVERIFY(value && value->typeId() == QMetaType::Bool && value->toBool());
        QVERIFY(run(removeFromUserDefaults("isEncryptedApp3")));
        QVERIFY(run(removeFromUserDefaults("isEncryptedApp3")));
        QCOMPARE(run(readFromUserDefaults("isEncryptedApp3")), std::nullopt);
    }

    void foreignUserDefaultsValueReadsAsAbsent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("userdefaults.ini");
        {
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue("plain", "no kind");
            raw.setValue("number", 7);
            raw.setValue("badBool", "b:maybe");
        }
        setUserDefaults(std::make_shared<SettingsUserDefaults>(path));
        QCOMPARE(run(readFromUserDefaults("plain")), std::nullopt);
        QCOMPARE(run(readFromUserDefaults("number")), std::nullopt);
        QCOMPARE(run(readFromUserDefaults("badBool")), std::nullopt);
    }

    void numberIsRefusedAndNothingStored()
    {
        QVERIFY(!run(saveToUserDefaults("currentTabKey", 3)));
        QVERIFY(m_defaults->values().isEmpty());
        m_defaults->setFailing(true);
        QVERIFY(!run(saveToUserDefaults("currentTabKey", QString("home"))));
        QCOMPARE(run(readFromUserDefaults("currentTabKey")), std::nullopt);
    }

private:
    std::shared_ptr<FakeSecureStore> m_secure;
    std::shared_ptr<FakeKeyValueBox> m_box;
    std::shared_ptr<FakeUserDefaults> m_defaults;
};

QTEST_GUILESS_MAIN(StoresTest)
#include "tst_stores.moc"
