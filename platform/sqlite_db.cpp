/*
 * Wraps a SQLite connection, its prepared statements and its transactions, so each handle is
 * released by its owner's destructor and every failing result code becomes a SqliteError. A
 * statement keeps a pointer to its SqliteDb and reports errors through that object's check, so the
 * database must outlive the statements prepared from it. A transaction begins in its constructor
 * and rolls back in its destructor unless commit ran.
 */
#include "platform/sqlite_db.h"

#include <sqlite3.h>

namespace kelpo::platform {

void SqliteDb::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

SqliteDb::SqliteDb(const std::string& path, int busy_timeout_ms) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Taken into db_ before rc is checked, because SQLite can hand back a handle even on failure,
    // and db_ closes it when the throw unwinds the constructor.
    db_.reset(db);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        throw SqliteError(rc, message + ": " + path);
    }
    // Extended codes make SqliteError::code carry the detailed result rather than only the primary
    // one.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busy_timeout_ms);
}

void SqliteDb::check(int rc) const {
    // ROW and DONE pass, so step results can go through the same check.
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    throw SqliteError(rc, sqlite3_errmsg(db_.get()));
}

void SqliteDb::exec(const char* sql) {
    check(sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr));
}

SqliteStatement SqliteDb::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so `sql` need not end in a NUL. PERSISTENT tells SQLite the statement
    // will be kept and reused.
    check(sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                             SQLITE_PREPARE_PERSISTENT, &stmt, nullptr));
    return SqliteStatement(*this, stmt);
}

int64_t SqliteDb::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_.get());
}

int SqliteDb::changes() const {
    return sqlite3_changes(db_.get());
}

SqliteStatement& SqliteStatement::reset() {
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, int64_t value) {
    db_->check(sqlite3_bind_int64(stmt_.get(), index, value));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` need not outlive the call.
    db_->check(sqlite3_bind_text(stmt_.get(), index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bind_blob(int index, std::span<const uint8_t> data) {
    // A zero-length blob still binds as a blob (not null): the empty value is a value.
    static const uint8_t kEmpty = 0;
    // A null pointer would bind NULL, so the static byte supplies a non-null address; at size zero
    // it is never read.
    db_->check(sqlite3_bind_blob(stmt_.get(), index, data.empty() ? &kEmpty : data.data(),
                                 static_cast<int>(data.size()), SQLITE_TRANSIENT));
    return *this;
}

bool SqliteStatement::step() {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The statement is reset before the throw, so it can be used again after the error.
    sqlite3_reset(stmt_.get());
    db_->check(rc);
    return false;
}

int64_t SqliteStatement::column_int(int index) const {
    return sqlite3_column_int64(stmt_.get(), index);
}

std::string SqliteStatement::column_text(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
    // A NULL column gives a null pointer and so an empty string. The byte count keeps any embedded
    // NUL characters.
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), index)))
                : std::string();
}

std::string SqliteStatement::column_blob(int index) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_.get(), index));
    return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), index)))
                : std::string();
}

SqliteTransaction::SqliteTransaction(SqliteDb& db, bool write) : db_(db) {
    db_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteTransaction::~SqliteTransaction() {
    // This calls sqlite3_exec directly rather than exec, so a failing rollback cannot throw out of
    // the destructor.
    if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    db_.exec("COMMIT");
    // open_ is cleared only after COMMIT succeeds; if COMMIT throws, the destructor still rolls
    // back.
    open_ = false;
}

} // namespace kelpo::platform
