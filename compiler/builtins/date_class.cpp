/*
 * Implements the script-visible Date class as a native class whose instances each hold one time
 * value in UTC milliseconds. register_date_class interns each method name once and stores the
 * names in the class data, together with the local-time adjustment. date_invoke maps an incoming
 * symbol to a DateName index and tries class methods first, then instance setters and getters.
 * Local-time methods subtract adjustment_ms from the stored time before using the calendar
 * routines, and add it back before storing. Results reach scripts as integers, and a setter whose
 * result is an invalid time leaves the stored value unchanged.
 */
#include "compiler/builtins/date_class.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "compiler/builtins/date_calendar.h"
#include "compiler/builtins/date_format.h"
#include "compiler/builtins/date_local_time.h"
#include "compiler/builtins/date_parser.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

enum DateName {
    PARSE,
    GET_DATE,
    GET_DAY,
    GET_FULL_YEAR,
    GET_HOURS,
    GET_MILLISECONDS,
    GET_MINUTES,
    GET_MONTH,
    GET_SECONDS,
    GET_TIME,
    GET_TIMEZONE_OFFSET,
    GET_UTC_DATE,
    GET_UTC_DAY,
    GET_UTC_FULL_YEAR,
    GET_UTC_HOURS,
    GET_UTC_MILLISECONDS,
    GET_UTC_MINUTES,
    GET_UTC_MONTH,
    GET_UTC_SECONDS,
    GET_YEAR,
    SET_DATE,
    SET_FULL_YEAR,
    SET_HOURS,
    SET_MINUTES,
    SET_MILLISECONDS,
    SET_MONTH,
    SET_SECONDS,
    SET_TIME,
    SET_UTC_DATE,
    SET_UTC_FULL_YEAR,
    SET_UTC_HOURS,
    SET_UTC_MILLISECONDS,
    SET_UTC_MINUTES,
    SET_UTC_MONTH,
    SET_UTC_SECONDS,
    SET_YEAR,
    TO_GMT_STRING,
    TO_LOCALE_STRING,
    UTC,
    NAME_COUNT
};
// The order must match DateName, because register_date_class fills names from this array by index
// and name_index returns that index.
constexpr const char* kNames[NAME_COUNT] = {"parse",
                                            "getDate",
                                            "getDay",
                                            "getFullYear",
                                            "getHours",
                                            "getMilliseconds",
                                            "getMinutes",
                                            "getMonth",
                                            "getSeconds",
                                            "getTime",
                                            "getTimezoneOffset",
                                            "getUTCDate",
                                            "getUTCDay",
                                            "getUTCFullYear",
                                            "getUTCHours",
                                            "getUTCMilliseconds",
                                            "getUTCMinutes",
                                            "getUTCMonth",
                                            "getUTCSeconds",
                                            "getYear",
                                            "setDate",
                                            "setFullYear",
                                            "setHours",
                                            "setMinutes",
                                            "setMilliseconds",
                                            "setMonth",
                                            "setSeconds",
                                            "setTime",
                                            "setUTCDate",
                                            "setUTCFullYear",
                                            "setUTCHours",
                                            "setUTCMilliseconds",
                                            "setUTCMinutes",
                                            "setUTCMonth",
                                            "setUTCSeconds",
                                            "setYear",
                                            "toGMTString",
                                            "toLocaleString",
                                            "UTC"};

// Field positions, in the order of the constructor's arguments.
enum Field { YEAR, MONTH, DATE, HOURS, MINUTES, SECONDS, MS, FIELD_COUNT };
using FieldValues = std::array<double, FIELD_COUNT>;
// These fill fields the constructor did not get, so new Date(2000, 5) means midnight on day 1 of
// month 5.
constexpr FieldValues kFieldDefaults = {1970, 0, 1, 0, 0, 0, 0};

struct DateClassData {
    std::array<uint32_t, NAME_COUNT> names{};
    // Local time is the stored time minus this value. It is read once, when the class is
    // registered.
    double adjustment_ms = 0; // UTC minus local time

    // A linear search over the interned symbols. It returns -1 when the symbol is not one of the
    // Date method names.
    int name_index(uint32_t sym) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == sym) return static_cast<int>(i);
        return -1;
    }
};

struct DateData {
    double time = 0;
};

DateClassData* class_data(NativeClass* cls) {
    return static_cast<DateClassData*>(cls->user_data);
}

// Takes ownership and frees the class data at scope end; it is installed as free_user_data.
void free_class_data(void* p) {
    std::unique_ptr<DateClassData> owner(static_cast<DateClassData*>(p));
}

