// File-system operations for the host objects, on plain POSIX calls. Paths are POSIX paths in
// the host text (lossless UTF-8); none is ever cut short. Failures return false or nothing,
// with errno set where a system call failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelpo::platform {

// The absolute form of `path`: taken from the working folder when relative, `.`, `..` and
// repeated separators resolved by their text alone (links are not followed), and no
// separator at the end unless it is the root.
std::string full_path(const std::string& path);
// The text before the last separator of a full path ("/" for a name in the root, "" for the
// root itself), and the text after it.
std::string parent_of(const std::string& path);
std::string name_of(const std::string& path);
// `folder` joined with `name` by one separator.
std::string join_path(const std::string& folder, const std::string& name);

// Times of an entry in milliseconds since 1970-01-01 UTC (links followed). The creation time
// is there only where the file system records it.
struct FileTimes {
    int64_t accessed = 0;
    int64_t modified = 0;
    std::optional<int64_t> created;
};
std::optional<FileTimes> file_times(const std::string& path);
enum class FileTime { Accessed, Modified };
bool set_file_time(const std::string& path, FileTime which, int64_t ms);

// Names of a folder's entries ("." and ".." left out) that are folders (links to folders
// included) or, with want_folders false, everything else; sorted by their bytes.
std::optional<std::vector<std::string>> list_folder(const std::string& path, bool want_folders);

// The sum of the sizes of the regular files below `path`, in every subfolder (links are not
// followed).
uint64_t folder_size(const std::string& path);

// Copies the regular file `from` to `to`, replacing a file there. The copy is written under a
// temporary name beside `to` and renamed over it at the end, so a failed copy leaves `to` as
// it was, and copying a file onto itself keeps it. The copy gets the source's permissions and
// modification time.
bool copy_file(const std::string& from, const std::string& to);
// Copies the folder `from` into `to` (made when missing), recursively: files replace files of
// the same name, links are copied as links. Refuses a destination inside the source. Stops at
// the first failure; what was copied so far stays.
bool copy_folder(const std::string& from, const std::string& to);
// Moves or renames `from` to `to`, never replacing anything at `to`. A file moves between file
// systems by a copy; a folder does not.
bool move_entry(const std::string& from, const std::string& to);

} // namespace kelpo::platform
