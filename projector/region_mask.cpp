#include "projector/region_mask.h"

#include "platform/atomic_file.h"

#include <string>
#include <vector>

namespace kelpo::projector {

namespace {

constexpr size_t kHeaderSize = 32, kRectSize = 16;
constexpr uint32_t kRectangles = 1;
// A mask covers a window: a file far larger than a screen's worth of rectangles is no mask.
constexpr uint64_t kMaxMaskFile = uint64_t(8) << 20;

uint32_t u32_at(std::span<const uint8_t> d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
           uint32_t(d[at + 3]) << 24;
}

int32_t i32_at(std::span<const uint8_t> d, size_t at) {
    return int32_t(u32_at(d, at));
}

// The union of the rectangles, merged pairwise: the data need not be sorted into bands, and
// many rectangles stay affordable.
QRegion union_of(std::vector<QRegion> parts) {
    if (parts.empty()) return {};
    while (parts.size() > 1) {
        size_t half = (parts.size() + 1) / 2;
        for (size_t i = 0; i + half < parts.size(); ++i)
            parts[i] = parts[i].united(parts[i + half]);
        parts.resize(half);
    }
    return parts.front();
}

} // namespace

std::optional<QRegion> region_from_data(std::span<const uint8_t> data) {
    if (data.size() < kHeaderSize || u32_at(data, 0) != kHeaderSize ||
        u32_at(data, 4) != kRectangles)
        return std::nullopt;
    uint64_t count = std::min<uint64_t>(u32_at(data, 8), (data.size() - kHeaderSize) / kRectSize);
    std::vector<QRegion> rects;
    rects.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        size_t at = kHeaderSize + i * kRectSize;
        int32_t left = i32_at(data, at), top = i32_at(data, at + 4);
        int32_t right = i32_at(data, at + 8), bottom = i32_at(data, at + 12);
        // Right and bottom are outside the rectangle; widths past the int range are no area.
        int64_t width = int64_t(right) - left, height = int64_t(bottom) - top;
        if (width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX)
            rects.emplace_back(QRect(left, top, int(width), int(height)));
    }
    return union_of(std::move(rects));
}

std::optional<QRegion> read_region_mask(const std::filesystem::path& path) {
    std::string content;
    if (platform::read_whole_file(path.string(), content, kMaxMaskFile) != 0) return std::nullopt;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(content.data()),
                                   content.size());
    if (bytes.size() < 4) return std::nullopt;
    size_t length = std::min<size_t>(u32_at(bytes, 0), bytes.size() - 4);
    return region_from_data(bytes.subspan(4, length));
}

} // namespace kelpo::projector
