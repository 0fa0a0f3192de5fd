#pragma once

#include "platform/store/keyvaluebox.h"

struct sqlite3;

namespace zarvo {

// A key-value box in one SQLite file. Every write is one statement in SQLite's own atomic
// transaction with full synchronisation, so a crash leaves either the old or the new value.
// A file that is not a database (or is damaged) is left untouched: reads give nullopt and
// writes false.
class SqliteBox final : public KeyValueBox
{
public:
    explicit SqliteBox(QString filePath);
    ~SqliteBox() override;
    SqliteBox(const SqliteBox &) = delete;
    SqliteBox &operator=(const SqliteBox &) = delete;

    bool open() override;
    std::optional<QString> get(const QString &key) override;
    bool put(const QString &key, const QString &value) override;
    bool remove(const QString &key) override;

    QString filePath() const { return m_filePath; }

private:
    bool execute(const char *sql, const QString &key, const QString *value);
    void close();

    QString m_filePath;
    sqlite3 *m_db = nullptr;
    bool m_ready = false;
};

}  // namespace zarvo
