// The FileStream class (also registered as Stream): reads and writes a file on disk, or a
// temporary file that disappears when it is closed.
#pragma once

namespace kelpo {

struct Interp;

void register_file_stream_class(Interp* interp);

} // namespace kelpo
