#include "app/storage/stores.h"
#include "app/util/files.h"
#include "platform/linux/keychainsecurestore.h"
#include "support/requirements.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace zarvo;

namespace {
template<typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
}  // namespace

// The Secret Service store for real, against whatever Secret Service the session offers
// (gnome-keyring in CI). Every item lives under a service name of its own and is removed again.
class KeychainTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_service;
    std::unique_ptr<KeychainSecureStore> m_store;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            ZARVO_SKIP_MISSING("No D-Bus session bus: the Secret Service test runs inside dbus-run-session with gnome-keyring.");
        m_service = QStringLiteral("ZarvoNetworksTest-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_store = std::make_unique<KeychainSecureStore>(m_service, m_dir.filePath("index.txt"));
        // A probe write tells whether a Secret Service answers at all.
        if (!run(m_store->save("probe", "1"))) {
            const QString reason = m_store->unavailableReason();
            if (!reason.isEmpty())
                ZARVO_SKIP_MISSING(qPrintable(QStringLiteral("No Secret Service reachable: ") + reason));
            QFAIL("The Secret Service is reachable but refused a write.");
        }
        QVERIFY(run(m_store->remove("probe")));
    }

    void cleanupTestCase()
    {
        if (m_store)
            run(m_store->removeAll());
    }

    void saveReadOverwriteDelete()
    {
        const QString name = storeItemName("userEmail");
        QCOMPARE(run(m_store->read(name)), StoreRead::absent());
        QVERIFY(run(m_store->save(name, "first@example.org")));
        QCOMPARE(run(m_store->read(name)), StoreRead::found("first@example.org"));
        QVERIFY(run(m_store->save(name, QString::fromUtf8("zweite ✓ adresse"))));
        QCOMPARE(run(m_store->read(name)), StoreRead::found(QString::fromUtf8("zweite ✓ adresse")));
        QVERIFY(m_store->unavailableReason().isEmpty());

        QVERIFY(run(m_store->remove(name)));
        QCOMPARE(run(m_store->read(name)), StoreRead::absent());
        // Deleting what is not there counts as success.
        QVERIFY(run(m_store->remove(name)));
        QVERIFY(run(m_store->remove(storeItemName("neverWritten"))));
    }

    void indexDrivesRemoveAll()
    {
        const QStringList names{storeItemName("deviceKey"), storeItemName("userPassword"),
                                storeItemName("userNetworkKey|net-1")};
        for (const QString &name : names)
            QVERIFY(run(m_store->save(name, "value of " + name)));
        QVERIFY(run(m_store->save(names.first(), "again")));
        QCOMPARE(m_store->indexedNames(), names);

        // A second store on the same index (a later run of the application) finds every item.
        KeychainSecureStore later(m_service, m_dir.filePath("index.txt"));
        QCOMPARE(run(later.read(names.at(1))), StoreRead::found("value of " + names.at(1)));
        QVERIFY(run(later.removeAll()));
        for (const QString &name : names)
            QCOMPARE(run(m_store->read(name)), StoreRead::absent());
        QVERIFY(later.indexedNames().isEmpty());
    }
};

ZARVO_TEST_GUILESS_MAIN(KeychainTest)
#include "tst_keychain.moc"
