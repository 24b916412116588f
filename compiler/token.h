// Tokens of Kelpo Script source. A character that begins no longer token is a token of its
// own whose kind is the character's code taken as a signed byte, so the grammar compares
// kinds with character literals: kind == '('.
#pragma once

#include <cstdint>
#include <string>

namespace kelpo {

enum TokenKind : int32_t {
    TOK_END = 128,
    TOK_INTEGER = 129,
    TOK_NUMBER = 130,
    TOK_STRING = 131,
    TOK_IDENT = 132,
    // Keywords.
    TOK_BREAK = 133,
    TOK_CONTINUE = 134,
    TOK_DELETE = 135,
    TOK_ELSE = 136,
    TOK_FOR = 137,
    TOK_FUNCTION = 138,
    TOK_IF = 139,
    TOK_IN = 140,
    TOK_NEW = 141,
    TOK_RETURN = 142,
    TOK_THIS = 143,
    TOK_TYPEOF = 144,
    TOK_VAR = 145,
    TOK_VOID = 146,
    TOK_WHILE = 147,
    TOK_WITH = 148,
    TOK_CASE = 149,
    TOK_CATCH = 150,
    TOK_CLASS = 151,
    TOK_CONST = 152,
    TOK_DEBUGGER = 153,
    TOK_DEFAULT = 154,
    TOK_DO = 155,
    TOK_ENUM = 156,
    TOK_EXPORT = 157,
    TOK_EXTENDS = 158,
    TOK_FINALLY = 159,
    TOK_IMPORT = 160,
    TOK_SUPER = 161,
    TOK_SWITCH = 162,
    TOK_THROW = 163,
    TOK_TRY = 164,
    TOK_NULL = 165,
    TOK_TRUE = 166,
    TOK_FALSE = 167,
    // Operators of more than one character.
    TOK_EQ = 168,          // ==
    TOK_NE = 169,          // !=
    TOK_LE = 170,          // <=
    TOK_GE = 171,          // >=
    TOK_AND = 172,         // &&
    TOK_OR = 173,          // ||
    TOK_INC = 174,         // ++
    TOK_DEC = 175,         // --
    TOK_MUL_ASSIGN = 176,  // *=
    TOK_DIV_ASSIGN = 177,  // /=
    TOK_MOD_ASSIGN = 178,  // %=
    TOK_ADD_ASSIGN = 179,  // +=
    TOK_SUB_ASSIGN = 180,  // -=
    TOK_AND_ASSIGN = 181,  // &=
    TOK_XOR_ASSIGN = 182,  // ^=
    TOK_OR_ASSIGN = 183,   // |=
    TOK_SHL_ASSIGN = 184,  // <<=
    TOK_SHL = 185,         // <<
    TOK_SHR = 186,         // >>
    TOK_USHR = 187,        // >>>
    TOK_SHR_ASSIGN = 188,  // >>=
    TOK_USHR_ASSIGN = 189, // >>>=
    TOK_STRICT_EQ = 190,   // ===
    TOK_STRICT_NE = 191,   // !==
    TOK_UNDEFINED = 192,
};

struct Token {
    int32_t kind = TOK_END;
    uint32_t line = 0;   // line counter when the token's first character was read
    int64_t integer = 0; // TOK_INTEGER
    double number = 0;   // TOK_NUMBER
    std::string text;    // TOK_IDENT
    // TOK_STRING: the UTF-16 units of the constant. Source bytes are host text; an escape
    // gives its unit exactly (NULs made by escapes included).
    std::u16string units;
};

// How a kind is written in source: "==", "while", "(" ...; "end of input", "integer",
// "number", "string", "identifier" for the value kinds; "\xNN" for other bytes.
std::string token_spelling(int32_t kind);

} // namespace kelpo
