#pragma once

#include "platform/store/keyvaluebox.h"
#include "platform/store/securestore.h"
#include "platform/store/userdefaults.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The three local stores. Item names in the secure store and keys in the box are the Base58
// encoding of the key literal's UTF-8 bytes; user-defaults keys are the literals themselves.
// The real stores are created on first use; tests install doubles with the setters below
// (nullptr goes back to the real store).

// Installation.
void setSecureStore(std::shared_ptr<SecureStore> store);
void setBoxStore(std::shared_ptr<KeyValueBox> box);
void setUserDefaults(std::shared_ptr<UserDefaults> defaults);
std::shared_ptr<SecureStore> secureStore();
std::shared_ptr<KeyValueBox> boxStore();
std::shared_ptr<UserDefaults> userDefaults();

// The item name of a key literal in the secure store and the box.
QString storeItemName(const QString &key);

// Secure store.
// True when written; any error gives false. An item whose last read failed is not written (false)
// until a read of it succeeds or it is deleted: what it holds was never seen, so it is kept.
QCoro::Task<bool> saveToSecureStore(QString key, QString value);
// The value, absent, or failed (with the store's state and reason; also recorded in
// SecureStoreStatus). A failed read must never be taken for absence.
QCoro::Task<StoreRead> getFromSecureStore(QString key);
// Deletes the item; false when the deletion failed. A missing item counts as deleted.
QCoro::Task<bool> deleteFromSecureStore(QString key);
// Deletes every item this application wrote to the secure store; false when any deletion failed.
QCoro::Task<bool> deleteAllFromSecureStore();
// Why the secure store cannot be reached, for the UI; empty while it works.
QString secureStoreUnavailableReason();

// The secure store's state as the reads meet it, for the UI and the CLI: a read that finds or
// misses its item sets it to ok, a failed read to the read's state and reason.
class SecureStoreStatus final : public QObject
{
    Q_OBJECT
public:
    static SecureStoreStatus &instance();

    StoreState state() const { return m_state; }
    QString reason() const { return m_reason; }
    // Failed reads so far in this process (see FailedReadWatch).
    quint64 failedReads() const { return m_failedReads; }
    // The last failed read (absent before any).
    const StoreRead &lastFailure() const { return m_lastFailure; }

    void record(const StoreRead &read);

signals:
    void changed();

private:
    StoreState m_state = StoreState::ok;
    QString m_reason;
    quint64 m_failedReads = 0;
    StoreRead m_lastFailure = StoreRead::absent();
};

// Tells whether any secure-store read failed since it was made, so that an operation built of
// several reads can stop and say why instead of acting on a partial picture.
class FailedReadWatch
{
public:
    FailedReadWatch() : m_start(SecureStoreStatus::instance().failedReads()) {}
    bool anyFailed() const { return SecureStoreStatus::instance().failedReads() != m_start; }
    // The reason of the last failed read.
    QString reason() const { return SecureStoreStatus::instance().lastFailure().reason(); }

private:
    quint64 m_start;
};

// Key-value box "zarvonetworks" (a file in the documents directory).
// Opens the box; false when it cannot be used. Done at start-up; later calls do nothing.
bool openBoxStore();
// Writes the value; false on any error.
QCoro::Task<bool> saveToBoxStore(QString key, QString value);
// The value, or nullopt when absent or on any error.
std::optional<QString> getFromBoxStore(const QString &key);

// User defaults.
// A QString value is stored as text and a bool as a boolean; any other kind of value is
// refused with false; errors give false.
QCoro::Task<bool> saveToUserDefaults(QString key, QVariant value);
// The stored value (a QString or a bool), or nullopt when absent or on any error.
QCoro::Task<std::optional<QVariant>> readFromUserDefaults(QString key);
// Removes the value; a missing value counts as removed.
QCoro::Task<bool> removeFromUserDefaults(QString key);

}  // namespace zarvo
