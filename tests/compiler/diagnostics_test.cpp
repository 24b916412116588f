/*
 * Checks the diagnostics collector. Warnings and errors are kept as formatted lines in the order
 * they were reported, and an error throws CompileError. text() joins the lines with CRLF, and
 * clear() empties both the lines and the error state. Line numbers print as unsigned 32-bit
 * values.
 */
#include <gtest/gtest.h>

#include "compiler/diagnostics.h"

namespace kelpo {
namespace {

TEST(Diagnostics, LinesInOrderAndErrorsStop) {
    Diagnostics d;
    d.warning(3, "missing ;");
    d.warningf(0, "unknown escape sequence '%c%c'", '\\', 'q');
    EXPECT_FALSE(d.has_error());
    // errorf records its line and count before throwing, so the checks below still see the error.
    EXPECT_THROW(d.errorf(12, "syntax error: %s", "invalid statement"), CompileError);
    EXPECT_TRUE(d.has_error());
    EXPECT_EQ(d.warning_count(), 2u);
    EXPECT_EQ(d.error_count(), 1u);
    ASSERT_EQ(d.lines().size(), 3u);
    EXPECT_EQ(d.lines()[0], "warning: line 3: missing ;");
    EXPECT_EQ(d.lines()[1], "warning: line 0: unknown escape sequence '\\q'");
    EXPECT_EQ(d.lines()[2], "error: line 12: syntax error: invalid statement");
    EXPECT_EQ(d.text(), "warning: line 3: missing ;\r\n"
                        "warning: line 0: unknown escape sequence '\\q'\r\n"
                        "error: line 12: syntax error: invalid statement\r\n");
    d.clear();
    EXPECT_EQ(d.text(), "");
    EXPECT_FALSE(d.has_error());
}

TEST(Diagnostics, LineNumbersAreUnsigned) {
    Diagnostics d;
    d.warning(4294967295u, "w");
    EXPECT_EQ(d.lines()[0], "warning: line 4294967295: w");
}

} // namespace
} // namespace kelpo
