// Makes a projector: a copy of the base executable with the project's resource block, its
// additional-files archive and the closing tail appended.
#pragma once

#include "projector/pack/pack_error.h"
#include "tools/kelpo-pack/project.h"

#include <filesystem>

namespace kelpo::packager {

// Writes the projector to `output` (through a temporary file beside it, renamed when
// complete, so a failure leaves no partial output); missing directories of `output` are
// created. Resources a base already carries are replaced. Throws PackError.
void build_projector(const Project& project, const std::filesystem::path& base,
                     const std::filesystem::path& output, const pack::Reporter& reporter);

} // namespace kelpo::packager
