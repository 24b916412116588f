// Object, Function, Error and the global functions.
#include <cmath>
#include <limits>

#include "player/actions/interpreter.h"
#include "player/movie.h"

namespace kelpo::player::actions {
namespace {

Object* self_object(Interpreter& m, const Value& self) {
    // Primitives are converted with to_object; a null result makes the callers below answer false
    // or fail.
    return self.is_object() ? self.object : m.to_object(self);
}

// ASSetPropFlags(object, names, set, clear): names is an array, a comma list or null (all).
Value set_prop_flags(Interpreter& m, Value, std::vector<Value>& args) {
    Value target = arg(args, 0);
    if (!target.is_object()) return {};
    Object* object = target.object;
    std::vector<std::string> names;
    Value list = arg(args, 1);
    // A null name list selects every property; otherwise names come from an array's elements or a
    // comma-separated string.
    bool all = list.is_null();
    if (list.is_object() && list.object->kind == Kind::Array) {
        for (const Value& v : list.object->elements) names.push_back(m.to_string(v));
    } else if (!all) {
        std::string text = m.to_string(list);
        size_t start = 0;
        // Splitting keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty string gives
        // one empty name; the loop ends once start passes the end.
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos) comma = text.size();
            names.push_back(text.substr(start, comma - start));
            start = comma + 1;
        }
    }
    int set = m.to_int(arg(args, 2));
    // The clear mask is optional and defaults to 0.
    int clear = args.size() > 3 ? m.to_int(args[3]) : 0;
    for (Property& p : object->properties()) {
        bool chosen = all;
        for (const std::string& n : names)
            if (names_equal(n, p.name, m.exact())) chosen = true;
        // Bits are cleared before they are set, so a bit named in both masks ends up set; e.g.
        // flags 5 with clear 1 and set 2 gives 6.
        if (chosen) p.flags = (p.flags & ~clear) | set;
    }
    return {};
}

Value has_own_property(Interpreter& m, Value self, std::vector<Value>& args) {
    Object* o = self_object(m, self);
    if (!o) return Value::from(false);
    std::string name = m.to_string(arg(args, 0));
    // An array counts an index inside its element list as its own even without a named property,
    // e.g. "2" on a three-element array.
    if (o->kind == Kind::Array) {
        long index = array_index(name);
        if (index >= 0 && size_t(index) < o->elements.size()) return Value::from(true);
    }
    // Lookup honours the interpreter's case rule, given by m.exact().
    return Value::from(o->find(name, m.exact()) != nullptr);
}

// Only the DontEnum flag counts: a property hidden from this movie's version still answers.
Value is_property_enumerable(Interpreter& m, Value self, std::vector<Value>& args) {
    Object* o = self_object(m, self);
    if (!o) return Value::from(false);
    std::string name = m.to_string(arg(args, 0));
    // Unlike hasOwnProperty, array elements are not checked here, only named properties.
    for (const Property& p : o->properties())
        if (names_equal(p.name, name, m.exact())) return Value::from(!(p.flags & DontEnum));
    return Value::from(false);
}

Value add_property(Interpreter& m, Value self, std::vector<Value>& args) {
    Object* o = self_object(m, self);
    std::string name = m.to_string(arg(args, 0));
    Value getter = arg(args, 1), setter = arg(args, 2);
    // The name must be non-empty and the getter a function.
    if (!o || name.empty() || !getter.is_object() || !getter.object->is_function())
        return Value::from(false);
    // The setter must be a function or null; undefined or any other value makes the call fail.
    if (!setter.is_null() && !(setter.is_object() && setter.object->is_function()))
        return Value::from(false);
    // put reuses an existing property of that name or adds one; its stored value is cleared so
    // reads go through the getter.
    Property& p = o->put(name, m.exact());
    p.getter = getter.object;
    p.setter = setter.is_object() ? setter.object : nullptr;
    p.value = Value{};
    return Value::from(true);
}

