/*
 * Stores a registry of keys and typed values in SQLite tables: rows of keys form trees through
 * parent ids, with the roots at fixed rows, and rows of vals hang off a key. Each public
 * RegistryStore operation goes through run(). run() takes the mutex, opens the connection on first
 * use, starts a read or write transaction and hands a Session to a lambda. The lambda throws
 * RegistryFailure to abort with a Windows error number. For the classes root, Session::layers()
 * looks up the path under HKCU and then HKLM Software\Classes at every use, and writable() makes
 * it under HKCU.
 */
#include "platform/registry_store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>
#include <span>

#include "platform/case_fold.h"
#include "platform/sqlite_db.h"
#include "platform/system_folders.h"

namespace kelpo::platform {

namespace {

// Passed to SqliteDb as its busy timeout, in milliseconds.
constexpr int kBusyTimeoutMs = 15000;
// Longest single name split_path accepts, in bytes; a longer one is refused with
// kErrorInvalidParameter.
constexpr size_t kMaxKeyNameBytes = 255;
// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeOfUnixEpoch = 116444736000000000;
// Path below HKCU and HKLM that the classes root merges; split by split_path wherever it is used.
constexpr std::string_view kClassesPath = "Software\\Classes";

// Short and long spelling of each root: root_key_named matches only short_name, and db() stores
// long_name as the root row's name.
struct RootName {
    std::string_view short_name;
    std::string_view long_name;
    RootKey root;
};
constexpr RootName kRoots[] = {
    {"HKCR", "HKEY_CLASSES_ROOT", RootKey::ClassesRoot},
    {"HKCC", "HKEY_CURRENT_CONFIG", RootKey::CurrentConfig},
    {"HKCU", "HKEY_CURRENT_USER", RootKey::CurrentUser},
    {"HKLM", "HKEY_LOCAL_MACHINE", RootKey::LocalMachine},
    {"HKU", "HKEY_USERS", RootKey::Users},
    {"HKPD", "HKEY_PERFORMANCE_DATA", RootKey::PerformanceData},
    {"HKDD", "HKEY_DYN_DATA", RootKey::DynData},
};

// The row of a root key (the classes root has none).
int64_t root_row(RootKey root) {
    // Enumerator order plus one: CurrentUser (1) is row 2, LocalMachine (2) row 3, DynData (6) row
    // 7; ClassesRoot would be row 1, which db() never inserts.
    return static_cast<int64_t>(root) + 1;
}

// AUTOINCREMENT keeps ids from being reused after a delete, which lets an open key see that its
// row is gone. UNIQUE(parent, fold) and UNIQUE(key, fold) make names unique per parent without
// regard to case, while name keeps the spelling. Deleting a key deletes its values through ON
// DELETE CASCADE, which needs foreign_keys turned on.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    class TEXT NOT NULL DEFAULT '',
    written INTEGER NOT NULL,
    UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS vals(
    id INTEGER PRIMARY KEY,
    key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, fold));
)sql";

// A failure with a Windows error number, thrown inside a transaction and reported by run().
struct RegistryFailure {
    // Windows error number carried out of the lambda to run(), which turns it into the
    // RegistryStatus.
    uint32_t code;
};

// Nanoseconds since the Unix epoch divided by 100, plus the offset to 1601. At the Unix epoch
// itself this gives 116444736000000000, and one second later 10000000 more.
int64_t now_file_time() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100 +
           kFileTimeOfUnixEpoch;
}

