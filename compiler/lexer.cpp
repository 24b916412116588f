/*
 * Turns the bytes of a ScriptStream into tokens; a 0 byte marks the end of input. skip_to_token
 * drops blanks, line feeds and comments, then next_token dispatches on the first byte to the
 * scanners for identifiers and keywords, numbers, strings, character constants and operators.
 * scan_regexp_literal is a separate entry point that next_token never reaches. All input passes
 * through read, peek and unread, which keep the stream's line count in step with consumed line
 * feeds. String and pattern text is gathered in LiteralText, and errors and warnings go to the
 * shared Diagnostics.
 */
#include "compiler/lexer.h"

#include <cstdlib>
#include <locale.h>
#include <string_view>

#include "compiler/diagnostics.h"
#include "compiler/keyword_table.h"
#include "compiler/script_stream.h"
#include "runtime/ansi.h"

namespace kelpo {

namespace {

constexpr int kLineFeed = 10;

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_octal_digit(int c) {
    return c >= '0' && c <= '7';
}
bool is_letter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_identifier_start(int c) {
    return is_letter(c) || c == '$' || c == '_';
}
bool is_identifier_part(int c) {
    return is_identifier_start(c) || is_digit(c);
}
// Tab, vertical tab, form feed, carriage return and space. Line feed is tested separately, because
// reading it counts a line.
bool is_blank(int c) {
    return c == 9 || c == 11 || c == 12 || c == 13 || c == 32;
}

// Returns -1 for a non-hex byte, which ends the hex loops and marks a bad escape.
int hex_value(int c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Collects the text of a string or pattern literal: runs of source bytes are host text,
// escapes add their code unit as it is.
class LiteralText {
  public:
    void byte(int c) { bytes_.push_back(static_cast<char>(c)); }
    // Pending bytes are converted first, so the escaped unit lands after them and source order is
    // kept.
    void unit(char16_t u) {
        flush();
        units_.push_back(u);
    }
    void ascii(std::string_view text) { bytes_ += text; }
    // Any bytes still pending are converted before the text is handed over.
    std::u16string take() {
        flush();
        return std::move(units_);
    }

  private:
    void flush() {
        if (bytes_.empty()) return;
        units_ += ansi_to_utf16(bytes_);
        bytes_.clear();
    }
    std::string bytes_;
    std::u16string units_;
};

// A unit that the regular expression syntax would read as an operator; an escape that
// produces one must still match that character itself.
bool is_pattern_syntax(char16_t u) {
    return u < 0x80 && std::string_view("\\.[]()*+?{}|^$-").find(static_cast<char>(u)) !=
                           std::string_view::npos;
}

// The C library's decimal conversion, independent of the process locale.
double decimal_to_double(const std::string& text) {
    // The C locale is created once. If newlocale fails, plain strtod is used, which follows the
    // current locale.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c_locale == locale_t{}) return std::strtod(text.c_str(), nullptr);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

} // namespace

Lexer::Lexer(ScriptStream& source, Diagnostics& diagnostics, FrontEndOptions options)
    : source_(source), diagnostics_(diagnostics), options_(options) {}

uint32_t Lexer::line() const {
    return source_.line();
}

// Every consumed line feed is counted here, wherever it stands; a character pushed back and
// read again must therefore not be a line feed (nothing below pushes one back).
int Lexer::read() {
    int c = source_.read();
    if (c == kLineFeed) source_.count_line();
    // A 0 byte means both end of input and a failed read. It is reported as an error only when the
    // stream says it failed.
    if (c == 0 && source_.failed()) diagnostics_.error(source_.line(), source_.error());
    return c;
}

// Reads and pushes back without counting, so peeking at a line feed leaves the line count alone.
int Lexer::peek() {
    int c = source_.read();
    source_.push_back(c);
    return c;
}

// For a line feed, undoes the line that read() counted, so reading it again counts it only once.
void Lexer::unread(int c) {
    if (c == kLineFeed) source_.set_line(source_.line() - 1);
    source_.push_back(c);
}

// Consumes the next byte only when it matches. A matched line feed is counted by read().
bool Lexer::accept(int expected) {
    if (peek() != expected) return false;
    read();
    return true;
}

// Returns the first byte of a token, or 0. A slash not followed by * or /, or a # not followed by
// !, is returned as is, and the byte after it stays unread.
int Lexer::skip_to_token() {
    for (;;) {
        int c = read();
        if (is_blank(c) || c == kLineFeed) continue;
        if (c == '/') {
            if (accept('*')) {
                skip_block_comment();
                continue;
            }
            if (accept('/')) {
                skip_line_comment();
                continue;
            }
        } else if (c == '#' && accept('!')) {
            skip_line_comment();
            continue;
        }
        return c;
    }
}

void Lexer::skip_block_comment() {
    for (;;) {
        int c = read();
        if (c == 0) return; // an unclosed comment simply ends the input
        if (c == '*' && accept('/')) return;
    }
}

void Lexer::skip_line_comment() {
    for (;;) {
        int c = read();
        // The line feed that ends the comment is consumed here and counted by read().
        if (c == 0 || c == kLineFeed) return;
    }
}

Token Lexer::next_token() {
    Token token;
    int c = skip_to_token();
    // The line where the token starts, after any blanks and comments have been skipped.
    token.line = source_.line();
    if (c == 0) {
        token.kind = TOK_END;
    } else if (is_identifier_start(c)) {
        scan_identifier(c, token);
    } else if (is_digit(c) || (c == '.' && is_digit(peek()))) {
        scan_number(c, token);
    } else if (c == '"' || c == '\'') {
        scan_string(c, token);
    } else if (c == '#' && accept('\'')) {
        scan_character(token);
    } else {
        token.kind = scan_operator(c);
    }
    return token;
}

// Reads the longest run of letters, digits, $ and _, then pushes back the byte that ended it. A
// keyword keeps only its kind, and its text is cleared.
void Lexer::scan_identifier(int first, Token& token) {
    token.text.push_back(static_cast<char>(first));
    for (;;) {
        int c = read();
        if (!is_identifier_part(c)) {
            unread(c);
            break;
        }
        token.text.push_back(static_cast<char>(c));
    }
    int32_t keyword = keyword_kind(token.text);
    if (keyword != 0) {
        token.kind = keyword;
        token.text.clear();
    } else {
        token.kind = TOK_IDENT;
    }
}

// Reached after a leading 0 whose next byte is not ., e or E. 0x1F gives 31 and 017 gives 15. A
// lone 0 gives 0, and so does 09, whose 9 is left for the next token. A bare 0x with no hex digits
// also gives 0.
void Lexer::scan_radix_integer(Token& token) {
    uint64_t value = 0;
    int c = read();
    if (c == 'x' || c == 'X') {
        for (c = read(); hex_value(c) >= 0; c = read())
            value = value * 16 + static_cast<uint64_t>(hex_value(c));
    } else {
        for (; is_octal_digit(c); c = read()) value = value * 8 + static_cast<uint64_t>(c - '0');
    }
    unread(c);
    token.kind = TOK_INTEGER;
    token.integer = static_cast<int64_t>(value); // wraps modulo 2^64 by design
}

// The digits are collected as text and converted once. A plain digit run becomes TOK_INTEGER when
// it fits in int64. Anything longer, and any fraction or exponent, becomes TOK_NUMBER.
void Lexer::scan_number(int first, Token& token) {
    if (first == '0') {
        int c = peek();
        if (c != '.' && c != 'e' && c != 'E') {
            scan_radix_integer(token);
            return;
        }
    }
    std::string text(1, static_cast<char>(first));
    bool is_float = first == '.';
    int c = read();
    for (; is_digit(c); c = read()) text.push_back(static_cast<char>(c));
    // Only a number that does not start with . can take a fraction, so .5.5 stops after .5.
    if (first != '.' && c == '.') {
        is_float = true;
        text.push_back('.');
        for (c = read(); is_digit(c); c = read()) text.push_back(static_cast<char>(c));
    }
    if (c == 'e' || c == 'E') {
        is_float = true;
        text.push_back('e');
        c = read();
        if (c == '+' || c == '-') {
            text.push_back(static_cast<char>(c));
            c = read();
        }
        // A missing exponent digit is reported, but the text gathered so far is still converted.
        if (!is_digit(c))
            diagnostics_.error(source_.line(), "invalid exponent part in a decimal literal");
        for (; is_digit(c); c = read()) text.push_back(static_cast<char>(c));
    }
    unread(c);

    if (!is_float) {
        // An integer constant while the value stays below 2^63.
        uint64_t value = 0;
        bool fits = true;
        for (char d : text) {
            uint64_t digit = static_cast<uint64_t>(d - '0');
            // Tests value * 10 + digit <= INT64_MAX without overflowing. 9223372036854775807
            // passes on its last digit 7, while 9223372036854775808 fails and becomes a double.
            if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) {
                fits = false;
                break;
            }
            value = value * 10 + digit;
        }
        if (fits) {
            token.kind = TOK_INTEGER;
            token.integer = static_cast<int64_t>(value);
            return;
        }
    }
    token.kind = TOK_NUMBER;
    token.number = decimal_to_double(text);
}

// Reports the error at the line where the literal began, not where the input ended.
[[noreturn]] void Lexer::unterminated(const char* literal, uint32_t start_line) {
    diagnostics_.errorf(start_line, "unterminated %s constant", literal);
}

// Reads exactly two bytes: \x41 gives 0x41. An end of input among them is an unterminated literal.
// A non-hex byte is reported at the current line.
char16_t Lexer::scan_hex_escape(const char* literal, uint32_t start_line) {
    int c1 = read();
    int c2 = read();
    if (c1 == 0 || c2 == 0) unterminated(literal, start_line);
    if (hex_value(c1) < 0 || hex_value(c2) < 0)
        diagnostics_.errorf(source_.line(), "illegal character '%s%c%c'", "\\x", c1, c2);
    return static_cast<char16_t>(hex_value(c1) * 16 + hex_value(c2));
}

char16_t Lexer::scan_unicode_escape(const char* literal, uint32_t start_line) {
    int c[4];
    for (int& d : c) d = read();
    for (int d : c)
        if (d == 0) unterminated(literal, start_line);
    for (int d : c)
        if (hex_value(d) < 0)
            diagnostics_.errorf(source_.line(), "illegal unicode character '%s%c%c%c%c'", "\\u",
                                c[0], c[1], c[2], c[3]);
    unsigned unit = 0;
    for (int d : c) unit = unit * 16 + static_cast<unsigned>(hex_value(d));
    return static_cast<char16_t>(unit);
}

char16_t Lexer::scan_octal_escape(int first) {
    // Up to 3 digits in all after a digit 1-7, up to 3 more after a 0.
    unsigned value = static_cast<unsigned>(first - '0');
    int more = first == '0' ? 3 : 2;
    int c = read();
    for (; more > 0 && is_octal_digit(c); --more, c = read())
        value = value * 8 + static_cast<unsigned>(c - '0');
    unread(c);
    // Keeps only the low 8 bits: \777 is 511 and yields 0xFF.
    return static_cast<char16_t>(value & 0xFF);
}

// Maps the byte after a backslash to one code unit; 0 means the input ended inside the literal. 8
// and 9, like other unknown bytes, draw a warning and stand for themselves, so \q gives q.
char16_t Lexer::scan_escape(int c, const char* literal, uint32_t start_line) {
    switch (c) {
    case 0: unterminated(literal, start_line);
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    case '"':
    case '\'':
    case '?':
    case '\\': return static_cast<char16_t>(c);
    case 'x': return scan_hex_escape(literal, start_line);
    case 'u': return scan_unicode_escape(literal, start_line);
    default: break;
    }
    if (is_octal_digit(c)) return scan_octal_escape(c);
    diagnostics_.warningf(source_.line(), "unknown escape sequence '%c%c'", '\\', c);
    return static_cast<unsigned char>(c);
}

// A raw line feed stays in the text and draws at most one warning per literal. A backslash before
// a line feed drops both bytes.
void Lexer::scan_string(int quote, Token& token) {
    const uint32_t start_line = source_.line();
    bool warned = false;
    token.kind = TOK_STRING;
    LiteralText text;
    for (;;) {
        int c = read();
        if (c == quote) break;
        if (c == 0) unterminated("string", start_line);
        if (c == kLineFeed) {
            if (options_.warn_line_terminator && !warned) {
                warned = true;
                // read() has already counted the line feed, so the line it ended is one less.
                diagnostics_.warningf(source_.line() - 1,
                                      "ECMAScript don't allow line terminators in %s constants",
                                      "string");
            }
            text.byte(c);
            continue;
        }
        if (c == '\\') {
            c = read();
            if (c == kLineFeed) continue; // line continuation
            char16_t unit = scan_escape(c, "string", start_line);
            // An unknown escape of a non-ASCII byte keeps that byte as source text.
            if (c >= 0x80)
                text.byte(c);
            else
                text.unit(unit);
            continue;
        }
        text.byte(c);
    }
    token.units = text.take();
}

// #'A' yields 65. The byte or escape is sign-extended from 8 bits, so #'\xFF' gives -1. A missing
// closing quote is reported at the current line.
void Lexer::scan_character(Token& token) {
    const uint32_t start_line = source_.line();
    int c = read();
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\') byte = static_cast<unsigned char>(scan_escape(read(), "character", start_line));
    if (read() != '\'') diagnostics_.error(source_.line(), "illegal character");
    token.kind = TOK_INTEGER;
    token.integer = static_cast<signed char>(byte);
}

// Each case consumes as many bytes as it can: >>>= gives TOK_USHR_ASSIGN and >>= gives
// TOK_SHR_ASSIGN. Any other byte is returned as its own value, sign-extended above 127.
int32_t Lexer::scan_operator(int first) {
    // The longer operator when `next` follows, else the shorter one.
    auto pick = [this](int next, int32_t longer, int32_t shorter) {
        return accept(next) ? longer : shorter;
    };
    switch (first) {
    case '=':
        if (accept('=')) return pick('=', TOK_STRICT_EQ, TOK_EQ);
        return '=';
    case '!':
        if (accept('=')) return pick('=', TOK_STRICT_NE, TOK_NE);
        return '!';
    case '<':
        if (accept('=')) return TOK_LE;
        if (accept('<')) return pick('=', TOK_SHL_ASSIGN, TOK_SHL);
        return '<';
    case '>':
        if (accept('=')) return TOK_GE;
        if (accept('>')) {
            if (accept('>')) return pick('=', TOK_USHR_ASSIGN, TOK_USHR);
            return pick('=', TOK_SHR_ASSIGN, TOK_SHR);
        }
        return '>';
    case '&':
        if (accept('&')) return TOK_AND;
        return pick('=', TOK_AND_ASSIGN, '&');
    case '|':
        if (accept('|')) return TOK_OR;
        return pick('=', TOK_OR_ASSIGN, '|');
    case '+':
        if (accept('+')) return TOK_INC;
        return pick('=', TOK_ADD_ASSIGN, '+');
    case '-':
        if (accept('-')) return TOK_DEC;
        return pick('=', TOK_SUB_ASSIGN, '-');
    case '*': return pick('=', TOK_MUL_ASSIGN, '*');
    case '/': return pick('=', TOK_DIV_ASSIGN, '/');
    case '%': return pick('=', TOK_MOD_ASSIGN, '%');
    case '^': return pick('=', TOK_XOR_ASSIGN, '^');
    default: return static_cast<signed char>(first);
    }
}

// Reads from just after the opening slash to the next unescaped slash, then the flags. Escapes the
// pattern syntax understands are kept as backslash pairs, so \/ neither ends the literal nor loses
// its backslash. Control escapes become their units.
RegExpLiteral Lexer::scan_regexp_literal() {
    const uint32_t start_line = source_.line();
    const char* literal = "regular expression";
    RegExpLiteral result;
    LiteralText pattern;
    for (;;) {
        int c = read();
        if (c == '/') break;
        if (c == 0) unterminated(literal, start_line);
        if (c != '\\') {
            pattern.byte(c);
            continue;
        }
        c = read();
        switch (c) {
        case 0: unterminated(literal, start_line);
        case kLineFeed: break; // line continuation
        case 'f': pattern.unit(u'\f'); break;
        case 'n': pattern.unit(u'\n'); break;
        case 'r': pattern.unit(u'\r'); break;
        case 't': pattern.unit(u'\t'); break;
        case 'v': pattern.unit(u'\v'); break;
        // \0 goes through scan_escape, where it is read as an octal escape.
        case '0':
        case 'x':
        case 'u': {
            // The unit stands for itself: `/\x2E/` matches a full stop only.
            const char16_t unit = scan_escape(c, literal, start_line);
            if (is_pattern_syntax(unit)) pattern.unit(u'\\');
            pattern.unit(unit);
            break;
        }
        // \cX is kept as written, and X is whatever byte comes next.
        case 'c': {
            int d = read();
            if (d == 0) unterminated(literal, start_line);
            pattern.ascii("\\c");
            pattern.byte(d);
            break;
        }
        default:
            pattern.byte('\\');
            pattern.byte(c);
            break;
        }
    }
    // Flags may repeat and come in any order. The first other byte is pushed back and ends the
    // literal.
    for (;;) {
        int c = read();
        if (c == 'g') {
            result.flags |= REGEXP_GLOBAL;
        } else if (c == 'i') {
            result.flags |= REGEXP_IGNORE_CASE;
        } else if (c == 'm') {
            result.flags |= REGEXP_MULTILINE;
        } else {
            unread(c);
            break;
        }
    }
    result.pattern = pattern.take();
    return result;
}

} // namespace kelpo
