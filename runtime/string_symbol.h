// The symbol of a string's text, for property access by a name computed at run time
// (`o[key]`). A string record remembers what the symbol table answered for its text, so that
// repeated accesses with the same record neither encode nor hash the text again.
#pragma once

#include <cstdint>

namespace kelpo {

struct Interp;
struct StringRec;

// The id of the symbol named by the text of `s`, or -1 when that text was never interned (a
// name never interned names no property, so a read needs no new symbol).
int64_t string_symbol_find(Interp* interp, StringRec* s);
// The id of the symbol named by the text of `s`, interning it when needed.
uint32_t string_symbol_intern(Interp* interp, StringRec* s);
// The text of `s` changed in place: what the record remembered no longer holds.
void string_symbol_forget(StringRec* s);

} // namespace kelpo
