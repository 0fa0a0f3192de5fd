#pragma once
// A small SQLite wrapper: one connection, bound parameters only, rows as variants.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace zarvo::devbackend {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using SqlRow = std::vector<SqlValue>;

class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Database {
public:
    // Opens (or creates) the file; ":memory:" gives a private in-memory database.
    explicit Database(const std::string &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs several statements without parameters (schema set-up).
    void script(const std::string &sql);
    // Runs one statement with bound parameters; returns every row.
    std::vector<SqlRow> query(const std::string &sql, const std::vector<SqlValue> &params = {});
    // Runs one statement; returns the number of changed rows.
    int exec(const std::string &sql, const std::vector<SqlValue> &params = {});

    // Typed accessors for a row's column.
    static std::optional<std::string> text(const SqlRow &row, std::size_t column);
    static std::int64_t integer(const SqlRow &row, std::size_t column, std::int64_t fallback = 0);

private:
    sqlite3 *db_ = nullptr;
};

// Opens an immediate transaction and rolls it back unless commit() is called.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    void commit();

private:
    Database &db_;
    bool done_ = false;
};

}  // namespace zarvo::devbackend
