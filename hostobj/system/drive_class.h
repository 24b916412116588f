// Drive: one drive letter (platform/drives.h says how letters map to mounts) and what the
// file system behind it reports.
#pragma once

namespace kelpo {

struct Interp;

// Defines the global "Drive" (registration step 4).
void register_drive_class(Interp* interp);

} // namespace kelpo
