// The registry: keys and typed values kept in an SQLite database that several processes may use
// at once. The database is $KELPO_REGISTRY, else data_folder()/registry.sqlite3; the process
// opens one connection to it, on first use.
//
// Keys form trees under the root keys; HKCU and HKLM start with Software\Classes. Key and
// value names compare case-insensitively (fold_case) and keep the spelling they were created
// with. Every key has a class name and a last-write time; every value a type (the Windows type
// numbers) and bytes. The classes root is not a tree of its own: it shows
// HKEY_CURRENT_USER\Software\Classes merged over HKEY_LOCAL_MACHINE\Software\Classes (the
// user's keys and values win), and what is written through it goes to the user's tree.
//
// Every operation is one transaction: a process killed in the middle of one leaves the
// store as it was before or after it. Failures are reported with the Windows error numbers
// and texts that callers written for the original system expect.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::platform {

// Value types.
enum RegistryType : uint32_t {
    kRegNone = 0,
    kRegString = 1,
    kRegExpandString = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegDwordBigEndian = 5,
    kRegLink = 6,
    kRegMultiString = 7,
    kRegResourceList = 8,
    kRegQword = 11,
};

// Access rights of an open key.
enum RegistryAccess : uint32_t {
    kKeyQueryValue = 0x0001,
    kKeySetValue = 0x0002,
    kKeyCreateSubKey = 0x0004,
    kKeyEnumerateSubKeys = 0x0008,
    kKeyNotify = 0x0010,
    kKeyCreateLink = 0x0020,
    kKeyRead = 0x20019,
    kKeyWrite = 0x20006,
    kKeyExecute = 0x20019,
    kKeyAllAccess = 0xF003F,
};

// Windows error numbers the store reports.
enum RegistryErrorCode : uint32_t {
    kErrorFileNotFound = 2,
    kErrorAccessDenied = 5,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidParameter = 87,
    kErrorBadPathname = 161,
    kErrorKeyDeleted = 1018,
    kErrorRegistryIoFailed = 1016,
};

enum class RootKey {
    ClassesRoot,
    CurrentUser,
    LocalMachine,
    Users,
    CurrentConfig,
    PerformanceData,
    DynData
};

// The root named by its short form ("HKCU", ...), compared without regard to case.
std::optional<RootKey> root_key_named(std::string_view name);

// The outcome of an operation: code 0, or a Windows error number with its text.
struct RegistryStatus {
    uint32_t code = 0;
    std::string message;
    bool ok() const { return code == 0; }
};

// The system's text for a Windows error number the store reports.
std::string registry_error_text(uint32_t code);

// An open key. `id` is the key's row; a key of the classes root has none (0) and is found by
// its path below the two Classes trees at every use. Ids are never reused, so a key that was
// deleted (even if one of the same name was made since) reports kErrorKeyDeleted.
struct RegistryKey {
    RootKey root = RootKey::CurrentUser;
    int64_t id = 0;
    std::string path; // below the root, names joined by '\'; "" for the root itself
    uint32_t access = kKeyAllAccess;
};

struct RegistryValue {
    std::string name; // "" for the key's default value
    uint32_t type = kRegString;
    std::string data; // the bytes
};

struct RegistryKeyInfo {
    std::string class_name;
    int64_t last_write = 0; // 100-ns intervals since 1601-01-01 00:00 UTC
};

class SqliteDb;

class RegistryStore {
  public:
    // A store on that database file, opened at first use.
    explicit RegistryStore(std::string path);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // The process's store at the default place.
    static RegistryStore& shared();
    // $KELPO_REGISTRY, else data_folder()/registry.sqlite3.
    static std::string default_path();
    const std::string& path() const { return path_; }

    RegistryKey root(RootKey root) const;

    // `subpath` is a '\'-separated path below `base` ("" is `base` itself).
    RegistryStatus open_key(const RegistryKey& base, std::string_view subpath, uint32_t access,
                            RegistryKey& out);
    // Opens the key, making it and the missing keys above it (class name for the ones made);
    // `created` tells whether the key itself was made.
    RegistryStatus create_key(const RegistryKey& base, std::string_view subpath,
                              std::string_view class_name, uint32_t access, RegistryKey& out,
                              bool& created);
    // Deletes a key that has no subkeys, with its values.
    RegistryStatus delete_key(const RegistryKey& base, std::string_view subpath);

    RegistryStatus set_value(const RegistryKey& key, const RegistryValue& value);
    RegistryStatus get_value(const RegistryKey& key, std::string_view name, RegistryValue& out);
    RegistryStatus delete_value(const RegistryKey& key, std::string_view name);
    // Values in the order they were first set; subkey names sorted by their fold.
    RegistryStatus list_values(const RegistryKey& key, std::vector<RegistryValue>& out);
    RegistryStatus list_subkeys(const RegistryKey& key, std::vector<std::string>& out);
    RegistryStatus key_info(const RegistryKey& key, RegistryKeyInfo& out);

  private:
    class Session;
    template <typename Work> RegistryStatus run(bool write, Work&& work);
    SqliteDb& db();

    std::string path_;
    std::mutex mutex_; // one operation at a time on the connection, whatever thread asks
    std::unique_ptr<SqliteDb> db_;
    std::unique_ptr<Session> session_;
};

} // namespace kelpo::platform