void install_object_proto(Interpreter& m) {
    Object* proto = m.object_proto;
    m.method(proto, "toString", [](Interpreter&, Value self, std::vector<Value>&) {
        if (self.is_object() && self.object->is_function()) return Value::from("[type Function]");
        return Value::from("[object Object]");
    });
    m.method(proto, "valueOf", [](Interpreter& m, Value self, std::vector<Value>&) {
        return self.is_object() ? self : Value::from(m.to_object(self));
    });
    m.method(proto, "hasOwnProperty", has_own_property);
    m.method(proto, "addProperty", add_property);
    proto->define("isPropertyEnumerable", Value::from(m.new_function(is_property_enumerable)),
                  DontEnum | OnlyFrom6);
    m.method(proto, "isPrototypeOf", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Value v = arg(args, 0);
        if (!self.is_object() || !v.is_object()) return Value::from(false);
        // The walk starts at the argument's prototype, so an object is not a prototype of itself.
        Object* current = m.prototype_of(v.object);
        // At most 256 steps are taken, so a cycle in the prototype chain ends with false instead
        // of looping.
        for (int hops = 0; current && hops < 256; ++hops) {
            if (current == self.object) return Value::from(true);
            current = m.prototype_of(current);
        }
        return Value::from(false);
    });
    m.method(proto, "watch",
             [](Interpreter&, Value, std::vector<Value>&) { return Value::from(false); });
    m.method(proto, "unwatch",
             [](Interpreter&, Value, std::vector<Value>&) { return Value::from(false); });
}

void install_function_proto(Interpreter& m) {
    Object* proto = m.function_proto;
    m.method(proto, "call", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Value this_value = arg(args, 0);
        // Everything after the first argument is passed on; with no arguments the call gets none.
        std::vector<Value> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
        // A null or undefined `this` is passed as undefined.
        return m.call(self, this_value.is_nullish() ? Value{} : this_value, std::move(rest));
    });
    m.method(proto, "apply", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Value this_value = arg(args, 0);
        std::vector<Value> list;
        Value array = arg(args, 1);
        // Only an array supplies arguments; any other second argument calls the function with
        // none.
        if (array.is_object() && array.object->kind == Kind::Array) list = array.object->elements;
        return m.call(self, this_value.is_nullish() ? Value{} : this_value, std::move(list));
    });
    Object* function_ctor =
        m.new_function([](Interpreter&, Value self, std::vector<Value>&) { return self; });
    function_ctor->define("prototype", Value::from(proto));
    proto->define("constructor", Value::from(function_ctor));
    m.global->define("Function", Value::from(function_ctor));
}

Value object_constructor(Interpreter& m, Value self, std::vector<Value>& args) {
    Value v = arg(args, 0);
    // An object is returned as it is and a primitive is wrapped; for null or undefined, `new
    // Object()` keeps the fresh `this`, while a plain call makes a new object.
    if (v.is_object()) return v;
    if (!v.is_nullish()) return Value::from(m.to_object(v));
    return self.is_object() ? self : Value::from(m.new_object());
}

void install_error(Interpreter& m) {
    m.error_proto = m.new_object();
    m.error_proto->define("name", Value::from("Error"));
    m.error_proto->define("message", Value::from("Error"));
    m.method(m.error_proto, "toString", [](Interpreter& m, Value self, std::vector<Value>&) {
        // toString gives only the message, which falls back to the prototype's "Error".
        return Value::from(m.to_string(m.get_member(self, "message")));
    });
    Object* ctor = m.new_function(
        [](Interpreter& m, Value, std::vector<Value>& args) {
            std::vector<Value> copy = args;
            // A plain call to Error is turned into a construction of whatever the global name
            // Error holds at that moment.
            Value error_ctor = m.get_member(Value::from(m.global), "Error");
            return m.construct(error_ctor, copy);
        },
        [](Interpreter& m, Value self, std::vector<Value>& args) {
            // An undefined first argument leaves message unset on the instance, so it inherits
            // "Error" from the prototype.
            if (!arg(args, 0).is_undefined()) m.set_member(self, "message", arg(args, 0));
            return self;
        });
    ctor->define("prototype", Value::from(m.error_proto));
    m.error_proto->define("constructor", Value::from(ctor));
    m.global->define("Error", Value::from(ctor));
}

} // namespace

void install_object_builtins(Interpreter& m) {
    install_object_proto(m);
    Object* ctor = m.new_function(object_constructor, object_constructor);
    ctor->define("prototype", Value::from(m.object_proto));
    m.object_proto->define("constructor", Value::from(ctor));
    m.method(ctor, "registerClass", [](Interpreter& m, Value, std::vector<Value>& args) {
        std::string name = m.to_string(arg(args, 0));
        Value cls = arg(args, 1);
        // Names are stored in lower case, so registering "Foo" and then "foo" replaces the same
        // entry.
        std::string key = lower_ascii(name);
        if (cls.is_object() && cls.object->is_function()) {
            m.registered_classes[key] = cls.object;
            return Value::from(true);
        }
        // Passing anything but a function removes the registration and returns false.
        m.registered_classes.erase(key);
        return Value::from(false);
    });
    m.global->define("Object", Value::from(ctor));
    install_function_proto(m);
    install_error(m);
    m.method(m.global, "ASSetPropFlags", set_prop_flags);
}

