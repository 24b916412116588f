/*
 * Moves one file between disk and a serial record. The writer stores the file's bare name, an i32
 * length and the bytes. The reader writes those bytes under a given directory once the name passes
 * safe_relative_path, and it reports a bad name or a failed write rather than throwing.
 */
#include "projector/pack/embedded_file.h"

#include "projector/pack/file_io.h"
#include "projector/pack/safe_path.h"

#include <limits>

namespace kelpo::pack {

namespace fs = std::filesystem;

std::string read_embedded_file(SerialReader& in, const fs::path& dir, const Reporter& reporter) {
    std::string name = in.fixed_text();
    int32_t length = in.i32();
    // No bytes follow a non-positive length, so nothing more is consumed.
    if (length <= 0) return {};
    // The bytes are consumed before the name is checked, so a skipped entry still leaves the
    // reader at the next field.
    auto bytes = in.bytes_i32(length);
    auto relative = safe_relative_path(name);
    if (!relative) {
        report(reporter, "Skipped an embedded file with an unsafe name " + quoted_name(name));
        return {};
    }
    fs::path target = dir / *relative;
    try {
        write_file(target, bytes);
    } catch (const PackError& e) {
        report(reporter, e.what());
        return {};
    }
    return target.string();
}

void write_embedded_file(SerialWriter& out, const std::string& path) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) {
        out.text("");
        out.i32(0);
        return;
    }
    std::vector<uint8_t> bytes = read_file(path);
    // Checked before anything is output, so a throw here leaves nothing of this field written.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw PackError("File too large to embed: " + path);
    }
    out.fixed_text(fs::path(path).filename().string());
    out.i32(static_cast<int32_t>(bytes.size()));
    out.bytes(bytes);
}

} // namespace kelpo::pack
