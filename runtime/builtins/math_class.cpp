// The Math object: functions and constants on one class object without instances.
#include <cmath>
#include <ctime>
#include <limits>

#include "runtime/builtins/builtin_classes.h"
#include "runtime/builtins/class_support.h"
#include "runtime/builtins/rand48.h"
#include "runtime/convert.h"

namespace kelpo {

namespace {

// These values are compared with name_table_index results, so their order must match the name list
// given to set_name_table in register_math_class. The first eighteen are functions served by
// math_invoke; the last eight are constants served by math_property.
enum MathName {
    ABS,
    ACOS,
    ASIN,
    ATAN,
    ATAN2,
    CEIL,
    COS,
    EXP,
    FLOOR,
    LOG,
    MAX,
    MIN,
    POW,
    RANDOM,
    ROUND,
    SIN,
    SQRT,
    TAN,
    E,
    LN10,
    LN2,
    LOG10E,
    LOG2E,
    PI,
    SQRT1_2,
    SQRT2
};

// The argument as a double, or nothing when it is missing or converts to NaN.
bool number_arg(Interp* interp, const Value* args, int n, double* out) {
    const Value* a = arg_at(args, n);
    if (!a) return false;
    Value v;
    to_number(interp, a, &v);
    if (v.tag == TAG_NAN) return false;
    *out = number_as_double(v);
    return true;
}

// This is reached only from the single-argument cases of math_invoke. The default branch serves
// TAN, and any other index would also get tan.
double unary(int which, double x) {
    switch (which) {
    case ABS: return std::fabs(x);
    case ACOS: return std::acos(x);
    case ASIN: return std::asin(x);
    case ATAN: return std::atan(x);
    case CEIL: return std::ceil(x);
    case COS: return std::cos(x);
    case EXP: return std::exp(x);
    case FLOOR: return std::floor(x);
    case LOG: return std::log(x);
    case SIN: return std::sin(x);
    case SQRT: return std::sqrt(x);
    default: return std::tan(x);
    }
}

// No arguments, or any argument that is missing or converts to NaN, gives NaN. The first argument
// seeds best, and later ones replace it only when strictly larger (or smaller). For max(3, 7, 5),
// best goes 3, then 7, then stays 7, giving the float 7.0; the result is a float even for integer
// arguments.
Value extreme(Interp* interp, const Value* args, bool largest) {
    int64_t n = arg_count(args);
    if (n == 0) return make_nan();
    double best = 0;
    for (int64_t i = 1; i <= n; ++i) {
        double x;
        if (!number_arg(interp, args, static_cast<int>(i), &x)) return make_nan();
        if (i == 1 || (largest ? x > best : x < best)) best = x;
    }
    return make_float(best);
}

Value power(Interp* interp, const Value* args) {
    double x, y;
    if (!number_arg(interp, args, 1, &x) || !number_arg(interp, args, 2, &y)) return make_nan();
    double r = std::pow(x, y);
    // Reading args[1] and args[2] is valid here because both number_arg calls succeeded. Below
    // 2^53 a double holds every integer exactly, so pow(2, 10) with integer arguments returns the
    // integer 1024, while pow(2, 0.5) stays a float.
    bool integers = args[1].tag == TAG_INTEGER && args[2].tag == TAG_INTEGER;
    if (integers && std::fabs(r) < 9007199254740992.0) return make_int(static_cast<int64_t>(r));
    return make_float(r);
}

// Adding 0.5 and flooring rounds halves upward: 2.5 gives 3 and -2.5 gives -2. Infinities come
// back unchanged as floats. Other results keep only their low 32 bits, read as signed, so 3e9
// becomes -1294967296.
Value round_half_up(Interp* interp, const Value* args) {
    double x;
    if (!number_arg(interp, args, 1, &x)) return make_nan();
    if (std::isinf(x)) return make_float(x);
    int64_t whole = double_to_int64(std::floor(x + 0.5));
    return make_int(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole))));
}

// The receiver is ignored, so the functions behave the same however they are reached. Constant
// names fall to the default case and return 0, leaving them to math_property.
int math_invoke(Interp* interp, NativeClass* cls, void*, uint32_t sym, Value* out, Value* args) {
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        return_text(interp, out, "[object Math]");
        return 1;
    }
    int which = name_table_index(cls, sym);
    double x, y;
    switch (which) {
    case ATAN2:
        *out = number_arg(interp, args, 1, &y) && number_arg(interp, args, 2, &x)
                   ? make_float(std::atan2(y, x))
                   : make_nan();
        return 1;
    case MAX: *out = extreme(interp, args, true); return 1;
    case MIN: *out = extreme(interp, args, false); return 1;
    case POW: *out = power(interp, args); return 1;
    case RANDOM: *out = make_float(rand48_next()); return 1;
    case ROUND: *out = round_half_up(interp, args); return 1;
    case ABS:
    case ACOS:
    case ASIN:
    case ATAN:
    case CEIL:
    case COS:
    case EXP:
    case FLOOR:
    case LOG:
    case SIN:
    case SQRT:
    case TAN:
        *out = number_arg(interp, args, 1, &x) ? make_float(unary(which, x)) : make_nan();
        return 1;
    default: return 0;
    }
}

// Only the constant indices are handled. Function names and unknown symbols return 0.
int math_property(Interp*, NativeClass* cls, void*, uint32_t sym, int put, Value* io) {
    double v;
    switch (name_table_index(cls, sym)) {
    case E: v = 2.718281828459045; break;
    case LN10: v = 2.302585092994046; break;
    case LN2: v = 0.6931471805599453; break;
    case LOG10E: v = 0.4342944819032518; break;
    case LOG2E: v = 1.4426950408889634; break;
    case PI: v = 3.141592653589793; break;
    case SQRT1_2: v = 0.7071067811865476; break;
    case SQRT2: v = 1.4142135623730951; break;
    default: return 0;
    }
    if (!put) *io = make_float(v); // writes are accepted and ignored
    return 1;
}

} // namespace

void register_math_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->invoke = math_invoke;
    cls->property = math_property;
    set_name_table(interp, cls,
                   {"abs", "acos", "asin", "atan",   "atan2",  "ceil",  "cos",     "exp",  "floor",
                    "log", "max",  "min",  "pow",    "random", "round", "sin",     "sqrt", "tan",
                    "E",   "LN10", "LN2",  "LOG10E", "LOG2E",  "PI",    "SQRT1_2", "SQRT2"});
    register_global_class(interp, "Math", cls);
    // std::time counts whole seconds, so runs started in the same second get the same random
    // sequence.
    rand48_seed(static_cast<uint32_t>(std::time(nullptr)));
}

} // namespace kelpo
