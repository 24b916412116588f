// File and Folder: one class under two global names. An instance wraps one path on disk; every
// property reads the file system afresh.
#pragma once

namespace kelpo {

struct Interp;

// Defines the globals "Folder" and "File" (registration step 3).
void register_file_class(Interp* interp);

} // namespace kelpo
