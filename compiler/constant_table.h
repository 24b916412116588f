// The image writer's constant table: each distinct (kind, value) gets the next number of one
// counter shared by all kinds, and its entry is appended to the constant section. Values
// are keyed exactly: doubles by their bits (so 0.0, -0.0, 1e-40 and 2e-40 stay apart),
// strings and patterns by all their units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "compiler/script_stream.h"

namespace kelpo {

// A name as an image keeps it, NUL-terminated: its bytes up to the first NUL.
inline std::string_view image_name(std::string_view name) {
    return name.substr(0, name.find('\0'));
}

class ConstantTable {
  public:
    ConstantTable();

    uint32_t name(std::string_view name);                         // kind 10: a symbol
    uint32_t integer(int64_t value);                              // kind 3
    uint32_t number(double value);                                // kind 5
    uint32_t string(std::u16string_view units);                   // kind 4
    uint32_t regexp(std::u16string_view pattern, uint32_t flags); // kind 11

    uint32_t count() const { return count_; }
    // The constant section's bytes.
    const std::string& bytes() const { return stream_.buffer(); }

  private:
    // The number of the entry with this key; `fresh` tells whether it was just made.
    uint32_t enter(uint8_t kind, std::string_view key, bool& fresh);

    std::unordered_map<std::string, uint32_t> numbers_;
    uint32_t count_ = 0;
    ScriptStream stream_;
};

} // namespace kelpo
