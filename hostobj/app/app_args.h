// Reading the arguments and property values of the application's classes.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "runtime/value.h"

namespace kelpo::app {

// An integer argument: an integer, or a float with no fraction (6/2 is a float).
inline std::optional<int64_t> integer_arg(const Value* v) {
    if (!v) return std::nullopt;
    if (v->tag == TAG_INTEGER) return v->i;
    if (v->tag == TAG_FLOAT && std::isfinite(v->d) && std::trunc(v->d) == v->d &&
        std::fabs(v->d) < 9.2e18)
        return int64_t(v->d);
    return std::nullopt;
}

// An integer argument that fits a 32-bit settings word.
inline std::optional<int32_t> int32_arg(const Value* v) {
    std::optional<int64_t> i = integer_arg(v);
    if (!i || *i < INT32_MIN || *i > INT32_MAX) return std::nullopt;
    return int32_t(*i);
}

// A number argument (integer or float), truncated toward zero to an int; nothing for other
// tags and for values an int cannot hold.
inline std::optional<int> number_arg(const Value* v) {
    if (!v) return std::nullopt;
    double d = v->tag == TAG_INTEGER ? double(v->i) : v->tag == TAG_FLOAT ? v->d : NAN;
    if (!std::isfinite(d) || std::fabs(d) > 2147483647.0) return std::nullopt;
    return int(std::trunc(d));
}

} // namespace kelpo::app
