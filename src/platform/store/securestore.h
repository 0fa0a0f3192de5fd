#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvo {

// What the credential store is in, as the UI names it: working; locked and not opened; no
// Secret Service reachable at all; or reachable but refusing (access denied, a damaged store).
enum class StoreState { ok, locked, noSecretService, refused };

// The outcome of one read: the item's value, the item is absent, or the store could not say
// (the item may well exist). A failed read is never "absent": nothing may be generated,
// overwritten or wiped on it.
class StoreRead
{
public:
    enum class Outcome { found, absent, failed };

    // A read that has not happened counts as failed, never as absent.
    StoreRead() : StoreRead(Outcome::failed, {}, StoreState::refused, QStringLiteral("not read")) {}

    static StoreRead found(QString value) { return StoreRead(Outcome::found, std::move(value), StoreState::ok, {}); }
    static StoreRead absent() { return StoreRead(Outcome::absent, {}, StoreState::ok, {}); }
    // `state` is not ok; `reason` is a text the UI can show.
    static StoreRead failed(StoreState state, QString reason)
    {
        return StoreRead(Outcome::failed, {}, state, std::move(reason));
    }

    Outcome outcome() const { return m_outcome; }
    bool isFound() const { return m_outcome == Outcome::found; }
    bool isAbsent() const { return m_outcome == Outcome::absent; }
    bool isFailed() const { return m_outcome == Outcome::failed; }
    // The value; empty unless found.
    const QString &value() const { return m_value; }
    // The value when found, else nullopt (absent and failed alike: only for readers that write nothing).
    std::optional<QString> valueIfFound() const { return isFound() ? std::optional<QString>(m_value) : std::nullopt; }
    // ok unless failed.
    StoreState state() const { return m_state; }
    // Why the read failed; empty unless failed.
    const QString &reason() const { return m_reason; }

    bool operator==(const StoreRead &) const = default;

private:
    StoreRead(Outcome outcome, QString value, StoreState state, QString reason)
        : m_outcome(outcome), m_value(std::move(value)), m_state(state), m_reason(std::move(reason))
    {
    }

    Outcome m_outcome;
    QString m_value;
    StoreState m_state;
    QString m_reason;
};

// The platform credential store. Items are addressed by their item name (the caller decides
// the naming); values are text. Failures are results, never exceptions:
// - save gives false on any error;
// - read gives the value, absent when the store says the item does not exist, and failed on
//   any error (unreachable, locked, refused, damaged);
// - remove gives false when the item could not be deleted; removing an item that does not
//   exist counts as success;
// - removeAll deletes every item this application wrote; false when any deletion failed.
// When the store cannot be reached at all (no Secret Service, ...), unavailableReason() gives a
// text that the UI can show; it is empty after an operation that reached the store.
class SecureStore
{
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<bool> save(QString itemName, QString value) = 0;
    virtual QCoro::Task<StoreRead> read(QString itemName) = 0;
    virtual QCoro::Task<bool> remove(QString itemName) = 0;
    virtual QCoro::Task<bool> removeAll() = 0;

    virtual QString unavailableReason() const = 0;
};

}  // namespace zarvo
