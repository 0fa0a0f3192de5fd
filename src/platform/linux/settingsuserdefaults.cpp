/*
 * Keeps each value as one tagged string in an INI file through QSettings. Every change is synced
 * right away, so true means the change reached the file. value() removes the tag and rebuilds the
 * text or bool.
 */
#include "platform/linux/settingsuserdefaults.h"

namespace zarvo {

namespace {
const QString textPrefix = QStringLiteral("s:");
const QString boolPrefix = QStringLiteral("b:");
}  // namespace

SettingsUserDefaults::SettingsUserDefaults(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

bool SettingsUserDefaults::write(const QString &key, const QString &encoded)
{
    if (key.isEmpty())
        return false;
    m_settings->setValue(key, encoded);
    m_settings->sync();
    // The status after sync() reports whether the file could be written.
    return m_settings->status() == QSettings::NoError;
}

bool SettingsUserDefaults::setText(const QString &key, const QString &value) { return write(key, textPrefix + value); }

bool SettingsUserDefaults::setBool(const QString &key, bool value)
{
    return write(key, boolPrefix + (value ? QStringLiteral("true") : QStringLiteral("false")));
}

std::optional<QVariant> SettingsUserDefaults::value(const QString &key)
{
    // A file that QSettings could not read or parse yields no values at all.
    if (key.isEmpty() || m_settings->status() != QSettings::NoError)
        return std::nullopt;
    const QVariant stored = m_settings->value(key);
    // The INI reader turns a hand-written comma list such as "x,y" into a string list, and that
    // reads as absent here.
    if (!stored.isValid() || stored.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString encoded = stored.toString();
    // Only the tag is removed, so "s:" alone reads as an empty string, and "b:yes" reads as
    // absent.
    if (encoded.startsWith(textPrefix))
        return QVariant(encoded.mid(textPrefix.size()));
    if (encoded == boolPrefix + QStringLiteral("true"))
        return QVariant(true);
    if (encoded == boolPrefix + QStringLiteral("false"))
        return QVariant(false);
    return std::nullopt;
}

bool SettingsUserDefaults::remove(const QString &key)
{
    if (key.isEmpty())
        return false;
    m_settings->remove(key);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

}  // namespace zarvo
