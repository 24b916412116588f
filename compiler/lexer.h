// Turns the bytes of a source stream into tokens, one at a time. Source text is 8-bit: every
// byte is one character. Errors go to the diagnostics and end the compilation (CompileError);
// warnings are recorded and lexing goes on.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/compile_options.h"
#include "compiler/token.h"

namespace kelpo {

class Diagnostics;
class ScriptStream;

// Flags of a regular expression literal.
constexpr uint32_t REGEXP_GLOBAL = 1;      // g
constexpr uint32_t REGEXP_IGNORE_CASE = 2; // i
constexpr uint32_t REGEXP_MULTILINE = 4;   // m

struct RegExpLiteral {
    std::u16string pattern; // UTF-16 units, as the RegExp built-in compiles them
    uint32_t flags = 0;
};

class Lexer {
  public:
    Lexer(ScriptStream& source, Diagnostics& diagnostics, FrontEndOptions options = {});

    Token next_token();

    // Reads the body and flags of a regular expression literal whose opening `/` token the
    // parser has just consumed.
    RegExpLiteral scan_regexp_literal();

    // The stream's line counter.
    uint32_t line() const;

  private:
    int read();
    int peek();
    void unread(int c);
    // Consumes `expected` if it comes next.
    bool accept(int expected);

    // Skips white space and comments; returns the first character of the next token.
    int skip_to_token();
    void skip_block_comment();
    void skip_line_comment();

    void scan_identifier(int first, Token& token);
    void scan_number(int first, Token& token);
    void scan_radix_integer(Token& token);
    void scan_string(int quote, Token& token);
    void scan_character(Token& token);
    int32_t scan_operator(int first);

    // The code unit an escape sequence stands for: `\xHH` and `\uHHHH` give that unit, octal
    // escapes their value modulo 256, the rest a character. `c` is the character after the
    // backslash; `literal` names the literal in messages; `start_line` is where it began.
    char16_t scan_escape(int c, const char* literal, uint32_t start_line);
    char16_t scan_hex_escape(const char* literal, uint32_t start_line);
    char16_t scan_unicode_escape(const char* literal, uint32_t start_line);
    char16_t scan_octal_escape(int first);
    [[noreturn]] void unterminated(const char* literal, uint32_t start_line);

    ScriptStream& source_;
    Diagnostics& diagnostics_;
    FrontEndOptions options_;
};

} // namespace kelpo
