// RegValue: a detached name/type/data triple that RegKey reads from and writes to a key; and the
// byte encoding of script values that RegValue data and INI sections share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/interp.h"

namespace kelpo {

struct RegValueData {
    std::optional<std::string> name;
    uint32_t type = 1; // a string
    std::optional<std::string> data;
};

void register_reg_value_class(Interp* interp);

// The record of a RegValue instance, or null for any other value.
RegValueData* reg_value_of(Interp* interp, const Value* v);
// A new RegValue instance; undefined when the class is not registered.
void make_reg_value(Interp* interp, Value* out, RegValueData record);

// The bytes that stand for a script value: an integer as 4 bytes little-endian, a float as
// the 8 bytes of the double, a string as its text; an array as the concatenation of its
// elements, each string followed by a 0 byte. False for other values.
bool value_bytes(Interp* interp, const Value* v, std::string& out);
// Ends a multi-string buffer with the two 0 bytes that close its list.
void terminate_multi_string(std::string& bytes);

} // namespace kelpo
