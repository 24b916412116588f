// The native class interface: descriptors of hook routines through which every built-in and
// host class is bound, and the instances that pair a descriptor with native data.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/value.h"

namespace kelpo {

struct Interp;
struct NativeClass;

// Hooks that return int return 1 for handled, 0 for not handled.
using CallHook = void (*)(Interp*, NativeClass*, void* data, Value* out, Value* args);
using InvokeHook = int (*)(Interp*, NativeClass*, void* self, uint32_t sym, Value* out,
                           Value* args);
using PropertyHook = int (*)(Interp*, NativeClass*, void* self, uint32_t sym, int put, Value* io);
using ConstructHook = void (*)(Interp*, NativeClass*, Value* args, Value* out);
using DisposeHook = void (*)(Interp*, NativeClass*, void* data);
using MarkHook = void (*)(Interp*, NativeClass*, void* data);

struct NativeClass {
    void (*finalize)(Interp*, void*); // set by new_native_class
    CallHook call;
    InvokeHook invoke;
    PropertyHook property;
    ConstructHook construct;
    DisposeHook dispose;
    MarkHook mark;
    void* user_data;
    void (*free_user_data)(void*);
    PropTable* prototype;
};

struct NativeInstance {
    void (*finalize)(Interp*, void*); // calls the class's dispose
    NativeClass* cls;
    void* data;
    PropTable* props;
};

// A zeroed descriptor with its finalizer and a fresh prototype table holding "__proto__": null.
NativeClass* new_native_class(Interp* interp);
// A TAG_NATIVE value for `cls` and `data`; with data, the instance gets its own props table
// whose "__proto__" is the class prototype.
void make_native(Interp* interp, Value* out, NativeClass* cls, void* data);

// Registers a global class object of that name; returns the value's slot.
Value* register_global_class(Interp* interp, const char* name, NativeClass* cls);
// Registers the per-tag class of `tag` as well.
void register_tag_class(Interp* interp, uint32_t tag, NativeClass* cls);
// Writes an integer constant into the global of that name (names begin with '$').
void define_constant(Interp* interp, const char* name, int64_t value);
// The class of the global class object `name`, or null.
NativeClass* global_class(Interp* interp, const char* name);
// True when `v` is an instance (or the class object) of the global class `name`.
bool is_instance_of(Interp* interp, const Value* v, const char* name);

// `delete x` on a variable holding an instance: dispose now, forget the data, clear the
// variable. The record's later collection calls dispose again with null data.
void dispose_instance(Interp* interp, Value* variable);

// Argument blocks: element 0 holds the count, elements 1..count the arguments.
inline int64_t arg_count(const Value* args) {
    return args ? args[0].i : 0;
}
// Argument n (1-based), or null when the block has fewer.
inline const Value* arg_at(const Value* args, int64_t n) {
    return n >= 1 && n <= arg_count(args) ? &args[n] : nullptr;
}

// The conventional user data of a class: the symbol ids of its names, interned once, in a
// C-heap array the class frees. Returns the array; index i holds the id of names[i].
uint32_t* intern_name_table(Interp* interp, std::initializer_list<const char*> names);
// Sets a class's user data to such a table (freed with the class).
void set_name_table(Interp* interp, NativeClass* cls, std::initializer_list<const char*> names);
// Position of `sym` in the class's name table, or -1.
int name_table_index(const NativeClass* cls, uint32_t sym);

} // namespace kelpo
