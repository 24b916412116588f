/*
 * Tests the additional-files archive carried in a projector. A fixture packs a small source tree
 * behind a fake executable, and each test reopens the projector through ProjectorPayloads to look
 * files up, extract them, or damage bytes and read the reports. Extraction always goes into the
 * second temp directory under _extra, so the output tree can be compared with the source. Later
 * tests build their own inputs: a compression bomb held to the extraction budget, a fixture whose
 * names try to escape, lookups with no archive at all, and source names the writer must refuse.
 */
#include "projector/pack/additional_files.h"
#include "projector/pack/additional_files_writer.h"
#include "projector/pack/byte_order.h"
#include "projector/pack/pack_error.h"
#include "projector/pack/projector_payloads.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kelpo::pack {
namespace {

namespace fs = std::filesystem;

class AdditionalFilesTest : public ::testing::Test {
  protected:
    // The tree covers awkward cases: an empty file, 200000 random bytes that do not compress, a
    // four-level path, and an empty directory whose name holds a space.
    void SetUp() override {
        src_ = root_.path() / "src";
        test::write_text(src_ / "readme.txt", "read me");
        test::write_text(src_ / "empty.txt", "");
        auto big = test::random_bytes(200000, 5);
        test::write_text(src_ / "data" / "big.bin", std::string(big.begin(), big.end()));
        test::write_text(src_ / "data" / "deep" / "er" / "leaf.txt", "leaf");
        fs::create_directories(src_ / "empty dir");
        projector_ = root_.path() / "projector";
        // The projector is the pretend executable followed by the archive and its tail, the layout
        // ProjectorPayloads::open splits apart again.
        FileOutput out(projector_, 0644);
        out.write(test::bytes_of("pretend executable"));
        write_archive_tail(out, write_additional_files(out, src_, {}));
        out.close();
    }

    ProjectorPayloads open(const Reporter& reporter = {}) {
        return ProjectorPayloads::open(projector_, reporter);
    }

    // The offset of the stored file `name` within the projector file.
    size_t offset_of(const ProjectorPayloads& p, const ArchiveEntry& e) {
        // Entry data points into the opened file's bytes, so the pointer difference is the entry's
        // position in the projector file.
        return static_cast<size_t>(e.data.data() - p.file_bytes().data());
    }

    void damage(size_t offset) {
        auto bytes = test::read_bytes(projector_);
        // XOR with a nonzero mask always changes the byte, whatever it held.
        bytes[offset] ^= 0x5A;
        test::write_text(projector_, std::string(bytes.begin(), bytes.end()));
    }

    // The source and projector live in root_ while extraction targets temp_, so nothing extracted
    // can land in the source tree.
    PrivateTempDir root_ = PrivateTempDir::create();
    PrivateTempDir temp_ = PrivateTempDir::create();
    fs::path src_;
    fs::path projector_;
};

TEST_F(AdditionalFilesTest, TheWholeTreeExtractsIdenticalToTheSource) {
    auto p = open();
    ASSERT_NE(p.archive(), nullptr);
    // 18 is the length of "pretend executable"; the archive that follows is not part of the image.
    EXPECT_EQ(p.image().size(), 18u);
    auto dir = p.archive()->extract("", temp_.path(), {});
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, temp_.path() / "_extra");
    EXPECT_TRUE(test::same_tree(*dir, src_)) << ::testing::PrintToString(test::tree_listing(*dir));
    // With an archive, the additional files live in temp/_extra whatever the executable path.
    EXPECT_EQ(additional_files_dir(true, temp_.path(), "/exe"), temp_.path() / "_extra");
}

TEST_F(AdditionalFilesTest, LookUpWalksComponentsIgnoringCase) {
    auto p = open();
    const fs::path extra = temp_.path() / "_extra";
    struct Case {
        const char* request;
        std::optional<fs::path> result;
    };
    // Backslashes and slashes both separate, leading and doubled separators are dropped, and case
    // is ignored. A file cannot have children, any .. is refused, and a directory resolves just
    // like a file.
    const Case cases[] = {
        {"readme.txt", extra / "readme.txt"},
        {"\\README.TXT", extra / "readme.txt"},
        {"Data\\Deep/ER\\leaf.txt", extra / "data" / "deep" / "er" / "leaf.txt"},
        {"data//big.bin", extra / "data" / "big.bin"},
        {"missing.txt", std::nullopt},
        {"readme.txt/inside", std::nullopt},
        {"../readme.txt", std::nullopt},
        {"data/../readme.txt", std::nullopt},
        {"data/deep", extra / "data" / "deep"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_additional_file(p.archive(), c.request, temp_.path(), "/unused", {}),
                  c.result)
            << c.request;
    }
    // Lookup extracts what it finds, so afterwards the files are on disk with their full contents.
    EXPECT_EQ(test::read_text(extra / "data" / "deep" / "er" / "leaf.txt"), "leaf");
    EXPECT_EQ(test::read_bytes(extra / "data" / "big.bin"),
              test::read_bytes(src_ / "data" / "big.bin"));
}

