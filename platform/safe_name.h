// Names for files and shared-memory objects made from any text: text that is already a safe
// name stays as it is; any other text becomes its safe characters (others as '_'), cut short,
// plus a hash of the whole text, so that two different texts still give two different names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelpo::platform {

// 64-bit FNV-1a of the bytes of `text`: stable across runs and builds, so two processes
// that name the same thing get the same result.
uint64_t stable_hash(std::string_view text);

// A name of at most `max_length` bytes (at least 17) made only of ASCII letters, digits, '.',
// '_' and '-', never starting with '.' and never empty. A text that already is one is returned
// unchanged; any other gets "-" and the 16 hex digits of stable_hash() after its cleaned
// prefix.
std::string safe_name(std::string_view text, size_t max_length);

} // namespace kelpo::platform
