/*
 * Wraps one SQLite connection holding a single key-value table. open() works lazily: on first use
 * it creates the folder and file, sets a busy time-out and makes sure the table exists. get, put
 * and remove each call open() first, so a failed open is tried again on the next call. Every
 * statement is prepared, bound and stepped once, and the Statement guard finalises it.
 */
#include "platform/linux/sqlitebox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace zarvo {

namespace {

// Finalises a prepared statement on every path.
struct Statement {
    sqlite3_stmt *handle = nullptr;
    // sqlite3_finalize accepts a null handle, so the guard also works when prepare failed.
    ~Statement() { sqlite3_finalize(handle); }
};

bool bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is freed when this function
    // returns.
    return sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT)
           == SQLITE_OK;
}

}  // namespace

SqliteBox::SqliteBox(QString filePath) : m_filePath(std::move(filePath)) {}

SqliteBox::~SqliteBox() { close(); }

void SqliteBox::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_ready = false;
}

bool SqliteBox::open()
{
    // Once the table is known to exist, later calls return here without touching the database.
    if (m_ready)
        return true;
    // A connection left open by an earlier failed schema step is reused, so a retry only runs the
    // SQL again.
    if (!m_db) {
        if (m_filePath.isEmpty() || !QDir().mkpath(QFileInfo(m_filePath).absolutePath()))
            return false;
        const int rc = sqlite3_open_v2(QFile::encodeName(m_filePath).constData(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            close();
            return false;
        }
        // While another connection holds the lock, statements retry for up to 2000 ms before
        // failing as busy.
        sqlite3_busy_timeout(m_db, 2000);
    }
    // Fails on a file that is not a database; the file stays as it is.
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db,
                                "PRAGMA synchronous=FULL;"
                                "CREATE TABLE IF NOT EXISTS box (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);",
                                nullptr, nullptr, &error);
    sqlite3_free(error);
    m_ready = rc == SQLITE_OK;
    return m_ready;
}

std::optional<QString> SqliteBox::get(const QString &key)
{
    if (!open())
        return std::nullopt;
    Statement statement;
    if (sqlite3_prepare_v2(m_db, "SELECT value FROM box WHERE key = ?1", -1, &statement.handle, nullptr) != SQLITE_OK
        || !bindText(statement.handle, 1, key))
        return std::nullopt;
    // A missing key and a failed step both give nullopt.
    if (sqlite3_step(statement.handle) != SQLITE_ROW)
        return std::nullopt;
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement.handle, 0));
    const int size = sqlite3_column_bytes(statement.handle, 0);
    // A null text pointer becomes an empty string.
    return text ? QString::fromUtf8(text, size) : QString();
}

bool SqliteBox::execute(const char *sql, const QString &key, const QString *value)
{
    if (!open())
        return false;
    Statement statement;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement.handle, nullptr) != SQLITE_OK || !bindText(statement.handle, 1, key))
        return false;
    // Statements with only a key parameter pass a null value and bind nothing at index 2.
    if (value && !bindText(statement.handle, 2, *value))
        return false;
    return sqlite3_step(statement.handle) == SQLITE_DONE;
}

bool SqliteBox::put(const QString &key, const QString &value)
{
    // An upsert replaces an existing key's value in a single statement.
    return execute("INSERT INTO box (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   key, &value);
}

bool SqliteBox::remove(const QString &key)
{
    return execute("DELETE FROM box WHERE key = ?1", key, nullptr);
}

}  // namespace zarvo
