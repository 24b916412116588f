// String.
#include <algorithm>
#include <cmath>

#include "player/actions/interpreter.h"
#include "player/actions/text.h"

namespace kelpo::player::actions {
namespace {

// Returns the text a String method works on: the wrapped primitive text when self is a String
// wrapper object, otherwise self converted through to_string. Methods therefore also work when
// called on a plain string or on any other value.
std::string self_text(Interpreter& m, const Value& self) {
    if (self.is_object() && self.object->kind == Kind::String) return self.object->primitive.text;
    return m.to_string(self);
}

using Chars = std::vector<uint32_t>;
// Decodes the text into one code per character for the movie's version, so indexes and lengths in
// the methods below count characters rather than bytes.
Chars self_chars(Interpreter& m, const Value& self) {
    return decode_text(self_text(m, self), m.version());
}
// Encodes count characters from start back into a string value; callers keep start and start +
// count within c, since the range constructor of part does no bounds checks.
Value chars_value(Interpreter& m, const Chars& c, long start, long count) {
    Chars part(c.begin() + start, c.begin() + start + count);
    return Value::from(encode_text(part, m.version()));
}
// Gives the character index of the first match of needle at or after from, or -1. An empty needle
// matches at from itself while from is at most the length, so searching "" in "abc" from 3 gives 3
// and from 4 gives -1. Callers keep from within hay, because std::search starts at hay.begin() +
// from.
long find_chars(const Chars& hay, const Chars& needle, long from) {
    if (needle.empty()) return from <= long(hay.size()) ? from : -1;
    auto it = std::search(hay.begin() + from, hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? -1 : long(it - hay.begin());
}

// Letters of ASCII and Latin-1; other characters keep their case.
uint32_t upper_case(uint32_t c) {
    // Lowercase letters sit 0x20 above their capitals in both ranges, so 'a' (0x61) becomes 'A'
    // (0x41) and 0xE9 becomes 0xC9, while 0xF7 is returned unchanged.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
    return c;
}
uint32_t lower_case(uint32_t c) {
    // The mirror of upper_case: 'Q' (0x51) becomes 'q' (0x71) and 0xC9 becomes 0xE9, while 0xD7 is
    // returned unchanged.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    return c;
}

// A missing or undefined argument gives fallback and NaN gives 0. Any other number is clamped to
// plus or minus 1e9 before truncation, so infinities fit in a long: 2.7 gives 2 and -Infinity
// gives -1000000000.
long index_arg(Interpreter& m, const std::vector<Value>& args, size_t i, long fallback) {
    if (i >= args.size() || args[i].is_undefined()) return fallback;
    double n = m.to_number(args[i]);
    return std::isnan(n) ? 0 : long(std::clamp(n, -1e9, 1e9));
}

// Each method reads self and its arguments and returns a new value; none of them changes self.
void install_string_methods(Interpreter& m, Object* proto) {
    m.method(proto, "toString", [](Interpreter& m, Value self, std::vector<Value>&) {
        return Value::from(self_text(m, self));
    });
    m.method(proto, "valueOf", [](Interpreter& m, Value self, std::vector<Value>&) {
        return Value::from(self_text(m, self));
    });
    m.method(proto, "charAt", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Chars t = self_chars(m, self);
        long i = index_arg(m, args, 0, 0);
        // An index outside the text gives the empty string, so "abc".charAt(5) is "".
        return i >= 0 && size_t(i) < t.size() ? chars_value(m, t, i, 1) : Value::from("");
    });
    m.method(proto, "charCodeAt", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Chars t = self_chars(m, self);
        long i = index_arg(m, args, 0, 0);
        // An index outside the text gives NaN instead of a code.
        if (i < 0 || size_t(i) >= t.size()) return Value::from(std::nan(""));
        return Value::from(double(t[i]));
    });
    m.method(proto, "indexOf", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Chars t = self_chars(m, self);
        // A negative start counts as 0. A start past the end gives -1 before any search, which
        // also keeps find_chars inside the vector.
        long start = std::max(0L, index_arg(m, args, 1, 0));
        if (size_t(start) > t.size()) return Value::from(-1);
        return Value::from(
            double(find_chars(t, decode_text(m.to_string(arg(args, 0)), m.version()), start)));
    });
    m.method(proto, "lastIndexOf", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Chars t = self_chars(m, self);
        Chars needle = decode_text(m.to_string(arg(args, 0)), m.version());
        // The search walks back from the given start, capped at the length, and skips positions
        // where the needle would run past the end. For "abcabc".lastIndexOf("bc") it tries 6 and 5
        // without a fit, then matches at 4. A negative start gives -1.
        long start = std::min(index_arg(m, args, 1, long(t.size())), long(t.size()));
        for (long i = start; i >= 0; --i)
            if (size_t(i) + needle.size() <= t.size() &&
                std::equal(needle.begin(), needle.end(), t.begin() + i))
                return Value::from(double(i));
        return Value::from(-1);
    });
    m.method(proto, "substr", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Chars t = self_chars(m, self);
        long n = long(t.size());
        long start = index_arg(m, args, 0, 0);
        // A negative start counts back from the end, so "hello".substr(-3) starts at 2 and, with
        // the default count of 3, gives "llo".
        if (start < 0) start = std::max(0L, n + start);
        start = std::min(start, n);
        long count = index_arg(m, args, 1, n - start);
        if (count < 0) { // counts back from the end; nothing if that reaches past it
            count += n;
            if (count < 0 || start + count >= n) count = 0;
        }
        // The count is capped at the characters left after start.
        return chars_value(m, t, start, std::min(count, n - start));
    });
    m.method(proto, "substring", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Chars t = self_chars(m, self);
        long n = long(t.size());
        // Both ends are clamped into the text and swapped when reversed, so "hello".substring(4,
        // 1) gives "ell".
        long a = std::clamp(index_arg(m, args, 0, 0), 0L, n);
        long b = std::clamp(index_arg(m, args, 1, n), 0L, n);
        if (a > b) std::swap(a, b);
        return chars_value(m, t, a, b - a);
    });
    m.method(proto, "slice", [](Interpreter& m, Value self, std::vector<Value>& args) {
        if (args.empty()) return Value{}; // no start: undefined, not the whole string
        Chars t = self_chars(m, self);
        long n = long(t.size());
        // Negative ends count back from the length: "hello".slice(-3, -1) gives a = 2 and b = 4,
        // so "ll". Ends that cross give "".
        long a = index_arg(m, args, 0, 0), b = index_arg(m, args, 1, n);
        if (a < 0) a = std::max(0L, n + a);
        if (b < 0) b = std::max(0L, n + b);
        a = std::min(a, n);
        b = std::min(b, n);
        return a < b ? chars_value(m, t, a, b - a) : Value::from("");
    });
    m.method(proto, "split", [](Interpreter& m, Value self, std::vector<Value>& args) {
        // A non-empty separator is searched in the encoded bytes, so "a,,b" split on "," gives
        // "a", "", "b". An empty separator splits per decoded character, and an undefined one
        // gives a one-element array holding the whole text.
        std::string t = self_text(m, self);
        std::vector<Value> parts;
        if (arg(args, 0).is_undefined()) {
            parts.push_back(Value::from(t));
        } else {
            std::string sep = m.to_string(args[0]);
            if (sep.empty()) {
                for (uint32_t c : decode_text(t, m.version()))
                    parts.push_back(Value::from(encode_char(c, m.version())));
            } else {
                size_t start = 0, at;
                while ((at = t.find(sep, start)) != std::string::npos) {
                    parts.push_back(Value::from(t.substr(start, at - start)));
                    start = at + sep.size();
                }
                parts.push_back(Value::from(t.substr(start)));
            }
        }
        return Value::from(m.new_array(std::move(parts)));
    });
    m.method(proto, "toUpperCase", [](Interpreter& m, Value self, std::vector<Value>&) {
        Chars t = self_chars(m, self);
        for (uint32_t& c : t) c = upper_case(c);
        return Value::from(encode_text(t, m.version()));
    });
    m.method(proto, "toLowerCase", [](Interpreter& m, Value self, std::vector<Value>&) {
        Chars t = self_chars(m, self);
        for (uint32_t& c : t) c = lower_case(c);
        return Value::from(encode_text(t, m.version()));
    });
    m.method(proto, "concat", [](Interpreter& m, Value self, std::vector<Value>& args) {
        std::string t = self_text(m, self);
        // Each argument is appended in its to_string form, in order.
        for (const Value& v : args) t += m.to_string(v);
        return Value::from(t);
    });
}

} // namespace

