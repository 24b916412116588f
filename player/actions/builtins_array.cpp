// Array.
#include <algorithm>
#include <cmath>

#include "player/actions/interpreter.h"
#include "player/movie.h"

namespace kelpo::player::actions {
namespace {

// Bit flags for sort and sortOn. install_array_builtins publishes the same values as
// Array.CASEINSENSITIVE and the other constants.
enum SortFlag {
    CaseInsensitive = 1,
    Descending = 2,
    UniqueSort = 4,
    ReturnIndexedArray = 8,
    Numeric = 16
};

// Null for any self that is not an Array object; each method below then returns undefined or works
// on nothing.
Object* self_array(const Value& self) {
    return self.is_object() && self.object->kind == Kind::Array ? self.object : nullptr;
}

std::string join(Interpreter& m, Object* array, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < array->elements.size(); ++i) {
        if (i) text += separator;
        const Value& v = array->elements[i];
        // Null and undefined never reach to_string. From version 7 undefined is written
        // "undefined"; before that its slot stays empty. Null is always written "null", so [1,
        // undefined, null] joins as "1,,null" before version 7.
        if (!v.is_nullish())
            text += m.to_string(v);
        else if (m.version() >= 7 && v.is_undefined())
            text += "undefined";
        else if (v.is_null())
            text += "null";
    }
    return text;
}

// Negative indexes count from the end, and every result is clamped to 0..size. With size 5, -2
// gives 3, -9 gives 0 and 7 gives 5; NaN gives 0.
long clamp_index(double index, size_t size) {
    if (std::isnan(index)) return 0;
    long n = long(size);
    long i = clamp_int(index);
    if (i < 0) i = std::max(0L, n + i);
    return std::min(i, n);
}

int compare_values(Interpreter& m, const Value& a, const Value& b, int flags) {
    // In a numeric compare, a NaN on either side is neither less nor greater, so it compares equal
    // to everything.
    if (flags & Numeric) {
        double x = m.to_number(a), y = m.to_number(b);
        if (x < y) return -1;
        return x > y ? 1 : 0;
    }
    std::string x = m.to_string(a), y = m.to_string(b);
    if (flags & CaseInsensitive) {
        x = lower_ascii(std::move(x));
        y = lower_ascii(std::move(y));
    }
    // The strings are compared byte by byte, after their ASCII letters are lowered for
    // CASEINSENSITIVE.
    return x.compare(y) < 0 ? -1 : x == y ? 0 : 1;
}

// Sorts the array (or returns the sorted order) by a comparison of element pairs.
Value sort_by(Interpreter& m, Object* array, int flags,
              const std::function<int(const Value&, const Value&)>& compare) {
    // Indexes are sorted rather than values, so RETURNINDEXEDARRAY can report original positions,
    // and the array is not touched until the order is final.
    std::vector<size_t> order(array->elements.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    bool duplicate = false;
    // stable_sort keeps equal elements in their first order. DESCENDING flips the test rather than
    // reversing the result, so ties keep that order too.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int c = compare(array->elements[a], array->elements[b]);
        // Any pair of distinct elements found equal marks a duplicate. With UNIQUESORT the call
        // then returns 0 and leaves the array as it was.
        if (c == 0 && a != b) duplicate = true;
        return (flags & Descending) ? c > 0 : c < 0;
    });
    if ((flags & UniqueSort) && duplicate) return Value::from(0);
    if (flags & ReturnIndexedArray) {
        std::vector<Value> indices;
        // For ["b","a","b"] with flags 8 the result is [1,0,2], and the array keeps its own order.
        for (size_t i : order) indices.push_back(Value::from(double(i)));
        return Value::from(m.new_array(std::move(indices)));
    }
    std::vector<Value> sorted;
    for (size_t i : order) sorted.push_back(array->elements[i]);
    array->elements = std::move(sorted);
    return Value::from(array);
}

