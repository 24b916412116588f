/*
 * Parses and builds region data and the mask files that wrap it. read_mask_file bounds the file
 * size and reads the file, read_mask_bytes checks the length prefix, and read_region_data parses
 * that many bytes. Each step returns nothing on refusal and reports the reason through the
 * optional error string. write_mask_bytes produces the same layout, so its output reads back
 * through read_mask_bytes.
 */
#include "projector/pack/region_data.h"

#include "projector/pack/byte_order.h"
#include "projector/pack/file_io.h"
#include "projector/pack/pack_error.h"

#include <algorithm>
#include <system_error>

namespace kelpo::pack {

namespace {

// Sets the reason only when the caller asked for one, and returns nullopt so that a refusal is a
// single return statement.
std::nullopt_t refuse(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return std::nullopt;
}

int32_t load_i32(const uint8_t* p) {
    return static_cast<int32_t>(load_u32(p));
}

void store_i32(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    store_u32(b, static_cast<uint32_t>(v));
    out.insert(out.end(), b, b + 4);
}

} // namespace

std::optional<std::vector<RegionRect>> read_region_data(std::span<const uint8_t> data,
                                                        std::string* error) {
    if (data.size() < kRegionHeaderBytes)
        return refuse(error, "region header of " + std::to_string(data.size()) + " bytes");
    uint32_t header = load_u32(data.data());
    uint32_t type = load_u32(data.data() + 4);
    uint32_t count = load_u32(data.data() + 8);
    // The header size comes from the data itself and may exceed 32. It must still lie within the
    // data so that the subtraction below cannot wrap.
    if (header < kRegionHeaderBytes || header > data.size())
        return refuse(error, "region header size " + std::to_string(header));
    if (type != kRegionTypeRectangles) return refuse(error, "region type " + std::to_string(type));
    // The count is checked against whole rectangles after the header. For example, 64 bytes with a
    // 32-byte header leave room for 2, so a count of 3 is refused before anything is allocated.
    size_t room = (data.size() - header) / kRegionRectBytes;
    if (count > room)
        return refuse(error,
                      std::to_string(count) + " rectangles in room for " + std::to_string(room));
    std::vector<RegionRect> rects(count);
    const uint8_t* p = data.data() + header;
    for (RegionRect& r : rects) {
        r = {load_i32(p), load_i32(p + 4), load_i32(p + 8), load_i32(p + 12)};
        p += kRegionRectBytes;
    }
    return rects;
}

std::optional<std::vector<RegionRect>> read_mask_bytes(std::span<const uint8_t> file,
                                                       std::string* error) {
    if (file.size() < 4)
        return refuse(error, "mask file of " + std::to_string(file.size()) + " bytes");
    uint32_t length = load_u32(file.data());
    // file.size() is at least 4 here, so subtracting before comparing cannot overflow for a huge
    // length.
    if (length > file.size() - 4)
        return refuse(error, "mask length " + std::to_string(length) + " in a file of " +
                                 std::to_string(file.size()) + " bytes");
    return read_region_data(file.subspan(4, length), error);
}

std::optional<std::vector<RegionRect>> read_mask_file(const std::filesystem::path& path,
                                                      std::string* error) {
    std::error_code ec;
    // A missing path returns nothing without touching error, unlike the refusals below.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxMaskFileBytes)
        return refuse(error, "mask file " + path.string() + " too large or unreadable");
    try {
        std::vector<uint8_t> bytes = read_file(path);
        return read_mask_bytes(bytes, error);
    } catch (const PackError& e) {
        return refuse(error, e.what());
    }
}

std::vector<uint8_t> write_mask_bytes(std::span<const RegionRect> rects) {
    RegionRect bounds;
    // Bounds start from the first rectangle so that they enclose only real rectangles; an empty
    // list keeps all-zero bounds.
    if (!rects.empty()) bounds = rects.front();
    for (const RegionRect& r : rects) {
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
    }
    auto rect_bytes = static_cast<uint32_t>(rects.size() * kRegionRectBytes);
    std::vector<uint8_t> out;
    // The mask length comes first, then the region header. For example, 2 rectangles give 32
    // rectangle bytes, a length of 64 and 68 bytes in all.
    store_i32(out, static_cast<int32_t>(kRegionHeaderBytes + rect_bytes));
    store_i32(out, static_cast<int32_t>(kRegionHeaderBytes));
    store_i32(out, static_cast<int32_t>(kRegionTypeRectangles));
    store_i32(out, static_cast<int32_t>(rects.size()));
    store_i32(out, static_cast<int32_t>(rect_bytes));
    for (int32_t v : {bounds.left, bounds.top, bounds.right, bounds.bottom}) store_i32(out, v);
    for (const RegionRect& r : rects)
        for (int32_t v : {r.left, r.top, r.right, r.bottom}) store_i32(out, v);
    return out;
}

} // namespace kelpo::pack
