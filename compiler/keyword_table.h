// The reserved words of Kelpo Script. The table is built once per process and never changes,
// so every context shares it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelpo {

// The keyword's token kind, or 0 when the word is an identifier. Exact, case-sensitive.
int32_t keyword_kind(std::string_view word);

// The word of a keyword kind, or an empty view.
std::string_view keyword_word(int32_t kind);

} // namespace kelpo