Value sort(Interpreter& m, Value self, std::vector<Value>& args) {
    Object* array = self_array(self);
    if (!array) return {};
    Value fn = arg(args, 0);
    int flags = 0;
    // A function as the first argument is the comparator. It is called with an undefined this,
    // only the sign of its number counts, and the flags come from the second argument. Otherwise
    // the first argument is the flags, for example 18 for NUMERIC|DESCENDING.
    if (fn.is_object() && fn.object->is_function()) {
        flags = args.size() > 1 ? m.to_int(args[1]) : 0;
        return sort_by(m, array, flags, [&](const Value& a, const Value& b) {
            double r = m.to_number(m.call(fn, Value{}, {a, b}));
            return r < 0 ? -1 : r > 0 ? 1 : 0;
        });
    }
    flags = fn.is_undefined() ? 0 : m.to_int(fn);
    return sort_by(m, array, flags,
                   [&](const Value& a, const Value& b) { return compare_values(m, a, b, flags); });
}

Value sort_on(Interpreter& m, Value self, std::vector<Value>& args) {
    Object* array = self_array(self);
    if (!array) return {};
    std::vector<std::string> fields;
    Value names = arg(args, 0);
    // Field names come from an array argument or from a single value. With none, every pair
    // compares equal and the order stays as it was.
    if (names.is_object() && names.object->kind == Kind::Array) {
        for (const Value& v : names.object->elements) fields.push_back(m.to_string(v));
    } else if (!names.is_undefined()) {
        fields.push_back(m.to_string(names));
    }
    int flags = args.size() > 1 ? m.to_int(args[1]) : 0;
    return sort_by(m, array, flags, [&](const Value& a, const Value& b) {
        for (const std::string& field : fields) {
            // Fields are tried in order and the first one that differs decides; each is compared
            // with the same flags.
            int c = compare_values(m, m.get_member(a, field), m.get_member(b, field), flags);
            if (c) return c;
        }
        return 0;
    });
}

Value splice(Interpreter& m, Value self, std::vector<Value>& args) {
    Object* array = self_array(self);
    if (!array || args.empty()) return {};
    auto& e = array->elements;
    long start = clamp_index(m.to_number(args[0]), e.size());
    // Without a count, everything from start to the end is removed. A negative count becomes 0,
    // and any count is capped at what remains. With 5 elements, splice(-2) removes the last two,
    // and splice(1, 10, "x") removes four and puts "x" at index 1.
    long count = args.size() > 1 ? long(std::max(0, clamp_int(m.to_number(args[1]))))
                                 : long(e.size()) - start;
    count = std::min(count, long(e.size()) - start);
    std::vector<Value> removed(e.begin() + start, e.begin() + start + count);
    e.erase(e.begin() + start, e.begin() + start + count);
    // Inserted arguments go where the removed run began, and the removed values come back as a new
    // array.
    if (args.size() > 2) e.insert(e.begin() + start, args.begin() + 2, args.end());
    return Value::from(m.new_array(std::move(removed)));
}

