// Whole files: reading one into memory, and replacing one's content so that every reader, and
// the file after a crash, sees either the old content or the new, never a part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kelpo::platform {

// Reads the whole file at `path` into `content`. Returns 0, or the errno of the step that
// failed (EISDIR for a folder; EFBIG when the file holds more than `limit` bytes, in which
// case no more than that is read). `content` is empty on failure.
int read_whole_file(const std::string& path, std::string& content, uint64_t limit);

// The permissions a file made now gets from `requested`: those less the process's umask.
mode_t new_file_mode(mode_t requested = 0666);

// The new content of a file, written beside it under a temporary name (mkstemp) and renamed
// over it on commit(), so the old file stays whole until then. The temporary file is removed
// unless the commit succeeds.
class FileReplacement {
  public:
    enum class Link {
        Follow,  // a symbolic link at the path is followed: the file it names is replaced
                 // (a link that leads nowhere is an error, never replaced by a file)
        Replace, // a symbolic link at the path is itself replaced
    };
    FileReplacement(const std::string& path, Link link);
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    // 0 when the temporary file is ready, else the errno of making it.
    int error() const { return error_; }
    // The temporary file, open for writing (its mode is 0600 until changed).
    int fd() const { return fd_; }
    // The permissions of the file being replaced; a new file's (new_file_mode()) when there is
    // none.
    mode_t current_mode() const { return mode_; }
    // Closes the new file, flushing it to disk first when `durable`, and renames it over the
    // file. Returns 0 or the errno of the step that failed (the file is then untouched).
    int commit(bool durable);

  private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
    mode_t mode_ = 0;
};

// Replaces the file at `path` with `content` (FileReplacement, links followed, durable),
// keeping its permissions (a new file: 0666 less the umask). Returns 0, or the errno of the
// step that failed (the old file is then untouched and no temporary file is left).
int replace_file_atomically(const std::string& path, std::string_view content);

// The folder a file path names its file in ("." for a bare name).
std::string containing_folder(const std::string& path);

} // namespace kelpo::platform