TEST_F(AdditionalFilesTest, AnExistingFileIsReused) {
    auto p = open();
    // This is written before extract runs, so extract finds the file already present and must
    // leave it alone.
    test::write_text(temp_.path() / "_extra" / "readme.txt", "changed by the user");
    EXPECT_TRUE(p.archive()->extract("readme.txt", temp_.path(), {}));
    EXPECT_EQ(test::read_text(temp_.path() / "_extra" / "readme.txt"), "changed by the user");
}

TEST_F(AdditionalFilesTest, DamagedFilesAreDeletedAndReported) {
    // Offsets come from a first opening. The damage is applied after that opening is closed, and
    // then the file is opened again.
    size_t crc_at, stream_at;
    {
        auto p = open();
        const ArchiveEntry* readme = p.archive()->find("readme.txt");
        const ArchiveEntry* big = p.archive()->find("data/big.bin");
        // These are the last four bytes of readme's stored data; damaging them is expected to fail
        // the CRC check rather than inflation.
        crc_at = offset_of(p, *readme) + readme->data.size() - 4;
        // This is the middle of big.bin's compressed stream, which should fail inflation instead.
        stream_at = offset_of(p, *big) + big->data.size() / 2;
    }
    damage(crc_at);
    damage(stream_at);
    auto p = open();
    test::Reports reports;
    EXPECT_FALSE(p.archive()->extract("readme.txt", temp_.path(), reports.reporter()));
    EXPECT_FALSE(p.archive()->extract("data/big.bin", temp_.path(), reports.reporter()));
    EXPECT_TRUE(reports.any_contains("CRC mismatch"));
    EXPECT_TRUE(reports.any_contains("big.bin: bad compressed data"));
    // A failed file is removed, so later extraction cannot reuse a bad partial file as an existing
    // one.
    EXPECT_FALSE(fs::exists(temp_.path() / "_extra" / "readme.txt"));
    EXPECT_FALSE(fs::exists(temp_.path() / "_extra" / "data" / "big.bin"));
    EXPECT_FALSE(verify_archive_file(*p.archive()->find("readme.txt")));
    // verify_archive_file returns the inflated size, so an intact empty file gives zero, which is
    // distinct from failure.
    EXPECT_EQ(verify_archive_file(*p.archive()->find("empty.txt")), 0u);

    // A directory extracts what it can.
    auto dir = p.archive()->extract("data", temp_.path(), {});
    EXPECT_TRUE(dir);
    // The damaged big.bin does not stop its siblings under data/deep.
    EXPECT_TRUE(fs::exists(*dir / "deep" / "er" / "leaf.txt"));
}

// A few kilobytes of archive can inflate to gigabytes: extraction stops at the archive's
// budget, deletes the unfinished file and goes on with the files that fit.
TEST_F(AdditionalFilesTest, ExtractionStopsAtTheBudget) {
    // 3 MiB of zeros compresses to very little, so the archive stays under 300000 bytes, mostly
    // the random big.bin, while its contents far exceed that.
    test::write_text(src_ / "zeros.bin", std::string(3 << 20, '\0'));
    // Reassigning projector_ makes open() read this file, which has no executable prefix.
    FileOutput out(projector_ = root_.path() / "bomb", 0644);
    write_archive_tail(out, write_additional_files(out, src_, {}));
    out.close();
    auto p = open();
    ASSERT_NE(p.archive(), nullptr);
    ASSERT_LT(p.archive_bytes().size(), 300000u);
    // The default budget grows linearly with the archive's size.
    EXPECT_EQ(p.archive()->extract_budget(),
              kExtractAllowance + kExtractPerArchiveByte * p.archive_bytes().size());

    AdditionalFiles files = AdditionalFiles::parse(p.archive_bytes(), {});
    // 1 MiB is below the 3 MiB that zeros.bin needs.
    files.set_extract_budget(1 << 20);
    test::Reports reports;
    const fs::path extra = temp_.path() / "_extra";
    EXPECT_FALSE(files.extract("zeros.bin", temp_.path(), reports.reporter()));
    EXPECT_TRUE(reports.any_contains("zeros.bin not extracted: it inflates beyond the extraction "
                                     "limit"));
    EXPECT_FALSE(fs::exists(extra / "zeros.bin"));
    EXPECT_EQ(files.extract("readme.txt", temp_.path(), {}), extra / "readme.txt");
    // readme.txt holds "read me", 7 bytes, so the budget drops from 1048576 to 1048569. The
    // refused zeros.bin took nothing from it.
    EXPECT_EQ(files.extract_budget(), (1u << 20) - 7);
    // A whole tree: everything but the file that does not fit.
    ASSERT_TRUE(files.extract("", temp_.path(), {}));
    EXPECT_FALSE(fs::exists(extra / "zeros.bin"));
    EXPECT_TRUE(fs::exists(extra / "data" / "deep" / "er" / "leaf.txt"));
    // With a 1 MiB limit, verification fails; without a limit it returns the full 3145728-byte
    // size.
    EXPECT_FALSE(verify_archive_file(*files.find("zeros.bin"), 1 << 20));
    EXPECT_EQ(verify_archive_file(*files.find("zeros.bin")), 3u << 20);
}

