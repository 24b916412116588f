// Writes the serialised primitives read by SerialReader. A present text is written with its
// terminating NUL (count = length + 1, so an empty text is count 1); an absent owned text is
// count 0. Fixed text fields are cut as a fixed field holds them.
#pragma once

#include "projector/pack/serial_reader.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelpo::pack {

class SerialWriter {
  public:
    void i32(int32_t v);
    void i16(int16_t v);
    void u8(uint8_t v);
    void bytes(std::span<const uint8_t> data);

    void owned_text(const OwnedText& text);
    void text(std::string_view text);
    void fixed_text(std::string_view text) { this->text(cut_fixed_text(text)); }

    const std::vector<uint8_t>& data() const { return out_; }
    std::vector<uint8_t> take() { return std::move(out_); }

  private:
    std::vector<uint8_t> out_;
};

} // namespace kelpo::pack
