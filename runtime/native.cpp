/*
 * Builds native class descriptors and instances as collector blocks with finalizers, and registers
 * classes in the interpreter's globals and per-tag table. An instance with data gets its own
 * property table chained to the class prototype. The global class object has no data and so
 * carries no table. When a class is swept, its user data goes to the interpreter's deferred-free
 * list. Instance data reaches the class's dispose hook at collection, or earlier through
 * dispose_instance.
 */
#include "runtime/native.h"

#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/memory.h"
#include "runtime/object.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

// The class's own data is released only after every finalizer of the same sweep has run, so
// that instances swept together with their class still see a whole descriptor.
void finalize_class(Interp* interp, void* payload) {
    auto* cls = static_cast<NativeClass*>(payload);
    if (cls->free_user_data && cls->user_data)
        interp->deferred_frees.emplace_back(cls->user_data, cls->free_user_data);
    cls->user_data = nullptr;
}

void finalize_instance(Interp* interp, void* payload) {
    auto* inst = static_cast<NativeInstance*>(payload);
    if (inst->cls && inst->cls->dispose) inst->cls->dispose(interp, inst->cls, inst->data);
    inst->data = nullptr;
}

PropTable* new_prototype(Interp* interp, PropTable* proto_of) {
    PropTable* t = obj_new(interp);
    // A root prototype stores an explicit null "__proto__" rather than leaving the key absent.
    obj_put(interp, t, SYM_PROTO, proto_of ? make_object(proto_of) : make_null());
    return t;
}

} // namespace

NativeClass* new_native_class(Interp* interp) {
    auto* cls = static_cast<NativeClass*>(gc_alloc_final(interp, sizeof(NativeClass)));
    cls->finalize = finalize_class;
    // Until the class is reachable from a global, a collection cannot happen (there is no
    // safepoint in between), so the prototype may be allocated after the descriptor.
    cls->prototype = new_prototype(interp, nullptr);
    return cls;
}

void make_native(Interp* interp, Value* out, NativeClass* cls, void* data) {
    auto* inst = static_cast<NativeInstance*>(gc_alloc_final(interp, sizeof(NativeInstance)));
    inst->finalize = finalize_instance;
    inst->cls = cls;
    inst->data = data;
    inst->props = nullptr;
    out->tag = TAG_NATIVE;
    out->nat = inst;
    // Only instances with data get a table; register_global_class passes null data, so the class
    // object keeps props null.
    if (data) inst->props = new_prototype(interp, cls->prototype);
}

Value* register_global_class(Interp* interp, const char* name, NativeClass* cls) {
    uint32_t id = intern(interp, name);
    Value v;
    make_native(interp, &v, cls, nullptr);
    interp->globals[id] = v;
    return &interp->globals[id];
}

void register_tag_class(Interp* interp, uint32_t tag, NativeClass* cls) {
    // Tags at or past kTagCount are ignored without notice.
    if (tag < kTagCount) interp->classes[tag] = cls;
}

void define_constant(Interp* interp, const char* name, int64_t value) {
    uint32_t id = intern(interp, name);
    interp->globals[id] = make_int(value);
}

NativeClass* global_class(Interp* interp, const char* name) {
    uint32_t id = intern(interp, name);
    const Value& g = interp->globals[id];
    return g.tag == TAG_NATIVE ? g.nat->cls : nullptr;
}

void dispose_instance(Interp* interp, Value* variable) {
    if (variable->tag != TAG_NATIVE) return;
    NativeInstance* inst = variable->nat;
    // Data and the variable are cleared before dispose runs, so the finalizer that runs when the
    // record is collected receives null rather than the same data again.
    void* data = inst->data;
    inst->data = nullptr;
    *variable = make_undefined();
    if (inst->cls && inst->cls->dispose) inst->cls->dispose(interp, inst->cls, data);
}

uint32_t* intern_name_table(Interp* interp, std::initializer_list<const char*> names) {
    // Slot 0 holds the count so that lookups need nothing else.
    auto* table = static_cast<uint32_t*>(xcalloc(interp, names.size() + 1, sizeof(uint32_t)));
    table[0] = static_cast<uint32_t>(names.size());
    uint32_t i = 1;
    try {
        // If interning raises, the partly filled table is freed before the error continues
        // outward.
        for (const char* name : names) table[i++] = intern(interp, name);
    } catch (...) {
        xfree(table);
        throw;
    }
    // Callers index the names from 0; free_name_table steps back one element to free the block's
    // real start.
    return table + 1;
}

namespace {
void free_name_table(void* p) {
    xfree(static_cast<uint32_t*>(p) - 1);
}
} // namespace

void set_name_table(Interp* interp, NativeClass* cls, std::initializer_list<const char*> names) {
    cls->user_data = intern_name_table(interp, names);
    cls->free_user_data = free_name_table;
}

int name_table_index(const NativeClass* cls, uint32_t sym) {
    const auto* table = static_cast<const uint32_t*>(cls->user_data);
    if (!table) return -1;
    // The count is read from just before the table, so user_data must be a table from
    // intern_name_table; the linear scan returns the first match.
    for (uint32_t i = 0, n = table[-1]; i < n; ++i)
        if (table[i] == sym) return static_cast<int>(i);
    return -1;
}

bool is_instance_of(Interp* interp, const Value* v, const char* name) {
    if (v->tag != TAG_NATIVE || !v->nat->cls) return false;
    // A class-less value was rejected above, so a missing global (null class) never matches.
    return v->nat->cls == global_class(interp, name);
}

} // namespace kelpo
