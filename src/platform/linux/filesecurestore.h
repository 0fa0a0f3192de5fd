#pragma once

#include "platform/store/securestore.h"

#include <QJsonObject>

namespace zarvo {

// A secure store in one file readable only by the user (file mode 0600 inside a folder of mode
// 0700). The values are not encrypted; it exists only as an explicit opt-in for machines
// without a Secret Service (setting "allowFileSecretStore"). A damaged file is never
// overwritten: reads fail (refused) and writes give false until it is removed.
class FileSecureStore final : public SecureStore
{
public:
    explicit FileSecureStore(QString filePath);

    QCoro::Task<bool> save(QString itemName, QString value) override;
    QCoro::Task<StoreRead> read(QString itemName) override;
    QCoro::Task<bool> remove(QString itemName) override;
    QCoro::Task<bool> removeAll() override;
    QString unavailableReason() const override { return {}; }

    QString filePath() const { return m_filePath; }

private:
    // The stored items; nullopt when the file exists but cannot be read or parsed.
    std::optional<QJsonObject> load() const;
    bool store(const QJsonObject &items) const;

    QString m_filePath;
};

}  // namespace zarvo
