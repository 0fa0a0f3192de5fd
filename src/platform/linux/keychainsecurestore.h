#pragma once

#include "platform/store/securestore.h"

#include <QStringList>

namespace zarvo {

// The secure store on the desktop credential store through QtKeychain (Secret Service on
// Linux). QtKeychain's insecure plain-text fallback is always off.
//
// QtKeychain can neither list nor delete all items, so the names of the items written are kept
// in an index file (names only, never values; one name a line) at `indexPath`, which
// removeAll() walks. A name enters the index before its item is written, so an interrupted
// save cannot leave an item that removeAll() does not know about.
class KeychainSecureStore final : public SecureStore
{
public:
    KeychainSecureStore(QString service, QString indexPath);

    QCoro::Task<bool> save(QString itemName, QString value) override;
    QCoro::Task<StoreRead> read(QString itemName) override;
    QCoro::Task<bool> remove(QString itemName) override;
    QCoro::Task<bool> removeAll() override;
    QString unavailableReason() const override { return m_unavailableReason; }

    // The item names in the index, in the order they were first written.
    QStringList indexedNames() const;

private:
    enum class Outcome { Ok, NotFound, Unavailable, Failed };
    struct JobResult {
        Outcome outcome = Outcome::Failed;
        QString value;
        // For Unavailable and Failed: what the store is in and why.
        StoreState state = StoreState::refused;
        QString reason;
    };
    enum class JobKind { Read, Write, Delete };
    QCoro::Task<JobResult> runJob(JobKind kind, QString itemName, QString value);

    bool addToIndex(const QString &itemName);
    bool removeFromIndex(const QString &itemName);
    bool writeIndex(const QStringList &names);

    QString m_service;
    QString m_indexPath;
    QString m_unavailableReason;
};

}  // namespace zarvo
