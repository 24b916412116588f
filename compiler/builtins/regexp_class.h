// The RegExp class: regular expressions compiled by Boost.Regex, their methods and the class's
// record of the last match. Regular-expression literals of images are made here too.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/value.h"

namespace kelpo {

struct Interp;
struct NativeClass;
struct RegExpClassState;
struct RegExpData;

// Defines the global "RegExp" (registration step 8) and installs the literal factory.
void register_regexp_class(Interp* interp);

// Makes a RegExp instance of `cls` from `pattern` (an empty one means "^") and the flag bits
// of regexp_state.h. A pattern the library rejects raises "RegExp runtime error: ..." with
// *out null.
void regexp_create(Interp* interp, std::u16string_view pattern, uint32_t flags, NativeClass* cls,
                   Value* out);

// The class state of a RegExp class.
RegExpClassState* regexp_state(NativeClass* cls);
// True for the RegExp class of any context.
bool is_regexp_class(const NativeClass* cls);
// The data of a live RegExp instance, or null for any other value.
RegExpData* regexp_data(const Value* v);
// True when `v` is a RegExp instance whose expression compiled.
bool is_compiled_regexp(const Value* v);

// `re.exec(input)` on a string value that already is the class's input: the match array, or
// null.
void regexp_exec(Interp* interp, RegExpClassState* state, RegExpData* re, const Value& input,
                 Value* out);

} // namespace kelpo
