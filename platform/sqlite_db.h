// A thin RAII layer over SQLite: a connection, prepared statements and transactions. Failures
// throw SqliteError carrying SQLite's own message.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kelpo::platform {

class SqliteError : public std::runtime_error {
  public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

class SqliteStatement;

class SqliteDb {
  public:
    // Opens (creating when missing) the database file, with a busy timeout for waiting on
    // other processes' locks.
    SqliteDb(const std::string& path, int busy_timeout_ms);
    void exec(const char* sql);
    SqliteStatement prepare(std::string_view sql);
    int64_t last_insert_rowid() const;
    int changes() const;
    sqlite3* handle() const { return db_.get(); }
    // Throws for a result code other than the expected ones.
    void check(int rc) const;

  private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

class SqliteStatement {
  public:
    SqliteStatement(const SqliteDb& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
    // Clears the bindings and the previous run, so the statement can be bound afresh.
    SqliteStatement& reset();
    SqliteStatement& bind(int index, int64_t value);
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind_blob(int index, std::span<const uint8_t> data);
    // Steps once: true when a row is ready, false when the statement is done.
    bool step();
    int64_t column_int(int index) const;
    std::string column_text(int index) const;
    std::string column_blob(int index) const;

  private:
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const;
    };
    const SqliteDb* db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// BEGIN on construction (IMMEDIATE for writers, so two writers never deadlock on the upgrade
// from a read lock); ROLLBACK on destruction unless committed.
class SqliteTransaction {
  public:
    SqliteTransaction(SqliteDb& db, bool write);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

  private:
    SqliteDb& db_;
    bool open_ = true;
};

} // namespace kelpo::platform