TEST_F(AdditionalFilesTest, AMalformedArchiveIsReportedAndIgnored) {
    auto bytes = test::read_bytes(projector_);
    auto p = open();
    // This is a 32-bit field at a fixed offset from the archive's start. The test overwrites it
    // with a size far beyond the file's length.
    size_t root_size_at =
        static_cast<size_t>(p.archive_bytes().data() - p.file_bytes().data()) + 8 + 4 + 2 * 12;
    store_u32(bytes.data() + root_size_at, 0x7FFFFFF0);
    test::write_text(projector_, std::string(bytes.begin(), bytes.end()));
    test::Reports reports;
    auto q = open(reports.reporter());
    // The archive is known to be there but is dropped rather than half parsed, and the reporter
    // says why.
    EXPECT_TRUE(q.archive_present());
    EXPECT_EQ(q.archive(), nullptr);
    EXPECT_TRUE(reports.any_contains("Truncated"));
}

TEST(AdditionalFiles, WithoutAnArchiveFilesComeFromTheExecutablesDirectory) {
    auto exe_dir = PrivateTempDir::create();
    test::write_text(exe_dir.path() / "docs" / "manual.txt", "manual");
    // Without an archive, the executable's directory is searched. Separators are normalised, so
    // the result is spelt with slashes.
    EXPECT_EQ(find_additional_file(nullptr, "\\\\docs\\manual.txt", "/unused", exe_dir.path(), {}),
              exe_dir.path() / "docs/manual.txt");
    EXPECT_EQ(find_additional_file(nullptr, "docs", "/unused", exe_dir.path(), {}),
              exe_dir.path() / "docs");
    EXPECT_EQ(find_additional_file(nullptr, "nothing.txt", "/unused", exe_dir.path(), {}),
              std::nullopt);
    // Nothing outside the directory, even when it exists.
    test::write_text(exe_dir.path() / "secret.txt", "secret");
    const fs::path inner = exe_dir.path() / "docs";
    // Every request holds a .. component. Each is refused and reported, even when the target
    // exists and even manual.txt/.., which ends back at inner.
    for (const char* request : {"../secret.txt", "..\\secret.txt", "/../secret.txt",
                                "x/../../secret.txt", "..", "manual.txt/.."}) {
        test::Reports reports;
        EXPECT_EQ(find_additional_file(nullptr, request, "/unused", inner, reports.reporter()),
                  std::nullopt)
            << request;
        EXPECT_TRUE(reports.any_contains("it leads out of its directory")) << request;
    }
    // Without an archive, the additional-files directory is the executable's own and the temp path
    // is unused.
    EXPECT_EQ(additional_files_dir(false, "/tmp/x", exe_dir.path()), exe_dir.path());
}

TEST(AdditionalFiles, TraversalNamesFromAnotherWriterAreRefused) {
    MappedFile file(test::fixture("traversal_projector.bin"));
    test::Reports reports;
    // Opening reports each refused name in quotes but keeps the archive for the remaining entries.
    auto p = ProjectorPayloads::from_bytes(file.bytes(), reports.reporter());
    ASSERT_NE(p.archive(), nullptr);
    for (const char* name :
         {"\"../evil.txt\"", "\"/abs.txt\"", "\"a\\x5Cb.txt\"", "\"..\"", "\"..\\x5Cy.txt\""}) {
        EXPECT_TRUE(reports.any_contains(name)) << name;
    }
    auto parent = PrivateTempDir::create();
    fs::path temp = parent.path() / "temp";
    fs::create_directory(temp);
    EXPECT_FALSE(p.archive()->extract("../evil.txt", temp, {}));
    EXPECT_FALSE(p.archive()->extract("..", temp, {}));
    EXPECT_TRUE(p.archive()->extract("", temp, {}));
    // Only the acceptable entries come out, and nothing appears beside temp in the parent.
    EXPECT_EQ(test::tree_listing(parent.path()),
              (std::vector<std::string>{"temp/", "temp/_extra/", "temp/_extra/ok.txt",
                                        "temp/_extra/sub/", "temp/_extra/sub/fine.txt"}));
}

TEST(AdditionalFilesWriter, NamesThatCannotBeCarriedAreRefused) {
    auto root = PrivateTempDir::create();
    // Lookup splits on backslashes, so a stored name holding one could never be found again.
    test::write_text(root.path() / "src" / "back\\slash.txt", "x");
    auto out_path = root.path() / "out";
    FileOutput out(out_path, 0644);
    EXPECT_THROW(write_additional_files(out, root.path() / "src", {}), PackError);
    // A missing source directory throws as well.
    EXPECT_THROW(write_additional_files(out, root.path() / "missing", {}), PackError);
}

} // namespace
} // namespace kelpo::pack
