// The Date class: instances hold a time value (UTC milliseconds); local time is UTC minus one
// adjustment taken from the time zone when the class is registered.
#pragma once

#include "runtime/value.h"

namespace kelpo {

struct Interp;

// Defines the global "Date" (registration step 2).
void register_date_class(Interp* interp);

// For host objects that take or give dates (file times, automation dates).
// The time value of a Date instance; false for any other value.
bool date_time_of(const Value* v, double* t);
// A new Date instance holding `t`; null when the context has no Date class.
void make_date(Interp* interp, double t, Value* out);

} // namespace kelpo
