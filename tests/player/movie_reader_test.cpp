/*
 * Checks the movie reader on movies built with SwfWriter. read_movie builds the full movie and
 * throws MovieError on bad input. read_movie_info reads only the header and background, and
 * returns an empty result for the same inputs. The tests cover plain and compressed movies, a
 * movie appended to an executable, input that must be refused, a cut-off final tag and too deep a
 * nesting of sprites.
 */
#include <gtest/gtest.h>

#include "player/movie.h"
#include "swf_writer.h"

using namespace kelpo::player;
using namespace kelpo::player::testing;

namespace {

Bytes two_frame_movie(bool compressed) {
    SwfWriter movie(7);
    movie.background(0x12, 0x34, 0x56).shape(1).place(1, 1).show_frame();
    // An unknown tag between the frames has to be skipped without changing the frame count or the
    // label.
    movie.tag(200, {1, 2, 3}); // a tag no one knows
    movie.label("second").show_frame();
    return movie.finish(compressed, 0x1880); // 24.5 fps
}

} // namespace

TEST(MovieReader, ReadsPlainAndCompressedMoviesAlike) {
    for (bool compressed : {false, true}) {
        Bytes swf = two_frame_movie(compressed);
        auto movie = read_movie(swf.data(), swf.size());
        EXPECT_EQ(movie->header.compressed, compressed);
        EXPECT_EQ(movie->header.version, 7);
        EXPECT_EQ(movie->header.width_pixels(), 550);
        EXPECT_EQ(movie->header.height_pixels(), 400);
        EXPECT_DOUBLE_EQ(movie->header.frame_rate, 24.5);
        ASSERT_EQ(movie->root.frame_count(), 2);
        // The label was written as "second" and is found as "SECOND", and frame numbers here count
        // from 1.
        EXPECT_EQ(movie->root.frame_of_label("SECOND"), 2);
        ASSERT_NE(movie->dictionary->find(1), nullptr);
        EXPECT_EQ(movie->dictionary->find(1)->tag_code, 2);
        EXPECT_TRUE(movie->has_background);
    }
}

TEST(MovieReader, HeaderReaderGivesSizeRateAndBackground) {
    Bytes swf = two_frame_movie(true);
    auto info = read_movie_info(swf.data(), swf.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->background, 0x123456);
    EXPECT_EQ(info->header.frame_count, 2);
    EXPECT_EQ(int(info->header.frame_rate), 24);

    // A projector executable with the movie appended, then the movie's length.
    Bytes exe(100, 0x90);
    exe.insert(exe.end(), swf.begin(), swf.end());
    // The movie's length stored after its end lets the reader find a movie that sits at the tail
    // of a larger file.
    put32(exe, uint32_t(swf.size()));
    auto carried = read_movie_info(exe.data(), exe.size());
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->background, 0x123456);

    SwfWriter plain;
    plain.show_frame();
    Bytes no_background = plain.finish();
    // A movie with no background tag reports -1 rather than a colour.
    EXPECT_EQ(read_movie_info(no_background.data(), no_background.size())->background, -1);
}

TEST(MovieReader, RefusesWhatIsNotAMovie) {
    Bytes good = two_frame_movie(false);
    Bytes compressed = two_frame_movie(true);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes huge = good;
    huge[4] = huge[5] = huge[6] = 0xFF; // declares about 4 GB
    huge[7] = 0x7F;
    Bytes corrupt = compressed;
    // XOR on every byte after the 8-byte header scrambles the compressed stream but leaves the
    // signature and length intact.
    for (size_t i = 8; i < corrupt.size(); ++i) corrupt[i] ^= 0x5A;
    Bytes lzma = good;
    lzma[0] = 'Z';
    std::vector<Case> cases = {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"header only", Bytes(good.begin(), good.begin() + 9)},
        {"huge declared length", huge},
        {"corrupt zlib stream", corrupt},
        {"lzma", lzma},
    };
    for (const Case& c : cases) {
        // Each bad input must be refused by both readers: read_movie by throwing, read_movie_info
        // by returning nothing.
        EXPECT_THROW(read_movie(c.bytes.data(), c.bytes.size()), MovieError) << c.what;
        EXPECT_FALSE(read_movie_info(c.bytes.data(), c.bytes.size())) << c.what;
    }
}

TEST(MovieReader, KeepsWhatComesBeforeACutOffTag) {
    SwfWriter movie;
    movie.do_action(Actions().trace("one")).show_frame();
    movie.tag(12, Bytes(200, 0)).show_frame();
    Bytes swf = movie.finish();
    // Cutting 150 bytes leaves the 200-byte tag incomplete. The reader keeps the first frame
    // instead of failing.
    swf.resize(swf.size() - 150); // the second DoAction now runs past the end
    auto read = read_movie(swf.data(), swf.size());
    EXPECT_EQ(read->root.frame_count(), 1);
}

TEST(MovieReader, RefusesSpritesNestedBeyondTheLimit) {
    SwfWriter innermost;
    innermost.show_frame();
    SwfWriter current = innermost;
    // Eight wrapping levels plus the sprite in the outer movie give nine nested sprites, and the
    // reader throws.
    for (int level = 0; level < 8; ++level) {
        SwfWriter outer;
        outer.sprite(uint16_t(10 + level), current).show_frame();
        current = outer;
    }
    SwfWriter movie;
    movie.sprite(99, current).show_frame();
    Bytes swf = movie.finish();
    EXPECT_THROW(read_movie(swf.data(), swf.size()), MovieError);
}