// Time values reach scripts as integers, truncated toward zero.
Value time_result(double t) {
    // For example, 1234.9 becomes 1234 and -1.5 becomes -1.
    return make_int(double_to_int64(std::trunc(t)));
}

// A numeric argument as a field: integers as they are, floats floored; nothing otherwise.
std::optional<double> field_arg(const Value* args, int64_t n) {
    // Arguments start at index 1 of args. A float is floored, so 2.7 gives 2 and -0.5 gives -1. A
    // missing or non-numeric argument gives nullopt, and the caller keeps its default.
    const Value* a = arg_at(args, n);
    if (!a) return std::nullopt;
    if (a->tag == TAG_INTEGER) return static_cast<double>(a->i);
    if (a->tag == TAG_FLOAT) return std::floor(a->d);
    return std::nullopt;
}

// The seven fields from arguments 1-7 with the constructor's defaults.
FieldValues fields_from_args(const Value* args) {
    FieldValues f = kFieldDefaults;
    for (int i = 0; i < FIELD_COUNT; ++i)
        if (auto v = field_arg(args, i + 1)) f[i] = *v;
    return f;
}

double time_of_fields(const FieldValues& f) {
    return make_date(make_day(f[YEAR], f[MONTH], f[DATE]),
                     make_time(f[HOURS], f[MINUTES], f[SECONDS], f[MS]));
}

// A value as a time: numbers as they are, strings parsed, anything else (and a string that is
// not a date) the current time; an invalid result is 0.
double time_of_value(const Value* v, double adjustment_ms) {
    double t;
    if (v->tag == TAG_FLOAT) {
        t = v->d;
    } else if (v->tag == TAG_INTEGER) {
        t = static_cast<double>(v->i);
    } else if (v->tag == TAG_STRING) {
        std::optional<double> parsed = parse_date(string_to_std(v), adjustment_ms);
        t = parsed ? *parsed : current_time_ms();
    } else {
        t = current_time_ms();
    }
    // NaN, infinities and magnitudes beyond kMaxTimeValue become 0, the 1970 epoch.
    return is_valid_time(t) ? t : 0;
}

void make_instance(Interp* interp, NativeClass* cls, double t, Value* out) {
    auto data = std::make_unique<DateData>();
    data->time = t;
    // The DateData now belongs to the native object, and date_dispose frees it.
    make_native(interp, out, cls, data.release()); // the instance's dispose frees it
}

void date_construct(Interp* interp, NativeClass* cls, Value* args, Value* out) {
    *out = make_null();
    double adjustment = class_data(cls)->adjustment_ms;
    double t;
    int64_t n = arg_count(args);
    if (n == 0) {
        t = current_time_ms();
    } else if (n == 1) {
        t = time_of_value(&args[1], adjustment);
    } else {
        t = time_of_fields(fields_from_args(args));
        // An invalid field time is set to 0 before the shift, so such a date becomes local
        // midnight of 1 January 1970.
        if (!is_valid_time(t)) t = 0;
        t += adjustment; // the fields are local time
    }
    make_instance(interp, cls, t, out);
}

void date_call(Interp* interp, NativeClass* cls, void*, Value* out, Value*) {
    double adjustment = class_data(cls)->adjustment_ms;
    // Calling Date without new returns the current date as a string, not an instance, and ignores
    // the arguments.
    make_string_ansi(interp, out, format_local_date(current_time_ms() - adjustment, adjustment));
}

// ---- setters ----

// Replaces `count` fields from `first` on with the arguments (the first must be a number),
// in local time or UTC, and stores the result when it is valid.
Value set_fields(DateData* date, const Value* args, Field first, int count, bool local,
                 double adjustment) {
    // Without a numeric first argument nothing changes, and the current time is returned.
    if (!field_arg(args, 1)) return time_result(date->time);
    double shift = local ? adjustment : 0;
    // Local setters take the stored time apart in local time, and the shift is added back after
    // the fields are rebuilt.
    double t = date->time - shift;
    DateFields now = fields_of(t);
    FieldValues f = {now.year, now.month, now.date, now.hours, now.minutes, now.seconds, now.ms};
    // Argument k + 1 replaces field first + k. A missing or non-numeric later argument keeps the
    // current field, and fields past MS are never touched.
    for (int k = 0; k < count && first + k < FIELD_COUNT; ++k)
        if (auto v = field_arg(args, k + 1)) f[first + k] = *v;
    // Date-level setters keep the old time of day. Time-level setters keep the old day, so
    // setHours(25) rolls over into the next day through make_time.
    double updated = first <= DATE
                         ? make_date(make_day(f[YEAR], f[MONTH], f[DATE]), time_within_day(t))
                         : make_date(day_of(t), make_time(f[HOURS], f[MINUTES], f[SECONDS], f[MS]));
    updated += shift;
    // An invalid result is dropped, so the returned time is the previous one.
    if (is_valid_time(updated)) date->time = updated;
    return time_result(date->time);
}

