// Compile flags and the options the lexer and parser take from them.
#pragma once

#include <cstdint>

namespace kelpo {

// Bits of the 32-bit compile flags word.
constexpr uint32_t CF_REWIND_FOR_LISTING = 0x2;        // rewind the source before a listing
constexpr uint32_t CF_LINE_TABLE = 0x4;                // write the line table into the image
constexpr uint32_t CF_OPTIMIZE_PASSES = 0x1E0;         // the assembler's passes (0x20..0x100)
constexpr uint32_t CF_WARN_SEMICOLON = 0x100000;       // warn about inserted semicolons
constexpr uint32_t CF_WARN_LINE_TERMINATOR = 0x200000; // warn about line feeds in strings

// What the front end (lexer and parser) takes from the flags.
struct FrontEndOptions {
    bool warn_missing_semicolon = false;
    bool warn_line_terminator = false;

    static FrontEndOptions from_flags(uint32_t flags) {
        FrontEndOptions o;
        o.warn_missing_semicolon = (flags & CF_WARN_SEMICOLON) != 0;
        o.warn_line_terminator = (flags & CF_WARN_LINE_TERMINATOR) != 0;
        return o;
    }
};

} // namespace kelpo
