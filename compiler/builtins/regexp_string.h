// The String methods whose pattern is a RegExp: match, search, split and replace. The String
// class hands over its receiver (a string value) and the RegExp argument; the RegExp class
// installs these as the String class's regular-expression operations.
#pragma once

#include <cstdint>

#include "runtime/value.h"

namespace kelpo {

struct Interp;

// `text.match(re)`: the class's input becomes text; not global, as re.exec(text); global, the
// array of every match's text (empty when nothing matched).
void regexp_string_match(Interp* interp, const Value* text, const Value* re, Value* out);
// `text.search(re)`: the start of the first match from lastIndex, or -1.
void regexp_string_search(Interp* interp, const Value* text, const Value* re, Value* out);
// `text.split(re, limit)`: the pieces between matches, at most `limit` (none for a limit of
// 0 or less, as with a string separator); the class's state does not change.
void regexp_string_split(Interp* interp, const Value* text, const Value* re, int64_t limit,
                         Value* out);
// `text.replace(re, replacement)`: each match (the first only, when not global) replaced by
// the replacement with its $ codes expanded.
void regexp_string_replace(Interp* interp, const Value* text, const Value* re,
                           const Value* replacement, Value* out);

} // namespace kelpo