// The names of a '\'-separated path. Separators at the end are ignored; an empty name
// elsewhere, or one longer than a key name may be, is refused.
std::vector<std::string_view> split_path(std::string_view path) {
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    std::vector<std::string_view> names;
    // No names means the base key itself, as with "" or "\".
    if (path.empty()) return names;
    for (size_t start = 0;;) {
        size_t end = path.find('\\', start);
        std::string_view name =
            path.substr(start, end == std::string_view::npos ? end : end - start);
        // An empty name comes from two separators in a row or a leading one, as in "A\\B" or "\A".
        if (name.empty()) throw RegistryFailure{kErrorBadPathname};
        if (name.size() > kMaxKeyNameBytes) throw RegistryFailure{kErrorInvalidParameter};
        names.push_back(name);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return names;
}

// Names joined with '\', with no leading separator when base is empty: base "" with A and B gives
// "A\B", and base "X" gives "X\A\B".
std::string join_path(std::string_view base, const std::vector<std::string_view>& names) {
    std::string path(base);
    for (std::string_view name : names) {
        if (!path.empty()) path += '\\';
        path += name;
    }
    return path;
}

// Every bit of rights must be in the key's access. A key opened with kKeyRead (0x20019) passes
// kKeyQueryValue (0x1) but fails kKeySetValue (0x2) with kErrorAccessDenied.
void require(const RegistryKey& key, uint32_t rights) {
    if ((key.access & rights) != rights) throw RegistryFailure{kErrorAccessDenied};
}

} // namespace

// Only the short forms are matched, so "hkcu" finds CurrentUser but "HKEY_CURRENT_USER" finds
// nothing.
std::optional<RootKey> root_key_named(std::string_view name) {
    for (const RootName& r : kRoots)
        if (equal_folded(name, r.short_name)) return r.root;
    return std::nullopt;
}

std::string registry_error_text(uint32_t code) {
    switch (code) {
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorNotEnoughMemory:
        return "Not enough memory resources are available to process this command.";
    case kErrorInvalidParameter: return "The parameter is incorrect.";
    case kErrorBadPathname: return "The specified path is invalid.";
    case kErrorKeyDeleted:
        return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case kErrorRegistryIoFailed:
        return "An I/O operation initiated by the registry failed unrecoverably.";
    // A code without a text of its own, such as 123, gives "Error 123.".
    default: return "Error " + std::to_string(code) + ".";
    }
}

// The statements of one connection, prepared once, and the key operations built on them.
class RegistryStore::Session {
  public:
    // Borrows the connection. session_ is declared after db_ in RegistryStore, so it is destroyed
    // before the connection.
    explicit Session(SqliteDb& db) : db_(db) {}

    // Ends every statement's run. A statement left on a row would keep its read snapshot past
    // the end of the transaction, and the next write would then fail at once as busy.
    void reset_all() {
        for (auto& [sql, statement] : stmts_) statement.reset();
    }

    // Prepares each SQL text on first use and caches it by the address of the text, not its
    // content; every caller passes a string literal, which lives for the whole program. The
    // statement is reset before it is returned, so a previous run's row is dropped before new
    // values are bound.
    SqliteStatement& stmt(const char* sql) {
        auto it = stmts_.find(sql);
        if (it == stmts_.end()) it = stmts_.emplace(sql, db_.prepare(sql)).first;
        return it->second.reset();
    }

