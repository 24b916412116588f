/*
 * Creates collector-managed code blocks and the function values that refer to them; each code
 * block stores a finalizer that frees its C-heap name, code, file name and line table.
 */
#include "runtime/function.h"

#include "runtime/heap.h"
#include "runtime/memory.h"

namespace kelpo {

namespace {

void finalize_code(Interp*, void* payload) {
    auto* fc = static_cast<FunctionCode*>(payload);
    xfree(fc->name);
    xfree(fc->code);
    xfree(fc->file_name);
    xfree(fc->lines);
    // Clearing the freed pointers leaves the block with no dangling references.
    fc->name = fc->file_name = nullptr;
    fc->code = nullptr;
    fc->lines = nullptr;
}

} // namespace

FunctionCode* new_function_code(Interp* interp) {
    auto* fc = static_cast<FunctionCode*>(gc_alloc_final(interp, sizeof(FunctionCode)));
    fc->finalize = finalize_code;
    return fc;
}

void make_function(Interp* interp, Value* out, FunctionCode* code) {
    auto* rec = static_cast<FunctionRec*>(gc_alloc(interp, sizeof(FunctionRec)));
    rec->code = code;
    // A new function value starts with no property table.
    rec->props = nullptr;
    out->tag = TAG_FUNCTION;
    out->fn = rec;
}

} // namespace kelpo
