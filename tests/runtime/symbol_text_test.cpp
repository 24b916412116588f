// Symbols, the context's fixed names, and the host text encoding of strings.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/ansi.h"
#include "runtime/symbol.h"
#include "test_context.h"

namespace kelpo {
namespace {

using test::TestContext;

TEST(Symbols, FixedIdsAndInterning) {
    TestContext ctx;
    const char* fixed[] = {"__proto__", "prototype", "toSource", "toString", "valueOf"};
    for (uint32_t id = 0; id < 5; ++id) EXPECT_STREQ(symbol_name(ctx, id), fixed[id]);
    uint32_t a = intern(ctx, "alpha");
    EXPECT_EQ(intern(ctx, "alpha"), a);
    EXPECT_NE(intern(ctx, "Alpha"), a);
    EXPECT_EQ(intern_n(ctx, "alphabet", 5), a);
    EXPECT_STREQ(symbol_name(ctx, 99999), "???");
    // Writing a value into the symbol's global slot must leave its name and text unchanged.
    ctx->globals[a] = make_int(1);
    EXPECT_STREQ(symbol_name(ctx, a), "alpha");
    EXPECT_EQ(symbol_text(ctx, a), "alpha");
}

TEST(Symbols, GlobalsGrowAndKeepTheirSlots) {
    TestContext ctx;
    std::vector<uint32_t> ids;
    // Five thousand new names must take consecutive ids starting at the first one. Every slot must
    // start undefined, including those added when the globals table grows.
    for (int i = 0; i < 5000; ++i) ids.push_back(intern(ctx, "v" + std::to_string(i)));
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(ids[i], ids[0] + uint32_t(i));
        EXPECT_EQ(ctx->globals[ids[i]].tag, TAG_UNDEFINED);
    }
    EXPECT_STREQ(symbol_name(ctx, ids[4321]), "v4321");
    // For one byte the hash is the byte itself. For "ab" it is (97 << 5) ^ (97 >> 7) ^ 98 = 3104 ^
    // 0 ^ 98 = 3138.
    EXPECT_EQ(name_hash("a", 1), uint32_t('a'));
    EXPECT_EQ(name_hash("ab", 2), (uint32_t('a') << 5) ^ (uint32_t('a') >> 7) ^ 'b');
}

// Names made as property keys take no global slot; naming one as a global later gives it one
// under the same id.
TEST(Symbols, PropertyKeysGetAGlobalSlotOnlyWhenNamedAsGlobals) {
    TestContext ctx;
    // The capacity is recorded before interning the keys so the test can show that names made only
    // as property keys never grow the globals table.
    uint32_t slots = ctx->globals_cap;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 5000; ++i) {
        std::string name = "p" + std::to_string(i);
        ids.push_back(intern_key(ctx, name.data(), name.size()));
    }
    EXPECT_EQ(ctx->globals_cap, slots);
    EXPECT_EQ(symbol_find(ctx, "p123"), ids[123]);
    EXPECT_EQ(symbol_text(ctx, ids[4999]), "p4999");
    // Interning a key name as a global keeps its id and must grow the table past that id.
    EXPECT_EQ(intern(ctx, "p4999"), ids[4999]);
    ASSERT_GT(ctx->globals_cap, ids[4999]);
    EXPECT_EQ(ctx->globals[ids[4999]].tag, TAG_UNDEFINED);
    EXPECT_EQ(ctx->globals[ids[2500]].tag, TAG_UNDEFINED); // the slots below it exist too
}

// All 256 byte values, and several multi-byte sequences, must convert to UTF-16 and back
// unchanged. The sequences include an overlong form and an encoded surrogate. A lone 0xFF byte
// maps to the code unit 0xDCFF.
TEST(HostText, BytesSurviveARoundTrip) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    bytes += "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC0\xAF \xED\xA0\x80"; // é € 😀, overlong,
                                                                             // surrogate
    EXPECT_EQ(utf16_to_ansi(ansi_to_utf16(bytes)), bytes);
    EXPECT_EQ(ansi_to_utf16("\xC3\xA9"), u"\u00E9");
    EXPECT_EQ(ansi_to_utf16("\xFF"), u"\xDCFF");
    std::u16string lone = u"a";
    lone += char16_t(0xD800);
    EXPECT_EQ(utf16_to_ansi(lone), "a\xEF\xBF\xBD"); // an unpaired surrogate becomes U+FFFD
}

TEST(HostText, StringToAnsiIsSizedForTheWorstCase) {
    TestContext ctx;
    // Each euro sign needs three bytes, so 3000 code units become 9000 bytes. A non-string value
    // still yields an empty text that the caller frees.
    std::u16string wide(3000, u'\u20AC'); // three bytes each in UTF-8
    Value v;
    make_string_copy(ctx, &v, wide.data(), wide.size());
    char* text = string_to_ansi(ctx, &v);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::strlen(text), 9000u);
    std::free(text);
    Value n = make_int(3);
    text = string_to_ansi(ctx, &n);
    EXPECT_STREQ(text, "");
    std::free(text);
}

TEST(HostText, StringConstructors) {
    TestContext ctx;
    Value v;
    // An empty copy keeps a null chars pointer. The static constructor shares the caller's array
    // and flags it external. The ansi constructor decodes UTF-8, so the six bytes of
    // "h\xC3\xA9llo" become five code units.
    make_string_copy(ctx, &v, nullptr, 0);
    EXPECT_EQ(v.s->length, 0u);
    EXPECT_EQ(v.s->chars, nullptr);
    make_string_ansi(ctx, &v, nullptr, 0);
    EXPECT_EQ(v.s->length, 0u);
    static const char16_t text[] = u"lit";
    make_string_static(ctx, &v, text, 3);
    EXPECT_EQ(v.s->flags, STR_EXTERNAL);
    EXPECT_EQ(v.s->chars, text);
    make_string_ansi(ctx, &v, "h\xC3\xA9llo");
    EXPECT_EQ(v.s->length, 5u);
    EXPECT_EQ(v.s->chars[1], u'\u00E9');
}

} // namespace
} // namespace kelpo
