#include "platform/file_system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/descriptor.h"

namespace kelpo::platform {

namespace {

using Fd = UniqueFd;

// Keeps errno across cleanup calls that may change it.
class SavedErrno {
  public:
    SavedErrno() : error_(errno) {}
    ~SavedErrno() { errno = error_; }
    SavedErrno(const SavedErrno&) = delete;
    SavedErrno& operator=(const SavedErrno&) = delete;

  private:
    int error_;
};

int64_t to_ms(int64_t sec, uint32_t nsec) {
    return sec * 1000 + static_cast<int64_t>(nsec / 1000000);
}

// Every entry name of a folder but "." and "..", sorted by bytes; nothing when it cannot be read.
std::optional<std::vector<std::string>> folder_names(const std::string& path,
                                                     DIR** keep = nullptr) {
    UniqueDir dir(::opendir(path.c_str()));
    if (!dir) return std::nullopt;
    std::vector<std::string> names = entry_names(dir.get());
    std::sort(names.begin(), names.end());
    if (keep) *keep = dir.release();
    return names;
}

// Writes everything of `in` (at its start) to `out`, then gives `out` the mode and times of
// `source`.
bool write_copy(int in, int out, const struct stat& source) {
    std::array<char, 1 << 16> buffer;
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!write_all(out, buffer.data(), static_cast<size_t>(got))) return false;
    }
    const timespec times[2] = {source.st_atim, source.st_mtim};
    return ::fchmod(out, source.st_mode & 07777) == 0 && ::futimens(out, times) == 0;
}

// Opens a regular file for copying; nothing for anything else (a device or a pipe would never
// end, or never start).
std::optional<int> open_source(const std::string& from, struct stat& st) {
    // O_NONBLOCK: opening a pipe must not wait for a writer (regular files ignore the flag).
    int fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        int error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return std::nullopt;
    }
    return fd;
}

// Fills `out` with the regular file `from` and gives it the source's mode and times.
bool fill_from(const std::string& from, int out) {
    struct stat st {};
    std::optional<int> in_fd = open_source(from, st);
    if (!in_fd) return false;
    Fd in(*in_fd);
    return write_copy(in.get(), out, st);
}

// Copies a file to `to`, which must not exist yet; on failure nothing is left there.
bool copy_file_exclusive(const std::string& from, const std::string& to) {
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) return false;
    if (fill_from(from, out.get()) && out.close()) return true;
    SavedErrno saved;
    ::unlink(to.c_str());
    return false;
}

bool copy_link(const std::string& from, const std::string& to) {
    std::vector<char> target(PATH_MAX);
    ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0) return false;
    target[static_cast<size_t>(n)] = '\0';
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(to.c_str()) != 0)
        return false;
    return ::symlink(target.data(), to.c_str()) == 0;
}

bool copy_entries(const std::string& from, const std::string& to);

bool copy_entry(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return copy_link(from, to);
    if (S_ISREG(st.st_mode)) return copy_file(from, to);
    if (!S_ISDIR(st.st_mode)) return true; // pipes, sockets and devices are not copied
    struct stat there {};
    bool is_folder = ::stat(to.c_str(), &there) == 0 && S_ISDIR(there.st_mode);
    if (!is_folder && ::mkdir(to.c_str(), 0777) != 0) return false;
    return copy_entries(from, to);
}

bool copy_entries(const std::string& from, const std::string& to) {
    std::optional<std::vector<std::string>> names = folder_names(from);
    if (!names) return true; // nothing to enumerate, nothing to copy
    for (const std::string& name : *names)
        if (!copy_entry(join_path(from, name), join_path(to, name))) return false;
    return true;
}

bool is_inside(const std::string& inner, const std::string& outer) {
    return inner == outer ||
           (inner.rfind(outer, 0) == 0 && (outer == "/" || inner[outer.size()] == '/'));
}

std::string real_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// nftw has no context argument: the running sum lives here, one per thread.
thread_local uint64_t size_sum = 0;

int add_size(const char*, const struct stat* st, int type, FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) size_sum += static_cast<uint64_t>(st->st_size);
    return 0;
}

} // namespace

std::string full_path(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string result = fs::absolute(fs::path(path), ec).lexically_normal().string();
    if (ec) return path;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

std::string parent_of(const std::string& path) {
    if (path == "/") return "";
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::optional<FileTimes> file_times(const std::string& path) {
    struct statx stx {};
    unsigned mask = STATX_ATIME | STATX_MTIME | STATX_BTIME;
    if (::statx(AT_FDCWD, path.c_str(), 0, mask, &stx) != 0) return std::nullopt;
    FileTimes times;
    times.accessed = to_ms(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
    times.modified = to_ms(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    if (stx.stx_mask & STATX_BTIME)
        times.created = to_ms(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
    return times;
}

bool set_file_time(const std::string& path, FileTime which, int64_t ms) {
    // Floor division, so that times before 1970 keep a nanosecond part in [0, 1e9).
    int64_t sec = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    timespec when{static_cast<time_t>(sec), static_cast<long>((ms - sec * 1000) * 1000000)};
    timespec omit{0, UTIME_OMIT};
    const timespec times[2] = {which == FileTime::Accessed ? when : omit,
                               which == FileTime::Modified ? when : omit};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::optional<std::vector<std::string>> list_folder(const std::string& path, bool want_folders) {
    DIR* raw = nullptr;
    std::optional<std::vector<std::string>> names = folder_names(path, &raw);
    if (!names) return std::nullopt;
    UniqueDir dir(raw);
    std::vector<std::string> chosen;
    for (std::string& name : *names) {
        struct stat st {};
        bool folder =
            ::fstatat(::dirfd(dir.get()), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
        if (folder == want_folders) chosen.push_back(std::move(name));
    }
    return chosen;
}

uint64_t folder_size(const std::string& path) {
    size_sum = 0;
    ::nftw(path.c_str(), add_size, 16, FTW_PHYS);
    return size_sum;
}

bool copy_file(const std::string& from, const std::string& to) {
    // A link at `to` is replaced, not followed; the copy is not flushed to disk.
    FileReplacement copy(to, FileReplacement::Link::Replace);
    int error = copy.error();
    if (!error && !fill_from(from, copy.fd())) error = errno;
    if (!error) error = copy.commit(false);
    errno = error;
    return error == 0;
}

bool copy_folder(const std::string& from, const std::string& to) {
    struct stat st {};
    bool made = false;
    if (::stat(to.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), 0777) != 0) return false;
        made = true;
    }
    std::string source = real_path(from), target = real_path(to);
    if (source.empty() || target.empty() || is_inside(target, source)) {
        // A copy into itself would never end.
        if (made) ::rmdir(to.c_str());
        errno = EINVAL;
        return false;
    }
    return copy_entries(from, to);
}

bool move_entry(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    struct stat st {};
    if (errno == EINVAL || errno == ENOSYS) {
        // The file system cannot refuse to replace: look first.
        if (::lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::rename(from.c_str(), to.c_str()) == 0;
    }
    if (errno != EXDEV || ::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!copy_file_exclusive(from, to)) return false;
    if (::unlink(from.c_str()) == 0) return true;
    SavedErrno saved; // the source stays: take the copy back, so nothing is there twice
    ::unlink(to.c_str());
    return false;
}

} // namespace kelpo::platform
