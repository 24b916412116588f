/*
 * Implements the primitive reads over a byte span and the UTF-8 cutting used for fixed fields.
 * Every read calls need before touching bytes, so a short buffer throws PackError naming the
 * offset. Texts are decoded from little-endian UTF-16 and converted with utf16_to_ansi.
 */
#include "projector/pack/serial_reader.h"

#include "projector/pack/byte_order.h"
#include "projector/pack/pack_error.h"
#include "runtime/ansi.h"

namespace kelpo::pack {

std::string cut_fixed_text(std::string_view text) {
    // One byte of the field is kept for its terminator, so at most 259 bytes remain.
    return cut_utf8(text, kFixedTextBytes - 1);
}

std::string cut_utf8(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    if (limit == 0) return {};
    auto continuation = [&](size_t i) { return (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80; };
    // Find the lead byte of the last sequence that starts before the cut; if that sequence
    // runs past the cut, cut before it.
    size_t cut = limit;
    size_t lead = cut - 1;
    // The walk goes back over at most three continuation bytes to reach the lead byte. With limit
    // 4 on "ab" followed by a 3-byte character, lead goes from 3 to 2; since 2 + 3 > 4, the cut
    // moves to 2 and gives "ab".
    for (int steps = 0; steps < 3 && lead > 0 && continuation(lead); ++steps) --lead;
    // If three steps end on a continuation byte, the text is not valid UTF-8 there, and the cut
    // stays at limit.
    if (!continuation(lead)) {
        auto b = static_cast<uint8_t>(text[lead]);
        // An ASCII byte, or any byte below 0xC0, counts as length 1 and leaves the cut alone.
        size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (lead + length > cut) cut = lead;
    }
    return std::string(text.substr(0, cut));
}

void SerialReader::need(size_t count, const char* what) const {
    if (count > remaining()) {
        throw PackError("Truncated record: " + std::string(what) + " needs " +
                        std::to_string(count) + " bytes at offset " + std::to_string(pos_) + ", " +
                        std::to_string(remaining()) + " remain");
    }
}

int32_t SerialReader::i32() {
    need(4, "an i32");
    auto v = static_cast<int32_t>(load_u32(data_.data() + pos_));
    pos_ += 4;
    return v;
}

int16_t SerialReader::i16() {
    need(2, "an i16");
    auto v = static_cast<int16_t>(load_u16(data_.data() + pos_));
    pos_ += 2;
    return v;
}

uint8_t SerialReader::u8() {
    need(1, "a byte");
    return data_[pos_++];
}

std::span<const uint8_t> SerialReader::bytes(size_t count) {
    need(count, "a byte run");
    auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
}

std::span<const uint8_t> SerialReader::bytes_i32(int32_t count) {
    if (count < 0) {
        throw PackError("Bad record: negative length " + std::to_string(count) + " at offset " +
                        std::to_string(pos_));
    }
    return bytes(static_cast<size_t>(count));
}

OwnedText SerialReader::owned_text() {
    const size_t at = pos_;
    int32_t count = i32();
    if (count < 0) {
        throw PackError("Bad record: negative text length " + std::to_string(count) +
                        " at offset " + std::to_string(at));
    }
    if (count == 0) return std::nullopt;
    // Each unit is two bytes, so a count of 3 needs 6 bytes.
    need(static_cast<size_t>(count) * 2, "a text");
    std::u16string units(static_cast<size_t>(count), u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(load_u16(data_.data() + pos_ + 2 * i));
    }
    pos_ += units.size() * 2;
    // Only a final NUL is dropped, and embedded ones are kept. A count of 1 holding just the NUL
    // gives a present empty string.
    if (units.back() == u'\0') units.pop_back();
    return utf16_to_ansi(units);
}

std::string SerialReader::fixed_text() {
    OwnedText text = owned_text();
    // Absent and empty both become the empty string here.
    return text ? cut_fixed_text(*text) : std::string();
}

} // namespace kelpo::pack