    // Looks up a direct child by folded name, so "Foo" finds a key created as "FOO".
    std::optional<int64_t> child(int64_t parent, std::string_view name) {
        auto& s = stmt("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
        s.bind(1, parent).bind(2, fold_case(name));
        if (!s.step()) return std::nullopt;
        return s.column_int(0);
    }

    bool exists(int64_t id) {
        auto& s = stmt("SELECT 1 FROM keys WHERE id = ?1");
        s.bind(1, id);
        return s.step();
    }

    // Walks the names one level at a time and gives nothing at the first missing one. With no
    // names it returns from itself, without checking that its row exists.
    std::optional<int64_t> resolve(int64_t from, const std::vector<std::string_view>& names) {
        std::optional<int64_t> at = from;
        for (std::string_view name : names)
            if (!(at = child(*at, name))) break;
        return at;
    }

    // Stamps the last-write time. It is called on the key whose values change and on the parent
    // whose children change.
    void touch(int64_t id) {
        stmt("UPDATE keys SET written = ?2 WHERE id = ?1")
            .bind(1, id)
            .bind(2, now_file_time())
            .step();
    }

    // Opens or makes each key of the path below `from`; `created` tells whether the last was made.
    int64_t make_path(int64_t from, const std::vector<std::string_view>& names,
                      std::string_view class_name, bool& created) {
        created = false;
        int64_t at = from;
        for (std::string_view name : names) {
            if (auto found = child(at, name)) {
                at = *found;
                // Reset so that created reflects only the final name; with no names it stays false
                // and from is returned.
                created = false;
                continue;
            }
            stmt("INSERT INTO keys(parent, name, fold, class, written) VALUES (?1, ?2, ?3, ?4, ?5)")
                .bind(1, at)
                .bind(2, name)
                .bind(3, fold_case(name))
                .bind(4, class_name)
                .bind(5, now_file_time())
                .step();
            // The parent gains a child, so its time changes; this must run before at moves to the
            // new row.
            touch(at);
            at = db_.last_insert_rowid();
            created = true;
        }
        return at;
    }

    // Software, Classes, then the key's own names: path "txtfile\shell" becomes Software, Classes,
    // txtfile, shell.
    static std::vector<std::string_view> classes_names(const RegistryKey& key) {
        std::vector<std::string_view> names = split_path(kClassesPath);
        for (std::string_view name : split_path(key.path)) names.push_back(name);
        return names;
    }

    // The keys that make up an open key, the one that wins first.
    std::vector<int64_t> layers(const RegistryKey& key) {
        std::vector<int64_t> found;
        if (key.root != RootKey::ClassesRoot) {
            if (!exists(key.id)) throw RegistryFailure{kErrorKeyDeleted};
            found.push_back(key.id);
            return found;
        }
        auto names = classes_names(key);
        // HKCU is pushed before HKLM, and the callers that pick one layer take the first.
        for (RootKey root : {RootKey::CurrentUser, RootKey::LocalMachine})
            if (auto id = resolve(root_row(root), names)) found.push_back(*id);
        // A classes key found in neither tree fails as deleted; the classes root itself (empty
        // path) is let through even with no layers.
        if (found.empty() && !key.path.empty()) throw RegistryFailure{kErrorKeyDeleted};
        return found;
    }

    // The key that writes through `key` change, made when the classes root needs it.
    int64_t writable(const RegistryKey& key) {
        if (key.root != RootKey::ClassesRoot) {
            if (!exists(key.id)) throw RegistryFailure{kErrorKeyDeleted};
            return key.id;
        }
        // Only for its throw: a classes key gone from both trees fails with kErrorKeyDeleted
        // instead of being made again.
        layers(key); // a deleted key stays deleted
        bool created;
        // Example: for a key that exists only under HKLM, its path is made under
        // HKCU\Software\Classes with an empty class name and the write lands there. Later reads
        // then find the HKCU layer first.
        return make_path(root_row(RootKey::CurrentUser), classes_names(key), "", created);
    }

    std::optional<RegistryValue> value(int64_t key, std::string_view name) {
        auto& s = stmt("SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2");
        s.bind(1, key).bind(2, fold_case(name));
        if (!s.step()) return std::nullopt;
        return RegistryValue{s.column_text(0), static_cast<uint32_t>(s.column_int(1)),
                             s.column_blob(2)};
    }

    void set_value(int64_t key, const RegistryValue& v) {
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(v.data.data()),
                                       v.data.size());
        // When the name is already present, ignoring case, only type and data change. The row
        // keeps its id and its first spelling, so list_values, which orders by id, gives the
        // values in the order they were first set.
        stmt("INSERT INTO vals(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
             "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data")
            .bind(1, key)
            .bind(2, v.name)
            .bind(3, fold_case(v.name))
            .bind(4, static_cast<int64_t>(v.type))
            .bind_blob(5, bytes)
            .step();
        touch(key);
    }

    bool delete_value(int64_t key, std::string_view name) {
        stmt("DELETE FROM vals WHERE key = ?1 AND fold = ?2")
            .bind(1, key)
            .bind(2, fold_case(name))
            .step();
        // changes() counts the rows of the last statement; zero means this layer had no value of
        // that name, and the key's time is left alone.
        if (db_.changes() == 0) return false;
        touch(key);
        return true;
    }

