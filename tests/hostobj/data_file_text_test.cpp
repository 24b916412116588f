// The text of data files: value forms that must read back exactly, and the INI document's
// private-profile lookups and in-place edits.
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "hostobj/system/data_file.h"
#include "hostobj/system/data_file_value.h"

namespace {

using namespace kelpo;

TEST(DataFileValue, FloatsReadBackAsTheSameDouble) {
    std::mt19937_64 random(12345);
    for (int i = 0; i < 200000; ++i) {
        double d = std::bit_cast<double>(random());
        if (std::isnan(d)) continue;
        std::string text = format_data_float(d);
        ASSERT_EQ(std::bit_cast<uint64_t>(parse_data_float(text)), std::bit_cast<uint64_t>(d))
            << text;
    }
    for (double d : {0.1 + 0.2, 5e-324, 1.7976931348623157e308, -0.0, 1e21, 123456789.0})
        EXPECT_EQ(std::bit_cast<uint64_t>(parse_data_float(format_data_float(d))),
                  std::bit_cast<uint64_t>(d));
    EXPECT_TRUE(std::isnan(parse_data_float(format_data_float(NAN))));
    EXPECT_EQ(parse_data_float(format_data_float(-INFINITY)), -INFINITY);
}

TEST(DataFileValue, OlderAndForeignNumberTextStillLoads) {
    struct Case {
        const char* text;
        double value;
    };
    for (Case c : {Case{"3.14159", 3.14159},
                   {"1.#INF", INFINITY},
                   {"-1.#INF", -INFINITY},
                   {"1e+300", 1e300},
                   {"  2.5  ", 2.5},
                   {"0.", 0},
                   {"abc", 0},
                   {"", 0},
                   {"7xyz", 7},
                   {"-inf", -INFINITY}})
        EXPECT_EQ(parse_data_float(c.text), c.value) << c.text;
}

TEST(DataFileValue, StringsSurviveWhateverTheyHold) {
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::u16string text(random() % 12, u'\0');
        for (char16_t& unit : text) {
            // ASCII, Latin-1, CJK, surrogate pairs and the escape units of stray bytes.
            static const char16_t kPool[] = {
                u'a', u' ', u'%',      u'\'',     u'"',   u';',   u'#',   u'\r',  u'\n', u'\t',
                u'=', u'[', u'\u00e9', u'\u4e2d', 0xD83D, 0xDE00, 0xDC80, 0xDCFF, u'\0'};
            unit = kPool[random() % std::size(kPool)];
        }
        // A lone high surrogate cannot be stored (it becomes U+FFFD): keep pairs whole.
        for (size_t k = 0; k < text.size(); ++k)
            if (text[k] == 0xD83D && (k + 1 == text.size() || text[k + 1] != 0xDE00))
                text[k] = u'x';
        for (size_t k = 0; k < text.size(); ++k)
            if (text[k] == 0xDE00 && (k == 0 || text[k - 1] != 0xD83D)) text[k] = u'y';
        std::string encoded = encode_data_string(text);
        EXPECT_EQ(encoded.find_first_of(" \r\n\t\""), std::string::npos) << encoded;
        platform::IniDocument ini("[s]\nvalue=" + encoded + "\n", kDataFileRules);
        std::optional<std::u16string> back = decode_data_string(*ini.value("s", "value"));
        ASSERT_TRUE(back) << encoded;
        EXPECT_EQ(*back, text) << encoded;
    }
    EXPECT_EQ(encode_data_string(u"a b;/?:@&=+$,#"), "a%20b;/?:@&=+$,#");
    EXPECT_EQ(encode_data_string(u"'q'"), "%27q'");
    for (const char* bad : {"%", "%4", "%zz", "ab%g1", "%%"})
        EXPECT_FALSE(decode_data_string(bad)) << bad;
    EXPECT_EQ(*decode_data_string("%3B%25%41"), u"%3B%A");
}

TEST(DataFileDocument, LooksUpLikeThePrivateProfileFunctions) {
    platform::IniDocument ini("top=1\r\n[One]\r\n; note=1\r\nKey = \"quoted\" \r\nkey=second\r\n"
                              "[two]\r\nx=' y '\r\n[ONE]\r\nkey=third\r\nother=4\r\n",
                              kDataFileRules);
    // Section names are names of script values: "One" and "ONE" are two sections.
    EXPECT_EQ(ini.section_names(), (std::vector<std::string>{"One", "two", "ONE"}));
    EXPECT_EQ(ini.value("One", "KEY"), "quoted");
    EXPECT_EQ(ini.value("two", "x"), " y ");
    EXPECT_FALSE(ini.value("One", "other"));
    EXPECT_EQ(ini.value("ONE", "OTHER"), "4");
    EXPECT_FALSE(ini.value("one", "key"));
    EXPECT_FALSE(ini.value("One", "; note"));
    EXPECT_FALSE(ini.value("three", "x"));
    EXPECT_FALSE(ini.value("", "top"));
}

TEST(DataFileDocument, EditsInPlaceAndKeepsWhatItDoesNotKnow) {
    platform::IniDocument ini("; head\r\n[a]\r\nk=1\r\n; tail of a\n\r\n[b]\r\nz=0",
                              kDataFileRules);
    // As with every private-profile write: a key keeps the spelling the file gives it, and a
    // new key goes after the section's last line that is not blank.
    EXPECT_TRUE(ini.set("a", "K", "2"));
    EXPECT_TRUE(ini.set("a", "new", "3"));
    EXPECT_TRUE(ini.set("c", "type", "x"));
    // Each line keeps its own line break; new lines take the first line's.
    EXPECT_EQ(ini.text(), "; head\r\n[a]\r\nk=2\r\n; tail of a\nnew=3\r\n\r\n[b]\r\nz=0\r\n"
                          "[c]\r\ntype=x\r\n");
    // What is set reads back as it was set: a value that reading would unquote is quoted.
    platform::IniDocument fresh({}, kDataFileRules);
    EXPECT_TRUE(fresh.set("s", "v", "'q'"));
    EXPECT_EQ(fresh.text(), "[s]\nv=\"'q'\"\n");
    EXPECT_EQ(fresh.value("s", "v"), "'q'");
    EXPECT_FALSE(fresh.set("s]", "v", "x"));
    EXPECT_EQ(fresh.text(), "[s]\nv=\"'q'\"\n");
}

} // namespace
