/*
 * Tests how a projector finds and keeps its settings. A profile identity text splits into a
 * registry key and a profile name. load_settings reads the packed settings and a stamp from
 * resource blocks and compares that stamp with the one in the profile store. It then picks the
 * stored options, the packed settings or the defaults. Each LoadSettingsTest builds its resource
 * file in SetUp, so a test may change the profile store or rebuild the file before it calls load.
 */
#include "projector/pack/packed_block.h"
#include "projector/pack/profile_identity.h"
#include "projector/pack/profile_values.h"
#include "projector/pack/projector_payloads.h"
#include "projector/pack/resource_block.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kelpo::pack {
namespace {

namespace fs = std::filesystem;

TEST(ProfileIdentity, SplitsKeyAndProfileName) {
    struct Case {
        const char* text;
        const char* key;
        const char* profile;
    };
    // The text splits at the first slash, and later slashes and backslashes stay in the profile
    // name. With no slash, the second argument of read_profile_identity becomes the profile name.
    const Case cases[] = {
        {"Acme/Demo", "Acme", "Demo"},
        {"Acme/Demo\\2.0", "Acme", "Demo\\2.0"},
        {"Acme/Demo/More", "Acme", "Demo/More"},
        {"JustAKey", "JustAKey", "app-name"},
    };
    for (const auto& c : cases) {
        auto id = read_profile_identity(write_profile_identity(c.text), "app-name");
        ASSERT_TRUE(id) << c.text;
        EXPECT_EQ(id->text, c.text);
        EXPECT_EQ(id->registry_key, c.key);
        EXPECT_EQ(id->profile_name, c.profile);
    }
    auto id = read_profile_identity(write_profile_identity("Acme/Demo\\2.0"), "");
    // profile_key_path joins Software, the key, the profile name and the subkey with backslashes.
    EXPECT_EQ(profile_key_path(*id, "Settings"), "Software\\Acme\\Demo\\2.0\\Settings");

    // 32 bytes or fewer is "Invalid application data"; a text without NUL stops at the trailer.
    EXPECT_FALSE(read_profile_identity(std::vector<uint8_t>(32, 'a'), "x"));
    // The bytes A,0,/,0,B,0 read as "A/B": the text is taken in two-byte units, and the last 32
    // bytes are not part of it.
    std::vector<uint8_t> no_nul = {'A', 0, '/', 0, 'B', 0};
    no_nul.insert(no_nul.end(), 32, 'z');
    EXPECT_EQ(read_profile_identity(no_nul, "x")->text, "A/B");
    // An empty identity text cannot be written.
    EXPECT_THROW(write_profile_identity(""), PackError);
}

class LoadSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        packed_.caption = "Packed caption";
        packed_.packager_block = make_packager_block({}, std::string());
        stamp_ = test::bytes_of("0123456789abcdef");
        // The settings resource is a packed block of write_settings output, and the stamp is
        // stored beside it unpacked.
        build(pack_block(write_settings(packed_)));
    }

    void build(const std::vector<uint8_t>& settings_block) {
        ResourceBlockWriter w;
        w.add("VANTOR", "ST", settings_block);
        w.add("VANTOR", "CS", stamp_);
        file_ = w.finish();
    }

    LoadedSettings load() {
        // Each call reads file_ as it stands now, so a rebuild before load takes effect.
        auto payloads = ProjectorPayloads::from_bytes(file_, {});
        return load_settings(payloads, profile_, temp_.path(), reports_.reporter());
    }

    std::optional<std::vector<uint8_t>> stored(const char* value) {
        return profile_.read_binary("Settings", value);
    }

    SettingsRecord packed_;
    std::vector<uint8_t> stamp_;
    std::vector<uint8_t> file_;
    MemoryProfileStore profile_;
    PrivateTempDir temp_ = PrivateTempDir::create();
    test::Reports reports_;
};

TEST_F(LoadSettingsTest, FirstRunUsesThePackedSettingsAndStoresThem) {
    auto loaded = load();
    EXPECT_EQ(loaded.source, SettingsSource::Resource);
    EXPECT_EQ(loaded.record.caption, "Packed caption");
    // A first run stores the stamp under crc and the packed settings under Options, both in the
    // Settings key.
    EXPECT_EQ(stored("crc"), stamp_);
    EXPECT_EQ(stored("Options"), write_settings(packed_));
    EXPECT_TRUE(reports_.messages.empty());
}

TEST_F(LoadSettingsTest, StoredOptionsWinWhileTheStampMatches) {
    SettingsRecord user = packed_;
    user.caption = "User caption";
    profile_.write_binary("settings", "CRC", stamp_); // names ignore case
    profile_.write_binary("Settings", "Options", write_settings(user));
    auto loaded = load();
    EXPECT_EQ(loaded.source, SettingsSource::Profile);
    EXPECT_EQ(loaded.record.caption, "User caption");
}

TEST_F(LoadSettingsTest, MatchingStampWithoutOptionsReadsAndStoresThePackedSettings) {
    // A matching stamp alone is not enough: without Options the packed settings are used and
    // stored.
    profile_.write_binary("Settings", "crc", stamp_);
    auto loaded = load();
    EXPECT_EQ(loaded.source, SettingsSource::Resource);
    EXPECT_EQ(stored("Options"), write_settings(packed_));
}

TEST_F(LoadSettingsTest, ANewBuildReplacesTheStoredOptions) {
    SettingsRecord user = packed_;
    user.caption = "User caption";
    // A stamp that differs means other packed settings, so the stored options are overwritten by
    // the packed ones.
    profile_.write_binary("Settings", "crc", test::bytes_of("an older stamp.."));
    profile_.write_binary("Settings", "Options", write_settings(user));
    auto loaded = load();
    EXPECT_EQ(loaded.source, SettingsSource::Resource);
    EXPECT_EQ(loaded.record.caption, "Packed caption");
    EXPECT_EQ(stored("crc"), stamp_);
    EXPECT_EQ(stored("Options"), write_settings(packed_));
}

TEST_F(LoadSettingsTest, DamagedStoredOptionsFallBackToThePackedSettings) {
    profile_.write_binary("Settings", "crc", stamp_);
    profile_.write_binary("Settings", "Options", test::bytes_of("garbage"));
    auto loaded = load();
    EXPECT_EQ(loaded.source, SettingsSource::Resource);
    EXPECT_EQ(loaded.record.caption, "Packed caption");
    // Unreadable stored options are reported and replaced, not kept.
    EXPECT_TRUE(reports_.any_contains("stored options"));
    EXPECT_EQ(stored("Options"), write_settings(packed_));
}

TEST_F(LoadSettingsTest, ADamagedSettingsBlockIsReportedAndLeavesTheDefaults) {
    auto block = pack_block(write_settings(packed_));
    // Breaking the magic makes unpacking fail, so the record stays default-constructed and the
    // source is Defaults.
    block[0] = 'X';
    build(block);
    auto loaded = load();
    EXPECT_EQ(loaded.source, SettingsSource::Defaults);
    EXPECT_EQ(loaded.record, SettingsRecord{});
    EXPECT_TRUE(reports_.any_contains("Bad compressed data header"));
}

} // namespace
} // namespace kelpo::pack
