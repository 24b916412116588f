// Printable forms of UTF-16 text for listings and syntax dumps.
#pragma once

#include <string>

namespace kelpo {

// Appends one unit: printable ASCII as it is, any other unit as \xNN (below 0x100) or \uNNNN.
void append_escaped_unit(std::string& out, char16_t unit);

} // namespace kelpo
