// Case-insensitive names (registry keys and values, INI sections and keys). Names are folded to
// upper case the way the original system compares them: one letter to one letter, no
// multi-letter expansions. The fold covers ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic
// and Armenian; other characters, and bytes that are not valid UTF-8, compare exactly.
#pragma once

#include <string>
#include <string_view>

namespace kelpo::platform {

// The upper-case fold of a UTF-8 (or lossless byte) text; same length class of bytes.
std::string fold_case(std::string_view text);

// Whether two texts are equal under fold_case.
bool equal_folded(std::string_view a, std::string_view b);

} // namespace kelpo::platform
