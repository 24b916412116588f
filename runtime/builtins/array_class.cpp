// The Array class: constructs arrays, answers their "length" and their methods; the per-tag
// class of arrays.
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/array.h"
#include "runtime/builtins/builtin_classes.h"
#include "runtime/builtins/class_support.h"
#include "runtime/call.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/member.h"
#include "runtime/memory.h"
#include "runtime/temp_roots.h"

namespace kelpo {

namespace {

enum ArrayName {
    LENGTH,
    CONCAT,
    JOIN,
    POP,
    PUSH,
    REVERSE,
    SHIFT,
    SLICE,
    SORT,
    SPLICE,
    UNSHIFT,
    NAME_COUNT
};
constexpr const char* kNames[NAME_COUNT] = {"length", "concat",  "join",   "pop",
                                            "push",   "reverse", "shift",  "slice",
                                            "sort",   "splice",  "unshift"};

// Nested joins deeper than this end with "stack overflow" instead of exhausting the native
// stack (join recurses through to_string for arrays held as elements).
constexpr size_t kMaxJoinDepth = 512;
// push stops when the length reaches this.
constexpr uint64_t kPushLimit = 0xFFFFFFFF;

struct ArrayClassData {
    std::array<uint32_t, NAME_COUNT> names{};
    std::vector<const ArrayRec*> joining; // arrays whose join is running, innermost last
};

ArrayClassData* class_data(NativeClass* cls) {
    return static_cast<ArrayClassData*>(cls->user_data);
}

int name_of(NativeClass* cls, uint32_t sym) {
    const auto& names = class_data(cls)->names;
    for (int i = 0; i < NAME_COUNT; ++i)
        if (names[i] == sym) return i;
    return -1;
}

// An integer argument: a TAG_INTEGER whose low 32 bits are read as a signed number.
std::optional<int64_t> int_arg(const Value* args, int64_t n) {
    const Value* v = arg_at(args, n);
    if (!v || v->tag != TAG_INTEGER) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v->i)));
}

// The length for signed index arithmetic (lengths beyond 2^63 are held at the top).
int64_t signed_length(const ArrayRec* rec) {
    constexpr uint64_t top = std::numeric_limits<int64_t>::max();
    return rec->length > top ? static_cast<int64_t>(top) : static_cast<int64_t>(rec->length);
}

Value element_or_undefined(Interp* interp, const Value* a, uint64_t index) {
    const Value* e = array_get(interp, a, index);
    return e ? *e : make_undefined();
}

// ---- construction ------------------------------------------------------------------------

// An array literal's block holds its element count negated, so that [5] is not new Array(5).
void new_array_from_args(Interp* interp, Value* args, Value* out) {
    int64_t n = arg_count(args);
    bool literal = n < 0;
    if (literal) n = -n;
    if (!literal && n == 1 && args[1].tag == TAG_INTEGER) {
        array_new(interp, out, static_cast<uint64_t>(args[1].i));
    } else {
        array_new(interp, out, static_cast<uint64_t>(n));
        for (int64_t i = 1; i <= n; ++i)
            array_set(interp, out, args[i], static_cast<uint64_t>(i - 1));
    }
    ensure_props(interp, *out);
}

void array_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    new_array_from_args(interp, args, out);
}

void array_construct(Interp* interp, NativeClass*, Value* args, Value* out) {
    new_array_from_args(interp, args, out);
}

// ---- join ----------------------------------------------------------------------------------

class JoinGuard {
  public:
    JoinGuard(Interp* interp, ArrayClassData* data, const ArrayRec* rec) : data_(data) {
        auto& active = data->joining;
        if (active.size() >= kMaxJoinDepth ||
            std::find(active.begin(), active.end(), rec) != active.end())
            raise_errorf(interp, "stack overflow");
        active.push_back(rec);
    }
    ~JoinGuard() { data_->joining.pop_back(); }
    JoinGuard(const JoinGuard&) = delete;
    JoinGuard& operator=(const JoinGuard&) = delete;

  private:
    ArrayClassData* data_;
};

struct Element {
    uint64_t index;
    Value value;
};

// The elements below the length in index order.
std::vector<Element> elements_in_order(const ArrayRec* rec) {
    std::vector<Element> items;
    if (array_is_dense(rec)) {
        uint64_t n = std::min(rec->count, rec->length);
        items.reserve(n);
        for (uint64_t i = 0; i < n; ++i) items.push_back({i, rec->items[i]});
        return items;
    }
    array_for_each(rec, [&](uint64_t i, const Value& v) {
        if (i < rec->length) items.push_back({i, v});
    });
    std::sort(items.begin(), items.end(),
              [](const Element& a, const Element& b) { return a.index < b.index; });
    return items;
}

