#pragma once

#include "platform/store/keyvaluebox.h"
#include "platform/store/securestore.h"
#include "platform/store/userdefaults.h"

#include <QMap>
#include <QSet>
#include <QStringList>

namespace zarvo {

// In-memory secure store for tests, with the real store's rules (removing a missing item is
// success) and switches to play an unreachable store, failing reads or failing deletions.
class FakeSecureStore final : public SecureStore
{
public:
    QCoro::Task<bool> save(QString itemName, QString value) override;
    QCoro::Task<StoreRead> read(QString itemName) override;
    QCoro::Task<bool> remove(QString itemName) override;
    QCoro::Task<bool> removeAll() override;
    QString unavailableReason() const override { return m_lastUnavailable; }

    // A non-empty reason makes every operation fail as an unreachable store does.
    void setUnavailable(const QString &reason) { m_unavailable = reason; }
    // Item names whose deletion fails.
    void setFailingDeletes(const QSet<QString> &itemNames) { m_failingDeletes = itemNames; }
    // Item names whose writes fail (store reachable).
    void setFailingWrites(const QSet<QString> &itemNames) { m_failingWrites = itemNames; }
    // Reads fail with this state and reason (writes and deletions still work, the worst case for
    // a caller that would take the failure for absence): every read when `itemNames` is empty,
    // else those items'. StoreState::ok ends it.
    void setFailingReads(StoreState state, const QString &reason, const QSet<QString> &itemNames = {})
    {
        m_readFailure = state == StoreState::ok ? StoreRead::absent() : StoreRead::failed(state, reason);
        m_failingReads = itemNames;
    }

    const QMap<QString, QString> &items() const { return m_items; }
    void setItem(const QString &itemName, const QString &value) { m_items.insert(itemName, value); }
    int operationCount() const { return m_operations; }

private:
    bool reachable();

    QMap<QString, QString> m_items;
    QString m_unavailable;
    QString m_lastUnavailable;
    QSet<QString> m_failingDeletes;
    QSet<QString> m_failingWrites;
    StoreRead m_readFailure = StoreRead::absent();
    QSet<QString> m_failingReads;
    int m_operations = 0;
};

// In-memory key-value box; setBroken(true) plays a damaged file.
class FakeKeyValueBox final : public KeyValueBox
{
public:
    bool open() override { return !m_broken; }
    std::optional<QString> get(const QString &key) override;
    bool put(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;

    void setBroken(bool broken) { m_broken = broken; }
    const QMap<QString, QString> &items() const { return m_items; }

private:
    QMap<QString, QString> m_items;
    bool m_broken = false;
};

// In-memory user defaults holding QString and bool values as they were given.
class FakeUserDefaults final : public UserDefaults
{
public:
    bool setText(const QString &key, const QString &value) override;
    bool setBool(const QString &key, bool value) override;
    std::optional<QVariant> value(const QString &key) override;
    bool remove(const QString &key) override;

    // Puts any value in place, bypassing the type rules (to play foreign content).
    void setRaw(const QString &key, const QVariant &value) { m_values.insert(key, value); }
    const QMap<QString, QVariant> &values() const { return m_values; }
    void setFailing(bool failing) { m_failing = failing; }

private:
    QMap<QString, QVariant> m_values;
    bool m_failing = false;
};

}  // namespace zarvo