Value set_year(DateData* date, const Value* args, double adjustment) {
    std::optional<double> y = field_arg(args, 1);
    if (!y) return time_result(date->time);
    // Years 0 to 99 mean 1900 to 1999, so 95 becomes 1995, while 100 stays 100.
    double year = *y >= 0 && *y < 100 ? *y + 1900 : *y;
    // Laid out as an argument block with a leading 1 and the year in slot 1, so set_fields reads
    // it like a one-argument call.
    Value block[2] = {make_int(1), make_float(year)};
    return set_fields(date, block, YEAR, 1, true, adjustment);
}

Value set_time(DateData* date, const Value* args) {
    const Value* a = arg_at(args, 1);
    if (a && (a->tag == TAG_INTEGER || a->tag == TAG_FLOAT)) {
        // Unlike field setters, the raw value is used here without flooring, and non-numbers are
        // ignored.
        double t = a->tag == TAG_INTEGER ? static_cast<double>(a->i) : a->d;
        if (is_valid_time(t)) date->time = t;
    }
    return time_result(date->time);
}

// Setter names: the first field each replaces, how many, and whether it works in local time.
struct SetterShape {
    Field first;
    int count;
    bool local;
};
// For example, setFullYear replaces year, month and date from up to three arguments, and setHours
// replaces hours through milliseconds from up to four.
std::optional<SetterShape> setter_shape(int name) {
    switch (name) {
    case SET_FULL_YEAR: return SetterShape{YEAR, 3, true};
    case SET_MONTH: return SetterShape{MONTH, 2, true};
    case SET_DATE: return SetterShape{DATE, 1, true};
    case SET_HOURS: return SetterShape{HOURS, 4, true};
    case SET_MINUTES: return SetterShape{MINUTES, 3, true};
    case SET_SECONDS: return SetterShape{SECONDS, 2, true};
    case SET_MILLISECONDS: return SetterShape{MS, 1, true};
    case SET_UTC_FULL_YEAR: return SetterShape{YEAR, 3, false};
    case SET_UTC_MONTH: return SetterShape{MONTH, 2, false};
    case SET_UTC_DATE: return SetterShape{DATE, 1, false};
    case SET_UTC_HOURS: return SetterShape{HOURS, 4, false};
    case SET_UTC_MINUTES: return SetterShape{MINUTES, 3, false};
    case SET_UTC_SECONDS: return SetterShape{SECONDS, 2, false};
    case SET_UTC_MILLISECONDS: return SetterShape{MS, 1, false};
    default: return std::nullopt;
    }
}

// ---- getters ----

std::optional<Value> getter(int name, double t, double adjustment) {
    // Local getters read fields of the time shifted by the adjustment; UTC getters read the stored
    // time directly.
    double local = t - adjustment;
    auto field = [](double v) { return make_int(double_to_int64(v)); };
    switch (name) {
    case GET_TIME: return time_result(t);
    case GET_FULL_YEAR: return field(year_from_time(local));
    case GET_MONTH: return field(month_from_time(local));
    case GET_DATE: return field(date_from_time(local));
    case GET_DAY: return field(week_day(local));
    case GET_HOURS: return field(hour_from_time(local));
    case GET_MINUTES: return field(min_from_time(local));
    case GET_SECONDS: return field(sec_from_time(local));
    case GET_UTC_FULL_YEAR: return field(year_from_time(t));
    case GET_UTC_MONTH: return field(month_from_time(t));
    case GET_UTC_DATE: return field(date_from_time(t));
    case GET_UTC_DAY: return field(week_day(t));
    case GET_UTC_HOURS: return field(hour_from_time(t));
    case GET_UTC_MINUTES: return field(min_from_time(t));
    case GET_UTC_SECONDS: return field(sec_from_time(t));
    case GET_MILLISECONDS:
    case GET_UTC_MILLISECONDS: return field(ms_from_time(t));
    // The adjustment in whole minutes; an adjustment of 3600000 ms gives 60.
    case GET_TIMEZONE_OFFSET: return make_int(double_to_int64(adjustment / kMsPerMinute));
    case GET_YEAR: {
        double year = year_from_time(local);
        // Only years 1900 to 1999 are shortened, so 1985 gives 85 and 2005 gives 2005.
        return field(year >= 1900 && year <= 1999 ? year - 1900 : year);
    }
    default: return std::nullopt;
    }
}