void install_global_functions(Interpreter& m) {
    m.method(m.global, "isNaN", [](Interpreter& m, Value, std::vector<Value>& args) {
        return Value::from(std::isnan(m.to_number(arg(args, 0))));
    });
    m.method(m.global, "isFinite", [](Interpreter& m, Value, std::vector<Value>& args) {
        return Value::from(std::isfinite(m.to_number(arg(args, 0))));
    });
    m.method(m.global, "parseFloat", [](Interpreter& m, Value, std::vector<Value>& args) {
        std::string text = m.to_string(arg(args, 0));
        const char* p = text.c_str();
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        char* end = nullptr;
        // The text must then start with a digit, '.', '-' or '+', so a word such as "Infinity"
        // gives NaN before strtod sees it.
        if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-' || *p == '+'))
            return Value::from(std::numeric_limits<double>::quiet_NaN());
        double value = std::strtod(p, &end);
        // strtod reads the longest numeric prefix, so "3.5px" gives 3.5, while "-" alone consumes
        // nothing and gives NaN.
        if (end == p) return Value::from(std::numeric_limits<double>::quiet_NaN());
        return Value::from(value);
    });
    m.method(m.global, "parseInt", [](Interpreter& m, Value, std::vector<Value>& args) {
        std::string text = m.to_string(arg(args, 0));
        int radix = args.size() > 1 ? m.to_int(args[1]) : 0;
        size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
        bool negative = false;
        // The sign is read before any radix prefix, so "-0x10" gives -16.
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
        if (radix == 0) {
            radix = 10;
            // With no radix, "0x" or "0X" means 16 and skips the prefix; a leading 0 with more
            // text means 8, so "010" gives 8 while "0" alone is decimal.
            if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
                radix = 16;
                i += 2;
            } else if (i + 1 < text.size() && text[i] == '0') {
                radix = 8;
            }
        } else if (radix == 16 &&
                   (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0)) {
            i += 2;
        }
        // A radix outside 2 to 36, including one that converts to 0 when given explicitly, gives
        // NaN.
        if (radix < 2 || radix > 36) return Value::from(std::numeric_limits<double>::quiet_NaN());
        double value = 0;
        bool any = false;
        for (; i < text.size(); ++i) {
            int c = std::tolower(static_cast<unsigned char>(text[i]));
            // Letters stand for 10 and up, so 'f' is 15; 99 exceeds every allowed radix and ends
            // the digits.
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
            // Parsing stops at the first character that is not a digit in this radix, so "12abc"
            // in base 10 gives 12.
            if (digit >= radix) break;
            value = value * radix + digit;
            any = true;
        }
        // No digits at all, as in "" or "x1", gives NaN instead of 0.
        if (!any) return Value::from(std::numeric_limits<double>::quiet_NaN());
        return Value::from(negative ? -value : value);
    });
    m.method(m.global, "escape", [](Interpreter& m, Value, std::vector<Value>& args) {
        std::string text = m.to_string(arg(args, 0)), out;
        for (unsigned char c : text) {
            // Letters and digits stay as they are; every other byte becomes a percent sign and two
            // uppercase hex digits, e.g. a space becomes %20.
            if (std::isalnum(c))
                out += char(c);
            else {
                // Four bytes hold '%', two hex digits and the terminating NUL.
                char buffer[4];
                std::snprintf(buffer, sizeof buffer, "%%%02X", c);
                out += buffer;
            }
        }
        return Value::from(out);
    });
    m.method(m.global, "unescape", [](Interpreter& m, Value, std::vector<Value>& args) {
        std::string text = m.to_string(arg(args, 0)), out;
        for (size_t i = 0; i < text.size(); ++i) {
            // Only a percent sign followed by two hex digits is decoded; a lone or malformed '%'
            // is copied through as written.
            if (text[i] == '%' && i + 2 < text.size() &&
                std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                char c = char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                if (c == 0) break; // script strings end at a NUL
                out += c;
                i += 2;
            } else {
                out += text[i];
            }
        }
        return Value::from(out);
    });
    m.global->define("NaN", Value::from(std::numeric_limits<double>::quiet_NaN()));
    m.global->define("Infinity", Value::from(std::numeric_limits<double>::infinity()));
}

} // namespace kelpo::player::actions
