/*
 * Implements RegValue, a detached record of name, type and data bytes, together with the byte
 * encoding shared with other callers. Writing the data property encodes a script value through
 * value_bytes; reading it decodes the stored bytes by the record's current type, so changing type
 * reinterprets the same bytes. RegKey builds instances with make_reg_value and reads them back
 * with reg_value_of, which checks the class by its registered name.
 */
#include "hostobj/system/reg_value_class.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/array.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

constexpr const char* kClassName = "RegValue";
enum Name { NAME, TYPE, DATA };

void append_int32(std::string& out, int64_t v) {
    auto u = static_cast<uint32_t>(v);
    // Low byte first, keeping only the low 32 bits: 258 gives bytes 02 01 00 00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

void append_double(std::string& out, double d) {
    char bytes[sizeof d];
    std::memcpy(bytes, &d, sizeof d);
    out.append(bytes, sizeof d);
}

// One scalar's bytes; false for values that have none.
bool scalar_bytes(const Value* v, std::string& out, bool string_terminator) {
    switch (v->tag) {
    case TAG_INTEGER: append_int32(out, v->i); return true;
    case TAG_FLOAT: append_double(out, v->d); return true;
    // A NaN value carries no stored double, so a NaN double's bytes are written instead.
    case TAG_NAN: append_double(out, __builtin_nan("")); return true;
    case TAG_STRING:
        out += string_to_std(v);
        // Only array elements get the terminator, so a lone string stores its text with no 0 byte.
        if (string_terminator) out += '\0';
        return true;
    default: return false;
    }
}

uint32_t read_u32(const std::string& data) {
    uint32_t v = 0;
    // Rebuilds the first four bytes low byte first, reversing append_int32; callers check the size
    // first.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
    return v;
}

void strings_result(Interp* interp, const std::string& data, Value* out) {
    std::vector<std::string_view> strings;
    std::string_view rest = data;
    while (!rest.empty()) {
        size_t end = rest.find('\0');
        std::string_view s = rest.substr(0, end);
        // Stops at the first empty string, so "a\0b\0\0" gives a and b, and a leading 0 byte gives
        // nothing; a last string without a terminator is still taken.
        if (s.empty()) break;
        strings.push_back(s);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    if (strings.empty()) return; // undefined
    array_new(interp, out, 0);
    for (std::string_view s : strings) {
        Value element;
        make_string_ansi(interp, &element, s);
        array_append(interp, out, element);
    }
}

// The data as its type reads.
void data_result(Interp* interp, const RegValueData& rec, Value* out) {
    *out = make_undefined();
    // Unset or empty data reads undefined whatever the type.
    if (!rec.data || rec.data->empty()) return;
    const std::string& data = *rec.data;
    // Types 0, 3 and 6 return every byte as text and 1, 2 and 8 the text before the first 0 byte;
    // 4 reads 32 bits unsigned and 5 signed, so FF FF FF FF gives 4294967295 or -1.
    switch (rec.type) {
    case 0:
    case 3:
    case 6: make_string_ansi(interp, out, data); return;
    case 1:
    case 2:
    case 8:
        make_string_ansi(interp, out, std::string_view(data).substr(0, data.find('\0')));
        return;
    case 4:
        if (data.size() >= 4) *out = make_int(read_u32(data));
        return;
    case 5:
        if (data.size() >= 4) *out = make_int(static_cast<int32_t>(read_u32(data)));
        return;
    case 7: strings_result(interp, data, out); return;
    default: return;
    }
}

int reg_value_property(Interp* interp, NativeClass* cls, void* self, uint32_t sym, int put,
                       Value* io) {
    int name = name_table_index(cls, sym);
    // Unknown names and the class object are left to the runtime.
    if (name < 0 || !self) return 0;
    auto* rec = static_cast<RegValueData*>(self);
    if (put) {
        // Writes of the wrong kind are ignored yet reported handled; data is replaced, not
        // appended, and left unchanged when value_bytes cannot encode the value.
        if (name == NAME && io->tag == TAG_STRING) rec->name = string_to_std(io);
        if (name == TYPE && io->tag == TAG_INTEGER) rec->type = static_cast<uint32_t>(io->i);
        std::string bytes;
        if (name == DATA && value_bytes(interp, io, bytes)) rec->data = std::move(bytes);
        return 1;
    }
    *io = make_undefined();
    if (name == NAME && rec->name) make_string_ansi(interp, io, *rec->name);
    if (name == TYPE) *io = make_int(rec->type);
    if (name == DATA) data_result(interp, *rec, io);
    return 1;
}

int reg_value_invoke(Interp* interp, NativeClass*, void*, uint32_t sym, Value* out, Value*) {
    if (sym != SYM_TOSTRING) return 0;
    make_string_ansi(interp, out, "[object RegValue]");
    return 1;
}

void reg_value_construct(Interp* interp, NativeClass* cls, Value*, Value* out) {
    make_native(interp, out, cls, std::make_unique<RegValueData>().release());
}

void reg_value_dispose(Interp*, NativeClass*, void* data) {
    std::unique_ptr<RegValueData> owner(static_cast<RegValueData*>(data));
}

} // namespace

bool value_bytes(Interp* interp, const Value* v, std::string& out) {
    // An array always succeeds, and elements scalar_bytes cannot encode add no bytes.
    if (v->tag != TAG_ARRAY) return scalar_bytes(v, out, false);
    // The elements present, in index order (a sparse array's length may be huge).
    std::vector<uint64_t> indices;
    array_for_each(v->arr, [&](uint64_t i, Value&) {
        if (i < v->arr->length) indices.push_back(i);
    });
    std::sort(indices.begin(), indices.end());
    for (uint64_t i : indices) scalar_bytes(array_get(interp, v, i), out, true);
    return true;
}

void terminate_multi_string(std::string& bytes) {
    size_t n = bytes.size();
    // Makes the buffer end in two 0 bytes: "a" gets two, "a\0" one, "a\0\0" none, and a lone "\0"
    // gets two more.
    if (n < 2 || bytes[n - 1] != '\0')
        bytes.append(2, '\0');
    else if (bytes[n - 2] != '\0')
        bytes += '\0';
}

void register_reg_value_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->property = reg_value_property;
    cls->invoke = reg_value_invoke;
    cls->construct = reg_value_construct;
    cls->dispose = reg_value_dispose;
    set_name_table(interp, cls, {"name", "type", "data"});
    register_global_class(interp, kClassName, cls);
}

RegValueData* reg_value_of(Interp* interp, const Value* v) {
    // Matches by registered class name, so any other native instance yields null.
    if (!is_instance_of(interp, v, kClassName)) return nullptr;
    return static_cast<RegValueData*>(v->nat->data);
}

void make_reg_value(Interp* interp, Value* out, RegValueData record) {
    NativeClass* cls = global_class(interp, kClassName);
    if (!cls) {
        *out = make_undefined();
        return;
    }
    make_native(interp, out, cls, std::make_unique<RegValueData>(std::move(record)).release());
}

} // namespace kelpo
