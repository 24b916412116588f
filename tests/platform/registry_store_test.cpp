/*
 * Tests RegistryStore, a file-backed store of Windows-style keys and typed values, through a
 * fixture that gives each test its own folder and store. The checks cover case-insensitive names
 * that keep their first spelling, value types, bytes and order across reopening, last-write times,
 * Windows error codes and their texts, handles of deleted keys, and the ClassesRoot view that
 * merges the user's Software\Classes over the machine's. Also tested are root short names, an
 * unusable file, and equal_folded, the comparison behind the name matching.
 */
#include "platform/registry_store.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/case_fold.h"

namespace {

using namespace kelpo::platform;
namespace fs = std::filesystem;

class RegistryStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name make the folder unique per run and per test. It is cleared
        // first in case an earlier run left it behind.
        folder_ = fs::temp_directory_path() /
                  ("kelpo-registry-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The fixture does not create sub, so the store's path begins with a missing parent
        // folder.
        store_ = std::make_unique<RegistryStore>((folder_ / "sub" / "registry.sqlite3").string());
    }
    void TearDown() override {
        // The store is destroyed before its folder is removed.
        store_.reset();
        fs::remove_all(folder_);
    }

    // Failures are recorded as test failures, and a default-constructed key is still returned so
    // the test can go on.
    RegistryKey create(RootKey root, const std::string& path, const std::string& class_name = "") {
        RegistryKey key;
        bool created;
        RegistryStatus status =
            store_->create_key(store_->root(root), path, class_name, kKeyAllAccess, key, created);
        EXPECT_TRUE(status.ok()) << path << ": " << status.message;
        return key;
    }
    void set(const RegistryKey& key, const std::string& name, const std::string& data,
             uint32_t type = kRegString) {
        RegistryStatus status = store_->set_value(key, {name, type, data});
        EXPECT_TRUE(status.ok()) << status.message;
    }
    // Any failure, a missing value included, gives nullopt, so tests can compare against absence.
    std::optional<std::string> get(const RegistryKey& key, const std::string& name) {
        RegistryValue v;
        if (!store_->get_value(key, name, v).ok()) return std::nullopt;
        return v.data;
    }
    std::vector<std::string> subkeys(const RegistryKey& key) {
        std::vector<std::string> names;
        EXPECT_TRUE(store_->list_subkeys(key, names).ok());
        return names;
    }

    fs::path folder_;
    std::unique_ptr<RegistryStore> store_;
};

TEST(CaseFold, FoldsLettersOfTheCoveredScriptsAndKeepsOtherBytes) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Software", "SOFTWARE", true},
        {"café", "CAFÉ", true},
        {"łódź", "ŁÓDŹ", true},
        {"ας", "ΑΣ", true},
        {"дё", "ДЁ", true},
        {"÷", "×", false},        // not letters
        {"a\xFF", "A\xFF", true}, // a stray byte compares exactly
        {"a\xFF", "a\xFE", false},
        {"ss", "ß", false}, // no multi-letter folds
    };
    // The cases cover Latin, Polish, Greek (final ς against Σ) and Cyrillic letters. A byte
    // outside these, such as \xFF, compares only with itself. ß never equals ss, since a letter
    // folds only to one letter.
    for (const Case& c : cases) EXPECT_EQ(equal_folded(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST_F(RegistryStoreTest, NamesCompareWithoutCaseAndKeepTheirSpelling) {
    RegistryKey key = create(RootKey::CurrentUser, "Software\\Vendor\\Äpp", "Klasse");
    RegistryKey again;
    bool created = true;
    // This path differs only in case, including Ä against ä, so the existing key is opened and
    // created comes back false.
    ASSERT_TRUE(store_
                    ->create_key(store_->root(RootKey::CurrentUser), "SOFTWARE\\vendor\\äPP", "",
                                 kKeyAllAccess, again, created)
                    .ok());
    EXPECT_FALSE(created);
    set(key, "Mixed Case", "one");
    set(again, "MIXED case", "two"); // the same value, its first spelling kept
    std::vector<RegistryValue> values;
    ASSERT_TRUE(store_->list_values(key, values).ok());
    // There is one value: the second set replaced its data, but the name kept the spelling of the
    // first write.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Mixed Case");
    EXPECT_EQ(values[0].data, "two");

    RegistryKey vendor;
    ASSERT_TRUE(
        store_->open_key(store_->root(RootKey::CurrentUser), "software\\VENDOR", kKeyRead, vendor)
            .ok());
    // Subkey names are listed as first spelled, not as looked up.
    EXPECT_EQ(subkeys(vendor), std::vector<std::string>{"Äpp"});
    RegistryKeyInfo info;
    ASSERT_TRUE(store_->key_info(key, info).ok());
    EXPECT_EQ(info.class_name, "Klasse");
}

TEST_F(RegistryStoreTest, ValuesKeepTypeBytesAndOrder) {
    RegistryKey key = create(RootKey::CurrentUser, "K");
    set(key, "b", std::string("\x01\x00\x00\x00", 4), kRegDword);
    set(key, "a", std::string("x\0y\0\0", 5), kRegMultiString);
    set(key, "", "default");
    set(key, "empty", "", kRegBinary);
    set(key, "B", std::string("\x02\x00\x00\x00", 4), kRegDword); // replaces b, keeps its place
    // Values list in the order first written: b, a, the unnamed default, then empty. Writing B
    // replaced b in its place instead of adding a value. The data strings are built with explicit
    // lengths so that their NUL bytes are kept.
    std::vector<RegistryValue> values;
    ASSERT_TRUE(store_->list_values(key, values).ok());
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].name, "b");
    EXPECT_EQ(values[0].data, std::string("\x02\x00\x00\x00", 4));
    EXPECT_EQ(values[1].type, kRegMultiString);
    EXPECT_EQ(values[1].data, std::string("x\0y\0\0", 5));
    EXPECT_EQ(values[2].name, "");
    EXPECT_EQ(values[3].data, "");
    EXPECT_EQ(values[3].type, kRegBinary);

    // Reopening the file finds everything again.
    std::string path = store_->path();
    // The new store opens the file while the old one still exists, since the old one is destroyed
    // only by the assignment.
    store_ = std::make_unique<RegistryStore>(path);
    RegistryKey reopened;
    ASSERT_TRUE(store_->open_key(store_->root(RootKey::CurrentUser), "k", kKeyRead, reopened).ok());
    // Looking up k and A shows that case-insensitive matching also holds for data read back from
    // the file.
    EXPECT_EQ(get(reopened, "A"), std::string("x\0y\0\0", 5));
}

