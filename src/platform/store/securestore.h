#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// The platform credential store. Items are addressed by their item name (the caller decides
// the naming); values are text. Failures are results, never exceptions:
// - save gives false on any error;
// - read gives nullopt when the item is absent or on any error;
// - remove gives false when the item could not be deleted; removing an item that does not
//   exist counts as success;
// - removeAll deletes every item this application wrote; false when any deletion failed.
// When the store cannot be reached at all (no Secret Service, a locked keychain that refused
// to open, ...), unavailableReason() gives a text that the UI can show; it is empty after an
// operation that reached the store.
class SecureStore
{
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<bool> save(QString itemName, QString value) = 0;
    virtual QCoro::Task<std::optional<QString>> read(QString itemName) = 0;
    virtual QCoro::Task<bool> remove(QString itemName) = 0;
    virtual QCoro::Task<bool> removeAll() = 0;

    virtual QString unavailableReason() const = 0;
};

}  // namespace zarvo
