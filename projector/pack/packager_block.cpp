/*
 * Frames the packager's opaque block and data for the settings record. A block is built by
 * zero-padding the body and storing its CRC-32 in the check bytes. Reading verifies only the
 * header's magic, version and length. Writing re-pads the body and emits the 32-byte header, body,
 * check bytes and text. The time helpers convert between the 16-byte stamp and SystemTime.
 */
#include "projector/pack/packager_block.h"

#include "projector/pack/byte_order.h"
#include "projector/pack/pack_error.h"
#include "projector/pack/packed_block.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kelpo::pack {

namespace {

constexpr uint8_t kMagic[4] = {'K', 'P', 'P', 'B'};
constexpr uint32_t kVersion = 1;
constexpr size_t kUnit = 8;

std::vector<uint8_t> padded(std::vector<uint8_t> body) {
    // Rounds up to whole 8-byte units, with at least one: 0 bytes become 8, 13 become 16, and 16
    // stay 16.
    size_t size = std::max(kUnit, (body.size() + kUnit - 1) / kUnit * kUnit);
    body.resize(size, 0);
    return body;
}

} // namespace

PackagerBlock make_packager_block(std::vector<uint8_t> body, OwnedText text) {
    PackagerBlock block;
    block.body = padded(std::move(body));
    // The CRC is of the padded body and fills the first four check bytes; the other twelve stay
    // zero from check's value initialisation.
    store_u32(block.check.data(), crc32_of(block.body));
    block.text = std::move(text);
    return block;
}

PackagerBlock read_packager_block(SerialReader& in) {
    const size_t at = in.position();
    auto header = in.bytes(kPackagerHeaderSize);
    if (std::memcmp(header.data(), kMagic, 4) != 0 || load_u32(header.data() + 4) != kVersion) {
        throw PackError("Packager block at offset " + std::to_string(at) +
                        " is in an unknown encoding");
    }
    uint32_t length = load_u32(header.data() + 8);
    // A zero length, or one that is not a multiple of 8, cannot come from padded, so the block is
    // refused.
    if (length == 0 || length % kUnit != 0) {
        throw PackError("Packager block at offset " + std::to_string(at) +
                        " has a bad body length " + std::to_string(length));
    }
    PackagerBlock block;
    auto body = in.bytes(length);
    block.body.assign(body.begin(), body.end());
    // The check bytes are copied as stored and are not compared with the body.
    auto check = in.bytes(kPackagerCheckSize);
    std::copy(check.begin(), check.end(), block.check.begin());
    block.text = in.owned_text();
    return block;
}

void write_packager_block(SerialWriter& out, const PackagerBlock& block) {
    std::vector<uint8_t> body = padded(block.body);
    if (body.size() > std::numeric_limits<uint32_t>::max()) {
        throw PackError("Packager block too large");
    }
    // Zero-initialised, so bytes 12 to 31 stay zero as the layout requires.
    uint8_t header[kPackagerHeaderSize] = {};
    std::memcpy(header, kMagic, 4);
    store_u32(header + 4, kVersion);
    store_u32(header + 8, static_cast<uint32_t>(body.size()));
    out.bytes(header);
    out.bytes(body);
    out.bytes(block.check);
    out.owned_text(block.text);
}

std::array<uint8_t, 16> encode_system_time(const SystemTime& t) {
    std::array<uint8_t, 16> out{};
    const uint16_t fields[8] = {t.year, t.month,  t.day_of_week, t.day,
                                t.hour, t.minute, t.second,      t.milliseconds};
    // Field i goes to offset 2i, so year sits at 0 and milliseconds at 14; decode_system_time
    // reads the same offsets back.
    for (size_t i = 0; i < 8; ++i) store_u16(out.data() + 2 * i, fields[i]);
    return out;
}

SystemTime decode_system_time(const std::array<uint8_t, 16>& b) {
    auto f = [&](size_t i) { return load_u16(b.data() + 2 * i); };
    return {f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)};
}

PackagerData read_packager_data(SerialReader& in) {
    PackagerData d;
    d.value1 = in.i32();
    d.text1 = in.owned_text();
    d.value2 = in.i32();
    auto stamp = in.bytes(16);
    std::copy(stamp.begin(), stamp.end(), d.time_stamp.begin());
    d.value3 = in.i32();
    d.text2 = in.fixed_text();
    d.short1 = in.i16();
    d.short2 = in.i16();
    return d;
}

void write_packager_data(SerialWriter& out, const PackagerData& d) {
    out.i32(d.value1);
    out.owned_text(d.text1);
    out.i32(d.value2);
    out.bytes(d.time_stamp);
    out.i32(d.value3);
    out.fixed_text(d.text2);
    out.i16(d.short1);
    out.i16(d.short2);
}

} // namespace kelpo::pack