TEST_F(RegistryStoreTest, WritesUpdateTheLastWriteTime) {
    RegistryKey parent = create(RootKey::CurrentUser, "P");
    RegistryKeyInfo before, after;
    ASSERT_TRUE(store_->key_info(parent, before).ok());
    // A FILETIME of today: after 2020 (132223104000000000) and not in the far future.
    EXPECT_GT(before.last_write, 132223104000000000);
    EXPECT_LT(before.last_write, 200000000000000000);
    // The pause lets the child's creation get a later timestamp. Adding a subkey must move the
    // parent's last-write time.
    usleep(2000);
    create(RootKey::CurrentUser, "P\\Child");
    ASSERT_TRUE(store_->key_info(parent, after).ok());
    EXPECT_GT(after.last_write, before.last_write);
}

TEST_F(RegistryStoreTest, FailuresCarryTheWindowsErrorNumbers) {
    RegistryKey hkcu = store_->root(RootKey::CurrentUser);
    RegistryKey parent = create(RootKey::CurrentUser, "Parent\\Child");
    RegistryKey read_only, out;
    ASSERT_TRUE(store_->open_key(hkcu, "Parent", kKeyRead, read_only).ok());
    bool created;
    RegistryValue v;
    // Every call runs while the array is built, in written order, before any check. Parent\\Child
    // has an empty name between separators. A name of 256 x's is rejected. Parent still has Child
    // when its deletion is tried. read_only holds only kKeyRead.
    struct Case {
        const char* what;
        RegistryStatus status;
        uint32_t code;
    } cases[] = {
        {"open missing", store_->open_key(hkcu, "Nope", kKeyRead, out), kErrorFileNotFound},
        {"empty name", store_->open_key(hkcu, "Parent\\\\Child", kKeyRead, out), kErrorBadPathname},
        {"long name",
         store_->create_key(hkcu, std::string(256, 'x'), "", kKeyAllAccess, out, created),
         kErrorInvalidParameter},
        {"delete with subkeys", store_->delete_key(hkcu, "Parent"), kErrorAccessDenied},
        {"delete a root", store_->delete_key(hkcu, ""), kErrorAccessDenied},
        {"missing value", store_->get_value(parent, "none", v), kErrorFileNotFound},
        {"delete missing value", store_->delete_value(parent, "none"), kErrorFileNotFound},
        {"write without the right", store_->set_value(read_only, {"x", kRegString, "y"}),
         kErrorAccessDenied},
        {"create without the right",
         store_->create_key(read_only, "New", "", kKeyAllAccess, out, created), kErrorAccessDenied},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.code, c.code) << c.what;
        // Each message must be exactly the text registry_error_text gives for its code.
        EXPECT_EQ(c.status.message, registry_error_text(c.code)) << c.what;
    }
    // This removes Child, the key the handle parent refers to, through a path spelled in a
    // different case.
    EXPECT_TRUE(store_->delete_key(hkcu, "PARENT\\child").ok());
    // The handle of a deleted key stays dead, even when a key of that name is made again.
    create(RootKey::CurrentUser, "Parent\\Child");
    EXPECT_EQ(store_->set_value(parent, {"x", kRegString, "y"}).code, kErrorKeyDeleted);
    // The info object is only there to be written into; only the code is checked.
    EXPECT_EQ(store_->key_info(parent, *std::make_unique<RegistryKeyInfo>()).code,
              kErrorKeyDeleted);
}

