// Registration routines of the runtime's built-in classes.
#pragma once

namespace kelpo {

struct Interp;

void register_object_class(Interp* interp);  // "Object"
void register_boolean_class(Interp* interp); // "Boolean"
void register_number_class(Interp* interp);  // "Number"
void register_math_class(Interp* interp);    // "Math"
void register_array_class(Interp* interp);   // "Array"

} // namespace kelpo
