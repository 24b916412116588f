/*
 * Locates, parses and builds the resource block laid out in the header. ResourceBlockWriter
 * collects entries, and finish() emits the data area, then the directory, then the trailer.
 * find_resource_block checks only the trailer at the end of a buffer to get the block's start.
 * ResourceBlock::parse then validates the trailer, the directory's placement and checksum, and
 * every entry's bounds. Parsed entries hold spans into the bytes given to parse, so that buffer
 * must outlive the ResourceBlock.
 */
#include "projector/pack/resource_block.h"

#include "projector/pack/ascii_case.h"
#include "projector/pack/byte_order.h"
#include "projector/pack/pack_error.h"
#include "projector/pack/packed_block.h"

#include <cstring>
#include <limits>

namespace kelpo::pack {

namespace {

constexpr uint8_t kMagic[8] = {'K', 'E', 'L', 'P', 'O', 'R', 'E', 'S'};
constexpr uint32_t kVersion = 1;
// Labels are length-prefixed with a u16, so 65535 bytes is the most one can hold.
constexpr size_t kMaxNameBytes = std::numeric_limits<uint16_t>::max();

// The writer and the reader share this test, so any label add accepts also parses.
bool valid_label(std::string_view s) {
    return !s.empty() && s.size() <= kMaxNameBytes && s.find('\0') == std::string_view::npos;
}

[[noreturn]] void malformed(const std::string& why) {
    throw PackError("Malformed resource block: " + why);
}

// Bounds-checked cursor over the directory.
class DirectoryCursor {
  public:
    explicit DirectoryCursor(std::span<const uint8_t> data) : data_(data) {}

    const uint8_t* take(size_t n) {
        // Comparing n with size - pos_ cannot overflow the way pos_ + n could; pos_ never passes
        // the size.
        if (n > data_.size() - pos_) malformed("the directory is truncated");
        const uint8_t* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }
    uint16_t u16() { return load_u16(take(2)); }
    uint64_t u64() { return load_u64(take(8)); }
    std::string label() {
        uint16_t length = u16();
        const uint8_t* p = take(length);
        std::string s(reinterpret_cast<const char*>(p), length);
        if (!valid_label(s)) malformed("an entry has an empty type or name, or one with a NUL");
        return s;
    }
    // parse demands that the cursor end exactly at the directory's end.
    bool at_end() const { return pos_ == data_.size(); }

