// Reads the little-endian bytes and big-endian bit fields of SWF records from a bounded
// buffer. Reading past the end never touches memory outside it: it sets the overrun flag and
// yields zeros, so a parser reads a whole record and then asks once whether it was all there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelpo::player {

class BitReader {
  public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t position() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
    bool overrun() const { return overrun_; }
    const uint8_t* here() const { return data_ + (pos_ < size_ ? pos_ : size_); }

    void align() { bit_ = 0; }
    void skip(size_t bytes) {
        align();
        if (bytes > remaining()) {
            overrun_ = true;
            pos_ = size_;
        } else {
            pos_ += bytes;
        }
    }

    uint8_t u8() {
        align();
        if (pos_ >= size_) {
            overrun_ = true;
            return 0;
        }
        return data_[pos_++];
    }
    uint16_t u16() { return uint16_t(u8() | (u8() << 8)); }
    uint32_t u32() { return uint32_t(u16()) | (uint32_t(u16()) << 16); }
    int16_t s16() { return int16_t(u16()); }
    int32_t s32() { return int32_t(u32()); }
    double fixed8() { return s16() / 256.0; }    // 8.8
    double fixed16() { return s32() / 65536.0; } // 16.16
    float f32() {
        uint32_t bits = u32();
        float value;
        static_assert(sizeof value == sizeof bits);
        __builtin_memcpy(&value, &bits, sizeof value);
        return value;
    }
    double f64() { // stored as two little-endian words, the high word first
        uint64_t high = u32();
        uint64_t low = u32();
        uint64_t bits = (high << 32) | low;
        double value;
        __builtin_memcpy(&value, &bits, sizeof value);
        return value;
    }
    // SWF's variable-length unsigned 32-bit integer (7 bits per byte, at most 5 bytes).
    uint32_t encoded_u32() {
        uint32_t value = 0;
        for (int i = 0; i < 5; ++i) {
            uint8_t byte = u8();
            value |= uint32_t(byte & 0x7F) << (7 * i);
            if (!(byte & 0x80)) break;
        }
        return value;
    }
    // A NUL-terminated string; without the NUL inside the buffer it is an overrun.
    std::string cstring() {
        align();
        size_t start = pos_;
        while (pos_ < size_ && data_[pos_] != 0) ++pos_;
        if (pos_ >= size_) {
            overrun_ = true;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(data_ + start), pos_ - start);
        ++pos_;
        return text;
    }

    // Bit fields, most significant bit first, continuing across bytes.
    uint32_t ubits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit_ == 0) {
                if (pos_ >= size_) {
                    overrun_ = true;
                    return 0;
                }
                current_ = data_[pos_++];
                bit_ = 8;
            }
            --bit_;
            value = (value << 1) | ((current_ >> bit_) & 1u);
        }
        return value;
    }
    int32_t sbits(int count) {
        if (count == 0) return 0;
        uint32_t value = ubits(count);
        if (count < 32 && (value & (1u << (count - 1)))) value |= ~0u << count;
        return int32_t(value);
    }
    double fbits(int count) { return sbits(count) / 65536.0; } // 16.16 in `count` bits
    bool flag() { return ubits(1) != 0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    int bit_ = 0;
    uint8_t current_ = 0;
    bool overrun_ = false;
};

} // namespace kelpo::player
