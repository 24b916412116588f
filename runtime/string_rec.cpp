#include "runtime/string_rec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/ansi.h"
#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/memory.h"

namespace kelpo {

namespace {

StringRec* new_record(Interp* interp, Value* out) {
    auto* rec = static_cast<StringRec*>(gc_alloc(interp, sizeof(StringRec)));
    rec->flags = 0;
    rec->absent_at = 0;
    rec->chars = nullptr;
    rec->length = 0;
    rec->symbol = 0;
    rec->props = nullptr;
    // The record is stored in *out at once so that callers can keep *out rooted.
    out->tag = TAG_STRING;
    out->s = rec;
    return rec;
}

} // namespace

void make_string_static(Interp* interp, Value* out, const char16_t* text, uint32_t length) {
    StringRec* rec = new_record(interp, out);
    rec->flags = STR_EXTERNAL;
    rec->chars = const_cast<char16_t*>(text);
    rec->length = length;
}

StringRec* make_string_uninit(Interp* interp, Value* out, uint64_t length) {
    if (length > kMaxStringLength) raise_out_of_memory(interp);
    // Allocate the buffer first: the record is then the newest block and nothing can be
    // collected in between (collection only happens at safepoints).
    char16_t* chars = length ? static_cast<char16_t*>(gc_alloc(interp, length * 2)) : nullptr;
    StringRec* rec = new_record(interp, out);
    rec->chars = chars;
    rec->length = static_cast<uint32_t>(length);
    return rec;
}

void make_string_copy(Interp* interp, Value* out, const char16_t* text, uint64_t length) {
    StringRec* rec = make_string_uninit(interp, out, length);
    if (length) std::memcpy(rec->chars, text, length * 2);
}

void make_string_ansi(Interp* interp, Value* out, const char* text, size_t byte_length) {
    if (!text || byte_length == 0) {
        make_string_uninit(interp, out, 0);
        return;
    }
    if (byte_length > kMaxStringLength) raise_out_of_memory(interp);
    // Decoding never yields more units than bytes; decode into a collector buffer sized for
    // the worst case, then shrink the recorded length.
    char16_t* chars = static_cast<char16_t*>(gc_alloc(interp, byte_length * 2));
    size_t units = ansi_decode(text, byte_length, chars);
    StringRec* rec = new_record(interp, out);
    rec->chars = chars;
    rec->length = static_cast<uint32_t>(units);
}

void string_concat(Interp* interp, Value* out, StringRec* left_rec, std::u16string_view left,
                   std::u16string_view right) {
    uint64_t la = left.size(), lb = right.size();
    uint64_t length = la + lb;
    if (length > kMaxStringLength) raise_out_of_memory(interp);
    bool growing = left_rec && (left_rec->flags & STR_APPENDABLE) && la;
    if (growing && lb && gc_block_size(left_rec->chars) >= length * 2) {
        // Extend the left buffer: the units past its record's length belong to no record yet.
        std::memcpy(left_rec->chars + la, right.data(), lb * 2);
        char16_t* chars = left_rec->chars;
        left_rec->flags = (left_rec->flags & ~STR_APPENDABLE) | STR_SHARED;
        StringRec* rec = new_record(interp, out);
        rec->flags = STR_APPENDABLE | STR_SHARED;
        rec->chars = chars;
        rec->length = static_cast<uint32_t>(length);
        return;
    }
    // A string that is being appended to gets room to grow (half again, at most 512 Ki units
    // more), so that a loop of appends copies each unit a bounded number of times.
    uint64_t capacity = length;
    if (growing)
        capacity = std::min(kMaxStringLength,
                            length + std::min<uint64_t>(length / 2 + 16, uint64_t(1) << 19));
    char16_t* chars = length ? static_cast<char16_t*>(gc_alloc(interp, capacity * 2)) : nullptr;
    if (la) std::memcpy(chars, left.data(), la * 2);
    if (lb) std::memcpy(chars + la, right.data(), lb * 2);
    StringRec* rec = new_record(interp, out);
    rec->flags = length ? STR_APPENDABLE : 0;
    rec->chars = chars;
    rec->length = static_cast<uint32_t>(length);
}

void string_make_private(Interp* interp, StringRec* s) {
    if (!(s->flags & STR_SHARED)) return;
    char16_t* chars = static_cast<char16_t*>(gc_alloc(interp, size_t(s->length) * 2));
    std::memcpy(chars, s->chars, size_t(s->length) * 2);
    s->chars = chars;
    s->flags &= ~(STR_SHARED | STR_APPENDABLE);
}

char* string_to_ansi(Interp* interp, const Value* value) {
    const char16_t* units = nullptr;
    size_t length = 0;
    if (value->tag == TAG_STRING) {
        units = value->s->chars;
        length = value->s->length;
    }
    auto* out = static_cast<char*>(xmalloc(interp, ansi_encoded_bound(length) + 1));
    if (!out) return nullptr;
    size_t n = length ? ansi_encode(units, length, out) : 0;
    out[n] = '\0';
    return out;
}

std::string string_to_std(const Value* value) {
    if (value->tag != TAG_STRING) return {};
    return utf16_to_ansi(string_view_of(value->s));
}

} // namespace kelpo
