// The temporary folder and exclusive temporary files. Names are made by mkstemp, which
// creates the file with O_EXCL: no name is probed first and then opened, so no other process
// can slip a file or a link in between.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kelpo::platform {

// The folder for temporary files: the first of $TMP, $TEMP and $TMPDIR that is set and not
// empty, else /tmp. No separator at the end (unless it is "/").
std::string temp_folder();

// Closes a stdio stream when it goes away.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Creates a new empty file in `folder` named `prefix` plus six random characters, mode 0600,
// and returns its descriptor (or -1 with errno set); `path` receives the name.
int create_temp_file(const std::string& folder, std::string_view prefix, std::string& path);

// A new temporary file in temp_folder(), opened for update in binary mode, whose name is
// removed at once: nothing is left behind however the process ends. Null with errno set when
// it cannot be made.
UniqueFile open_anonymous_temp_file(std::string_view prefix);

} // namespace kelpo::platform
