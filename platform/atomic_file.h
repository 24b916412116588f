// Replacing a file's whole content so that every reader, and the file after a crash, sees
// either the old content or the new, never a part.
#pragma once

#include <string>
#include <string_view>

namespace kelpo::platform {

// Writes `content` to a new temporary file in the same folder (mkstemp), flushes it to disk,
// gives it the old file's permissions (a new file: 0666 less the umask) and renames it over
// `path`; a symbolic link is followed, so the file it names is replaced. Returns 0, or the errno
// of the step that failed (the old file is then untouched and no temporary file is left).
int replace_file_atomically(const std::string& path, std::string_view content);

// The folder a file path names its file in ("." for a bare name).
std::string containing_folder(const std::string& path);

} // namespace kelpo::platform
