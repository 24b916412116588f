// Number, Boolean and Math.
#include <cmath>
#include <limits>
#include <random>

#include "player/actions/interpreter.h"

namespace kelpo::player::actions {
namespace {

double self_number(Interpreter& m, const Value& self) {
    // A Number wrapper object gives its stored primitive; any other `this` is converted, so
    // toString and valueOf also work on plain values.
    if (self.is_object() && self.object->kind == Kind::Number) return self.object->primitive.number;
    return m.to_number(self);
}

Object* wrapper_class(Interpreter& m, Object*& proto, const char* name, Kind kind,
                      Value (*convert)(Interpreter&, const std::vector<Value>&)) {
    // The prototype is written through the reference first, so m.number_proto or m.boolean_proto
    // is set before the constructor is linked to it.
    proto = m.new_object();
    // The first function handles a plain call and returns the converted primitive, e.g.
    // Number("5") gives 5; the second handles `new`, turning the fresh object into a wrapper of
    // the given kind that holds the same converted value.
    Object* ctor = m.new_function(
        [convert](Interpreter& m, Value, std::vector<Value>& args) { return convert(m, args); },
        [convert, kind](Interpreter& m, Value self, std::vector<Value>& args) {
            self.object->kind = kind;
            self.object->primitive = convert(m, args);
            return self;
        });
    ctor->define("prototype", Value::from(proto));
    proto->define("constructor", Value::from(ctor));
    m.global->define(name, Value::from(ctor));
    return ctor;
}

void install_math(Interpreter& m) {
    Object* math = m.new_object();
    m.global->define("Math", Value::from(math));
    struct Unary {
        const char* name;
        double (*fn)(double);
    };
    // Each entry maps a Math name to a one-argument function of the converted first argument;
    // extra arguments are ignored.
    static const Unary unary[] = {
        {"abs", [](double x) { return std::fabs(x); }},
        {"acos", [](double x) { return std::acos(x); }},
        {"asin", [](double x) { return std::asin(x); }},
        {"atan", [](double x) { return std::atan(x); }},
        {"ceil", [](double x) { return std::ceil(x); }},
        {"cos", [](double x) { return std::cos(x); }},
        {"exp", [](double x) { return std::exp(x); }},
        {"floor", [](double x) { return std::floor(x); }},
        {"log", [](double x) { return std::log(x); }},
        {"round", [](double x) { return std::floor(x + 0.5); }},
        {"sin", [](double x) { return std::sin(x); }},
        {"sqrt", [](double x) { return std::sqrt(x); }},
        {"tan", [](double x) { return std::tan(x); }},
    };
    for (const Unary& u : unary) {
        // The pointer is copied into the lambda, so each installed method calls its own entry.
        auto fn = u.fn;
        m.method(math, u.name, [fn](Interpreter& m, Value, std::vector<Value>& args) {
            return Value::from(fn(m.to_number(arg(args, 0))));
        });
    }
    m.method(math, "atan2", [](Interpreter& m, Value, std::vector<Value>& args) {
        // The first argument is y and the second x, as in std::atan2.
        return Value::from(std::atan2(m.to_number(arg(args, 0)), m.to_number(arg(args, 1))));
    });
    m.method(math, "pow", [](Interpreter& m, Value, std::vector<Value>& args) {
        return Value::from(std::pow(m.to_number(arg(args, 0)), m.to_number(arg(args, 1))));
    });
    m.method(math, "max", [](Interpreter& m, Value, std::vector<Value>& args) {
        // With no arguments max is negative infinity and min positive infinity, the starting
        // values for a maximum and a minimum.
        if (args.empty()) return Value::from(-std::numeric_limits<double>::infinity());
        double r = m.to_number(args[0]);
        // Only the first two arguments are compared, and NaN in either gives NaN, which std::max
        // alone would not do.
        if (args.size() > 1) {
            double b = m.to_number(args[1]);
            r = std::isnan(r) || std::isnan(b) ? std::nan("") : std::max(r, b);
        }
        return Value::from(r);
    });
    m.method(math, "min", [](Interpreter& m, Value, std::vector<Value>& args) {
        if (args.empty()) return Value::from(std::numeric_limits<double>::infinity());
        double r = m.to_number(args[0]);
        if (args.size() > 1) {
            double b = m.to_number(args[1]);
            r = std::isnan(r) || std::isnan(b) ? std::nan("") : std::min(r, b);
        }
        return Value::from(r);
    });
    m.method(math, "random", [](Interpreter&, Value, std::vector<Value>&) {
        // The static generator keeps its state between calls; its fixed seed makes the sequence of
        // values the same on every run.
        static std::mt19937 random(4321);
        return Value::from(std::uniform_real_distribution<double>(0, 1)(random));
    });
    // The constants are DontEnum, DontDelete and ReadOnly, so scripts can neither list, delete nor
    // overwrite them.
    math->define("E", Value::from(M_E), DontEnum | DontDelete | ReadOnly);
    math->define("LN10", Value::from(M_LN10), DontEnum | DontDelete | ReadOnly);
    math->define("LN2", Value::from(M_LN2), DontEnum | DontDelete | ReadOnly);
    math->define("LOG10E", Value::from(M_LOG10E), DontEnum | DontDelete | ReadOnly);
    math->define("LOG2E", Value::from(M_LOG2E), DontEnum | DontDelete | ReadOnly);
    math->define("PI", Value::from(M_PI), DontEnum | DontDelete | ReadOnly);
    math->define("SQRT1_2", Value::from(M_SQRT1_2), DontEnum | DontDelete | ReadOnly);
    math->define("SQRT2", Value::from(M_SQRT2), DontEnum | DontDelete | ReadOnly);
}

} // namespace

void install_number_builtins(Interpreter& m) {
    Object* number =
        wrapper_class(m, m.number_proto, "Number", Kind::Number,
                      [](Interpreter& m, const std::vector<Value>& args) {
                          // With no argument the result is 0, not the conversion of undefined.
                          return Value::from(args.empty() ? 0.0 : m.to_number(args[0]));
                      });
    m.method(m.number_proto, "toString", [](Interpreter& m, Value self, std::vector<Value>& args) {
        // An omitted radix means 10; any given value is converted to an int and passed on to
        // number_to_string_radix.
        int radix = arg(args, 0).is_undefined() ? 10 : m.to_int(args[0]);
        return Value::from(number_to_string_radix(self_number(m, self), radix));
    });
    m.method(m.number_proto, "valueOf", [](Interpreter& m, Value self, std::vector<Value>&) {
        return Value::from(self_number(m, self));
    });
    number->define("MAX_VALUE", Value::from(std::numeric_limits<double>::max()));
    // MIN_VALUE is the smallest positive subnormal double, not the smallest normal one.
    number->define("MIN_VALUE", Value::from(std::numeric_limits<double>::denorm_min()));
    number->define("NaN", Value::from(std::numeric_limits<double>::quiet_NaN()));
    number->define("POSITIVE_INFINITY", Value::from(std::numeric_limits<double>::infinity()));
    number->define("NEGATIVE_INFINITY", Value::from(-std::numeric_limits<double>::infinity()));

    wrapper_class(m, m.boolean_proto, "Boolean", Kind::Boolean,
                  [](Interpreter& m, const std::vector<Value>& args) {
                      // With no argument the result is false.
                      return Value::from(!args.empty() && m.to_boolean(args[0]));
                  });
    auto self_bool = [](Interpreter& m, const Value& self) {
        // Same rule as self_number: a Boolean wrapper gives its stored value, anything else is
        // converted.
        if (self.is_object() && self.object->kind == Kind::Boolean)
            return self.object->primitive.boolean;
        return m.to_boolean(self);
    };
    m.method(m.boolean_proto, "toString",
             [self_bool](Interpreter& m, Value self, std::vector<Value>&) {
                 return Value::from(self_bool(m, self) ? "true" : "false");
             });
    m.method(m.boolean_proto, "valueOf",
             [self_bool](Interpreter& m, Value self, std::vector<Value>&) {
                 return Value::from(self_bool(m, self));
             });
    install_math(m);
}

} // namespace kelpo::player::actions
