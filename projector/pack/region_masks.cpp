/*
 * Decodes and encodes the region-mask list. Reading walks a SerialReader through the count and
 * then each mask's name, length and bytes. It writes each non-empty mask to a file under the temp
 * directory and collects the names it keeps. Writing checks every name and size before emitting
 * the same layout through a SerialWriter. The reader consumes a mask's bytes before deciding
 * whether to skip it, so the cursor stays aligned with the next mask.
 */
#include "projector/pack/region_masks.h"

#include "projector/pack/file_io.h"
#include "projector/pack/safe_path.h"
#include "projector/pack/serial_reader.h"
#include "projector/pack/serial_writer.h"

#include <limits>

namespace kelpo::pack {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMinMaskBytes = 8; // an absent name and a zero length

} // namespace

std::vector<std::string> read_region_masks(std::span<const uint8_t> payload,
                                           const fs::path& temp_dir, const Reporter& reporter) {
    SerialReader in(payload);
    int32_t count = in.i32();
    // Bounding the count by remaining / 8 refuses a count the payload cannot hold before any
    // looping; e.g. 100 masks in 400 remaining bytes fail, since 400 / 8 = 50.
    if (count < 0 || static_cast<size_t>(count) > in.remaining() / kMinMaskBytes) {
        throw PackError("Bad region-mask list: " + std::to_string(count) + " masks in " +
                        std::to_string(in.remaining()) + " bytes");
    }
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        // An absent name becomes the empty string, which safe_relative_path refuses, so such a
        // mask is reported and skipped.
        std::string name = in.owned_text().value_or("");
        int32_t length = in.i32();
        std::span<const uint8_t> bytes;
        // The bytes are taken before the name is checked, so a skipped mask still moves the cursor
        // past its data.
        if (length > 0) bytes = in.bytes_i32(length);

        auto relative = safe_relative_path(name);
        if (!relative) {
            report(reporter, "Skipped a region mask with an unsafe name " + quoted_name(name));
            continue;
        }
        // A mask with no bytes writes no file, yet its name is still returned.
        if (length > 0) {
            fs::path target = temp_dir / *relative;
            // += extends the last component, so "a/b" becomes "a/b.msk" rather than gaining a new
            // component.
            target += kMaskExtension;
            try {
                write_file(target, bytes);
            } catch (const PackError& e) {
                report(reporter, e.what());
                // The name is left out, so the returned names hold only masks whose file was
                // written or that had no bytes.
                continue;
            }
        }
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<uint8_t> write_region_masks(const std::vector<RegionMask>& masks) {
    SerialWriter out;
    if (masks.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw PackError("Too many region masks");
    }
    out.i32(static_cast<int32_t>(masks.size()));
    for (const auto& mask : masks) {
        // Names the reader would refuse are rejected here, so a written list reads back with every
        // mask.
        if (!safe_relative_path(mask.name)) {
            throw PackError("Unsuitable region-mask name " + quoted_name(mask.name));
        }
        if (mask.bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            throw PackError("Region mask too large: " + mask.name);
        }
        out.text(mask.name);
        out.i32(static_cast<int32_t>(mask.bytes.size()));
        out.bytes(mask.bytes);
    }
    return out.take();
}

} // namespace kelpo::pack
