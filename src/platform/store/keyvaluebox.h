#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// An embedded key-value box, read and written synchronously. A box that cannot be opened or
// whose file is damaged answers nullopt to reads and false to writes; it never throws.
class KeyValueBox
{
public:
    virtual ~KeyValueBox() = default;

    // Opens the box (idempotent). False when it cannot be used.
    virtual bool open() = 0;
    virtual std::optional<QString> get(const QString &key) = 0;
    virtual bool put(const QString &key, const QString &value) = 0;
    // Removing a missing key counts as success.
    virtual bool remove(const QString &key) = 0;
};

}  // namespace zarvo
