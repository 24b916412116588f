// The image writer's constant table: each distinct (kind, value) gets the next number of one
// counter shared by all kinds, and its entry is appended to the constant section. Values
// are keyed exactly: doubles by their bits (so 0.0, -0.0, 1e-40 and 2e-40 stay apart),
// strings and patterns by all their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "compiler/script_stream.h"

namespace kelpo {

class ConstantTable {
  public:
    ConstantTable();

    uint32_t name(const std::string& name);    // kind 10: a symbol
    uint32_t integer(int64_t value);           // kind 3
    uint32_t number(double value);             // kind 5
    uint32_t string(const std::string& bytes); // kind 4: host text, stored as UTF-16LE
    uint32_t regexp(const std::string& pattern, uint32_t flags); // kind 11

    uint32_t count() const { return count_; }
    // The constant section's bytes.
    const std::string& bytes() const { return stream_.buffer(); }

  private:
    // The number of the entry with this key; `fresh` tells whether it was just made.
    uint32_t enter(uint8_t kind, const std::string& key, bool& fresh);
    void write_utf16(const std::string& bytes);

    std::unordered_map<std::string, uint32_t> numbers_;
    uint32_t count_ = 0;
    ScriptStream stream_;
};

} // namespace kelpo
