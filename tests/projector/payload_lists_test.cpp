/*
 * Tests the movie list and region mask payloads. The write_* functions serialize entries, and the
 * read_* functions parse them back and either write their bytes under a directory or resolve names
 * beside the executable. The load_* functions take the payloads from ProjectorPayloads and report
 * names they refuse. The cases cover both movie list modes, counts that exceed the payload, masks
 * with and without bytes, and a Python-written fixture whose names try to leave the target
 * directory.
 */
#include "projector/pack/movie_list.h"
#include "projector/pack/pack_error.h"
#include "projector/pack/projector_payloads.h"
#include "projector/pack/region_masks.h"
#include "projector/pack/serial_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kelpo::pack {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;

TEST(MovieList, ExtractModeWritesMoviesAndPlugIns) {
    auto temp = PrivateTempDir::create();
    std::vector<MovieListItem> items = {
        {kMovieKind, "intro.swf", bytes_of("intro")},
        {kPlugInKind, "helper.so", bytes_of("plug")},
        {kMovieKind, "main.swf", test::random_bytes(10000, 1)},
        {7, "other.dat", bytes_of("other kind")},
    };
    // Extract mode writes every entry under the temp directory. Plug-ins go under Plug_Ins, and
    // kinds other than movie and plug-in stay at the top level.
    auto payload = write_movie_list(kMovieListExtract | kMovieListRandom, items);
    MovieList list = read_movie_list(payload, temp.path(), "/nowhere", {});
    EXPECT_EQ(list.flags, kMovieListExtract | kMovieListRandom);
    const fs::path t = temp.path();
    EXPECT_EQ(list.entries, (std::vector<MovieEntry>{
                                {(t / "intro.swf").string(), kMovieKind},
                                {(t / "Plug_Ins" / "helper.so").string(), kPlugInKind},
                                {(t / "main.swf").string(), kMovieKind},
                                {(t / "other.dat").string(), 7},
                            }));
    // movies() keeps only the movie-kind entries, in their order.
    EXPECT_EQ(list.movies(),
              (std::vector<std::string>{(t / "intro.swf").string(), (t / "main.swf").string()}));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(test::read_bytes(list.entries[i].path), items[i].bytes);
    }
}

TEST(MovieList, ReferenceModeResolvesMoviesBesideTheExecutable) {
    auto payload = write_movie_list(
        0,
        {{kMovieKind, "a.swf", {}}, {kPlugInKind, "p.so", {}}, {kMovieKind, "movies/b.swf", {}}});
    // With flags 0 nothing is written: movies resolve relative to the executable's directory and
    // plug-ins are dropped.
    MovieList list = read_movie_list(payload, "/unused", "/opt/app", {});
    EXPECT_EQ(list.entries, (std::vector<MovieEntry>{{"/opt/app/a.swf", kMovieKind},
                                                     {"/opt/app/movies/b.swf", kMovieKind}}));

    auto only_plugin = write_movie_list(0, {{kPlugInKind, "p.so", {}}});
    // A list holding only a plug-in gives no entries in this mode.
    EXPECT_TRUE(read_movie_list(only_plugin, "/unused", "/opt/app", {}).entries.empty());
}

TEST(MovieList, CountsBeyondThePayloadAreRefused) {
    // Each count is refused. -1 is negative, 2 names a second entry that is not there, and
    // 0x7FFFFFFF far exceeds the bytes. The writer builds exactly one complete entry: kind, name,
    // length 1 and one byte.
    for (int32_t count : {-1, 2, 0x7FFFFFFF}) {
        SerialWriter w;
        w.i32(kMovieListExtract);
        w.i32(count);
        w.i32(kMovieKind);
        w.text("a.swf");
        w.i32(1);
        w.u8('x');
        EXPECT_THROW(read_movie_list(w.data(), "/unused", "/unused", {}), PackError) << count;
    }
    // The writer also refuses a name that leads out of the directory.
    EXPECT_THROW(write_movie_list(0, {{kMovieKind, "../up.swf", {}}}), PackError);
}

TEST(RegionMasks, NamesInOrderAndMaskFilesWritten) {
    auto temp = PrivateTempDir::create();
    auto payload = write_region_masks(
        {{"round", bytes_of("round mask")}, {"nobytes", {}}, {"shapes/star", bytes_of("star")}});
    // Names come back in payload order, even for a mask with no bytes. Each mask with bytes
    // becomes name.msk, and slashes in a name make subdirectories.
    auto names = read_region_masks(payload, temp.path(), {});
    EXPECT_EQ(names, (std::vector<std::string>{"round", "nobytes", "shapes/star"}));
    EXPECT_EQ(test::read_text(temp.path() / "round.msk"), "round mask");
    EXPECT_EQ(test::read_text(temp.path() / "shapes" / "star.msk"), "star");
    EXPECT_FALSE(fs::exists(temp.path() / "nobytes.msk"));

    SerialWriter w;
    // This declares three masks but holds one name with zero bytes, so reading runs out of data
    // and throws.
    w.i32(3);
    w.text("only");
    w.i32(0);
    EXPECT_THROW(read_region_masks(w.data(), temp.path(), {}), PackError);
}

// The fixture was written by Python: names that try to leave the directory are skipped and
// reported, and nothing is written outside it.
TEST(PayloadLists, TraversalNamesFromAnotherWriterAreRefused) {
    auto parent = PrivateTempDir::create();
    fs::path temp = parent.path() / "temp";
    fs::create_directory(temp);
    auto file = MappedFile(test::fixture("traversal_projector.bin"));
    test::Reports reports;
    auto payloads = ProjectorPayloads::from_bytes(file.bytes(), reports.reporter());

    MovieList list = load_movie_list(payloads, temp, reports.reporter());
    EXPECT_EQ(list.entries,
              (std::vector<MovieEntry>{{(temp / "ok.swf").string(), kMovieKind},
                                       {(temp / "Plug_Ins" / "plug.so").string(), kPlugInKind}}));
    EXPECT_EQ(load_region_masks(payloads, temp, reports.reporter()),
              std::vector<std::string>{"okmask"});
    // Each refused name is reported in quotes, with NUL and backslash escaped as \x00 and \x5C.
    for (const char* name :
         {"\"../evil.swf\"", "\"/tmp/abs.swf\"", "\"sub/../../up.swf\"", "\"nul\\x00.swf\"",
          "\"..\\x5Cplug.so\"", "\"../evilmask\"", "\"/abs\""}) {
        EXPECT_TRUE(reports.any_contains(name)) << name;
    }
    // The listing of the parent holds only the accepted files inside temp, so nothing was written
    // beside it.
    EXPECT_EQ(test::tree_listing(parent.path()),
              (std::vector<std::string>{"temp/", "temp/Plug_Ins/", "temp/Plug_Ins/plug.so",
                                        "temp/ok.swf", "temp/okmask.msk"}));
}

} // namespace
} // namespace kelpo::pack