void install_array_methods(Interpreter& m, Object* proto) {
    m.method(proto, "push", [](Interpreter&, Value self, std::vector<Value>& args) {
        Object* a = self_array(self);
        if (!a) return Value{};
        a->elements.insert(a->elements.end(), args.begin(), args.end());
        return Value::from(double(a->elements.size()));
    });
    m.method(proto, "pop", [](Interpreter&, Value self, std::vector<Value>&) {
        Object* a = self_array(self);
        if (!a || a->elements.empty()) return Value{};
        Value v = a->elements.back();
        a->elements.pop_back();
        return v;
    });
    m.method(proto, "shift", [](Interpreter&, Value self, std::vector<Value>&) {
        Object* a = self_array(self);
        if (!a || a->elements.empty()) return Value{};
        Value v = a->elements.front();
        a->elements.erase(a->elements.begin());
        return v;
    });
    m.method(proto, "unshift", [](Interpreter&, Value self, std::vector<Value>& args) {
        Object* a = self_array(self);
        if (!a) return Value{};
        a->elements.insert(a->elements.begin(), args.begin(), args.end());
        return Value::from(double(a->elements.size()));
    });
    m.method(proto, "join", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Object* a = self_array(self);
        if (!a) return Value{};
        return Value::from(
            join(m, a, args.empty() || args[0].is_undefined() ? "," : m.to_string(args[0])));
    });
    m.method(proto, "toString", [](Interpreter& m, Value self, std::vector<Value>&) {
        Object* a = self_array(self);
        // A self that is not an array gives "[object Object]" rather than undefined.
        return a ? Value::from(join(m, a, ",")) : Value::from("[object Object]");
    });
    m.method(proto, "reverse", [](Interpreter&, Value self, std::vector<Value>&) {
        Object* a = self_array(self);
        if (a) std::reverse(a->elements.begin(), a->elements.end());
        // Reverses in place and returns self, not a copy.
        return self;
    });
    m.method(proto, "concat", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Object* a = self_array(self);
        std::vector<Value> out = a ? a->elements : std::vector<Value>{};
        for (const Value& v : args) {
            // Array arguments are flattened one level, and other values are appended as they are.
            // A self that is not an array starts from an empty list.
            if (v.is_object() && v.object->kind == Kind::Array)
                out.insert(out.end(), v.object->elements.begin(), v.object->elements.end());
            else
                out.push_back(v);
        }
        return Value::from(m.new_array(std::move(out)));
    });
    m.method(proto, "slice", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Object* a = self_array(self);
        if (!a) return Value{};
        size_t n = a->elements.size();
        long start = args.empty() ? 0 : clamp_index(m.to_number(args[0]), n);
        long end = args.size() < 2 || args[1].is_undefined() ? long(n)
                                                             : clamp_index(m.to_number(args[1]), n);
        std::vector<Value> out;
        // An end at or before start gives an empty array, because the loop does not run.
        for (long i = start; i < end; ++i) out.push_back(a->elements[i]);
        return Value::from(m.new_array(std::move(out)));
    });
    m.method(proto, "splice", splice);
    m.method(proto, "sort", sort);
    m.method(proto, "sortOn", sort_on);
}

Value array_construct(Interpreter& m, Value self, std::vector<Value>& args) {
    Object* array = self.is_object() ? self.object : m.new_array();
    array->kind = Kind::Array;
    // A single integral number from 0 to 1<<20 (1048576) sets the length with default elements.
    // Any other single number, such as 2.5 or -1, becomes the only element.
    if (args.size() == 1 && args[0].is_number()) {
        double n = args[0].number;
        if (n >= 0 && n <= (1 << 20) && n == std::trunc(n))
            array->elements.resize(size_t(n));
        else
            array->elements = args;
    } else {
        array->elements = args;
    }
    return Value::from(array);
}

} // namespace

void install_array_builtins(Interpreter& m) {
    m.array_proto = m.new_object();
    install_array_methods(m, m.array_proto);
    // The first callback ignores this and fills a fresh array. The second, array_construct, fills
    // the object it is given and marks it as an Array.
    Object* ctor = m.new_function(
        [](Interpreter& m, Value, std::vector<Value>& args) {
            Value fresh = Value::from(m.new_array());
            return array_construct(m, fresh, args);
        },
        array_construct);
    ctor->define("prototype", Value::from(m.array_proto));
    m.array_proto->define("constructor", Value::from(ctor));
    ctor->define("CASEINSENSITIVE", Value::from(1));
    ctor->define("DESCENDING", Value::from(2));
    ctor->define("UNIQUESORT", Value::from(4));
    ctor->define("RETURNINDEXEDARRAY", Value::from(8));
    ctor->define("NUMERIC", Value::from(16));
    m.global->define("Array", Value::from(ctor));
}

} // namespace kelpo::player::actions
