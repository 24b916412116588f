/*
 * Tests build_call_block and parse_call_block, which write a mapping name, a function name and the
 * arguments as strings each ended by a NUL, with an empty string closing the list, and read such a
 * block back. Parsing accepts a block whose final empty string is missing and stops at the first
 * empty argument, but refuses an empty function name or any string without its NUL.
 */
#include "platform/call_block.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace kelpo::platform;
using Strings = std::vector<std::string>;

// The string_view length counts embedded NULs, so every byte of the literal is copied.
std::vector<uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(CallBlock, BuildsTheStringsEachEndedByANulAndAnEmptyOneAtTheEnd) {
    // The empty middle argument is left out of the block, since an empty string would end the
    // list: 3+1, 1+1, 3+1, 1+1 and the closing NUL make 13 bytes.
    EXPECT_EQ(build_call_block({"map", "f", {"a b", "", "c"}}),
              bytes(std::string_view("map\0f\0a b\0c\0\0", 13)));
    EXPECT_EQ(build_call_block({"map", "f", {}}), bytes(std::string_view("map\0f\0\0", 7)));
    auto parsed = parse_call_block(build_call_block({"m", "fn", {"x", "y"}}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->mapping, "m");
    EXPECT_EQ(parsed->function, "fn");
    EXPECT_EQ(parsed->arguments, (Strings{"x", "y"}));
}

TEST(CallBlock, ParsesWhatSendersWriteAndRefusesWhatIsMalformed) {
    struct Case {
        std::string_view block;
        bool valid;
        Strings arguments;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"m\0f\0a\0b\0\0"sv, true, {"a", "b"}},
        {"m\0f\0\0"sv, true, {}},
        {"m\0f\0"sv, true, {}}, // the final empty string left out
        {"m\0f\0a\0"sv, true, {"a"}},
        {"m\0f\0a\0\0ignored\0"sv, true, {"a"}}, // the list ends at the empty string
        {"\0f\0\0"sv, true, {}},                 // no mapping: the reply goes nowhere
        {""sv, false, {}},
        {"m"sv, false, {}},
        {"m\0f"sv, false, {}},       // function name without its NUL
        {"m\0\0a\0\0"sv, false, {}}, // empty function name
        {"m\0f\0a"sv, false, {}},    // argument without its NUL
    };
    for (const Case& c : cases) {
        auto parsed = parse_call_block(bytes(c.block));
        // PrintToString shows the embedded NULs escaped, so a failing case can be told apart.
        ASSERT_EQ(parsed.has_value(), c.valid) << testing::PrintToString(std::string(c.block));
        if (parsed) {
            EXPECT_EQ(parsed->arguments, c.arguments);
        }
    }
}

} // namespace
