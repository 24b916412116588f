// --extract: unpacks what the projector would unpack into its private temp directory (the
// embedded settings files, the movies and plug-ins of an extract-mode list, the region masks,
// the default About picture and the whole additional-files tree under "_extra") into a
// directory of the user's choice.
#pragma once

#include <filesystem>
#include <ostream>

namespace kelpo::packager {

// Lists what was written on `out` and problems on `errors`. Returns 0, or 1 when something
// was skipped or could not be read. Throws PackError when the projector cannot be read.
int extract_projector(const std::filesystem::path& projector, const std::filesystem::path& dir,
                      std::ostream& out, std::ostream& errors);

} // namespace kelpo::packager