  private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

} // namespace

// Only the trailer is checked here: magic at +36, version at +32, block size at +24. E.g. a
// 1000-byte buffer whose trailer records 300 gives offset 700.
std::optional<size_t> find_resource_block(std::span<const uint8_t> data) {
    if (data.size() < kResourceTrailerSize) return std::nullopt;
    const uint8_t* t = data.data() + data.size() - kResourceTrailerSize;
    if (std::memcmp(t + 36, kMagic, 8) != 0 || load_u32(t + 32) != kVersion) return std::nullopt;
    uint64_t block_size = load_u64(t + 24);
    // The upper bound keeps the subtraction below from wrapping; the lower bound rejects a size
    // too small to hold its own trailer.
    if (block_size < kResourceTrailerSize || block_size > data.size()) return std::nullopt;
    return data.size() - static_cast<size_t>(block_size);
}

ResourceBlock ResourceBlock::parse(std::span<const uint8_t> block) {
    if (block.size() < kResourceTrailerSize) malformed("too short");
    const size_t trailer_at = block.size() - kResourceTrailerSize;
    const uint8_t* t = block.data() + trailer_at;
    if (std::memcmp(t + 36, kMagic, 8) != 0) malformed("no trailer");
    if (load_u32(t + 32) != kVersion) malformed("unknown version");
    // The span must be the block exactly, so callers pass the bytes from find_resource_block's
    // offset to the end.
    if (load_u64(t + 24) != block.size()) malformed("the recorded size does not match");
    uint64_t dir_offset = load_u64(t);
    uint64_t dir_size = load_u64(t + 8);
    uint32_t count = load_u32(t + 16);
    // The directory must end where the trailer starts; checking dir_offset first keeps trailer_at
    // - dir_offset from wrapping.
    if (dir_offset > trailer_at || dir_size != trailer_at - dir_offset) {
        malformed("the directory is out of place");
    }
    auto directory = block.subspan(static_cast<size_t>(dir_offset), static_cast<size_t>(dir_size));
    // The checksum is verified before any entry is decoded.
    if (crc32_of(directory) != load_u32(t + 20)) malformed("the directory checksum is wrong");

    ResourceBlock result;
    DirectoryCursor in(directory);
    for (uint32_t i = 0; i < count; ++i) {
        ResourceEntry e;
        e.language = in.u16();
        e.type = in.label();
        e.name = in.label();
        uint64_t offset = in.u64();
        uint64_t size = in.u64();
        // Entry data must lie wholly before the directory; testing size against dir_offset -
        // offset avoids overflowing offset + size. E.g. dir_offset 100, offset 90, size 20 fails,
        // since 20 > 10.
        if (offset > dir_offset || size > dir_offset - offset) {
            malformed("entry " + e.type + "/" + e.name + " lies outside the data area");
        }
        e.data = block.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
        result.entries_.push_back(std::move(e));
    }
    // Leftover directory bytes mean the recorded count disagrees with the directory.
    if (!in.at_end()) malformed("the directory holds more than its entries");
    return result;
}

const ResourceEntry* ResourceBlock::find(std::string_view type, std::string_view name) const {
    const ResourceEntry* first = nullptr;
    for (const auto& e : entries_) {
        if (!equals_ignore_case(e.type, type) || !equals_ignore_case(e.name, name)) continue;
        // A default-language match returns at once; otherwise the first match in entry order wins,
        // or null when none matches.
        if (e.language == kDefaultLanguage) return &e;
        if (!first) first = &e;
    }
    return first;
}

const ResourceEntry* ResourceBlock::find(std::string_view type, std::string_view name,
                                         uint16_t language) const {
    for (const auto& e : entries_) {
        if (e.language == language && equals_ignore_case(e.type, type) &&
            equals_ignore_case(e.name, name)) {
            return &e;
        }
    }
    return nullptr;
}

void ResourceBlockWriter::add(std::string_view type, std::string_view name,
                              std::vector<uint8_t> data, uint16_t language) {
    if (!valid_label(type) || !valid_label(name)) {
        throw PackError("Bad resource type or name \"" + std::string(type) + "/" +
                        std::string(name) + "\"");
    }
    // Duplicates are found with the same case-insensitive test that find uses, so no two entries
    // are ever indistinguishable to find.
    for (const auto& e : entries_) {
        if (e.language == language && equals_ignore_case(e.type, type) &&
            equals_ignore_case(e.name, name)) {
            throw PackError("Resource " + std::string(type) + "/" + std::string(name) +
                            " is given twice");
        }
    }
    entries_.push_back({std::string(type), std::string(name), language, std::move(data)});
}

// The data is laid out back to back first, recording each start, so the directory can hold the
// final offsets. The writer is left unchanged, so finish can run more than once.
std::vector<uint8_t> ResourceBlockWriter::finish() const {
    std::vector<uint8_t> out;
    std::vector<uint64_t> offsets;
    for (const auto& e : entries_) {
        offsets.push_back(out.size());
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    const uint64_t dir_offset = out.size();
    auto put16 = [&](uint16_t v) {
        uint8_t b[2];
        store_u16(b, v);
        out.insert(out.end(), b, b + 2);
    };
    auto put64 = [&](uint64_t v) {
        uint8_t b[8];
        store_u64(b, v);
        out.insert(out.end(), b, b + 8);
    };
    auto put_label = [&](const std::string& s) {
        // The cast cannot truncate, because add refused labels longer than kMaxNameBytes.
        put16(static_cast<uint16_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    };
    for (size_t i = 0; i < entries_.size(); ++i) {
        put16(entries_[i].language);
        put_label(entries_[i].type);
        put_label(entries_[i].name);
        put64(offsets[i]);
        put64(entries_[i].data.size());
    }
    const uint64_t dir_size = out.size() - dir_offset;
    // The trailer stores the count as a u32, so larger counts are refused.
    if (entries_.size() > std::numeric_limits<uint32_t>::max()) {
        throw PackError("Too many resources");
    }
    uint8_t trailer[kResourceTrailerSize] = {};
    store_u64(trailer, dir_offset);
    store_u64(trailer + 8, dir_size);
    store_u32(trailer + 16, static_cast<uint32_t>(entries_.size()));
    // The CRC covers only the directory, from dir_offset to the current end.
    store_u32(trailer + 20, crc32_of(std::span(out).subspan(static_cast<size_t>(dir_offset))));
    // The size includes the trailer about to be appended, which is what parse compares with
    // block.size().
    store_u64(trailer + 24, out.size() + kResourceTrailerSize);
    store_u32(trailer + 32, kVersion);
    std::memcpy(trailer + 36, kMagic, 8);
    out.insert(out.end(), trailer, trailer + kResourceTrailerSize);
    return out;
}

} // namespace kelpo::pack
