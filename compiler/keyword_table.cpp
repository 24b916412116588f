/*
 * Maps reserved words to token kinds using a fixed 36-entry table. A 32-bucket chained hash index
 * over the table is built on the first lookup and then only read. Lookups reject impossible
 * lengths, hash the word with name_hash and walk one bucket's chain. The reverse mapping scans the
 * table in order.
 */
#include "compiler/keyword_table.h"

#include <array>

#include "compiler/token.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

struct Keyword {
    std::string_view word;
    int32_t kind;
};

constexpr std::array<Keyword, 36> kKeywords{{
    {"break", TOK_BREAK},
    {"continue", TOK_CONTINUE},
    {"delete", TOK_DELETE},
    {"else", TOK_ELSE},
    {"for", TOK_FOR},
    {"function", TOK_FUNCTION},
    {"if", TOK_IF},
    {"in", TOK_IN},
    {"new", TOK_NEW},
    {"return", TOK_RETURN},
    {"this", TOK_THIS},
    {"typeof", TOK_TYPEOF},
    {"var", TOK_VAR},
    {"void", TOK_VOID},
    {"while", TOK_WHILE},
    {"with", TOK_WITH},
    {"case", TOK_CASE},
    {"catch", TOK_CATCH},
    {"class", TOK_CLASS},
    {"const", TOK_CONST},
    {"debugger", TOK_DEBUGGER},
    {"default", TOK_DEFAULT},
    {"do", TOK_DO},
    {"enum", TOK_ENUM},
    {"export", TOK_EXPORT},
    {"extends", TOK_EXTENDS},
    {"finally", TOK_FINALLY},
    {"import", TOK_IMPORT},
    {"super", TOK_SUPER},
    {"switch", TOK_SWITCH},
    {"throw", TOK_THROW},
    {"try", TOK_TRY},
    {"null", TOK_NULL},
    {"true", TOK_TRUE},
    {"false", TOK_FALSE},
    {"undefined", TOK_UNDEFINED},
}};

// With 36 entries, every index fits in int8_t; kNone ends a chain.
constexpr size_t kBuckets = 32;
constexpr int8_t kNone = -1;

// A chained hash table over kKeywords: bucket heads and next links are indices.
struct Table {
    std::array<int8_t, kBuckets> head;
    std::array<int8_t, kKeywords.size()> next;

    // Each entry is pushed onto the front of its bucket's chain, so later entries come first.
    // Because all words differ, chain order does not change any result.
    Table() {
        head.fill(kNone);
        next.fill(kNone);
        for (size_t i = 0; i < kKeywords.size(); ++i) {
            size_t b = name_hash(kKeywords[i].word) % kBuckets;
            next[i] = head[b];
            head[b] = static_cast<int8_t>(i);
        }
    }
};

const Table& table() {
    // A function-local static, so the index is built once, on the first call.
    static const Table t;
    return t;
}

} // namespace

int32_t keyword_kind(std::string_view word) {
    // No keyword is longer than 9 bytes; long identifiers need not be hashed.
    if (word.size() < 2 || word.size() > 9) return 0;
    const Table& t = table();
    // Words that share a bucket are told apart by a full comparison at each chain entry.
    for (int8_t i = t.head[name_hash(word) % kBuckets]; i != kNone; i = t.next[i])
        if (kKeywords[i].word == word) return kKeywords[i].kind;
    return 0;
}

// Linear scan of the table in its written order. An unknown kind returns an empty view.
std::string_view keyword_word(int32_t kind) {
    for (const Keyword& k : kKeywords)
        if (k.kind == kind) return k.word;
    return {};
}

} // namespace kelpo
