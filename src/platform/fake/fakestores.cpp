/*
 * In-memory test doubles of the three stores. Each FakeSecureStore operation first passes
 * reachable(), which counts it and records the unavailable reason, then applies the failure
 * switches before touching m_items. FakeKeyValueBox and FakeUserDefaults each have one flag that
 * makes their operations fail.
 */
#include "platform/fake/fakestores.h"

namespace zarvo {

bool FakeSecureStore::reachable()
{
    // Every call is counted, failing ones included. m_lastUnavailable is copied on each call, so
    // unavailableReason reports the reason as of the last operation, not the current setting.
    ++m_operations;
    m_lastUnavailable = m_unavailable;
    return m_unavailable.isEmpty();
}

QCoro::Task<bool> FakeSecureStore::save(QString itemName, QString value)
{
    // An empty item name fails, as in the file store.
    if (!reachable() || itemName.isEmpty() || m_failingWrites.contains(itemName))
        co_return false;
    m_items.insert(itemName, value);
    co_return true;
}

QCoro::Task<StoreRead> FakeSecureStore::read(QString itemName)
{
    if (!reachable())
        co_return StoreRead::failed(StoreState::noSecretService, m_unavailable);
    // Applies to every read when no names were given, else only to listed names: with {"token"},
    // read("token") fails and read("other") reads normally.
    if (m_readFailure.isFailed() && (m_failingReads.isEmpty() || m_failingReads.contains(itemName)))
        co_return StoreRead(m_readFailure);  // a copy: co_return would move the member out
    if (!m_items.contains(itemName))
        co_return StoreRead::absent();
    co_return StoreRead::found(m_items.value(itemName));
}

QCoro::Task<bool> FakeSecureStore::remove(QString itemName)
{
    if (!reachable() || m_failingDeletes.contains(itemName))
        co_return false;
    // Removing a missing item still succeeds.
    m_items.remove(itemName);
    co_return true;
}

QCoro::Task<bool> FakeSecureStore::removeAll()
{
    if (!reachable())
        co_return false;
    bool allRemoved = true;
    // keys() returns a copy, so removing from m_items does not disturb the loop. Example: items
    // "a" and "b" with "b" failing leaves "b" and returns false.
    for (const QString &name : m_items.keys()) {
        if (m_failingDeletes.contains(name))
            allRemoved = false;
        else
            m_items.remove(name);
    }
    co_return allRemoved;
}

std::optional<QString> FakeKeyValueBox::get(const QString &key)
{
    // A broken box reads as empty rather than failing.
    if (m_broken || !m_items.contains(key))
        return std::nullopt;
    return m_items.value(key);
}

bool FakeKeyValueBox::put(const QString &key, const QString &value)
{
    if (m_broken)
        return false;
    m_items.insert(key, value);
    return true;
}

bool FakeKeyValueBox::remove(const QString &key)
{
    if (m_broken)
        return false;
    m_items.remove(key);
    return true;
}

bool FakeUserDefaults::setText(const QString &key, const QString &value)
{
    if (m_failing || key.isEmpty())
        return false;
    m_values.insert(key, value);
    return true;
}

bool FakeUserDefaults::setBool(const QString &key, bool value)
{
    if (m_failing || key.isEmpty())
        return false;
    // The bool goes in as a bool QVariant, so value() returns it with that type.
    m_values.insert(key, value);
    return true;
}

std::optional<QVariant> FakeUserDefaults::value(const QString &key)
{
    if (m_failing || !m_values.contains(key))
        return std::nullopt;
    return m_values.value(key);
}

bool FakeUserDefaults::remove(const QString &key)
{
    if (m_failing)
        return false;
    m_values.remove(key);
    return true;
}

}  // namespace zarvo
