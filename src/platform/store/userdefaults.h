#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace zarvo {

// The preferences store. Values are typed: a text reads back as a text (QString) and a
// boolean as a boolean (bool). Failures give false / nullopt.
class UserDefaults
{
public:
    virtual ~UserDefaults() = default;

    virtual bool setText(const QString &key, const QString &value) = 0;
    virtual bool setBool(const QString &key, bool value) = 0;
    // The stored value as a QVariant holding a QString or a bool; nullopt when absent or unreadable.
    virtual std::optional<QVariant> value(const QString &key) = 0;
    // Removing a missing key counts as success.
    virtual bool remove(const QString &key) = 0;
};

}  // namespace zarvo