// Methods of the class that instances answer too.
bool class_method(int name, const Value* args, double adjustment, Value* out) {
    // parse with no argument gives 0. A string that is not a date gives the current time, through
    // time_of_value.
    if (name == PARSE) {
        const Value* s = arg_at(args, 1);
        *out = s ? time_result(time_of_value(s, adjustment)) : make_int(0);
        return true;
    }
    if (name == UTC) {
        // Unlike the constructor, the fields are taken as UTC and no adjustment is added.
        double t = time_of_fields(fields_from_args(args));
        *out = time_result(is_valid_time(t) ? t : 0);
        return true;
    }
    return false;
}

bool instance_method(Interp* interp, DateData* date, int name, const Value* args, double adjustment,
                     Value* out) {
    if (name == TO_LOCALE_STRING) {
        make_string_ansi(interp, out, format_local_date(date->time - adjustment, adjustment));
        return true;
    }
    if (name == TO_GMT_STRING) {
        make_string_ansi(interp, out, format_gmt_date(date->time));
        return true;
    }
    if (name == SET_TIME) {
        *out = set_time(date, args);
        return true;
    }
    if (name == SET_YEAR) {
        *out = set_year(date, args, adjustment);
        return true;
    }
    if (auto shape = setter_shape(name)) {
        *out = set_fields(date, args, shape->first, shape->count, shape->local, adjustment);
        return true;
    }
    if (auto v = getter(name, date->time, adjustment)) {
        *out = *v;
        return true;
    }
    return false;
}

int date_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                Value* args) {
    auto* date = static_cast<DateData*>(self);
    const DateClassData* data = class_data(cls);
    out->tag = TAG_UNDEFINED;
    // self is null when there is no instance; toString then gives the fixed class text.
    if (sym == SYM_TOSTRING) {
        if (date)
            make_string_ansi(
                interp, out,
                format_local_date(date->time - data->adjustment_ms, data->adjustment_ms));
        else
            make_string_ansi(interp, out, "[object Date]");
        return 1;
    }
    if (sym == SYM_VALUEOF) {
        // valueOf needs an instance; without one it returns 0 so the call is not handled.
        if (!date) return 0;
        *out = time_result(date->time);
        return 1;
    }
    int name = data->name_index(sym);
    if (name < 0) return 0;
    // parse and UTC answer with or without an instance. The remaining names need stored time, so a
    // null self is not handled.
    if (class_method(name, args, data->adjustment_ms, out)) return 1;
    if (!date) return 0;
    return instance_method(interp, date, name, args, data->adjustment_ms, out) ? 1 : 0;
}

void date_dispose(Interp*, NativeClass*, void* data) {
    std::unique_ptr<DateData> owner(static_cast<DateData*>(data));
}

} // namespace

void register_date_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = date_call;
    cls->invoke = date_invoke;
    cls->construct = date_construct;
    cls->dispose = date_dispose;
    auto data = std::make_unique<DateClassData>();
    for (int i = 0; i < NAME_COUNT; ++i) data->names[i] = intern(interp, kNames[i]);
    data->adjustment_ms = local_adjustment_ms();
    cls->user_data = data.release();
    cls->free_user_data = free_class_data;
    register_global_class(interp, "Date", cls);
}

bool date_time_of(const Value* v, double* t) {
    // A value is taken as a Date only if its class dispatches through date_invoke and it carries
    // instance data.
    if (!v || v->tag != TAG_NATIVE || !v->nat->cls || v->nat->cls->invoke != date_invoke ||
        !v->nat->data)
        return false;
    *t = static_cast<const DateData*>(v->nat->data)->time;
    return true;
}

void make_date(Interp* interp, double t, Value* out) {
    NativeClass* cls = global_class(interp, "Date");
    // Gives null when the global Date class is missing or is not this implementation.
    if (!cls || cls->invoke != date_invoke) {
        *out = make_null();
        return;
    }
    // An invalid time is stored as 0, as in the constructor.
    make_instance(interp, cls, is_valid_time(t) ? t : 0, out);
}

} // namespace kelpo