// String called as a function returns a primitive text, empty with no argument. As a constructor
// it turns the new object into a String wrapper holding that text, which self_text then reads.
// string_proto is created before the methods are installed on it, and prototype and constructor
// link it to the constructor both ways.
void install_string_builtins(Interpreter& m) {
    m.string_proto = m.new_object();
    install_string_methods(m, m.string_proto);
    Object* ctor = m.new_function(
        [](Interpreter& m, Value, std::vector<Value>& args) {
            return Value::from(args.empty() ? std::string() : m.to_string(args[0]));
        },
        [](Interpreter& m, Value self, std::vector<Value>& args) {
            self.object->kind = Kind::String;
            self.object->primitive =
                Value::from(args.empty() ? std::string() : m.to_string(args[0]));
            return self;
        });
    ctor->define("prototype", Value::from(m.string_proto));
    m.string_proto->define("constructor", Value::from(ctor));
    m.method(ctor, "fromCharCode", [](Interpreter& m, Value, std::vector<Value>& args) {
        std::string t;
        for (const Value& v : args) { // a zero character ends the string
            // Each argument becomes an integer masked to 16 bits, so 65601 (0x10041) gives code
            // 65.
            uint32_t code = uint32_t(m.to_int(v)) & 0xFFFF;
            if (code == 0) break;
            t += encode_char(code, m.version());
        }
        return Value::from(t);
    });
    m.global->define("String", Value::from(ctor));
}

} // namespace kelpo::player::actions
