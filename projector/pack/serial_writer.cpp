/*
 * Appends primitives in little-endian order to a growing buffer, mirroring SerialReader, and
 * take() hands the buffer over.
 */
#include "projector/pack/serial_writer.h"

#include "projector/pack/byte_order.h"
#include "projector/pack/pack_error.h"
#include "runtime/ansi.h"

#include <limits>

namespace kelpo::pack {

void SerialWriter::i32(int32_t v) {
    uint8_t b[4];
    // The cast keeps the two's-complement bits, so -1 is written as FF FF FF FF.
    store_u32(b, static_cast<uint32_t>(v));
    out_.insert(out_.end(), b, b + 4);
}

void SerialWriter::i16(int16_t v) {
    uint8_t b[2];
    store_u16(b, static_cast<uint16_t>(v));
    out_.insert(out_.end(), b, b + 2);
}

void SerialWriter::u8(uint8_t v) {
    out_.push_back(v);
}

void SerialWriter::bytes(std::span<const uint8_t> data) {
    out_.insert(out_.end(), data.begin(), data.end());
}

void SerialWriter::owned_text(const OwnedText& text) {
    if (text)
        this->text(*text);
    else
        i32(0);
}

void SerialWriter::text(std::string_view text) {
    std::u16string units = ansi_to_utf16(text);
    // The bound keeps both the count (units + 1) and its byte length (count * 2) within int32.
    if (units.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) {
        throw PackError("Text too long for a record");
    }
    // The count includes the terminator pushed below, so "ab" is count 3, followed by 6 bytes.
    i32(static_cast<int32_t>(units.size() + 1));
    for (char16_t u : units) {
        // The low byte comes first.
        out_.push_back(static_cast<uint8_t>(u));
        out_.push_back(static_cast<uint8_t>(u >> 8));
    }
    out_.push_back(0);
    out_.push_back(0);
}

} // namespace kelpo::pack