TEST_F(RegistryStoreTest, ClassesRootMergesTheUsersClassesOverTheMachines) {
    RegistryKey machine = create(RootKey::LocalMachine, "Software\\Classes\\.txt", "machine");
    RegistryKey user = create(RootKey::CurrentUser, "Software\\Classes\\.TXT");
    create(RootKey::LocalMachine, "Software\\Classes\\.txt\\OnlyMachine");
    create(RootKey::CurrentUser, "Software\\Classes\\.txt\\OnlyUser");
    set(machine, "", "txtfile");
    set(machine, "Content Type", "text/plain");
    set(user, "", "mytxt");

    RegistryKey hkcr = store_->root(RootKey::ClassesRoot), txt;
    // .Txt matches the user's .TXT and the machine's .txt. The default value comes from the user's
    // key, Content Type only from the machine's, and the subkeys of both trees are listed.
    ASSERT_TRUE(store_->open_key(hkcr, ".Txt", kKeyAllAccess, txt).ok());
    EXPECT_EQ(get(txt, ""), "mytxt");
    EXPECT_EQ(get(txt, "content type"), "text/plain");
    EXPECT_EQ(subkeys(txt), (std::vector<std::string>{"OnlyMachine", "OnlyUser"}));
    std::vector<RegistryValue> values;
    ASSERT_TRUE(store_->list_values(txt, values).ok());
    // There are two values, not three, because the default exists in both trees and counts once.
    EXPECT_EQ(values.size(), 2u);

    // Writes go to the user's tree; the machine's stays as it was.
    set(txt, "Content Type", "text/x-mine");
    EXPECT_EQ(get(user, "Content Type"), "text/x-mine");
    EXPECT_EQ(get(machine, "Content Type"), "text/plain");

    // A key that only the machine has is made in the user's tree on first write.
    RegistryKey only_machine = create(RootKey::LocalMachine, "Software\\Classes\\.md");
    RegistryKey md;
    bool created = true;
    // created is false because .md exists in the machine's tree, though the user's tree does not
    // have it yet.
    ASSERT_TRUE(store_->create_key(hkcr, ".md", "", kKeyAllAccess, md, created).ok());
    EXPECT_FALSE(created);
    set(md, "x", "1");
    // get returns nullopt, so the machine's key never received x.
    EXPECT_FALSE(get(only_machine, "x"));
    RegistryKey user_md;
    ASSERT_TRUE(store_
                    ->open_key(store_->root(RootKey::CurrentUser), "Software\\Classes\\.md",
                               kKeyRead, user_md)
                    .ok());
    EXPECT_EQ(get(user_md, "x"), "1");

    // A new key is made in the user's tree.
    RegistryKey fresh;
    ASSERT_TRUE(store_->create_key(hkcr, "Fresh\\Verb", "", kKeyAllAccess, fresh, created).ok());
    EXPECT_TRUE(created);
    RegistryKey check;
    EXPECT_TRUE(store_
                    ->open_key(store_->root(RootKey::CurrentUser), "Software\\Classes\\Fresh\\Verb",
                               kKeyRead, check)
                    .ok());
    // A name in neither tree is reported as not found.
    EXPECT_EQ(store_->open_key(hkcr, "Missing", kKeyRead, check).code, kErrorFileNotFound);
}

TEST_F(RegistryStoreTest, RootNamesAreTheShortFormsInAnyCase) {
    EXPECT_EQ(root_key_named("hkcu"), RootKey::CurrentUser);
    EXPECT_EQ(root_key_named("HKLM"), RootKey::LocalMachine);
    EXPECT_EQ(root_key_named("Hkcr"), RootKey::ClassesRoot);
    EXPECT_EQ(root_key_named("HKDD"), RootKey::DynData);
    EXPECT_FALSE(root_key_named("HKEY_CURRENT_USER"));
    EXPECT_FALSE(root_key_named("Software"));
}

TEST_F(RegistryStoreTest, AnUnusableFileIsReportedAsARegistryFailure) {
    // A directory stands where the database file should be. Construction still completes, and the
    // first operation returns kErrorRegistryIoFailed with the open error in its message.
    fs::create_directories(folder_ / "dir.sqlite3");
    RegistryStore broken((folder_ / "dir.sqlite3").string());
    RegistryKey key;
    RegistryStatus status = broken.open_key(broken.root(RootKey::CurrentUser), "", kKeyRead, key);
    EXPECT_EQ(status.code, kErrorRegistryIoFailed);
    EXPECT_NE(status.message.find("unable to open"), std::string::npos) << status.message;
}

} // namespace