// Text built up to the engine's longest string; beyond it "Out of memory" is raised.
class TextBuilder {
  public:
    explicit TextBuilder(Interp* interp) : interp_(interp) {}
    void append(std::u16string_view s) {
        reserve(s.size(), 1);
        text_ += s;
    }
    void append_repeated(std::u16string_view s, uint64_t times) {
        if (s.empty() || times == 0) return;
        reserve(s.size(), times);
        for (uint64_t i = 0; i < times; ++i) text_ += s;
    }
    const std::u16string& text() const { return text_; }

  private:
    void reserve(uint64_t size, uint64_t times) {
        uint64_t room = kMaxStringLength - text_.size();
        // Text the heap could never hold as a string fails now, not after being built.
        uint64_t heap_units = interp_->heap_limit / 2; // two bytes a unit
        if (heap_units)
            room = std::min(room, heap_units - std::min<uint64_t>(heap_units, text_.size()));
        if (size && times > room / size) raise_out_of_memory(interp_);
    }
    Interp* interp_;
    std::u16string text_;
};

void join(Interp* interp, NativeClass* cls, const Value& self, std::u16string_view sep,
          Value* out) {
    JoinGuard guard(interp, class_data(cls), self.arr);
    Value array = self;
    std::vector<Element> items = elements_in_order(self.arr);
    uint64_t length = self.arr->length;
    // Element texts may come from script (toString of objects): keep what we hold rooted.
    TempRoots roots(interp);
    roots.add(&array);
    for (const Element& e : items) roots.add(&e.value);

    TextBuilder text(interp);
    uint64_t separators = 0; // written so far; element i comes after i of them
    for (const Element& e : items) {
        text.append_repeated(sep, e.index - separators);
        separators = e.index;
        Value s;
        to_string(interp, &e.value, &s);
        text.append(string_view_of(s.s));
    }
    if (length) text.append_repeated(sep, length - 1 - separators);
    make_string_copy(interp, out, text.text().data(), text.text().size());
}

std::u16string text_of(Interp* interp, const Value* v) {
    Value s;
    to_string(interp, v, &s);
    return std::u16string(string_view_of(s.s));
}

// ---- sort ----------------------------------------------------------------------------------

// The ordering of two elements: below 0, 0 or above 0.
class SortOrder {
  public:
    SortOrder(Interp* interp, const Value* comparator, const std::vector<Value>& values)
        : interp_(interp), values_(values) {
        if (comparator && (comparator->tag == TAG_FUNCTION || comparator->tag == TAG_NATIVE)) {
            comparator_ = *comparator;
            scripted_ = true;
            return;
        }
        // Text keys are made once per element rather than once per comparison.
        keys_.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].tag != TAG_UNDEFINED) keys_[i] = text_of(interp, &values[i]);
    }
    const Value* comparator() const { return &comparator_; }

    int compare(size_t a, size_t b) const {
        if (scripted_) return call_comparator(a, b);
        if (values_[a].tag == TAG_UNDEFINED) return 1;
        if (values_[b].tag == TAG_UNDEFINED) return -1;
        int c = keys_[a].compare(keys_[b]);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }

  private:
    int call_comparator(size_t a, size_t b) const {
        Value block[3] = {make_int(2), values_[a], values_[b]};
        // A throw in the comparator ends the sort and reaches the script as thrown.
        if (!call_through(interp_, nullptr, &comparator_, 3, block)) return 0;
        const Value& r = interp_->result;
        if (r.tag == TAG_INTEGER) return r.i < 0 ? -1 : r.i > 0 ? 1 : 0;
        if (r.tag == TAG_FLOAT) {
            if (r.d != r.d) return -1; // NaN counts as less
            return r.d < 0 ? -1 : r.d > 0 ? 1 : 0;
        }
        return 0;
    }

    Interp* interp_;
    const std::vector<Value>& values_;
    Value comparator_ = make_undefined();
    bool scripted_ = false;
    std::vector<std::u16string> keys_;
};

