// What the RegExp class keeps: the data of each instance, and the class state shared by all
// instances of one context (the last match operation's input and match table).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "compiler/builtins/regexp_compiled.h"
#include "runtime/value.h"

namespace kelpo {

struct Interp;
struct NativeClass;

// Instance flag bits.
constexpr uint32_t RE_GLOBAL = 1;
constexpr uint32_t RE_IGNORE_CASE = 2;
constexpr uint32_t RE_MULTILINE = 4;
constexpr uint32_t RE_LITERAL = 8; // made from a literal in an image

constexpr size_t kMatchSlots = 256;
using MatchTable = std::array<MatchSlot, kMatchSlots>;

struct RegExpData {
    std::u16string pattern;
    uint32_t flags = 0;
    CompiledRegExp expression;
    int32_t last_index = 0; // never negative
    // A `delete` that arrives while a method of this instance runs (through a conversion that
    // calls script) only marks it; the last user frees it.
    int busy = 0;
    bool disposed = false;

    bool global() const { return flags & RE_GLOBAL; }
    // lastIndex as a search start within a text of `length` units.
    size_t start_in(size_t length) const {
        return std::min(static_cast<size_t>(last_index), length);
    }
};

// The names the class answers, in the order of its name table.
enum RegExpName {
    RN_DOLLAR_1,
    RN_DOLLAR_9 = RN_DOLLAR_1 + 8,
    RN_DOLLAR_UNDERSCORE,
    RN_INPUT,
    RN_LAST_MATCH,
    RN_LAST_PAREN,
    RN_LEFT_CONTEXT,
    RN_MULTILINE,
    RN_RIGHT_CONTEXT,
    RN_GLOBAL,
    RN_IGNORE_CASE,
    RN_LAST_INDEX,
    RN_SOURCE,
    RN_COMPILE,
    RN_EXEC,
    RN_TEST,
    RN_COUNT
};

struct RegExpClassState {
    std::array<uint32_t, RN_COUNT> names{};
    uint32_t index_name = 0; // "index", set on exec results
    Value input{};           // the last match operation's input (marked by the class)
    MatchTable table;        // the last match, absolute positions in `input`
    Value class_object{};    // kept as a collection root for the life of the context

    int name_index(uint32_t sym) const;
    // A match operation that found nothing leaves no positions behind.
    void clear_table() { table.fill(MatchSlot{}); }
};

// Keeps an instance's data alive while a hook uses it.
class RegExpUse {
  public:
    explicit RegExpUse(RegExpData* data) : data_(data) { ++data_->busy; }
    ~RegExpUse();
    RegExpUse(const RegExpUse&) = delete;
    RegExpUse& operator=(const RegExpUse&) = delete;

  private:
    RegExpData* data_;
};
// Frees instance data now, or marks it for its last user.
void release_regexp_data(RegExpData* data);

// The highest slot before the first unmatched one (0 when only the whole match took part).
size_t last_paren_slot(const MatchTable& table);
// The text of [start, end) of a string value; null when the value is not a string or the range
// is not inside it.
void substring_or_null(Interp* interp, const Value& text, int64_t start, int64_t end, Value* out);
// The text of a slot of the class's table in its kept input; null when the slot did not match.
void slot_text(Interp* interp, const RegExpClassState& state, size_t slot, Value* out);

} // namespace kelpo
