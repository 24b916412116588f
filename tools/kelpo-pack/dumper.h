// --dump: prints what a projector carries. The settings, movie-list and mask sections are in
// the project-description syntax; the resource list, the scripts and the additional-files
// tree are comments.
#pragma once

#include <filesystem>
#include <ostream>

namespace kelpo::packager {

// Returns 0, or 1 when something could not be read (reported in the output as "# warning:").
// Throws PackError when the file cannot be read at all.
int dump_projector(const std::filesystem::path& projector, std::ostream& out);

} // namespace kelpo::packager
