/*
 * Tests the resource block: entries of type, name and optional language written by
 * ResourceBlockWriter, parsed back by ResourceBlock and looked up without regard to case. The
 * block is found after an executable image, and damage or truncation makes parsing throw
 * PackError. ProjectorPayloads splits a file into the image, the resource block and an optional
 * archive tail, and hands out entries raw or as packed blocks.
 */
#include "projector/pack/additional_files.h"
#include "projector/pack/pack_error.h"
#include "projector/pack/packed_block.h"
#include "projector/pack/projector_payloads.h"
#include "projector/pack/resource_block.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kelpo::pack {
namespace {

using test::bytes_of;

// Five entries, two of them under the same type and name told apart by language; the last one is
// empty.
std::vector<uint8_t> sample_block() {
    ResourceBlockWriter w;
    w.add("VANTOR", "ST", bytes_of("settings"));
    w.add("KELPO", "INITIALIZE", bytes_of("script"));
    w.add("MENUS", "#128", bytes_of("german menu"), 1031);
    w.add("MENUS", "#128", bytes_of("english menu"));
    w.add("empty", "E", {});
    return w.finish();
}

std::string text_of(const ResourceEntry* e) {
    // Null gives a marker string, so a failed comparison shows a missing entry plainly.
    return e ? std::string(e->data.begin(), e->data.end()) : "(missing)";
}

TEST(ResourceBlock, RoundTripWithCaseInsensitiveLookUpAndLanguages) {
    auto bytes = sample_block();
    ResourceBlock block = ResourceBlock::parse(bytes);
    ASSERT_EQ(block.entries().size(), 5u);
    EXPECT_EQ(text_of(block.find("Kelpo", "Initialize")), "script");
    EXPECT_EQ(text_of(block.find("vantor", "st")), "settings");
    EXPECT_EQ(text_of(block.find("MENUS", "#128")), "english menu"); // the default language
    EXPECT_EQ(text_of(block.find("menus", "#128", 1031)), "german menu");
    // No entry has language 1036, and the lookup does not fall back to the one without a language.
    EXPECT_EQ(block.find("MENUS", "#128", 1036), nullptr);
    EXPECT_EQ(block.find("KELPO", "MISSING"), nullptr);
    EXPECT_EQ(text_of(block.find("EMPTY", "e")), "");
    // Index 2 is the third entry added, the one with language 1031.
    EXPECT_EQ(block.entries()[2].language, 1031);
}

TEST(ResourceBlock, WriterRefusesRepeatedAndBadNames) {
    ResourceBlockWriter w;
    w.add("KELPO", "A", {});
    // Names clash without regard to case, so this repeats the entry above; a different language
    // does not clash.
    EXPECT_THROW(w.add("kelpo", "a", {}), PackError);
    EXPECT_NO_THROW(w.add("kelpo", "a", {}, 1031));
    EXPECT_THROW(w.add("", "A", {}), PackError);
    EXPECT_THROW(w.add("KELPO", "", {}), PackError);
    // An embedded NUL in a name is refused like an empty name.
    EXPECT_THROW(w.add("KELPO", std::string("a\0b", 3), {}), PackError);
}

TEST(ResourceBlock, DamageIsDetectedAndTruncationNeverReadsOutside) {
    auto bytes = sample_block();
    // A bit flipped ten bytes before the trailer must make parsing throw.
    size_t directory_at = bytes.size() - kResourceTrailerSize - 10;
    auto damaged = bytes;
    damaged[directory_at] ^= 1;
    EXPECT_THROW(ResourceBlock::parse(damaged), PackError);

    // Found at the end of an executable, at the right offset.
    std::vector<uint8_t> file = bytes_of("\x7f"
                                         "ELF image bytes");
    // The literal is split because E is a hex digit and would join the \x7f escape; the image is
    // 16 bytes, so the block starts at 16.
    file.insert(file.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(find_resource_block(file), 16u);

    // Every proper prefix, the empty one included, is neither found nor parsed.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::span<const uint8_t> prefix(bytes.data(), n);
        EXPECT_FALSE(find_resource_block(prefix)) << n;
        EXPECT_THROW(ResourceBlock::parse(prefix), PackError) << n;
    }
}

TEST(ProjectorPayloads, FindsTheBlockAndTheArchiveTail) {
    const auto image = bytes_of("\x7f"
                                "ELF pretend executable");
    auto block = sample_block();

    // Block and a tail saying there is no archive.
    std::vector<uint8_t> file = image;
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), 8, 0);
    auto p = ProjectorPayloads::from_bytes(file, {});
    ASSERT_NE(p.resources(), nullptr);
    EXPECT_FALSE(p.archive_present());
    // The image stops where the block begins: 23 bytes here.
    EXPECT_EQ(p.image().size(), image.size());
    EXPECT_EQ(std::vector<uint8_t>(p.read_raw("kelpo", "initialize")->begin(),
                                   p.read_raw("kelpo", "initialize")->end()),
              bytes_of("script"));
    EXPECT_FALSE(p.read_raw("KELPO", "NONE"));
    EXPECT_FALSE(p.read_packed("EMPTY", "E"));                     // empty counts as missing
    EXPECT_THROW(p.read_packed("KELPO", "INITIALIZE"), PackError); // not a packed block

    // A block right at the end of the file, without the tail, is found too.
    std::vector<uint8_t> no_tail = image;
    no_tail.insert(no_tail.end(), block.begin(), block.end());
    auto t = ProjectorPayloads::from_bytes(no_tail, {});
    ASSERT_NE(t.resources(), nullptr);
    EXPECT_EQ(t.image().size(), image.size());

    // A plain executable that happens to end in zero bytes keeps all of them as its image.
    std::vector<uint8_t> plain = image;
    plain.insert(plain.end(), 8, 0);
    auto q = ProjectorPayloads::from_bytes(plain, {});
    EXPECT_EQ(q.resources(), nullptr);
    EXPECT_EQ(q.image().size(), plain.size());

    // A presence word whose length points outside the file is not an archive.
    std::vector<uint8_t> bogus = image;
    bogus.insert(bogus.end(), {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0});
    auto r = ProjectorPayloads::from_bytes(bogus, {});
    EXPECT_FALSE(r.archive_present());
    // Not taken as a tail, these eight bytes stay in the image.
    EXPECT_EQ(r.image().size(), bogus.size());
}

TEST(ProjectorPayloads, OpensTheRunningExecutable) {
    auto self = ProjectorPayloads::open_own_executable({});
    // The test binary itself carries no block, so its whole file is the image.
    EXPECT_EQ(self.path(), std::filesystem::canonical("/proc/self/exe"));
    EXPECT_EQ(self.resources(), nullptr);
    EXPECT_EQ(self.image().size(), std::filesystem::file_size(self.path()));
}

TEST(ProjectorPayloads, ReadsAResourceBlockWrittenByPython) {
    // Checks this reader against a block made by another writer: a 30-byte image, a block and an
    // archive whose packed entries are found in either case.
    MappedFile file(test::fixture("traversal_projector.bin"));
    auto p = ProjectorPayloads::from_bytes(file.bytes(), {});
    ASSERT_NE(p.resources(), nullptr);
    EXPECT_EQ(p.image().size(), 30u);
    EXPECT_TRUE(p.archive_present());
    ASSERT_NE(p.archive(), nullptr);
    EXPECT_TRUE(p.read_packed("VANTOR", "ML"));
    EXPECT_TRUE(p.read_packed("vantor", "rg"));
}

} // namespace
} // namespace kelpo::pack
