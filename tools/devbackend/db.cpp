/*
 * Wraps one SQLite connection. Every statement goes through query, which prepares it, binds
 * parameters by position, steps it to completion and copies each row into variants; exec reuses
 * query and reports sqlite3_changes. text and integer read columns leniently, falling back when
 * the type does not fit. Transaction issues BEGIN IMMEDIATE on construction and ROLLBACK on
 * destruction unless commit succeeded.
 */
#include "db.h"

#include <sqlite3.h>

namespace zarvo::devbackend {

namespace {

// Finalizes the statement on every exit path of query, including throws; finalizing a null
// statement does nothing.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

void bindAll(sqlite3 *db, sqlite3_stmt *stmt, const std::vector<SqlValue> &params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        // The vector is 0-based and SQLite parameters are 1-based, so the first value binds to "?"
        // number 1.
        const int index = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        const SqlValue &value = params[i];
        if (std::holds_alternative<std::nullptr_t>(value)) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (const auto *n = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(stmt, index, *n);
        } else if (const auto *d = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(stmt, index, *d);
        } else {
            const auto &s = std::get<std::string>(value);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since the string only lives as long as
            // params.
            rc = sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) throw SqlError(std::string("bind: ") + sqlite3_errmsg(db));
    }
}

}  // namespace

Database::Database(const std::string &path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        // SQLite may still allocate a handle on failure, so it is closed; a null handle means the
        // open could not allocate.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqlError("cannot open database " + path + ": " + message);
    }
    // Waits up to 5000 ms for a lock held by another connection instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
    // These settings apply per connection, so every opened database gets WAL, full sync and
    // foreign key checks.
    script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
}

Database::~Database() { sqlite3_close(db_); }

void Database::script(const std::string &sql) {
    char *error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw SqlError(message);
    }
}

// Steps until SQLITE_DONE, so writes also run to completion; the type is read per value, so one
// column can mix types across rows.
std::vector<SqlRow> Database::query(const std::string &sql, const std::vector<SqlValue> &params) {
    Statement st;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st.stmt, nullptr) != SQLITE_OK)
        throw SqlError(std::string("prepare: ") + sqlite3_errmsg(db_));
    bindAll(db_, st.stmt, params);
    std::vector<SqlRow> rows;
    for (;;) {
        const int rc = sqlite3_step(st.stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw SqlError(std::string("step: ") + sqlite3_errmsg(db_));
        const int columns = sqlite3_column_count(st.stmt);
        SqlRow row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(st.stmt, c)) {
            case SQLITE_NULL: row.emplace_back(nullptr); break;
            case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(st.stmt, c))); break;
            case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(st.stmt, c)); break;
            // Text and blobs both become std::string of the reported byte length, keeping embedded
            // NUL bytes.
            default: {
                const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(st.stmt, c));
                row.emplace_back(std::string(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(st.stmt, c))));
            }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

int Database::exec(const std::string &sql, const std::vector<SqlValue> &params) {
    query(sql, params);
    // Reports the count left by the most recent INSERT, UPDATE or DELETE on this connection.
    return sqlite3_changes(db_);
}

std::optional<std::string> Database::text(const SqlRow &row, std::size_t column) {
    if (column >= row.size()) return std::nullopt;
    if (const auto *s = std::get_if<std::string>(&row[column])) return *s;
    // Integers become decimal text; doubles, NULL or an out-of-range column give nullopt.
    if (const auto *n = std::get_if<std::int64_t>(&row[column])) return std::to_string(*n);
    return std::nullopt;
}

std::int64_t Database::integer(const SqlRow &row, std::size_t column, std::int64_t fallback) {
    if (column >= row.size()) return fallback;
    if (const auto *n = std::get_if<std::int64_t>(&row[column])) return *n;
    // Doubles truncate toward zero, e.g. 2.9 gives 2; text and NULL give fallback.
    if (const auto *d = std::get_if<double>(&row[column])) return static_cast<std::int64_t>(*d);
    return fallback;
}

Transaction::Transaction(Database &db) : db_(db) { db_.script("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (!done_) {
        try {
            // Errors from ROLLBACK are swallowed because a destructor must not throw.
            db_.script("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    db_.script("COMMIT");
    // Set only after COMMIT succeeds, so a failed COMMIT still gets rolled back by the destructor.
    done_ = true;
}

}  // namespace zarvo::devbackend
