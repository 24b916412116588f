// Member access on every kind of value: `.name`, `[key]` and `delete`, with the class hooks,
// per-value property tables and prototype fallbacks.
#pragma once

#include <cstdint>

#include "runtime/value.h"

namespace kelpo {

struct Interp;
struct PropTable;

// Reads v.key; non-zero when found. `sp` and `pc` are stored into the context before any
// class hook runs (they locate errors the hook raises).
int get_property(Interp* interp, const Value* v, uint32_t key, Value* out, Value* sp = nullptr,
                 const uint32_t* pc = nullptr);
// Assigns an existing member; 1 when assigned, 0 when there is no such member.
int put_property(Interp* interp, const Value* v, uint32_t key, const Value& value,
                 Value* sp = nullptr, const uint32_t* pc = nullptr);

// v.key as a script reads it: undefined and a warning when absent.
void get_member(Interp* interp, const Value* v, uint32_t key, Value* out);
// v.key = value as a script stores it: creates the member where the rules allow.
void set_member(Interp* interp, const Value* v, uint32_t key, const Value& value);
// c[k] and c[k] = value.
void get_element(Interp* interp, const Value* c, const Value* k, Value* out);
void set_element(Interp* interp, const Value* c, const Value* k, const Value& value);
// delete o.name and delete c[k].
void delete_member(Interp* interp, const Value* v, uint32_t key);
void delete_element(Interp* interp, const Value* c, const Value* k);

// The address of a value's own property table field (strings, arrays, functions), or null
// for values that have none.
PropTable** props_field(const Value& v);
// The value's own table, created on first use with "__proto__" = the class prototype.
PropTable* ensure_props(Interp* interp, const Value& v);

} // namespace kelpo
