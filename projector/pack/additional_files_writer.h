// Writes the additional-files archive of a folder and the 8-byte tail that ends a projector
// file (the format is described in additional_files.h).
#pragma once

#include "projector/pack/file_io.h"
#include "projector/pack/pack_error.h"

#include <cstdint>
#include <filesystem>

namespace kelpo::pack {

// Appends the archive of `folder` (its files and subdirectories, in name order) to `out` and
// returns the archive's length. Symbolic links to files are followed; links to directories and
// special files are reported and left out. Throws PackError for a name that cannot be carried
// (not a plain component, or longer than a fixed text field), a file or archive too large for
// the i32 sizes, or a file that cannot be read.
uint64_t write_additional_files(FileOutput& out, const std::filesystem::path& folder,
                                const Reporter& reporter);

// Appends the tail: the archive length and a presence word (1 when length > 0, else 0).
void write_archive_tail(FileOutput& out, uint64_t archive_length);

} // namespace kelpo::pack