    void values(int64_t key, std::vector<RegistryValue>& out) {
        auto& s = stmt("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
        s.bind(1, key);
        while (s.step())
            out.push_back(
                {s.column_text(0), static_cast<uint32_t>(s.column_int(1)), s.column_blob(2)});
    }

    // Appends (fold, name) pairs unsorted; list_subkeys merges and sorts them across layers.
    void subkeys(int64_t key, std::vector<std::pair<std::string, std::string>>& out) {
        auto& s = stmt("SELECT fold, name FROM keys WHERE parent = ?1");
        s.bind(1, key);
        while (s.step()) out.emplace_back(s.column_text(0), s.column_text(1));
    }

    // Looks for one child only, with LIMIT 1; delete_key refuses a key for which this is true.
    bool has_subkeys(int64_t key) {
        auto& s = stmt("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        s.bind(1, key);
        return s.step();
    }

    void delete_key(int64_t id) {
        auto& s = stmt("SELECT parent FROM keys WHERE id = ?1");
        s.bind(1, id);
        // Parent 0 means a root, or that no row was found; either way no parent is touched.
        int64_t parent = s.step() ? s.column_int(0) : 0;
        // The key's values go with it through the ON DELETE CASCADE of vals.
        stmt("DELETE FROM keys WHERE id = ?1").bind(1, id).step();
        if (parent) touch(parent);
    }

    RegistryKeyInfo info(int64_t id) {
        auto& s = stmt("SELECT class, written FROM keys WHERE id = ?1");
        s.bind(1, id);
        // The row is gone since the key was opened.
        if (!s.step()) throw RegistryFailure{kErrorKeyDeleted};
        return {s.column_text(0), s.column_int(1)};
    }

  private:
    SqliteDb& db_;
    // Owns the prepared statements for the life of the connection.
    std::map<const char*, SqliteStatement> stmts_;
};

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) {}

RegistryStore::~RegistryStore() = default;

// A function-local static: built on the first call, once even if several threads call at the same
// time.
RegistryStore& RegistryStore::shared() {
    static RegistryStore store(default_path());
    return store;
}

std::string RegistryStore::default_path() {
    const char* path = std::getenv("KELPO_REGISTRY");
    // An empty KELPO_REGISTRY counts as unset.
    if (path && *path) return path;
    return data_folder() + "/registry.sqlite3";
}

SqliteDb& RegistryStore::db() {
    // db_ and session_ are set only at the end, so a throw while opening leaves both empty and the
    // next operation tries again.
    if (db_) return *db_;
    size_t slash = path_.rfind('/');
    // Parent folders are made only for an absolute path with a folder part:
    // "/a/b/registry.sqlite3" makes "/a/b", while "/registry.sqlite3" (slash at 0) and relative
    // paths make nothing.
    if (slash != std::string::npos && slash > 0 && path_[0] == '/')
        make_folders(path_.substr(0, slash));
    auto db = std::make_unique<SqliteDb>(path_, kBusyTimeoutMs);
    // Write-ahead logging: readers and one writer proceed together, and a process killed
    // during a write leaves a log whose unfinished transaction is ignored.
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
    // Needed for the ON DELETE CASCADE that removes a deleted key's values.
    db->exec("PRAGMA foreign_keys = ON");
    {
        // CREATE IF NOT EXISTS and INSERT OR IGNORE make this change nothing on a database that
        // already has the tables and root rows, as when another process made them first.
        SqliteTransaction t(*db, true);
        db->exec(kSchema);
        auto insert = db->prepare("INSERT OR IGNORE INTO keys(id, parent, name, fold, written) "
                                  "VALUES (?1, 0, ?2, ?3, 0)");
        // Root rows get fixed ids from root_row and parent 0; the classes root has no row.
        for (const RootName& r : kRoots) {
            if (r.root == RootKey::ClassesRoot) continue;
            insert.reset()
                .bind(1, root_row(r.root))
                .bind(2, r.long_name)
                .bind(3, r.long_name)
                .step();
        }
        t.commit();
    }
    auto session = std::make_unique<Session>(*db);
    {
        // The keys every system has: Software, and the Classes the classes root stands on.
        SqliteTransaction t(*db, true);
        bool created;
        // Makes Software\Classes under HKCU and HKLM when missing, so the classes root starts with
        // its two layers.
        for (RootKey root : {RootKey::CurrentUser, RootKey::LocalMachine})
            session->make_path(root_row(root), split_path(kClassesPath), "", created);
        // Ends the statements' reads before the commit, for the reason given at reset_all.
        session->reset_all();
        t.commit();
    }
    session_ = std::move(session);
    db_ = std::move(db);
    return *db_;
}

template <typename Work> RegistryStatus RegistryStore::run(bool write, Work&& work) {
    uint32_t code;
    std::string detail;
    // One operation at a time on the shared connection and session, held through the commit.
    std::lock_guard lock(mutex_);
    try {
        SqliteTransaction transaction(db(), write);
        // Declared after transaction, so on a throw it is destroyed first. That covers the
        // throwing path; the explicit reset_all below covers the commit.
        struct Finish {
            Session& session;
            ~Finish() { session.reset_all(); }
        } finish{*session_}; // before the commit or the rollback
        work(*session_);
        session_->reset_all();
        transaction.commit();
        return {};
    } catch (const RegistryFailure& failure) {
        code = failure.code;
    } catch (const SqliteError& error) {
        code = kErrorRegistryIoFailed;
        detail = std::string(" (") + error.what() + ")";
    } catch (const std::bad_alloc&) {
        code = kErrorNotEnoughMemory;
    }
    return {code, registry_error_text(code) + detail};
}

RegistryKey RegistryStore::root(RootKey root) const {
    RegistryKey key;
    key.root = root;
    // A classes-root key carries id 0 and is found by its path at every use; the others carry
    // their fixed root row.
    key.id = root == RootKey::ClassesRoot ? 0 : root_row(root);
    return key;
}

RegistryStatus RegistryStore::open_key(const RegistryKey& base, std::string_view subpath,
                                       uint32_t access, RegistryKey& out) {
    // No access check here: access is only stored in the returned key and checked by later
    // operations.
    return run(false, [&](Session& s) {
        auto names = split_path(subpath);
        RegistryKey key{base.root, 0, join_path(base.path, names), access};
        if (base.root != RootKey::ClassesRoot) {
            // Only for its throw: if base's row has gone, this fails with kErrorKeyDeleted before
            // a missing subpath could give kErrorFileNotFound.
            s.layers(base);
            auto id = s.resolve(base.id, names);
            if (!id) throw RegistryFailure{kErrorFileNotFound};
            key.id = *id;
        } else {
            // Any failure to find the classes key, even kErrorKeyDeleted, is reported as not
            // found.
            try {
                s.layers(key);
            } catch (const RegistryFailure&) {
                throw RegistryFailure{kErrorFileNotFound};
            }
        }
        out = key;
    });
}

RegistryStatus RegistryStore::create_key(const RegistryKey& base, std::string_view subpath,
                                         std::string_view class_name, uint32_t access,
                                         RegistryKey& out, bool& created) {
    return run(true, [&](Session& s) {
        auto names = split_path(subpath);
        // kKeyCreateSubKey is needed on base only when there is something to create; an empty
        // subpath just opens base again.
        if (!names.empty()) require(base, kKeyCreateSubKey);
        RegistryKey key{base.root, 0, join_path(base.path, names), access};
        bool made = false;
        if (base.root != RootKey::ClassesRoot) {
            s.layers(base);
            key.id = s.make_path(base.id, names, class_name, made);
        } else {
            s.layers(base);
            bool found;
            try {
                // The classes root itself counts as found, and so does a key in either tree; then
                // nothing is made.
                found = !s.layers(key).empty() || key.path.empty();
            } catch (const RegistryFailure&) {
                found = false;
            }
            // Made under HKCU only. key.id stays 0 either way, and created is true only when the
            // last name was new.
            if (!found)
                s.make_path(root_row(RootKey::CurrentUser), Session::classes_names(key), class_name,
                            made);
        }
        out = key;
        created = made;
    });
}

RegistryStatus RegistryStore::delete_key(const RegistryKey& base, std::string_view subpath) {
    return run(true, [&](Session& s) {
        auto names = split_path(subpath);
        RegistryKey key{base.root, 0, join_path(base.path, names), base.access};
        std::vector<int64_t> targets;
        if (base.root != RootKey::ClassesRoot) {
            s.layers(base);
            auto id = s.resolve(base.id, names);
            if (!id) throw RegistryFailure{kErrorFileNotFound};
            targets.push_back(*id);
        } else {
            try {
                targets = s.layers(key);
            } catch (const RegistryFailure&) {
                throw RegistryFailure{kErrorFileNotFound};
            }
        }
        // A root is never deleted.
        if (key.path.empty() || targets.empty()) throw RegistryFailure{kErrorAccessDenied};
        // For the classes root this is the first layer: HKCU's when it has the key, otherwise
        // HKLM's.
        int64_t target = targets.front();
        // Only a key with no children is deleted; one with children fails as access denied.
        if (s.has_subkeys(target)) throw RegistryFailure{kErrorAccessDenied};
        s.delete_key(target);
    });
}

RegistryStatus RegistryStore::set_value(const RegistryKey& key, const RegistryValue& value) {
    return run(true, [&](Session& s) {
        require(key, kKeySetValue);
        // writable() picks or makes the row to change, so a write through the classes root goes to
        // HKCU.
        s.set_value(s.writable(key), value);
    });
}

RegistryStatus RegistryStore::get_value(const RegistryKey& key, std::string_view name,
                                        RegistryValue& out) {
    return run(false, [&](Session& s) {
        require(key, kKeyQueryValue);
        // The first layer that has the name wins, so a user value hides a machine value of the
        // same name.
        for (int64_t layer : s.layers(key)) {
            if (auto v = s.value(layer, name)) {
                out = std::move(*v);
                return;
            }
        }
        throw RegistryFailure{kErrorFileNotFound};
    });
}

RegistryStatus RegistryStore::delete_value(const RegistryKey& key, std::string_view name) {
    return run(true, [&](Session& s) {
        require(key, kKeySetValue);
        for (int64_t layer : s.layers(key))
            if (s.delete_value(layer, name)) return;
        throw RegistryFailure{kErrorFileNotFound};
    });
}

RegistryStatus RegistryStore::list_values(const RegistryKey& key, std::vector<RegistryValue>& out) {
    return run(false, [&](Session& s) {
        require(key, kKeyQueryValue);
        std::vector<RegistryValue> all;
        for (int64_t layer : s.layers(key)) {
            std::vector<RegistryValue> mine;
            s.values(layer, mine);
            for (RegistryValue& v : mine) {
                // A name already taken by an earlier layer, ignoring case, is skipped. The result
                // is HKCU's values in set order, then HKLM's values not hidden by them.
                bool shadowed = std::any_of(all.begin(), all.end(), [&](const RegistryValue& w) {
                    return equal_folded(w.name, v.name);
                });
                if (!shadowed) all.push_back(std::move(v));
            }
        }
        out = std::move(all);
    });
}

RegistryStatus RegistryStore::list_subkeys(const RegistryKey& key, std::vector<std::string>& out) {
    return run(false, [&](Session& s) {
        require(key, kKeyEnumerateSubKeys);
        std::vector<std::pair<std::string, std::string>> all; // (fold, name)
        for (int64_t layer : s.layers(key)) s.subkeys(layer, all);
        // Sorted by fold; a name both layers have is listed once, in the user's spelling.
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        out.clear();
        // Example: HKCU has "Foo" and HKLM has "FOO". After the stable sort they sit side by side
        // with HKCU's first, and only "Foo" is output.
        for (size_t i = 0; i < all.size(); ++i)
            if (i == 0 || all[i].first != all[i - 1].first) out.push_back(all[i].second);
    });
}

RegistryStatus RegistryStore::key_info(const RegistryKey& key, RegistryKeyInfo& out) {
    return run(false, [&](Session& s) {
        require(key, kKeyQueryValue);
        auto layers = s.layers(key);
        // Only the first layer's class and time are reported; with no layers at all the result is
        // an empty class and time 0.
        out = layers.empty() ? RegistryKeyInfo{} : s.info(layers.front());
    });
}

} // namespace kelpo::platform