// Stable top-down merge sort of `order[lo, hi)` using `tmp`; a right element is taken first
// only when the comparison says the left one is greater.
void merge_sort(const SortOrder& cmp, std::vector<size_t>& order, std::vector<size_t>& tmp,
                size_t lo, size_t hi) {
    if (hi - lo < 2) return;
    size_t mid = lo + (hi - lo) / 2;
    merge_sort(cmp, order, tmp, lo, mid);
    merge_sort(cmp, order, tmp, mid, hi);
    size_t i = lo, j = mid, k = lo;
    while (i < mid && j < hi)
        tmp[k++] = cmp.compare(order[i], order[j]) > 0 ? order[j++] : order[i++];
    while (i < mid) tmp[k++] = order[i++];
    while (j < hi) tmp[k++] = order[j++];
    std::copy(tmp.begin() + lo, tmp.begin() + hi, order.begin() + lo);
}

void sort(Interp* interp, const Value& self, const Value* comparator) {
    Value array = self;
    std::vector<Value> values;
    values.reserve(array_element_count(self.arr));
    array_for_each(self.arr, [&](uint64_t, const Value& v) { values.push_back(v); });
    // The comparator may run script, change the array and trigger collections: everything
    // this sort holds stays rooted, and no element node is held across a call. The array is
    // written only once the order is complete, so a comparator that throws leaves it as it was.
    TempRoots roots(interp);
    roots.add(&array);
    roots.add(values.data(), values.size());
    SortOrder order(interp, comparator, values);
    roots.add(order.comparator());

    std::vector<size_t> idx(values.size()), tmp(values.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    merge_sort(order, idx, tmp, 0, idx.size());

    std::vector<Value> sorted;
    sorted.reserve(values.size());
    for (size_t i : idx) sorted.push_back(values[i]);
    array_replace_elements(interp, &array, sorted.data(), sorted.size());
}

// ---- the other methods -------------------------------------------------------------------

void concat(Interp* interp, const Value& self, Value* args, Value* out) {
    array_new(interp, out, 0);
    array_copy_into(interp, &self, out, 0);
    uint64_t pos = self.arr->length;
    for (int64_t i = 1, n = arg_count(args); i <= n; ++i) {
        const Value& a = args[i];
        if (a.tag == TAG_ARRAY) {
            uint64_t next;
            if (__builtin_add_overflow(pos, a.arr->length, &next)) break;
            array_copy_into(interp, &a, out, pos);
            pos = next;
        } else {
            array_set(interp, out, a, pos++);
        }
    }
    out->arr->length = pos;
}

void pop(Interp* interp, const Value& self, Value* out) {
    ArrayRec* rec = self.arr;
    if (rec->length == 0) return;
    uint64_t last = rec->length - 1;
    *out = element_or_undefined(interp, &self, last);
    array_remove(interp, &self, last);
    rec->length = last;
}

void push(Interp* interp, const Value& self, Value* args, Value* out) {
    ArrayRec* rec = self.arr;
    for (int64_t i = 1, n = arg_count(args); i <= n && rec->length < kPushLimit; ++i)
        array_append(interp, &self, args[i]);
    *out = make_int(static_cast<int64_t>(rec->length));
}

void shift(Interp* interp, const Value& self, Value* out) {
    ArrayRec* rec = self.arr;
    if (rec->length == 0) return;
    *out = element_or_undefined(interp, &self, 0);
    // Removing element 0 and moving every index down by one is what delete a[0] does.
    array_delete_shift(interp, &self, 0);
}

void slice(Interp* interp, const Value& self, Value* args, Value* out) {
    const ArrayRec* rec = self.arr;
    int64_t length = signed_length(rec);
    int64_t start = int_arg(args, 1).value_or(0);
    int64_t end = int_arg(args, 2).value_or(length);
    if (start < 0) start = std::max<int64_t>(start + length, 0);
    if (end < 0) {
        end += length;
        if (end < 0) end = start;
    }
    uint64_t lo = static_cast<uint64_t>(std::min(start, end));
    uint64_t count = static_cast<uint64_t>(start > end ? start - end : end - start);
    array_new(interp, out, count);
    array_for_each(rec, [&](uint64_t i, const Value& v) {
        if (i >= lo && i - lo < count) array_set(interp, out, v, i - lo);
    });
}

void splice(Interp* interp, const Value& self, Value* args, Value* out) {
    ArrayRec* rec = self.arr;
    int64_t length = signed_length(rec);
    int64_t start = int_arg(args, 1).value_or(0);
    if (start < 0) start = std::max<int64_t>(start + length, 0);
    // Items are inserted at the end at the latest: stored beyond the length they would be
    // out of reach.
    if (start > length) start = length;
    int64_t count = length - start;
    if (auto c = int_arg(args, 2)) count = std::min(std::max<int64_t>(*c, 0), count);
    int64_t items = std::max<int64_t>(arg_count(args) - 2, 0);

    array_new(interp, out, static_cast<uint64_t>(count));
    uint64_t ustart = static_cast<uint64_t>(start);
    array_cut(interp, &self, ustart, static_cast<uint64_t>(count), items - count, out);
    rec->length = rec->length - static_cast<uint64_t>(count) + static_cast<uint64_t>(items);
    for (int64_t i = 0; i < items; ++i)
        array_set(interp, &self, args[3 + i], ustart + static_cast<uint64_t>(i));
}

void unshift(Interp* interp, const Value& self, Value* args, Value* out) {
    int64_t n = arg_count(args);
    if (n > 0) {
        array_shift_indices(interp, &self, n);
        // Each argument is prepended in turn: the last one ends up at index 0.
        for (int64_t i = 1; i <= n; ++i) array_set(interp, &self, args[i], uint64_t(n - i));
    }
    *out = make_int(static_cast<int64_t>(self.arr->length));
}

int invoke_on_array(Interp* interp, NativeClass* cls, const Value& self, uint32_t sym, Value* out,
                    Value* args) {
    if (sym == SYM_TOSTRING) {
        join(interp, cls, self, u",", out);
        return 1;
    }
    switch (name_of(cls, sym)) {
    case CONCAT: concat(interp, self, args, out); return 1;
    case JOIN: {
        std::u16string sep = u",";
        if (const Value* s = arg_at(args, 1)) sep = text_of(interp, s);
        join(interp, cls, self, sep, out);
        return 1;
    }
    case POP: pop(interp, self, out); return 1;
    case PUSH: push(interp, self, args, out); return 1;
    case REVERSE: array_reverse(interp, &self); return 1;
    case SHIFT: shift(interp, self, out); return 1;
    case SLICE: slice(interp, self, args, out); return 1;
    case SORT: sort(interp, self, arg_at(args, 1)); return 1;
    case SPLICE: splice(interp, self, args, out); return 1;
    case UNSHIFT: unshift(interp, self, args, out); return 1;
    default: return 0;
    }
}

int array_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                 Value* args) {
    auto* receiver = static_cast<Value*>(self);
    out->tag = TAG_UNDEFINED;
    if (!receiver) {
        if (sym != SYM_TOSTRING) return 0;
        return_text(interp, out, "[object Array]");
        return 1;
    }
    if (receiver->tag != TAG_ARRAY) return 0;
    return invoke_on_array(interp, cls, *receiver, sym, out, args);
}

