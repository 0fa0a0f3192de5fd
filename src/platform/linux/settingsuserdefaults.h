#pragma once

#include "platform/store/userdefaults.h"

#include <QSettings>

#include <memory>

namespace zarvo {

// User defaults in an INI file through QSettings. The INI format keeps every value as text, so
// each value is stored with its kind in front: "s:" + text, or "b:true" / "b:false". A stored
// value in any other form (hand-edited, foreign) reads as absent.
class SettingsUserDefaults final : public UserDefaults
{
public:
    explicit SettingsUserDefaults(const QString &filePath);

    bool setText(const QString &key, const QString &value) override;
    bool setBool(const QString &key, bool value) override;
    std::optional<QVariant> value(const QString &key) override;
    bool remove(const QString &key) override;

    QString filePath() const { return m_settings->fileName(); }

private:
    bool write(const QString &key, const QString &encoded);

    std::unique_ptr<QSettings> m_settings;
};

}  // namespace zarvo
