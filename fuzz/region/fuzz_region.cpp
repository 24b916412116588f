// Feeds untrusted bytes to the region-mask reader, as the whole of a mask file. A mask it
// accepts must hold exactly the rectangles its count names, each taken from inside the data,
// and write back to the same rectangles.
#include "projector/pack/region_data.h"

#include <cstdlib>

using namespace kelpo::pack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    std::string error;
    auto rects = read_mask_bytes(bytes, &error);
    if (!rects) {
        if (error.empty()) std::abort(); // a refusal always says why
        return 0;
    }
    if (rects->size() * kRegionRectBytes + kRegionHeaderBytes + 4 > size) std::abort();
    auto again = read_mask_bytes(write_mask_bytes(*rects));
    if (!again || *again != *rects) std::abort();
    return 0;
}
