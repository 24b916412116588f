#include "runtime/loader.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/error.h"
#include "runtime/function.h"
#include "runtime/fuse.h"
#include "runtime/heap.h"
#include "runtime/image.h"
#include "runtime/interp.h"
#include "runtime/linker.h"
#include "runtime/memory.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

constexpr uint32_t kConstGrowth = 1024;
constexpr char kAnonPrefix[] = "@F_";

// "@F_<n>" names are rebased by the image's anonymous-function base so that anonymous
// functions of different images stay distinct. Returns the name to intern.
std::string rebased_name(const std::string& name, int32_t anon_base, bool* is_anon = nullptr) {
    if (is_anon) *is_anon = false;
    if (name.compare(0, 3, kAnonPrefix) != 0 || name.size() == 3) return name;
    uint64_t n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > UINT32_MAX) return name;
        n = n * 10 + uint64_t(name[i] - '0');
    }
    if (is_anon) *is_anon = true;
    return kAnonPrefix + std::to_string(uint32_t(uint64_t(uint32_t(anon_base)) + n));
}

void append_constant(Interp* interp, const Value& v) {
    if (interp->const_count == interp->const_cap) {
        uint64_t cap = uint64_t(interp->const_cap) + kConstGrowth;
        if (cap > (uint64_t(1) << 28)) raise_out_of_memory(interp);
        interp->consts = static_cast<Value*>(xrealloc(interp, interp->consts, cap * sizeof(Value)));
        interp->const_cap = static_cast<uint32_t>(cap);
    }
    interp->consts[interp->const_count++] = v;
}

void load_constant(Interp* interp, const ConstDesc& c, int32_t anon_base) {
    // The pool keeps every constant (and a string constant's text) until the context is
    // freed: a script that evaluates new text without end meets the heap limit.
    uint64_t text_bytes = c.tag == CONST_STRING ? (uint64_t(c.text.size()) + 1) * 2 : 0;
    charge_lasting(interp, sizeof(Value) + text_bytes);
    Value v = make_undefined();
    switch (c.tag) {
    case CONST_NULL: v = make_null(); break;
    case CONST_NAN: v = make_nan(); break;
    case CONST_BOOLEAN: v = make_bool(c.flag); break;
    case CONST_INTEGER: v = make_int(c.integer); break;
    case CONST_FLOAT: v = make_float(c.number); break;
    case CONST_STRING: {
        // The text belongs to the constant pool, outside the collector.
        auto text = std::make_unique<char16_t[]>(c.text.size() + 1);
        std::memcpy(text.get(), c.text.data(), c.text.size() * 2);
        make_string_static(interp, &v, text.get(), static_cast<uint32_t>(c.text.size()));
        interp->const_texts.push_back(std::move(text));
        break;
    }
    case CONST_SYMBOL: v = make_symbol(intern(interp, rebased_name(c.name, anon_base))); break;
    case CONST_REGEXP:
        if (!interp->make_regexp) raise_errorf(interp, "Unimplemented Kelpo Script bytecode");
        interp->make_regexp(interp, interp->regexp_data, &v, c.text.data(),
                            static_cast<uint32_t>(c.text.size()), static_cast<uint32_t>(c.integer));
        break;
    default: break;
    }
    append_constant(interp, v);
}

// Decodes the image and checks every function before anything is linked; raises
// "invalid image: ..." or "Unimplemented Kelpo Script bytecode".
void decode_and_check(Interp* interp, const Image& image, DecodedImage& decoded,
                      std::vector<FunctionShape>& shapes) {
    std::string error;
    bool ok = decode_image(image, decoded, error);
    if (ok && decoded.unknown_const_tag >= 0 && image.loaded_in != interp->serial) {
        print_warning(interp, "Unimplemented Kelpo Script bytecode");
        raise_errorf(interp, "Unimplemented Kelpo Script bytecode");
    }
    if (ok && decoded.unknown_line_record >= 0)
        raise_errorf(interp, "Unimplemented Kelpo Script bytecode");
    if (ok) shapes.resize(decoded.functions.size());
    const std::vector<uint8_t>& code = image.section(SEC_CODE);
    for (size_t i = 0; ok && i < decoded.functions.size(); ++i) {
        const FunctionDesc& f = decoded.functions[i];
        ok = check_function(code.data() + f.offset, f.end - f.offset, decoded.constants, shapes[i],
                            error);
        if (!ok) error = "function \"" + std::string(f.name.substr(0, 200)) + "\": " + error;
    }
    if (!ok) raise_errorf(interp, "invalid image: %s", error.c_str());
}

