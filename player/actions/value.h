// A script value of the frame-action machine.
#pragma once

#include <cstdint>
#include <string>

namespace kelpo::player::actions {

class Object;

enum class Type : uint8_t { Undefined, Null, Boolean, Number, String, Object };

struct Value {
    Type type = Type::Undefined;
    bool boolean = false;
    double number = 0;
    std::string text;
    Object* object = nullptr;

    static Value undefined() { return {}; }
    static Value of_type(Type type) {
        Value v;
        v.type = type;
        return v;
    }
    static Value null() { return of_type(Type::Null); }
    static Value from(bool b) {
        Value v = of_type(Type::Boolean);
        v.boolean = b;
        return v;
    }
    static Value from(double n) {
        Value v = of_type(Type::Number);
        v.number = n;
        return v;
    }
    static Value from(int n) { return from(double(n)); }
    static Value from(std::string s) {
        Value v = of_type(Type::String);
        v.text = std::move(s);
        return v;
    }
    static Value from(const char* s) { return from(std::string(s)); }
    static Value from(Object* o) {
        if (!o) return null();
        Value v = of_type(Type::Object);
        v.object = o;
        return v;
    }

    bool is_undefined() const { return type == Type::Undefined; }
    bool is_null() const { return type == Type::Null; }
    bool is_nullish() const { return type == Type::Undefined || type == Type::Null; }
    bool is_object() const { return type == Type::Object; }
    bool is_string() const { return type == Type::String; }
    bool is_number() const { return type == Type::Number; }
};

// How SWF prints a number: up to 15 significant digits, exponent without leading zeros.
std::string number_to_string(double n);
std::string number_to_string_radix(double n, int radix);

// A number from text as the given SWF version reads it (NaN when it is not one).
double string_to_number(const std::string& text, int version);

// ToInt32 of the script language (wraps modulo 2^32).
int32_t to_int32(double n);

// A frame number, index or count: truncated and clamped to ±1e9, NaN as 0.
int clamp_int(double n);

} // namespace kelpo::player::actions