// A float length is truncated; beyond the 64-bit range it saturates.
uint64_t length_from_float(double d) {
    if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(d);
}

int array_property(Interp* interp, NativeClass* cls, void* self, uint32_t sym, int put, Value* io) {
    if (name_of(cls, sym) != LENGTH) return 0;
    auto* receiver = static_cast<Value*>(self);
    if (!receiver) {
        if (put) return 0;
        *io = make_int(1);
        return 1;
    }
    if (receiver->tag != TAG_ARRAY) return 0;
    if (!put) {
        *io = make_int(static_cast<int64_t>(receiver->arr->length));
        return 1;
    }
    if (io->tag == TAG_INTEGER)
        array_set_length(interp, receiver, static_cast<uint64_t>(io->i));
    else if (io->tag == TAG_FLOAT && io->d >= 0)
        array_set_length(interp, receiver, length_from_float(io->d));
    return 1; // any other value is ignored
}

void free_class_data(void* p) {
    std::default_delete<ArrayClassData>()(static_cast<ArrayClassData*>(p));
}

} // namespace

void register_array_class(Interp* interp) {
    auto data = std::make_unique<ArrayClassData>();
    for (int i = 0; i < NAME_COUNT; ++i) data->names[i] = intern(interp, kNames[i]);
    NativeClass* cls = new_native_class(interp);
    cls->call = array_call;
    cls->construct = array_construct;
    cls->invoke = array_invoke;
    cls->property = array_property;
    cls->user_data = data.release();
    cls->free_user_data = free_class_data;
    register_global_class(interp, "Array", cls);
    interp->array_length_sym = class_data(cls)->names[LENGTH];
    register_tag_class(interp, TAG_ARRAY, cls);
}

} // namespace kelpo
