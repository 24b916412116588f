// Cursors from files: a Windows cursor file (.cur, read by Qt's ICO reader) with the hot spot
// its directory entry records, or any image Qt reads, with the hot spot in its middle.
#pragma once

#include <QCursor>
#include <optional>
#include <string>

namespace kelpo::projector {

// Nothing when the file is missing or no image Qt can read.
std::optional<QCursor> load_cursor_file(const std::string& path);

} // namespace kelpo::projector
