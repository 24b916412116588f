// The String class: the per-tag class of string values and the global "String".
#pragma once

#include <cstdint>

#include "runtime/value.h"

namespace kelpo {

struct Interp;

void register_string_class(Interp* interp); // "String"

// The regular-expression forms of match, replace, search and split. The RegExp class supplies
// them to its context (set_string_regexp_ops at its registration); until then no value counts
// as a RegExp and those methods answer as for any other argument.
struct StringRegExpOps {
    // True when `v` is a RegExp object the operations below accept.
    bool (*is_regexp)(Interp* interp, const Value* v);
    // "str".match(re): an array (empty for a RegExp without a compiled pattern).
    void (*match)(Interp* interp, const Value* str, const Value* re, Value* out);
    // "str".replace(re, replacement), the replacement being a string.
    void (*replace)(Interp* interp, const Value* str, const Value* re, const Value* replacement,
                    Value* out);
    // "str".search(re): the integer position, or -1.
    void (*search)(Interp* interp, const Value* str, const Value* re, Value* out);
    // "str".split(re, limit): an array of at most `limit` pieces.
    void (*split)(Interp* interp, const Value* str, const Value* re, int64_t limit, Value* out);
};

// Installs the operations in a context. Null removes them.
void set_string_regexp_ops(Interp* interp, const StringRegExpOps* ops);

} // namespace kelpo
