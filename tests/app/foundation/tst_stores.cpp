/*
 * Tests the storage facade over three stores. The first is the secure store for secrets, whose
 * reads return a StoreRead that tells found, absent and failed apart. The second is the key-value
 * box, and the third holds user defaults. init installs fresh fakes for all three. Some tests swap
 * in the file, SQLite, QSettings or default secure stores over temporary folders and put the fakes
 * back. Item names in the secure store and the box are the Base58 encoding of the key. Secure
 * reads also update SecureStoreStatus, and an item whose read failed cannot be overwritten until
 * it reads again or is deleted.
 */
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace zarvo;
using zarvo::test::run;

// Registers StoreState so that it can be a column type in data-driven rows.
Q_DECLARE_METATYPE(zarvo::StoreState)

namespace {
// The permission bits of a file or folder.
int modeOf(const QString &path)
{
    // Zero-initialised; if stat fails, -1 is returned in place of a mode.
    struct stat info {};
    // Masks to the permission, setuid, setgid and sticky bits, so the result compares directly
    // with values such as 0600.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// What a read of the real keychain gives without a Secret Service (the reason is the keychain's).
StoreRead noSecretService() { return StoreRead::failed(StoreState::noSecretService, secureStoreUnavailableReason()); }
}  // namespace

class StoresTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // New fakes for every test, so no items or failure switches carry over.
        m_secure = std::make_shared<FakeSecureStore>();
        m_box = std::make_shared<FakeKeyValueBox>();
        m_defaults = std::make_shared<FakeUserDefaults>();
        // Installing them routes every facade call in the tests to these fakes.
        setSecureStore(m_secure);
        setBoxStore(m_box);
        setUserDefaults(m_defaults);
    }

    void itemNamesAreBase58OfTheKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("itemName");
        QTest::newRow("deviceKey") << "deviceKey" << "2H7uP8sxWEoyS";
        // The expected name comes from the same encoder instead of being written out.
        QTest::newRow("with network id") << "userNetworkKey|n1" << QString::fromStdString(base58EncodeString("userNetworkKey|n1"));
        // A leading zero byte must still show in the name and not be dropped.
        QTest::newRow("leading zero byte") << QString(QChar(0)) + "a" << "12g";
    }
    void itemNamesAreBase58OfTheKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, itemName);
        QCOMPARE(storeItemName(key), itemName);
        QVERIFY(run(saveToSecureStore(key, "v")));
        // The item is stored only under the encoded name, never under the plain key.
        QCOMPARE(m_secure->items().keys(), QStringList{itemName});
        QCOMPARE(run(getFromSecureStore(key)), StoreRead::found("v"));
        QVERIFY(run(saveToBoxStore(key, "b")));
        QCOMPARE(m_box->items().keys(), QStringList{itemName});
        // The box read is synchronous and returns an optional, unlike the secure store's coroutine
        // read.
        QCOMPARE(getFromBoxStore(key), std::optional<QString>("b"));
    }

    void secureStoreSemantics()
    {
        QCOMPARE(run(getFromSecureStore("missing")), StoreRead::absent());
        // Deleting what does not exist is success.
        QVERIFY(run(deleteFromSecureStore("missing")));

        QVERIFY(run(saveToSecureStore("userEmail", "a@b")));
        // A second save replaces the first value.
        QVERIFY(run(saveToSecureStore("userEmail", "c@d")));
        QCOMPARE(run(getFromSecureStore("userEmail")), StoreRead::found("c@d"));
        QVERIFY(run(deleteFromSecureStore("userEmail")));
        QCOMPARE(run(getFromSecureStore("userEmail")), StoreRead::absent());

        // A failing deletion reaches the caller and leaves the item.
        QVERIFY(run(saveToSecureStore("deviceKey", "id")));
        // Makes deletion fail for this one item name only.
        m_secure->setFailingDeletes({storeItemName("deviceKey")});
        QVERIFY(!run(deleteFromSecureStore("deviceKey")));
        QCOMPARE(run(getFromSecureStore("deviceKey")), StoreRead::found("id"));
        // deleteAll reports failure when an item's deletion fails.
        QVERIFY(!run(deleteAllFromSecureStore()));
        m_secure->setFailingDeletes({});
        QVERIFY(run(saveToSecureStore("userPassword", "p")));
        // With the failure cleared, deleteAll removes every item and succeeds.
        QVERIFY(run(deleteAllFromSecureStore()));
        QVERIFY(m_secure->items().isEmpty());
    }

    void unreachableSecureStoreGivesNeutralResultsAndAReason()
    {
        QVERIFY(run(saveToSecureStore("deviceKey", "id")));
        QVERIFY(secureStoreUnavailableReason().isEmpty());
        m_secure->setUnavailable("no Secret Service");
        QVERIFY(!run(saveToSecureStore("deviceKey", "other")));
        QCOMPARE(run(getFromSecureStore("deviceKey")), StoreRead::failed(StoreState::noSecretService, "no Secret Service"));
        QVERIFY(!run(deleteFromSecureStore("deviceKey")));
        QCOMPARE(secureStoreUnavailableReason(), QString("no Secret Service"));
        m_secure->setUnavailable({});
        // Once it is reachable again, the earlier item reads back and the reason clears.
        QCOMPARE(run(getFromSecureStore("deviceKey")), StoreRead::found("id"));
        QVERIFY(secureStoreUnavailableReason().isEmpty());
    }

    // A failed read is reported as failed, with its state and reason, to the caller and to the
    // status the UI shows; the item it could not read is not overwritten until it reads again or
    // is deleted; a read that works sets the status back to ok.
    void failedReadsAreNeitherAbsentNorOverwritten_data()
    {
        QTest::addColumn<StoreState>("state");
        QTest::addColumn<QString>("reason");
        QTest::newRow("locked") << StoreState::locked << "locked keyring";
        QTest::newRow("no Secret Service") << StoreState::noSecretService << "no bus";
        QTest::newRow("refused") << StoreState::refused << "access denied";
    }
    void failedReadsAreNeitherAbsentNorOverwritten()
    {
        QFETCH(StoreState, state);
        QFETCH(QString, reason);
        SecureStoreStatus &status = SecureStoreStatus::instance();
        QSignalSpy changed(&status, &SecureStoreStatus::changed);
        QVERIFY(run(saveToSecureStore("deviceKey", "id")));
        QCOMPARE(run(getFromSecureStore("deviceKey")), StoreRead::found("id"));
        QCOMPARE(status.state(), StoreState::ok);
        // Drops the signals from the setup reads so the counts below start at zero.
        changed.clear();

        // The watch records whether a secure read failed while it exists, and the reason given.
        const FailedReadWatch watch;
        // Only deviceKey fails to read, with the state and reason of the row.
        m_secure->setFailingReads(state, reason, {storeItemName("deviceKey")});
        QCOMPARE(run(getFromSecureStore("deviceKey")), StoreRead::failed(state, reason));
        QVERIFY(watch.anyFailed());
        QCOMPARE(watch.reason(), reason);
        QCOMPARE(status.state(), state);
        QCOMPARE(status.reason(), reason);
        // One change signal, for the move from ok to the failed state.
        QCOMPARE(changed.count(), 1);
        // Writes work in this store, but not over an item that could not be read.
        QVERIFY(!run(saveToSecureStore("deviceKey", "other")));
        QVERIFY(run(saveToSecureStore("userEmail", "a@b")));
        // deviceKey still holds id, because the save over an item whose read failed was refused.
        QCOMPARE(m_secure->items().value(storeItemName("deviceKey")), QString("id"));

        // Other items read as usual: the status is ok again.
        QCOMPARE(run(getFromSecureStore("userEmail")), StoreRead::found("a@b"));
        // The successful read of userEmail sets the status back to ok; that is the second signal.
        QCOMPARE(status.state(), StoreState::ok);
        QVERIFY(status.reason().isEmpty());
        QCOMPARE(changed.count(), 2);

        // Once the item reads again it may be written.
        m_secure->setFailingReads(StoreState::ok, {});
        // The failure is cleared, and this successful read lifts the block on writing deviceKey.
        QCOMPARE(run(getFromSecureStore("deviceKey")), StoreRead::found("id"));
        QVERIFY(run(saveToSecureStore("deviceKey", "other")));
        // A deletion also ends the protection: what it held is gone on purpose.
        m_secure->setFailingReads(state, reason);
        // deviceKey fails to read again, so the block is back.
        QVERIFY(run(getFromSecureStore("deviceKey")).isFailed());
        // Deleting lifts the block, so the next save succeeds while reads still fail.
        QVERIFY(run(deleteFromSecureStore("deviceKey")));
        QVERIFY(run(saveToSecureStore("deviceKey", "new")));
        QCOMPARE(m_secure->items().value(storeItemName("deviceKey")), QString("new"));
    }

    void fallbackStoreIsUsedOnlyWhileThePrimaryIsUnreachable()
    {
        auto primary = std::make_shared<FakeSecureStore>();
        auto fallback = std::make_shared<FakeSecureStore>();
        // Saves and reads go to primary while it is reachable; fallback takes writes only while
        // primary reports itself unavailable.
        FallbackSecureStore store(primary, fallback);

        QVERIFY(run(store.save("a", "1")));
        QCOMPARE(primary->items().value("a"), QString("1"));
        QVERIFY(fallback->items().isEmpty());

        // A plain write failure of a reachable store is not redirected.
        primary->setFailingWrites({"b"});
        // A write failure on a reachable primary is returned as it is, without trying fallback.
        QVERIFY(!run(store.save("b", "2")));
        QVERIFY(fallback->items().isEmpty());

        primary->setUnavailable("down");
        // With primary down, the save goes to fallback, and the combined store reports no reason
        // because one side works.
        QVERIFY(run(store.save("c", "3")));
        QCOMPARE(fallback->items().value("c"), QString("3"));
        QCOMPARE(run(store.read("c")), StoreRead::found("3"));
        QVERIFY(store.unavailableReason().isEmpty());

        // Back online: what was written during the outage is still found.
        primary->setUnavailable({});
        // c exists only in fallback, yet it is found: when primary has no item, fallback is asked.
        QCOMPARE(run(store.read("c")), StoreRead::found("3"));
        QCOMPARE(run(store.read("a")), StoreRead::found("1"));
        fallback->setItem("a", "stale");
        // remove deletes from both stores, so the stale copy in fallback cannot reappear.
        QVERIFY(run(store.remove("a")));
        QVERIFY(!primary->items().contains("a"));
        QVERIFY(!fallback->items().contains("a"));
        QVERIFY(run(store.removeAll()));
        QVERIFY(primary->items().isEmpty() && fallback->items().isEmpty());

        // A reachable primary that fails a read: its items are there, the fallback is not asked.
        QVERIFY(run(store.save("e", "primary")));
        fallback->setItem("e", "fallback");
        primary->setFailingReads(StoreState::locked, "locked");
        // A failed primary read is returned as it is, and fallback's copy of e is not used.
        QCOMPARE(run(store.read("e")), StoreRead::failed(StoreState::locked, "locked"));
        fallback->setFailingReads(StoreState::refused, "damaged");
        primary->setFailingReads(StoreState::ok, {});
        // Primary has no such item, so the caller gets fallback's failure.
        QCOMPARE(run(store.read("missing")), StoreRead::failed(StoreState::refused, "damaged"));
        fallback->setFailingReads(StoreState::ok, {});
        QVERIFY(run(store.removeAll()));

        // An unreachable primary: the fallback's answer, absent included.
        primary->setUnavailable("down");
        // With primary down, fallback's absent answer is passed through.
        QCOMPARE(run(store.read("missing")), StoreRead::absent());
        fallback->setUnavailable("also down");
        // With both down the save fails, and the reason reported is primary's.
        QVERIFY(!run(store.save("d", "4")));
        QCOMPARE(store.unavailableReason(), QString("down"));
        QVERIFY(run(store.read("d")).isFailed());
    }

    void fileSecureStoreIsOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("secrets/store.json");
        // Neither the file nor its secrets folder exists yet; the first save creates them.
        FileSecureStore store(path);
        QVERIFY(run(store.remove("missing")));
        QVERIFY(run(store.save("k", "secret")));
        QVERIFY(run(store.save("k2", "two")));
        QCOMPARE(run(store.read("k")), StoreRead::found("secret"));
        // The file may be read and written only by its owner, and the folder is 0700, also owner
        // only.
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(dir.filePath("secrets")), 0700);
        QVERIFY(run(store.remove("k")));
        QCOMPARE(run(store.read("k")), StoreRead::absent());
        // A new instance over the same path reads what the first one wrote.
        QCOMPARE(run(FileSecureStore(path).read("k2")), StoreRead::found("two"));

        // A damaged file is neither read nor overwritten.
        QFile file(path);
        // Overwrites the store file with text that does not parse as JSON.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{not json");
        file.close();
        const StoreRead damaged = run(store.read("k2"));
        QVERIFY(damaged.isFailed());
        // A damaged file reads as failed with state refused and the path in its reason; saving
        // then fails and the bytes stay as they were.
        QCOMPARE(damaged.state(), StoreState::refused);
        QVERIFY(damaged.reason().contains(path));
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
        // With nullptr the facade builds its default store, which reads allowFileSecretStore from
        // the current settings.
        setSecureStore(nullptr);

        // When opted in, the save lands in a file under the documents path; otherwise it fails.
        QCOMPARE(run(saveToSecureStore("deviceKey", "id")), allowFileSecretStore);
        const StoreRead read = run(getFromSecureStore("deviceKey"));
        QCOMPARE(read, allowFileSecretStore ? StoreRead::found("id") : noSecretService());
        QCOMPARE(secureStoreUnavailableReason().isEmpty(), allowFileSecretStore);
        QCOMPARE(QFileInfo::exists(dir.filePath("secrets/securestore.json")), allowFileSecretStore);
        // Without a store to delete from, the deletion reports failure.
        QCOMPARE(run(deleteFromSecureStore("deviceKey")), allowFileSecretStore);
        // Unreachable keychain: the fallback's answer when opted in, else the read fails.
        const StoreRead after = run(getFromSecureStore("deviceKey"));
        QCOMPARE(after.outcome(), allowFileSecretStore ? StoreRead::Outcome::absent : StoreRead::Outcome::failed);

        // Puts back the settings, the fake store and the documents path that the other tests use.
        Settings::setCurrent(saved);
        setSecureStore(m_secure);
        setDocumentsPath({});
    }

    void boxPersistsAcrossReopen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("box/zarvonetworks.db");
        {
            // The box folder does not exist yet; open creates the database inside it.
            SqliteBox box(path);
            QVERIFY(box.open());
            QCOMPARE(box.get("serverFAQVersion"), std::nullopt);
            QVERIFY(box.put("serverFAQVersion", "1"));
            // A second put replaces the value, so the reopened box reads 2.
            QVERIFY(box.put("serverFAQVersion", "2"));
            QVERIFY(box.put("serverFAQRules", QString::fromUtf8("ünïcode ✓")));
            // An empty value is stored and later reads as an empty string, which differs from
            // nullopt.
            QVERIFY(box.put("empty", ""));
            // Removing a key that does not exist succeeds.
            QVERIFY(box.remove("missing"));
        }
        // The reopened box is never opened explicitly, yet get reads the saved values.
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
        // 28 bytes repeated 200 times gives 5600 bytes that are not an SQLite database.
        const QByteArray garbage = QByteArray("this is not a database file ").repeated(200);
        file.write(garbage);
        file.close();

        SqliteBox box(path);
        // open fails and leaves the file untouched; after that, get gives nullopt and put gives
        // false.
        QVERIFY(!box.open());
        QCOMPARE(box.get("serverFAQVersion"), std::nullopt);
        QVERIFY(!box.put("serverFAQVersion", "1"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), garbage);

        // Through the facade as well.
        setBoxStore(std::make_shared<SqliteBox>(path));
        // The facade reports the same failure: open false, read nullopt, save false.
        QVERIFY(!openBoxStore());
        QCOMPARE(getFromBoxStore("serverFAQVersion"), std::nullopt);
        QVERIFY(!run(saveToBoxStore("serverFAQVersion", "1")));
    }

    void defaultBoxLivesInTheDocumentsDirectory()
    {
        QTemporaryDir dir;
        setDocumentsPath(dir.path());
        // With nullptr the facade creates its default box under the documents path when opened.
        setBoxStore(nullptr);
        QVERIFY(openBoxStore());
        QVERIFY(run(saveToBoxStore("serverFAQTimestamp", "1800")));
        QVERIFY(QFileInfo::exists(dir.filePath("zarvonetworks.db")));
        // A second default box, made without calling openBoxStore, reads the value back from the
        // file.
        setBoxStore(nullptr);
        QCOMPARE(getFromBoxStore("serverFAQTimestamp"), std::optional<QString>("1800"));
        setBoxStore(m_box);
        setDocumentsPath({});
    }

    void userDefaultsKeepTheKind_data()
    {
        // Only strings, empty ones included, and booleans are accepted; other types and a null
        // variant are refused. Text such as true or b:true must come back as a string.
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
        // The type must match as well, so the text true does not come back as a bool.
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
        // Removing twice succeeds both times.
        QVERIFY(run(removeFromUserDefaults("isEncryptedApp3")));
        QCOMPARE(run(readFromUserDefaults("isEncryptedApp3")), std::nullopt);
    }

    void foreignUserDefaultsValueReadsAsAbsent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("userdefaults.ini");
        {
            // Values written directly with QSettings, without going through the store, all read as
            // absent.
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
        // A number is refused before it reaches the store, so nothing is written.
        QVERIFY(!run(saveToUserDefaults("currentTabKey", 3)));
        QVERIFY(m_defaults->values().isEmpty());
        // A failing store refuses even a valid string, and the later read finds nothing.
        m_defaults->setFailing(true);
        QVERIFY(!run(saveToUserDefaults("currentTabKey", QString("home"))));
        QCOMPARE(run(readFromUserDefaults("currentTabKey")), std::nullopt);
    }

private:
    // Fakes installed by init; the tests inspect their items and set their failure switches
    // directly.
    std::shared_ptr<FakeSecureStore> m_secure;
    std::shared_ptr<FakeKeyValueBox> m_box;
    std::shared_ptr<FakeUserDefaults> m_defaults;
};

QTEST_GUILESS_MAIN(StoresTest)
#include "tst_stores.moc"
