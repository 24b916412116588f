// The pieces of FlashPlayer that need no player: the binding tables, the reading of movie
// text as script values and the movie-to-window arithmetic.
#include <gtest/gtest.h>

#include <cmath>

#include "compiler/engine.h"
#include "hostobj/app/movie_bindings.h"
#include "hostobj/app/movie_geometry.h"
#include "runtime/string_rec.h"

namespace kelpo::app {
namespace {

TEST(MovieBindingsTest, HashIsTakenOverUpperCaseUnits) {
    EXPECT_EQ(MovieBindings::hash(u""), 0u);
    EXPECT_EQ(MovieBindings::hash(u"A"), 65u);
    // h = (h >> 7) ^ (h >> 16) ^ u ^ (h << 5): 65 then 'B' (66): 0 ^ 0 ^ 66 ^ 2080.
    EXPECT_EQ(MovieBindings::hash(u"ab"), (65u << 5) ^ 66u);
    EXPECT_EQ(MovieBindings::hash(u"Score"), MovieBindings::hash(u"SCORE"));
    // Long names shift high bits away in 32-bit arithmetic without overflow trouble.
    std::u16string long_name(200, u'z');
    EXPECT_EQ(MovieBindings::hash(long_name), MovieBindings::hash(std::u16string(200, u'Z')));
}

TEST(MovieBindingsTest, BindingCountsEveryPathPrefixOnceAndUnbindingReleasesThem) {
    MovieBindings b;
    b.bind(u"game.player.name");
    b.bind(u"Game.score");
    b.bind(u"GAME.PLAYER.NAME"); // the same name in another case: nothing changes
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(b.prefix_count(u"game"), 2);
    EXPECT_EQ(b.prefix_count(u"GAME.player"), 1);
    EXPECT_EQ(b.prefix_count(u"game.player.name"), 0); // a name, not a prefix
    ASSERT_NE(b.find(u"game.PLAYER.name"), nullptr);
    EXPECT_EQ(b.find(u"game.PLAYER.name")->tag, TAG_UNDEFINED);

    b.unbind(u"game.player.name");
    b.unbind(u"game.player.name"); // not bound any more: counts stay
    EXPECT_EQ(b.prefix_count(u"game"), 1);
    EXPECT_EQ(b.prefix_count(u"game.player"), 0);
    EXPECT_EQ(b.find(u"game.player.name"), nullptr);
    b.clear();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.prefix_count(u"game"), 0);
}

TEST(MovieBindingsTest, EmptyPrefixesAreNotCounted) {
    MovieBindings b;
    b.bind(u".x");
    b.bind(u"a..b");
    EXPECT_EQ(b.prefix_count(u""), 0);
    EXPECT_EQ(b.prefix_count(u"a"), 1);
    EXPECT_EQ(b.prefix_count(u"a."), 1);
    b.unbind(u"a..b");
    EXPECT_EQ(b.prefix_count(u"a."), 0);
}

TEST(MovieTextValueTest, TextBecomesTheValueItSpells) {
    auto engine = Engine::create();
    Interp* interp = engine->interp();
    struct Case {
        const char* text;
        uint32_t tag;
        double number; // for numbers and booleans
    } cases[] = {
        {"true", TAG_BOOLEAN, 1},        {"false", TAG_BOOLEAN, 0},
        {"undefined", TAG_UNDEFINED, 0}, {"12", TAG_INTEGER, 12},
        {"-3", TAG_INTEGER, -3},         {"0x1F", TAG_INTEGER, 31},
        {"017", TAG_INTEGER, 15},        {"1.5", TAG_FLOAT, 1.5},
        {"1e3", TAG_FLOAT, 1000},        {"08", TAG_FLOAT, 8},
        {"abc", TAG_STRING, 0},          {"12abc", TAG_STRING, 0},
        {" 12", TAG_STRING, 0},          {"inf", TAG_STRING, 0},
        {"nan", TAG_STRING, 0},          {"", TAG_STRING, 0},
        {"True", TAG_STRING, 0},         {"99999999999999999999", TAG_FLOAT, 1e20},
    };
    for (const Case& c : cases) {
        Value v = movie_text_value(interp, c.text);
        ASSERT_EQ(v.tag, c.tag) << c.text;
        if (c.tag == TAG_INTEGER) {
            EXPECT_EQ(v.i, int64_t(c.number)) << c.text;
        } else if (c.tag == TAG_FLOAT) {
            EXPECT_DOUBLE_EQ(v.d, c.number) << c.text;
        } else if (c.tag == TAG_BOOLEAN) {
            EXPECT_EQ(v.u != 0, c.number != 0) << c.text;
        } else if (c.tag == TAG_STRING) {
            EXPECT_EQ(string_to_std(&v), c.text);
        }
    }
}

TEST(MovieGeometryTest, EachScaleModePlacesTheMovie) {
    // A 100x50 movie in a 300x300 client area, the whole movie and a part of it.
    struct Case {
        int mode;
        MovieRect r;
        WindowRect want;
    } cases[] = {
        {0, {0, 100, 0, 50}, {0, 300, 75, 225}},    // show all: scale 3, centred vertically
        {1, {0, 100, 0, 50}, {-150, 450, 0, 300}},  // no border: scale 6, wider than the area
        {2, {0, 100, 0, 50}, {0, 300, 0, 300}},     // exact fit
        {3, {0, 100, 0, 50}, {100, 200, 125, 175}}, // no scale, centred
        {0, {10, 20, 5, 10.9}, {30, 60, 90, 107}},  // truncation of the parts
        {7, {0, 100, 0, 50}, {0, 300, 75, 225}},    // an unknown mode shows all
    };
    for (const Case& c : cases) {
        auto w = movie_to_window(c.r, 100, 50, 300, 300, c.mode);
        ASSERT_TRUE(w) << c.mode;
        EXPECT_EQ(w->left, c.want.left) << c.mode;
        EXPECT_EQ(w->right, c.want.right) << c.mode;
        EXPECT_EQ(w->top, c.want.top) << c.mode;
        EXPECT_EQ(w->bottom, c.want.bottom) << c.mode;
    }
    EXPECT_FALSE(movie_to_window({0, 1, 0, 1}, 0, 50, 300, 300, 0));
    // Coordinates far outside the int range are clamped, not undefined behaviour.
    auto huge = movie_to_window({0, 1e300, 0, -1e300}, 100, 50, 300, 300, 2);
    ASSERT_TRUE(huge);
    EXPECT_GT(huge->right, 1000000);
}

} // namespace
} // namespace kelpo::app
