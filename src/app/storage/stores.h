#pragma once

#include "platform/store/keyvaluebox.h"
#include "platform/store/securestore.h"
#include "platform/store/userdefaults.h"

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
// True when written; any error gives false.
QCoro::Task<bool> saveToSecureStore(QString key, QString value);
// The value, or nullopt when absent or on any error.
QCoro::Task<std::optional<QString>> getFromSecureStore(QString key);
// Deletes the item; false when the deletion failed. A missing item counts as deleted.
QCoro::Task<bool> deleteFromSecureStore(QString key);
// Deletes every item this application wrote to the secure store; false when any deletion failed.
QCoro::Task<bool> deleteAllFromSecureStore();
// Why the secure store cannot be reached, for the UI; empty while it works.
QString secureStoreUnavailableReason();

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
