// The command line scripts see: the arguments joined into one line, and the line's items.
#include "hostobj/app/command_line.h"

#include <gtest/gtest.h>

namespace kelpo::app {
namespace {

using Items = std::vector<std::string>;

TEST(CommandLine, ItemsFollowTheQuotingRules) {
    struct Case {
        const char* line;
        Items items;
    };
    const Case cases[] = {
        {"prog \"a b\" 'c'  d", {"a b", "c", "d"}},
        {"\"C:\\My Programs\\p.exe\" x", {"x"}},
        {"prog \t x\ty", {"x\ty"}}, // only a space ends an unquoted item
        {"prog \"\" '' z", {"z"}},  // empty items are left out
        {"prog a\"b c\"", {"a\"b", "c\""}},
        {"prog \"open", {"open"}}, // an unclosed quote runs to the end
        {"prog 'it\"s' \"x'y\"", {"it\"s", "x'y"}},
        {"", {}},
        {"prog", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(command_line_items(c.line), c.items) << c.line;
}

TEST(CommandLine, JoinedArgumentsSplitBackIntoThemselves) {
    std::vector<std::string> argv = {"/opt/my app/proj", "plain", "two words", "tab\there",
                                     "say \"hi\"",       "it's",  ""};
    std::string line = join_command_line(argv);
    EXPECT_EQ(line, "\"/opt/my app/proj\" plain \"two words\" \"tab\there\" 'say \"hi\"' it's "
                    "\"\"");
    EXPECT_EQ(command_line_items(line),
              (Items{"plain", "two words", "tab\there", "say \"hi\"", "it's"}));
}

} // namespace
} // namespace kelpo::app
