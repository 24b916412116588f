// String.
#include <algorithm>
#include <cmath>

#include "player/actions/interpreter.h"

namespace kelpo::player::actions {
namespace {

std::string self_text(Interpreter& m, const Value& self) {
    if (self.is_object() && self.object->kind == Kind::String) return self.object->primitive.text;
    return m.to_string(self);
}

long index_arg(Interpreter& m, const std::vector<Value>& args, size_t i, long fallback) {
    if (i >= args.size() || args[i].is_undefined()) return fallback;
    double n = m.to_number(args[i]);
    return std::isnan(n) ? 0 : long(std::clamp(n, -1e9, 1e9));
}

void install_string_methods(Interpreter& m, Object* proto) {
    m.method(proto, "toString", [](Interpreter& m, Value self, std::vector<Value>&) {
        return Value::from(self_text(m, self));
    });
    m.method(proto, "valueOf", [](Interpreter& m, Value self, std::vector<Value>&) {
        return Value::from(self_text(m, self));
    });
    m.method(proto, "charAt", [](Interpreter& m, Value self, std::vector<Value>& args) {
        std::string t = self_text(m, self);
        long i = index_arg(m, args, 0, 0);
        return Value::from(i >= 0 && size_t(i) < t.size() ? t.substr(i, 1) : "");
    });
    m.method(proto, "charCodeAt", [](Interpreter& m, Value self, std::vector<Value>& args) {
        std::string t = self_text(m, self);
        long i = index_arg(m, args, 0, 0);
        if (i < 0 || size_t(i) >= t.size()) return Value::from(std::nan(""));
        return Value::from(double(uint8_t(t[i])));
    });
    m.method(proto, "indexOf", [](Interpreter& m, Value self, std::vector<Value>& args) {
        std::string t = self_text(m, self);
        long start = std::max(0L, index_arg(m, args, 1, 0));
        if (size_t(start) > t.size()) return Value::from(-1);
        size_t at = t.find(m.to_string(arg(args, 0)), start);
        return Value::from(at == std::string::npos ? -1.0 : double(at));
    });
    m.method(proto, "lastIndexOf", [](Interpreter& m, Value self, std::vector<Value>& args) {
        std::string t = self_text(m, self);
        long start = index_arg(m, args, 1, long(t.size()));
        if (start < 0) return Value::from(-1);
        size_t at = t.rfind(m.to_string(arg(args, 0)), size_t(start));
        return Value::from(at == std::string::npos ? -1.0 : double(at));
    });
    m.method(proto, "substr", [](Interpreter& m, Value self, std::vector<Value>& args) {
        std::string t = self_text(m, self);
        long n = long(t.size());
        long start = index_arg(m, args, 0, 0);
        if (start < 0) start = std::max(0L, n + start);
        start = std::min(start, n);
        long count = index_arg(m, args, 1, n - start);
        if (count < 0) count = 0;
        return Value::from(t.substr(start, count));
    });
    m.method(proto, "substring", [](Interpreter& m, Value self, std::vector<Value>& args) {
        std::string t = self_text(m, self);
        long n = long(t.size());
        long a = std::clamp(index_arg(m, args, 0, 0), 0L, n);
        long b = std::clamp(index_arg(m, args, 1, n), 0L, n);
        if (a > b) std::swap(a, b);
        return Value::from(t.substr(a, b - a));
    });
    m.method(proto, "slice", [](Interpreter& m, Value self, std::vector<Value>& args) {
        std::string t = self_text(m, self);
        long n = long(t.size());
        long a = index_arg(m, args, 0, 0), b = index_arg(m, args, 1, n);
        if (a < 0) a = std::max(0L, n + a);
        if (b < 0) b = std::max(0L, n + b);
        a = std::min(a, n);
        b = std::min(b, n);
        return Value::from(a < b ? t.substr(a, b - a) : "");
    });
    m.method(proto, "split", [](Interpreter& m, Value self, std::vector<Value>& args) {
        std::string t = self_text(m, self);
        std::vector<Value> parts;
        if (arg(args, 0).is_undefined()) {
            parts.push_back(Value::from(t));
        } else {
            std::string sep = m.to_string(args[0]);
            if (sep.empty()) {
                for (char c : t) parts.push_back(Value::from(std::string(1, c)));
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
        std::string t = self_text(m, self);
        std::transform(t.begin(), t.end(), t.begin(), ::toupper);
        return Value::from(t);
    });
    m.method(proto, "toLowerCase", [](Interpreter& m, Value self, std::vector<Value>&) {
        std::string t = self_text(m, self);
        std::transform(t.begin(), t.end(), t.begin(), ::tolower);
        return Value::from(t);
    });
    m.method(proto, "concat", [](Interpreter& m, Value self, std::vector<Value>& args) {
        std::string t = self_text(m, self);
        for (const Value& v : args) t += m.to_string(v);
        return Value::from(t);
    });
}

} // namespace

void install_string_builtins(Interpreter& m) {
    m.string_proto = m.new_object();
    install_string_methods(m, m.string_proto);
    Object* ctor = m.new_function(
        [](Interpreter& m, Value, std::vector<Value>& args) {
            return Value::from(args.empty() ? std::string() : m.to_string(args[0]));
        },
        [](Interpreter& m, Value self, std::vector<Value>& args) {
            self.object->kind = Kind::String;
            self.object->primitive = Value::from(args.empty() ? std::string() : m.to_string(args[0]));
            return self;
        });
    ctor->define("prototype", Value::from(m.string_proto));
    m.string_proto->define("constructor", Value::from(ctor));
    m.method(ctor, "fromCharCode", [](Interpreter& m, Value, std::vector<Value>& args) {
        std::string t;
        for (const Value& v : args) {
            uint32_t c = uint32_t(m.to_int(v)) & 0xFFFF;
            if (c < 0x80) t += char(c);
            else if (c < 0x800) {
                t += char(0xC0 | (c >> 6));
                t += char(0x80 | (c & 0x3F));
            } else {
                t += char(0xE0 | (c >> 12));
                t += char(0x80 | ((c >> 6) & 0x3F));
                t += char(0x80 | (c & 0x3F));
            }
        }
        return Value::from(t);
    });
    m.global->define("String", Value::from(ctor));
}

} // namespace kelpo::player::actions
