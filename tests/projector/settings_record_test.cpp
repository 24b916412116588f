/*
 * Checks that SettingsRecord survives write_settings and read_settings. The embedded help file and
 * about picture are read from disk when the record is written, and extracted into a given
 * directory when it is read. Missing embedded files become empty paths, and any truncated record
 * raises PackError. Embedded names that would leave the target directory are skipped and reported.
 * The packager block has a 62-byte minimum and rejects foreign headers and bad body lengths.
 */
#include "projector/pack/pack_error.h"
#include "projector/pack/packager_block.h"
#include "projector/pack/serial_writer.h"
#include "projector/pack/settings_record.h"
#include "test_support.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace kelpo::pack {
namespace {

namespace fs = std::filesystem;

// A record with a distinct value in every item; the embedded files live in `dir`.
SettingsRecord full_record(const fs::path& dir) {
    SettingsRecord r;
    // Mixes present, absent and empty texts so all three encodings are exercised.
    r.app_texts = {std::string("Demo"),       std::nullopt,  std::string("Acme"),
                   std::string("(c) Acme"),   std::string(), std::string("r5"),
                   std::string("Version 2.1")};
    r.window_shape = 2;
    r.border_style = 0x10010;
    r.border_icons = 0x111;
    r.scale_mode = 0x100;
    r.shape_source = "round";
    r.caption = "Caption \xC3\xA9";
    r.window_size = 3;
    r.width = 640;
    // Negative values check that signed items keep their sign through the round trip.
    r.height = -480;
    r.pos = 10;
    r.x = 25;
    r.y = -75;
    r.keep_ratio = 1;
    r.lbtn_clk = 1;
    r.rbtn_clk = 2;
    r.key_press = 0x101;
    r.exit_keys = 0x11;
    r.interaction = 0x111;
    r.hot_key_code = 0x7B;
    r.hot_key_mods = 6;
    r.context_menu = 0x1113;
    r.behaviour = 0x1113;
    // Twenty seeded random bytes, so every run writes the same block.
    r.packager_block = make_packager_block(test::random_bytes(20, 3), std::string("packager"));
    r.misc = 0x1111;
    r.background = 0x00302010;
    // The file must exist, because writing the record embeds the contents of the file at
    // help_file.
    test::write_text(dir / "help.chm", "help file bytes");
    r.help_file = (dir / "help.chm").string();
    r.link1_caption = "Home page";
    r.link1_target = "https://example.invalid/";
    r.link2_caption = std::nullopt;
    r.link2_target = "mailto:someone@example.invalid";
    r.link1_color = 0xFF0000;
    r.link2_color = 0x00FF00;
    // Every field differs between the two fonts, so a swapped or dropped field shows up in the
    // comparison.
    r.link1_font = {-12, 0, 0, 0, 700, 1, 0, 0, 0, 3, 2, 1, 34, "Arial"};
    r.link2_font = {-11, 5, 900, 900, 400, 0, 1, 1, 204, 0, 0, 4, 0, "Times New Roman"};
    r.about_flags = 0x1100;
    r.reserved42 = -42;
    auto picture = test::random_bytes(64, 9);
    test::write_text(dir / "about.bmp", std::string(picture.begin(), picture.end()));
    r.about_picture = (dir / "about.bmp").string();
    r.reserved44 = "reserved text";
    // Mixes integers and texts, with negative values among them.
    r.packager_data = {1,  std::string("t1"),
                       -2, encode_system_time({2024, 5, 3, 17, 13, 14, 15, 999}),
                       3,  "t2",
                       -4, 5};
    return r;
}

TEST(SettingsRecord, RoundTripsItemByItem) {
    auto source = PrivateTempDir::create();
    // Reading into a separate directory proves that the files come from the bytes, not from the
    // source paths.
    auto target = PrivateTempDir::create();
    SettingsRecord written = full_record(source.path());
    auto bytes = write_settings(written);

    test::Reports reports;
    // A complete record must read back without a single report.
    SettingsRecord read = read_settings(bytes, target.path(), reports.reporter());
    EXPECT_TRUE(reports.messages.empty());

    // The embedded files now live in the target directory, with the same contents.
    EXPECT_EQ(read.help_file, (target.path() / "help.chm").string());
    EXPECT_EQ(read.about_picture, (target.path() / "about.bmp").string());
    EXPECT_EQ(test::read_bytes(read.help_file), test::read_bytes(written.help_file));
    EXPECT_EQ(test::read_bytes(read.about_picture), test::read_bytes(written.about_picture));
    // Only the two embedded-file paths are expected to differ from what was written.
    SettingsRecord expected = written;
    expected.help_file = read.help_file;
    expected.about_picture = read.about_picture;
    // These items are compared one by one before the whole record, so a failure names the item
    // that differs.
    EXPECT_EQ(read.app_texts, expected.app_texts);
    EXPECT_EQ(read.link1_font, expected.link1_font);
    EXPECT_EQ(read.link2_font, expected.link2_font);
    EXPECT_EQ(read.packager_block, expected.packager_block);
    EXPECT_EQ(read.packager_data, expected.packager_data);
    EXPECT_EQ(read, expected);

    // Written again from what was read, the bytes are the same.
    EXPECT_EQ(write_settings(read), bytes);
}

TEST(SettingsRecord, AMissingEmbeddedFileIsWrittenEmpty) {
    auto dir = PrivateTempDir::create();
    SettingsRecord r = full_record(dir.path());
    r.help_file = (dir.path() / "gone.chm").string();
    r.about_picture = dir.path().string(); // a directory does not count
    auto out = PrivateTempDir::create();
    // An empty reporter is passed here, so messages are dropped.
    SettingsRecord read = read_settings(write_settings(r), out.path(), {});
    EXPECT_EQ(read.help_file, "");
    EXPECT_EQ(read.about_picture, "");
    // Nothing was embedded, so nothing is extracted into the output directory.
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(SettingsRecord, EveryTruncationIsAnError) {
    auto dir = PrivateTempDir::create();
    auto bytes = write_settings(full_record(dir.path()));
    auto out = PrivateTempDir::create();
    // Each proper prefix, from empty to one byte short, must throw rather than yield a partial
    // record.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::span<const uint8_t> prefix(bytes.data(), n);
        EXPECT_THROW(read_settings(prefix, out.path(), {}), PackError) << n;
    }
}

TEST(SettingsRecord, UnsafeEmbeddedFileNamesAreSkippedAndReported) {
    const std::string bad_names[] = {"../evil.chm",
                                     "/tmp/evil.chm",
                                     "sub/../../evil.chm",
                                     "..\\evil.chm",
                                     std::string("ev\0il.chm", 9),
                                     ".."};
    for (const auto& bad : bad_names) {
        auto src = PrivateTempDir::create();
        SettingsRecord r = full_record(src.path());
        // A help file whose name has the bad name's length, renamed in the bytes afterwards.
        std::string stand_in(bad.size(), 'h');
        test::write_text(src.path() / stand_in, "payload");
        r.help_file = (src.path() / stand_in).string();
        auto bytes = write_settings(r);
        std::vector<uint8_t> from, to;
        for (size_t i = 0; i < bad.size(); ++i) {
            // Names are stored as UTF-16LE units, so each character is followed by a zero byte.
            from.insert(from.end(), {uint8_t('h'), 0});
            to.insert(to.end(), {uint8_t(bad[i]), 0});
        }
        // Only the first matching run of units is overwritten.
        auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        ASSERT_NE(at, bytes.end());
        std::copy(to.begin(), to.end(), at);

        auto parent = PrivateTempDir::create();
        // The output directory sits inside a parent, so a file escaping it would appear in the
        // parent's listing.
        fs::path dir = parent.path() / "temp";
        fs::create_directory(dir);
        test::Reports reports;
        SettingsRecord read = read_settings(bytes, dir, reports.reporter());
        EXPECT_EQ(read.help_file, "") << bad;
        EXPECT_TRUE(reports.any_contains("unsafe name")) << bad;
        // The rest of the record is intact and nothing was written outside the directory.
        EXPECT_EQ(read.about_picture, (dir / "about.bmp").string());
        // Only the directory itself and the about picture may exist, so nothing reached the
        // parent.
        EXPECT_EQ(test::tree_listing(parent.path()),
                  (std::vector<std::string>{"temp/", "temp/about.bmp"}))
            << bad;
    }
}

TEST(PackagerBlock, SmallestBlockIs62BytesAndForeignEncodingsAreRefused) {
    SerialWriter w;
    // An empty body and an empty name give the smallest block.
    write_packager_block(w, make_packager_block({}, std::string()));
    EXPECT_EQ(w.data().size(), 62u);
    SerialReader r(w.data());
    PackagerBlock block = read_packager_block(r);
    // The empty body reads back as eight zero bytes.
    EXPECT_EQ(block.body, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(r.remaining(), 0u);

    auto foreign = w.data();
    // Changing the first byte must make the block be refused.
    foreign[0] = 'X';
    SerialReader r2(foreign);
    EXPECT_THROW(read_packager_block(r2), PackError);

    auto odd = w.data();
    odd[8] = 12; // not a multiple of 8
    SerialReader r3(odd);
    EXPECT_THROW(read_packager_block(r3), PackError);
}

} // namespace
} // namespace kelpo::pack
