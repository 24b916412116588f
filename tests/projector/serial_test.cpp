/*
 * Checks how SerialWriter and SerialReader encode text, and how the reader guards its counts. Text
 * is a 32-bit little-endian count followed by UTF-16LE units and a terminator, and an absent text
 * differs from an empty one. Fixed text fields are cut to 259 bytes without splitting a character.
 * A bad count or truncated input must raise PackError.
 */
#include "projector/pack/pack_error.h"
#include "projector/pack/serial_reader.h"
#include "projector/pack/serial_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kelpo::pack {
namespace {

// Builds the four little-endian bytes of a 32-bit value. A negative value goes through its
// two's-complement pattern, so -1 gives FF FF FF FF.
std::vector<uint8_t> le32(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

TEST(SerialText, EmptyAbsentAndPresentTextsAreEncodedAsTheFormatSays) {
    struct Case {
        OwnedText text;
        std::vector<uint8_t> bytes;
    };
    // Each count is the number of units plus one for the terminator. The empty text has count 1,
    // "Ab" has count 3, the euro sign is one unit plus the terminator (count 2), and U+1F600 is a
    // surrogate pair plus the terminator (count 3).
    const Case cases[] = {
        {std::nullopt, {0, 0, 0, 0}},
        {std::string(), {1, 0, 0, 0, 0, 0}},
        {std::string("Ab"), {3, 0, 0, 0, 'A', 0, 'b', 0, 0, 0}},
        {std::string("\xE2\x82\xAC"), {2, 0, 0, 0, 0xAC, 0x20, 0, 0}},                 // U+20AC
        {std::string("\xF0\x9F\x98\x80"), {3, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}}, // U+1F600
    };
    for (const auto& c : cases) {
        SerialWriter w;
        w.owned_text(c.text);
        EXPECT_EQ(w.data(), c.bytes);
        SerialReader r(c.bytes);
        EXPECT_EQ(r.owned_text(), c.text);
        SerialReader fixed(c.bytes);
        // fixed_text reads the same bytes as a plain string, so an absent text comes back as "".
        EXPECT_EQ(fixed.fixed_text(), c.text.value_or(""));
    }
}

TEST(SerialText, BytesThatAreNotUtf8SurviveARoundTrip) {
    // These bytes are not valid UTF-8, so the units written for them must map back to exactly the
    // same bytes.
    std::string text = "caf\xE9 \xFF\x80 end";
    SerialWriter w;
    w.text(text);
    SerialReader r(w.data());
    EXPECT_EQ(r.owned_text(), text);
}

TEST(SerialText, FixedFieldsAreCutTo259BytesWithoutSplittingACharacter) {
    EXPECT_EQ(cut_fixed_text(std::string(300, 'a')).size(), 259u);
    EXPECT_EQ(cut_fixed_text(std::string(259, 'a')).size(), 259u);
    std::string two_byte;
    // 200 two-byte characters make 400 bytes. A cut at 259 would split the 130th character, so the
    // cut falls back to 258.
    for (int i = 0; i < 200; ++i) two_byte += "\xC3\xA9"; // é
    std::string cut = cut_fixed_text(two_byte);
    EXPECT_EQ(cut.size(), 258u);
    EXPECT_EQ(cut, two_byte.substr(0, 258));
    // 257 bytes plus a four-byte character make 261 bytes. The character would straddle byte 259,
    // so all of it is dropped, leaving 257.
    std::string four = std::string(257, 'a') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(cut_fixed_text(four), std::string(257, 'a'));

    SerialWriter w;
    // The writer stores all 400 characters. Only fixed_text shortens the result, and it still
    // consumes the whole field, so nothing remains afterwards.
    w.text(std::string(400, 'x'));
    SerialReader r(w.data());
    EXPECT_EQ(r.fixed_text(), std::string(259, 'x'));
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(SerialReader, CountsAreCheckedAgainstWhatRemains) {
    // A text claiming two billion units in a few bytes is refused without allocating.
    auto huge = le32(0x7FFFFFFF);
    huge.insert(huge.end(), {'a', 0, 0, 0});
    SerialReader r1(huge);
    // Only four bytes follow the count, so the reader must refuse it from the remaining size.
    EXPECT_THROW(r1.owned_text(), PackError);

    const auto minus_one = le32(-1), five = le32(5), minus_seven = le32(-7);
    SerialReader r2(minus_one);
    // A negative text count is refused.
    EXPECT_THROW(r2.owned_text(), PackError);

    SerialReader r3(five);
    // The length 5 is read first, but no bytes follow it.
    EXPECT_THROW(r3.bytes_i32(r3.i32()), PackError);

    SerialReader r4(minus_seven);
    // A negative byte length is refused, not turned into a huge unsigned size.
    EXPECT_THROW(r4.bytes_i32(r4.i32()), PackError);

    // Every prefix of a short sequence is truncated somewhere.
    SerialWriter w;
    w.i32(7);
    w.text("text");
    w.i16(-2);
    w.u8(9);
    const auto& full = w.data();
    // n never reaches full.size(), so each prefix, including the empty one, lacks at least one
    // byte that one of the four reads needs.
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
        SerialReader r(prefix);
        EXPECT_THROW(
            {
                r.i32();
                r.owned_text();
                r.i16();
                r.u8();
            },
            PackError)
            << n;
    }
    SerialReader r(full);
    EXPECT_EQ(r.i32(), 7);
    EXPECT_EQ(r.owned_text(), "text");
    EXPECT_EQ(r.i16(), -2);
    EXPECT_EQ(r.u8(), 9);
}

} // namespace
} // namespace kelpo::pack
