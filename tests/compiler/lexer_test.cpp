/*
 * Drives the lexer over in-memory sources and compares the tokens and diagnostics it produces as
 * compact text. lex() pulls tokens until TOK_END, renders each with describe() and joins the
 * diagnostics into one string; a CompileError ends the loop but keeps what was reported.
 * Parameterized suites cover identifiers, numbers, strings, character constants, operators,
 * comments and errors. Regular expression bodies are read by calling scan_regexp_literal right
 * after the '/' token.
 */
#include <charconv>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/diagnostics.h"
#include "compiler/lexer.h"
#include "compiler/script_stream.h"

namespace kelpo {
namespace {

std::string quote_units(std::u16string_view units) {
    std::string out = "\"";
    for (char16_t c : units) {
        char hex[8];
        // In the escaped branches, the comma operator runs snprintf first and then appends the
        // filled buffer.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            out += static_cast<char>(c);
        else if (c < 0x100)
            out += (std::snprintf(hex, sizeof hex, "\\x%02X", c), hex);
        else
            out += (std::snprintf(hex, sizeof hex, "\\u%04X", c), hex);
    }
    return out + "\"";
}

// Identifiers, integers, numbers and strings get a kind prefix and their value. Every other kind,
// keywords and operators included, prints as its token_spelling, and with_line adds @ and the
// zero-based line.
std::string describe(const Token& t, bool with_line) {
    std::string s;
    switch (t.kind) {
    case TOK_IDENT: s = "id:" + t.text; break;
    case TOK_INTEGER: s = "int:" + std::to_string(t.integer); break;
    case TOK_NUMBER: {
        char text[64];
        // to_chars without a format gives the shortest text that reads back as the same double,
        // such as 1500 for 1.5e3 or inf for an overflow.
        auto r = std::to_chars(text, text + sizeof text, t.number);
        s = "num:" + std::string(text, r.ptr);
        break;
    }
    case TOK_STRING: s = "str:" + quote_units(t.units); break;
    default: s = token_spelling(t.kind); break;
    }
    if (with_line) s += "@" + std::to_string(t.line);
    return s;
}

struct LexResult {
    std::string tokens;      // space-separated, end of input not shown
    std::string diagnostics; // lines joined by '|'
};

std::string joined(const Diagnostics& d) {
    std::string out;
    for (const std::string& line : d.lines()) out += (out.empty() ? "" : "|") + line;
    return out;
}

LexResult lex(std::string_view source, bool with_lines = false, FrontEndOptions options = {}) {
    ScriptStream stream = ScriptStream::from_string(source);
    Diagnostics diagnostics;
    Lexer lexer(stream, diagnostics, options);
    LexResult result;
    // The guard bounds the loop at 10000 tokens, far more than any source here yields. An error
    // throws after it is recorded, so the tokens read before it still come back.
    try {
        for (int guard = 0; guard < 10000; ++guard) {
            Token t = lexer.next_token();
            if (t.kind == TOK_END) break;
            if (!result.tokens.empty()) result.tokens += ' ';
            result.tokens += describe(t, with_lines);
        }
    } catch (const CompileError&) {
    }
    result.diagnostics = joined(diagnostics);
    return result;
}

struct TokenCase {
    const char* source;
    const char* tokens;
};

class LexerTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(LexerTokens, Stream) {
    // Each token case must also lex without a warning or error.
    LexResult r = lex(GetParam().source);
    EXPECT_EQ(r.tokens, GetParam().tokens) << "source: " << GetParam().source;
    EXPECT_EQ(r.diagnostics, "");
}

// Only reserved words print bare. instanceof, If and iff stay identifiers, undefined prints bare,
// and a digit starts a number, so 9a is two tokens.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, LexerTokens,
    ::testing::Values(TokenCase{"a $b _c9 $_", "id:a id:$b id:_c9 id:$_"},
                      TokenCase{"instanceof undefined If iff",
                                "id:instanceof undefined id:If id:iff"},
                      TokenCase{"class const debugger enum export extends import super",
                                "class const debugger enum export extends import super"},
                      TokenCase{"break continue delete else for function if in new return",
                                "break continue delete else for function if in new return"},
                      TokenCase{"this typeof var void while with case catch default do",
                                "this typeof var void while with case catch default do"},
                      TokenCase{"finally switch throw try null true false",
                                "finally switch throw try null true false"},
                      TokenCase{"a9b", "id:a9b"}, TokenCase{"9a", "int:9 id:a"}));

// A leading 0 makes an octal literal that ends at the first non-octal digit, so 08 is 0 then 8,
// 0777 is 511 and a bare 0x is 0. Hex wraps modulo 2^64 and prints signed. A decimal integer past
// INT64_MAX becomes a number, and the minus sign is a separate token.
INSTANTIATE_TEST_SUITE_P(
    Numbers, LexerTokens,
    ::testing::Values(TokenCase{"x = 08", "id:x = int:0 int:8"}, TokenCase{"0", "int:0"},
                      TokenCase{"0777 0x1F 0XaB", "int:511 int:31 int:171"},
                      TokenCase{"0x", "int:0"}, TokenCase{"0x1g", "int:1 id:g"},
                      TokenCase{"0xFFFFFFFFFFFFFFFF", "int:-1"},
                      TokenCase{"0x1FFFFFFFFFFFFFFFF", "int:-1"}, // wraps modulo 2^64
                      TokenCase{"9223372036854775807", "int:9223372036854775807"},
                      TokenCase{"9223372036854775808", "num:9223372036854775808"},
                      TokenCase{"123456789012345678901234567890", "num:1.2345678901234568e+29"},
                      TokenCase{"5. .5 0.25 1.5e3 2E-2 3e+1 0e0",
                                "num:5 num:0.5 num:0.25 num:1500 num:0.02 num:30 num:0"},
                      TokenCase{"1e400 1e-400", "num:inf num:0"}, TokenCase{"5..x", "num:5 . id:x"},
                      TokenCase{"a.b", "id:a . id:b"}, TokenCase{". 5", ". int:5"},
                      TokenCase{"-1", "- int:1"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, LexerTokens,
    ::testing::Values(
        TokenCase{R"("abc" 'd"e' "f'g" "")", R"(str:"abc" str:"d\x22e" str:"f'g" str:"")"},
        TokenCase{R"("\u4e2d" "\u00E9" "\uD800" "\u0000")",
                  R"(str:"\u4E2D" str:"\xE9" str:"\uD800" str:"\x00")"},
        TokenCase{R"("\101" "\0101")", R"(str:"A" str:"A")"},
        TokenCase{R"("\1011")", R"(str:"A1")"}, TokenCase{R"("\01011")", R"(str:"A1")"},
        TokenCase{R"("\400" "\08")", R"(str:"\x00" str:"\x008")"},
        TokenCase{R"("\a\b\f\n\r\t\v")", R"(str:"\x07\x08\x0C\x0A\x0D\x09\x0B")"},
        TokenCase{R"("\"\'\?\\")", R"(str:"\x22'?\x5C")"},
        TokenCase{R"("\x41\x4a\xfF")", R"(str:"AJ\xFF")"}, TokenCase{"\"a\\\nb\"", R"(str:"ab")"},
        TokenCase{"\"a\nb\"", R"(str:"a\x0Ab")"},
        // Source bytes are host text (UTF-8; a stray byte is kept as its escape unit), while
        // escapes give their unit, also next to such bytes.
        TokenCase{"\"\xC3\xA9\" \"\xE9\" \"\xC3\\xA9\"",
                  R"(str:"\xE9" str:"\uDCE9" str:"\uDCC3\xA9")"},
        TokenCase{R"("\351\xe9")", R"(str:"\xE9\xE9")"}));

INSTANTIATE_TEST_SUITE_P(
    Characters, LexerTokens,
    ::testing::Values(TokenCase{"#'a'", "int:97"}, TokenCase{R"(#'\n')", "int:10"},
                      TokenCase{"#'\xE9'", "int:-23"}, TokenCase{R"(#'\xff')", "int:-1"},
                      TokenCase{R"(#'\u4e2d' #'\u00e9')", "int:45 int:-23"}, // a signed byte
                      TokenCase{R"(#'\101' #'\'' #''')", "int:65 int:39 int:39"},
                      TokenCase{"# x", "# id:x"}, TokenCase{"#x", "# id:x"}));

// The longest operator is taken first, so a+++b is ++ then + and a>>>==b is >>>= then =. A byte
// that starts no token becomes a token spelled as its escape.
INSTANTIATE_TEST_SUITE_P(
    Operators, LexerTokens,
    ::testing::Values(TokenCase{"= == === ! != !== < <= << <<= > >= >> >>= >>> >>>=",
                                "= == === ! != !== < <= << <<= > >= >> >>= >>> >>>="},
                      TokenCase{"& && &= | || |= + ++ += - -- -= * *= / /= % %= ^ ^=",
                                "& && &= | || |= + ++ += - -- -= * *= / /= % %= ^ ^="},
                      TokenCase{"( ) [ ] { } ; , : ? . ~ @", "( ) [ ] { } ; , : ? . ~ @"},
                      TokenCase{"a+++b", "id:a ++ + id:b"}, TokenCase{"a====b", "id:a === = id:b"},
                      TokenCase{"a>>>==b", "id:a >>>= = id:b"},
                      TokenCase{"\xFF\x80", "\\xFF \\x80"}));

// An unterminated block comment just ends the input, #! begins a line comment anywhere, and a /
// with nothing after it is the division token.
INSTANTIATE_TEST_SUITE_P(
    Comments, LexerTokens,
    ::testing::Values(TokenCase{"a /* b */ c", "id:a id:c"}, TokenCase{"a /* b", "id:a"},
                      TokenCase{"a /* b **/ c", "id:a id:c"}, TokenCase{"a // b\nc", "id:a id:c"},
                      TokenCase{"#!/bin/kelpo\nx", "id:x"}, TokenCase{"a #! b\nc", "id:a id:c"},
                      TokenCase{"a /", "id:a /"}, TokenCase{"a\0b", "id:a"}));

// 0xFF becomes kind -1, the byte as a signed char, and after the input is exhausted, repeated
// calls keep returning TOK_END.
TEST(Lexer, NegativeKindsForHighBytes) {
    ScriptStream stream = ScriptStream::from_string("\xFF");
    Diagnostics diagnostics;
    Lexer lexer(stream, diagnostics);
    EXPECT_EQ(lexer.next_token().kind, -1);
    EXPECT_EQ(lexer.next_token().kind, TOK_END);
    EXPECT_EQ(lexer.next_token().kind, TOK_END);
}

TEST(Lexer, LineNumbers) {
    // Lines count from 0, with \r\n counting once and a lone \r not at all. Newlines inside
    // comments, strings, continuations and character constants still advance the line of the
    // tokens after them.
    EXPECT_EQ(lex("a // comment\nb", true).tokens, "id:a@0 id:b@1");
    EXPECT_EQ(lex("a\r\nb\rc", true).tokens, "id:a@0 id:b@1 id:c@1");
    EXPECT_EQ(lex("/* 1\n2\n */ x", true).tokens, "id:x@2");
    EXPECT_EQ(lex("\"a\nb\" c", true).tokens, "str:\"a\\x0Ab\"@0 id:c@1");
    EXPECT_EQ(lex("\"a\\\nb\" c", true).tokens, "str:\"ab\"@0 id:c@1");
    EXPECT_EQ(lex("x\n\ny\n", true).tokens, "id:x@0 id:y@2");
    EXPECT_EQ(lex("1\n2.5\n#'\n'", true).tokens, "int:1@0 num:2.5@1 int:10@2");

    ScriptStream stream = ScriptStream::from_string("a\n\n");
    Diagnostics diagnostics;
    Lexer lexer(stream, diagnostics);
    lexer.next_token();
    Token end = lexer.next_token();
    EXPECT_EQ(end.kind, TOK_END);
    EXPECT_EQ(end.line, 2u); // the counter when the input ended
}

TEST(Lexer, LongIdentifierAndString) {
    // Both are far longer than any small fixed buffer (100000 and 1048576 characters) and must
    // come through whole.
    std::string name(100000, 'n');
    std::string text(1 << 20, 's');
    LexResult r = lex(name + " \"" + text + "\"");
    EXPECT_EQ(r.tokens, "id:" + name + " str:\"" + text + "\"");
}

struct ErrorCase {
    const char* source;
    const char* diagnostics;
};

class LexerErrors : public ::testing::TestWithParam<ErrorCase> {};

// Input ending inside an escape counts as an unterminated constant.
TEST_P(LexerErrors, Message) {
    EXPECT_EQ(lex(GetParam().source).diagnostics, GetParam().diagnostics)
        << "source: " << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    All, LexerErrors,
    ::testing::Values(
        ErrorCase{"1e", "error: line 0: invalid exponent part in a decimal literal"},
        ErrorCase{"x\n1.5e+;", "error: line 1: invalid exponent part in a decimal literal"},
        ErrorCase{"0e", "error: line 0: invalid exponent part in a decimal literal"},
        ErrorCase{"\"abc", "error: line 0: unterminated string constant"},
        ErrorCase{"x\n'ab\ncd\n", "error: line 1: unterminated string constant"},
        ErrorCase{R"("\x4g")", R"(error: line 0: illegal character '\x4g')"},
        ErrorCase{"\n\"\\xg\n\"", "error: line 2: illegal character '\\xg\n'"},
        ErrorCase{R"("\u12x4")", R"(error: line 0: illegal unicode character '\u12x4')"},
        ErrorCase{R"("\x4)", "error: line 0: unterminated string constant"},
        ErrorCase{R"("\u004)", "error: line 0: unterminated string constant"},
        ErrorCase{"\"\\", "error: line 0: unterminated string constant"},
        ErrorCase{"#'ab'", "error: line 0: illegal character"},
        ErrorCase{"#'", "error: line 0: illegal character"},
        ErrorCase{"#'\\x", "error: line 0: unterminated character constant"},
        ErrorCase{"#'\\", "error: line 0: unterminated character constant"},
        ErrorCase{
            R"("\q" "\8")",
            R"(warning: line 0: unknown escape sequence '\q'|warning: line 0: unknown escape sequence '\8')"}));

TEST(Lexer, UnknownEscapeKeepsTheCharacter) {
    // An unknown escape warns and keeps its character without the backslash.
    LexResult r = lex(R"("a\qb")");
    EXPECT_EQ(r.tokens, R"(str:"aqb")");
    EXPECT_EQ(r.diagnostics, R"(warning: line 0: unknown escape sequence '\q')");
    // A backslash before a non-ASCII byte leaves the byte as source text.
    EXPECT_EQ(lex("\"\\\xC3\xA9\"").tokens, R"(str:"\xE9")");
}

TEST(Lexer, LineTerminatorWarningOnlyWhenAsked) {
    const char* source = "x\n\"a\nb\nc\" \"d\ne\"";
    EXPECT_EQ(lex(source).diagnostics, "");
    FrontEndOptions options;
    options.warn_line_terminator = true;
    LexResult r = lex(source, false, options);
    EXPECT_EQ(r.tokens, R"(id:x str:"a\x0Ab\x0Ac" str:"d\x0Ae")");
    EXPECT_EQ(r.diagnostics,
              "warning: line 1: ECMAScript don't allow line terminators in string constants|"
              "warning: line 3: ECMAScript don't allow line terminators in string constants");
}

// The regular expression body is scanned on the parser's request, after its `/` token.
struct RegExpCase {
    const char* source; // starts with '/'
    const char16_t* pattern;
    // g, i and m set bits 1, 2 and 4. A repeated g is accepted, and x ends the flags in /gimgx.
    uint32_t flags;
    const char* after; // tokens after the literal
};

class LexerRegExp : public ::testing::TestWithParam<RegExpCase> {};

TEST_P(LexerRegExp, Body) {
    const RegExpCase& c = GetParam();
    ScriptStream stream = ScriptStream::from_string(c.source);
    Diagnostics diagnostics;
    Lexer lexer(stream, diagnostics);
    // next_token must return the '/' before scan_regexp_literal reads the body and flags;
    // next_token then resumes after the flags.
    ASSERT_EQ(lexer.next_token().kind, '/');
    RegExpLiteral r = lexer.scan_regexp_literal();
    EXPECT_EQ(quote_units(r.pattern), quote_units(c.pattern)) << c.source;
    EXPECT_EQ(r.flags, c.flags) << c.source;
    std::string rest;
    for (Token t = lexer.next_token(); t.kind != TOK_END; t = lexer.next_token())
        rest += (rest.empty() ? "" : " ") + describe(t, false);
    EXPECT_EQ(rest, c.after);
    EXPECT_TRUE(diagnostics.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    All, LexerRegExp,
    ::testing::Values(RegExpCase{R"(/a\/b/g)", u"a\\/b", 1, ""},
                      RegExpCase{R"(/a\\/ x)", u"a\\\\", 0, "id:x"},
                      RegExpCase{R"(/\d+\s\1/gimgx)", u"\\d+\\s\\1", 7, "id:x"},
                      RegExpCase{R"(/\f\n\r\t\v/)", u"\f\n\r\t\v", 0, ""},
                      RegExpCase{R"(/\x41\u0042\101/m)", u"AB\\101", 4, ""},
                      RegExpCase{R"(/\cA[/]/i.x)", u"\\cA[", 0,
                                 "] / id:i . id:x"}, // no class syntax
                      RegExpCase{"/a\\\nb\nc/", u"ab\nc", 0, ""},
                      // Escapes give their unit; one the pattern syntax would read as an
                      // operator keeps a backslash so that it matches itself.
                      RegExpCase{R"(/\xE9\u4e2d\uD800/)", u"\u00E9\u4E2D\xD800", 0, ""},
                      RegExpCase{R"(/\x2E\x5c\u002a\x2D\x2F/)", u"\\.\\\\\\*\\-/", 0, ""},
                      RegExpCase{"/\xC3\xA9|\\u00e9/", u"\u00E9|\u00E9", 0, ""}));

TEST(Lexer, RegExpLineCountingAndErrors) {
    {
        // A regexp spanning a newline advances the line for the next token.
        ScriptStream stream = ScriptStream::from_string("/a\nb/ x");
        Diagnostics diagnostics;
        Lexer lexer(stream, diagnostics);
        lexer.next_token();
        lexer.scan_regexp_literal();
        EXPECT_EQ(lexer.next_token().line, 1u);
    }
    // Sources with no closing / must throw and report the line of the opening slash. This includes
    // sources cut off inside an escape or ending after a newline.
    for (const char* source : {"/abc", "/a\\", "/a\\c", "/a\\x4", "x\n/a\n"}) {
        ScriptStream stream = ScriptStream::from_string(source);
        Diagnostics diagnostics;
        Lexer lexer(stream, diagnostics);
        Token slash = lexer.next_token();
        // In the last source x comes first, so the next token is the slash.
        if (slash.kind != '/') slash = lexer.next_token();
        EXPECT_THROW(lexer.scan_regexp_literal(), CompileError) << source;
        ASSERT_EQ(diagnostics.lines().size(), 1u);
        EXPECT_EQ(diagnostics.lines()[0], "error: line " + std::to_string(slash.line) +
                                              ": unterminated regular expression constant");
    }
}

} // namespace
} // namespace kelpo
