/*
 * Gives the source spelling of a token kind for messages: a fixed name for each value kind, a
 * table for the operators, a keyword lookup, the character itself for printable ASCII, and \xNN
 * for anything else.
 */
#include "compiler/token.h"

#include <array>
#include <cstdio>

#include "compiler/keyword_table.h"

namespace kelpo {

std::string token_spelling(int32_t kind) {
    // Indexed by kind - TOK_EQ, so there is one entry per operator kind from TOK_EQ to
    // TOK_STRICT_NE, in enum order.
    static constexpr std::array<const char*, TOK_STRICT_NE - TOK_EQ + 1> kOperators{
        "==", "!=", "<=", ">=", "&&",  "||", "++", "--",  "*=",  "/=",   "%=",  "+=",
        "-=", "&=", "^=", "|=", "<<=", "<<", ">>", ">>>", ">>=", ">>>=", "===", "!=="};
    switch (kind) {
    case TOK_END: return "end of input";
    case TOK_INTEGER: return "integer";
    case TOK_NUMBER: return "number";
    case TOK_STRING: return "string";
    case TOK_IDENT: return "identifier";
    default: break;
    }
    // Example: TOK_SHL (185) gives index 17, which is "<<".
    if (kind >= TOK_EQ && kind <= TOK_STRICT_NE) return kOperators[kind - TOK_EQ];
    std::string_view word = keyword_word(kind);
    if (!word.empty()) return std::string(word);
    // 0x21 to 0x7E leaves out space; '(' (40) gives "(".
    if (kind >= 0x21 && kind < 0x7F) return std::string(1, static_cast<char>(kind));
    char text[8];
    // Masked to a byte, so a kind made from a negative signed byte, such as -1, prints "\xFF", and
    // space prints "\x20".
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(kind) & 0xFF);
    return text;
}

} // namespace kelpo