// Everything run_image does, under its protective record: a failure anywhere (out of memory
// while checking a huge image included) fails the run.
void check_link_and_run(Interp* interp, void* arg) {
    Image& image = *static_cast<Image*>(arg);
    DecodedImage decoded;
    std::vector<FunctionShape> shapes;
    decode_and_check(interp, image, decoded, shapes);

    bool first = image.loaded_in != interp->serial;
    if (first) {
        image.const_base = interp->const_count;
        image.anon_base = interp->anon_fn_count;
        // An image counts as loaded only with all its constants: after a failure (out of
        // memory, say) the pool drops the ones loaded so far and a later run loads anew.
        try {
            for (size_t k = 0; k < decoded.constants.size(); ++k)
                load_constant(interp, decoded.constant(k), image.anon_base);
        } catch (...) {
            interp->const_count = image.const_base;
            throw;
        }
        image.loaded_in = interp->serial;
    }
    std::vector<uint32_t> symbol_ids(decoded.constants.size());
    for (size_t k = 0; k < decoded.constants.size(); ++k)
        if (decoded.constants.tag(k) == CONST_SYMBOL)
            symbol_ids[k] = interp->consts[image.const_base + k].u;

    const std::vector<uint8_t>& code = image.section(SEC_CODE);
    Value main_fn = make_undefined();
    for (size_t i = 0; i < decoded.functions.size(); ++i) {
        const FunctionDesc& f = decoded.functions[i];
        FunctionCode* fc =
            link_function(interp, code.data() + f.offset, f.end - f.offset, image.const_base,
                          symbol_ids, decoded, f.offset, shapes[i]);
        fuse_function(interp, fc);
        fc->name = static_cast<char*>(xmalloc(interp, f.name.size() + 1));
        std::memcpy(fc->name, f.name.data(), f.name.size());
        fc->name[f.name.size()] = '\0';
        Value fn;
        make_function(interp, &fn, fc);
        if (f.name == ".main") {
            main_fn = fn;
            // Until it runs, the top-level code is reachable from nowhere; collections only
            // happen inside the run, where the loop keeps it on the stack.
            continue;
        }
        bool anon;
        uint32_t id = intern(interp, rebased_name(std::string(f.name), image.anon_base, &anon));
        if (anon && first) interp->anon_fn_count++;
        interp->globals[id] = fn;
    }
    if (main_fn.tag == TAG_FUNCTION) {
        Value args[1] = {make_int(0)};
        Value self = make_null();
        interp->executor(interp, &self, &main_fn, 1, args);
    }
}

// A function whose linked code contains `address` (first word exclusive, end exclusive).
FunctionCode* code_containing(const Value& v, const uint32_t* address) {
    if (v.tag != TAG_FUNCTION || !v.fn->code) return nullptr;
    FunctionCode* fc = v.fn->code;
    if (fc->code && address > fc->code && address < fc->code + fc->word_count) return fc;
    return nullptr;
}

FunctionCode* find_code(Interp* interp, const uint32_t* address) {
    if (!address) return nullptr;
    for (uint32_t i = 0; i < interp->globals_cap; ++i)
        if (FunctionCode* fc = code_containing(interp->globals[i], address)) return fc;
    for (Value* slot = interp->saved_sp + 1; slot <= stack_top_slot(interp); ++slot)
        if (FunctionCode* fc = code_containing(*slot, address)) return fc;
    return nullptr;
}

} // namespace

int run_image(Interp* interp, Image* image) {
    return protect(interp, check_link_and_run, image);
}

const char* name_at_pc(Interp* interp, const uint32_t* address) {
    FunctionCode* fc = find_code(interp, address);
    return fc && fc->name ? fc->name : ".main";
}

const char* line_at_pc(Interp* interp, uint32_t* line) {
    FunctionCode* fc = find_code(interp, interp->saved_pc);
    if (!fc || !fc->file_name) return nullptr;
    uint32_t word = static_cast<uint32_t>(interp->saved_pc - fc->code);
    *line = 0;
    for (uint32_t i = 0; i < fc->line_count && fc->lines[i].word <= word; ++i)
        *line = fc->lines[i].line;
    return fc->file_name;
}

} // namespace kelpo
