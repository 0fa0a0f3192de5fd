#pragma once

#include "platform/store/securestore.h"

#include <memory>

namespace zarvo {

// A secure store that writes to `primary` and turns to `fallback` only while the primary
// reports itself unavailable. Used to let an explicitly enabled file store stand in when no
// Secret Service is reachable. Reads look in the fallback when the primary has no value or is
// unreachable, so items written during an outage stay readable; a primary that is reachable but
// locked or refusing fails the read (its items are there, the fallback's answer would not be
// theirs). Deletions go to both, so an item never survives in either.
class FallbackSecureStore final : public SecureStore
{
public:
    FallbackSecureStore(std::shared_ptr<SecureStore> primary, std::shared_ptr<SecureStore> fallback);

    QCoro::Task<bool> save(QString itemName, QString value) override;
    QCoro::Task<StoreRead> read(QString itemName) override;
    QCoro::Task<bool> remove(QString itemName) override;
    QCoro::Task<bool> removeAll() override;
    // Empty while either store works; otherwise the primary's reason.
    QString unavailableReason() const override;

private:
    std::shared_ptr<SecureStore> m_primary;
    std::shared_ptr<SecureStore> m_fallback;
    bool m_fallbackFailed = false;
};

}  // namespace zarvo
