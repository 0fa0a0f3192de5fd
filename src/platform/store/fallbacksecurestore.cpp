/*
 * Combines two secure stores so that the fallback is written only while the primary is
 * unreachable, and read when the primary is unreachable or lacks the item. Its only state is
 * m_fallbackFailed, which save sets and clears; it decides whether unavailableReason passes on the
 * primary's reason.
 */
#include "platform/store/fallbacksecurestore.h"

namespace zarvo {

FallbackSecureStore::FallbackSecureStore(std::shared_ptr<SecureStore> primary, std::shared_ptr<SecureStore> fallback)
    : m_primary(std::move(primary)), m_fallback(std::move(fallback))
{
}

QCoro::Task<bool> FallbackSecureStore::save(QString itemName, QString value)
{
    const bool saved = co_await m_primary->save(itemName, value);
    if (saved) {
        m_fallbackFailed = false;
        co_return true;
    }
    // An empty reason means the primary was reached but refused the write. Writing to the fallback
    // then would split the item between the two stores, so the failure stands.
    if (m_primary->unavailableReason().isEmpty())
        co_return false;
    const bool ok = co_await m_fallback->save(itemName, value);
    m_fallbackFailed = !ok;
    co_return ok;
}

QCoro::Task<StoreRead> FallbackSecureStore::read(QString itemName)
{
    StoreRead primary = co_await m_primary->read(itemName);
    if (primary.isFound())
        co_return primary;
    if (primary.isFailed() && primary.state() != StoreState::noSecretService)
        co_return primary;
    // Also when the primary is back but lacks the item: it may have been written while the
    // primary was unreachable.
    co_return co_await m_fallback->read(itemName);
}

QCoro::Task<bool> FallbackSecureStore::remove(QString itemName)
{
    const bool primaryOk = co_await m_primary->remove(itemName);
    // An unreachable primary does not count against the result. The fallback is cleared in every
    // case, so the item cannot survive there.
    const bool primaryUnavailable = !primaryOk && !m_primary->unavailableReason().isEmpty();
    const bool fallbackOk = co_await m_fallback->remove(itemName);
    co_return (primaryOk || primaryUnavailable) && fallbackOk;
}

QCoro::Task<bool> FallbackSecureStore::removeAll()
{
    const bool primaryOk = co_await m_primary->removeAll();
    const bool primaryUnavailable = !primaryOk && !m_primary->unavailableReason().isEmpty();
    const bool fallbackOk = co_await m_fallback->removeAll();
    co_return (primaryOk || primaryUnavailable) && fallbackOk;
}

QString FallbackSecureStore::unavailableReason() const
{
    return m_fallbackFailed ? m_primary->unavailableReason() : QString();
}

}  // namespace zarvo
