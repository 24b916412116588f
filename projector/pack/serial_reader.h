// Reads the serialised primitives that the settings record, the movie list, the region-mask
// list and the additional-files archive are made of. All integers are little-endian.
//
//   i32, i16      signed integers
//   bytes(n)      n raw bytes
//   text          i32 count n of UTF-16 units including the terminating NUL, then n units;
//                 n = 0 means absent
//
// Text is converted to the host encoding (lossless UTF-8). Units after an embedded NUL are
// kept rather than cut off, so that a name holding a NUL is seen, and refused, as such. Owned text fields keep the whole
// text and know absence; fixed fields hold at most kFixedTextBytes - 1 bytes, absent and empty
// alike. Every count is checked against what remains before it is used; a read past the end
// throws PackError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelpo::pack {

// The buffer size of a fixed text field, terminator included.
inline constexpr size_t kFixedTextBytes = 260;

using OwnedText = std::optional<std::string>;

// Cuts text to what a fixed field holds, never splitting a UTF-8 sequence.
std::string cut_fixed_text(std::string_view text);
// Cuts text to at most `limit` bytes, never splitting a UTF-8 sequence.
std::string cut_utf8(std::string_view text, size_t limit);

class SerialReader {
  public:
    explicit SerialReader(std::span<const uint8_t> data) : data_(data) {}

    int32_t i32();
    int16_t i16();
    uint8_t u8();
    std::span<const uint8_t> bytes(size_t count);
    // A length read as i32 for a bytes(n) that follows: negative counts are refused.
    std::span<const uint8_t> bytes_i32(int32_t count);

    OwnedText owned_text();
    std::string fixed_text();

    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }

  private:
    void need(size_t count, const char* what) const;

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

} // namespace kelpo::pack
