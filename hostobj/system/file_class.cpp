/*
 * Backs the script classes Folder and File with one native class. Its instance data is a FileData
 * holding an absolute POSIX path and whether that path named a directory at construction.
 * Construction normalizes the argument, creates a folder when nothing exists there, and dispose
 * frees the data. file_invoke serves the methods and file_property serves property reads and
 * writes. Both map a symbol to a FileName index through the name table set in register_file_class,
 * so that enum and the name list must keep the same order. Property reads query the disk on every
 * access.
 */
#include "hostobj/system/file_class.h"

#include <cerrno>
#include <cmath>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "compiler/builtins/date_class.h"
#include "hostobj/system/host_args.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "runtime/ansi.h"
#include "runtime/array.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"

namespace kelpo {

namespace {

using namespace platform;

// Indices into the name table given in register_file_class, in the same order. Properties run up
// to TYPE, and file_property rejects anything after TYPE, so the method names must stay after it.
enum FileName {
    ATTRIBUTES,
    DATE_CREATED,
    DATE_LAST_ACCESSED,
    DATE_LAST_MODIFIED,
    DRIVE,
    IS_ROOT_FOLDER,
    NAME,
    PARENT_PATH,
    PATH,
    SHORT_NAME,
    SHORT_PATH,
    SIZE,
    SUB_FOLDERS,
    FILES,
    TYPE,
    COPY,
    REMOVE,
    MOVE,
    EXISTS,
};

// The attribute bits scripts test, with the values they have always had.
constexpr int64_t kReadOnly = 0x1;
constexpr int64_t kHidden = 0x2;
constexpr int64_t kDirectory = 0x10;
constexpr int64_t kNormal = 0x80;
constexpr int64_t kLink = 0x400;

// is_directory is set once at construction and never refreshed. A rename changes only path.
struct FileData {
    std::string path; // full, POSIX form
    bool is_directory = false;
};

void set_path_list(Interp* interp, Value* out, const std::string& folder,
                   const std::vector<std::string>& names) {
    // Each name is joined to the folder with join_path, so the script array holds full paths
    // rather than bare names.
    array_new(interp, out, 0);
    for (const std::string& name : names) {
        Value item;
        make_string_ansi(interp, &item, join_path(folder, name));
        array_append(interp, out, item);
    }
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat is used, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool is_drive_root(const std::string& path) {
    // True only when the path equals, exactly, the mount point of the drive the path maps to.
    return drive_of_path(path).mount_point == path;
}

// ---- construction ----

void file_construct(Interp* interp, NativeClass* cls, Value* args, Value* out) {
    *out = make_null();
    // A missing or non-string argument, a path too long once made absolute, or a failed mkdir each
    // leave out as null.
    const Value* arg = arg_at(args, 1);
    if (!arg) return;
    std::optional<std::string> given = path_arg(arg);
    if (!given) return;
    auto data = std::make_unique<FileData>();
    data->path = full_path(*given);
    if (!path_fits(data->path)) return;
    // A path that does not exist becomes a new folder, as scripts have always relied on.
    if (!exists(*given) && ::mkdir(given->c_str(), 0777) != 0) return;
    struct stat st {};
    // stat follows links, so a link to a folder counts as a directory. If stat fails, the entry is
    // treated as a file.
    data->is_directory = ::stat(data->path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    make_native(interp, out, cls, data.release()); // the instance's dispose frees it
}

void file_call(Interp* interp, NativeClass* cls, void*, Value* out, Value* args) {
    file_construct(interp, cls, args, out);
}

void file_dispose(Interp*, NativeClass*, void* data) {
    // Taking ownership in a unique_ptr deletes the FileData when this scope ends.
    std::unique_ptr<FileData> owner(static_cast<FileData*>(data));
}

// ---- methods ----

// Wildcard match on UTF-16 units: `?` any one unit, `*` any run, case-sensitive.
bool wildcard_match(std::u16string_view name, std::u16string_view pattern) {
    // Greedy match with backtracking: star remembers the last '*' and resume the name position it
    // began covering. Tracing "ab.txt" against "*.txt": '*' sets star=0, resume=0. '.' fails
    // against 'a', then against 'b', each failure giving the star one more unit. At n=2, ".txt"
    // matches the rest and the call returns true.
    size_t n = 0, p = 0, star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

std::vector<std::u16string> split_patterns(std::u16string_view text) {
    std::vector<std::u16string> patterns;
    size_t start = 0;
    // Using <= keeps the piece after the last ';'. Empty pieces are dropped, so "*.txt;;*.log;"
    // yields two patterns.
    while (start <= text.size()) {
        size_t end = text.find(u';', start);
        if (end == std::u16string_view::npos) end = text.size();
        if (end > start) patterns.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return patterns;
}

void list_files(Interp* interp, const FileData& file, const Value* patterns, Value* out) {
    // A folder that cannot be listed gives an empty result instead of failing. The false flag
    // matches what read_property passes for the files property.
    std::optional<std::vector<std::string>> names = list_folder(file.path, false);
    if (!names) names.emplace();
    // With a filter string that is empty or only semicolons, no patterns exist, so no names are
    // kept.
    if (patterns) {
        std::vector<std::u16string> list = split_patterns(string_view_of(patterns->s));
        std::vector<std::string> kept;
        for (std::string& name : *names) {
            // Names are converted to UTF-16 because the patterns come from the script string as
            // UTF-16 units.
            std::u16string units = ansi_to_utf16(name);
            for (const std::u16string& pattern : list) {
                if (wildcard_match(units, pattern)) {
                    // Moving out of name is harmless, because names is replaced by kept once the
                    // loop ends.
                    kept.push_back(std::move(name));
                    break;
                }
            }
        }
        *names = std::move(kept);
    }
    set_path_list(interp, out, file.path, *names);
}

bool remove_entry(const FileData& file) {
    struct stat st {};
    if (::lstat(file.path.c_str(), &st) != 0) return false;
    // lstat means a link is removed itself, not its target. rmdir succeeds only on an empty
    // folder.
    if (S_ISDIR(st.st_mode)) return ::rmdir(file.path.c_str()) == 0;
    return ::unlink(file.path.c_str()) == 0;
}

bool copy_to(const FileData& file, const std::string& dest) {
    // Chooses between the folder copy and the file copy by the type recorded at construction.
    return file.is_directory ? copy_folder(file.path, dest) : copy_file(file.path, dest);
}

int file_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                Value* args) {
    out->tag = TAG_UNDEFINED;
    auto* file = static_cast<FileData*>(self);
    // toString answers "[object Folder]" even for instances made through the File name.
    if (sym == SYM_TOSTRING && file) {
        make_string_ansi(interp, out, "[object Folder]");
        return 1;
    }
    int name = name_table_index(cls, sym);
    // Without instance data, only exists is served, because it reads nothing from the instance.
    // This is also why file is non-null below for copy and move.
    if (name < 0 || (!file && name != EXISTS)) return 0;
    if (name == FILES) {
        // files is a method only on a folder. On a file it is reported as unhandled.
        if (!file->is_directory) return 0;
        const Value* patterns = arg_at(args, 1);
        // A non-string filter gives false. A missing filter lists every name.
        if (patterns && patterns->tag != TAG_STRING) {
            *out = make_bool(false);
            return 1;
        }
        list_files(interp, *file, patterns, out);
        return 1;
    }
    if (name == REMOVE) {
        *out = make_bool(remove_entry(*file));
        return 1;
    }
    // Anything else here is a property name, so it is reported as unhandled for the property path
    // to serve.
    if (name != EXISTS && name != COPY && name != MOVE) return 0;
    const Value* arg = arg_at(args, 1);
    std::optional<std::string> path = arg ? path_arg(arg) : std::nullopt;
    bool ok = false;
    if (path) {
        if (name == EXISTS) ok = exists(*path);
        if (name == COPY) ok = copy_to(*file, *path);
        // A successful move leaves file->path unchanged, so the instance still names the old
        // location, unlike a rename.
        if (name == MOVE) ok = move_entry(file->path, *path);
    }
    *out = make_bool(ok);
    return 1;
}

// ---- properties ----

int64_t attributes_of(const std::string& path) {
    struct stat st {};
    // -1 when the entry cannot be examined at all.
    if (::lstat(path.c_str(), &st) != 0) return -1;
    int64_t bits = 0;
    if (S_ISLNK(st.st_mode)) {
        bits |= kLink;
        ::stat(path.c_str(), &st); // the rest describes the target
    }
    if (!(st.st_mode & S_IWUSR)) bits |= kReadOnly;
    // A leading dot sets the hidden bit, so ".profile" yields 0x2 (plus read-only or directory
    // bits where they apply).
    if (name_of(path).rfind('.', 0) == 0) bits |= kHidden;
    if (S_ISDIR(st.st_mode)) bits |= kDirectory;
    // When no bit applies, the entry is normal: a writable, undotted regular file gives 0x80, and
    // a read-only folder gives 0x11.
    return bits ? bits : kNormal;
}

// Only the read-only bit can be changed here: it takes away every write permission, or gives
// the owner's back.
void set_attributes(const std::string& path, int64_t bits) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    // Keeps the permission bits together with setuid, setgid and sticky, and drops the file-type
    // bits chmod does not take.
    mode_t mode = st.st_mode & 07777;
    // For example, 0644 with the read-only bit becomes 0444, and clearing the bit on 0444 gives
    // 0644.
    mode = (bits & kReadOnly) ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    ::chmod(path.c_str(), mode);
}

std::optional<int64_t> time_value(const Value* v) {
    double t = 0;
    // Integers are taken as they are. Floats and date values are truncated toward zero, so 1.9
    // gives 1 and -1.9 gives -1. NaN, infinities and other tags are refused.
    if (v->tag == TAG_INTEGER) return v->i;
    if (v->tag == TAG_FLOAT)
        t = v->d;
    else if (!date_time_of(v, &t))
        return std::nullopt;
    if (!std::isfinite(t)) return std::nullopt;
    return double_to_int64(std::trunc(t));
}

void read_time(const FileData& file, int name, Value* io) {
    std::optional<FileTimes> times = file_times(file.path);
    if (name == DATE_CREATED) {
        *io = times && times->created ? make_int(*times->created) : make_float(NAN);
        return;
    }
    if (!times) {
        *io = make_bool(false);
        return;
    }
    *io = make_int(name == DATE_LAST_ACCESSED ? times->accessed : times->modified);
}

// The creation time cannot be set on this system: a write to dateCreated is ignored.
void write_time(const FileData& file, int name, const Value* io) {
    std::optional<int64_t> ms = time_value(io);
    if (!ms || name == DATE_CREATED) return;
    set_file_time(file.path, name == DATE_LAST_ACCESSED ? FileTime::Accessed : FileTime::Modified,
                  *ms);
}

// Renames within the folder; a name with a separator would move the entry elsewhere and is
// refused, as is a name already taken.
void rename_to(FileData& file, const Value* io) {
    std::optional<std::string> name = text_arg(io);
    // An empty name, or one containing '/' or '\\', is ignored without any error.
    if (!name || name->empty() || name->find_first_of("/\\") != std::string::npos) return;
    std::string parent = parent_of(file.path);
    if (parent.empty()) return; // the root has no name to change
    std::string target = join_path(parent, *name);
    // path changes only after a successful move. The target is checked for length, since joining
    // the parent and the name can lengthen the path.
    if (path_fits(target) && move_entry(file.path, target)) file.path = target;
}

Value size_of(const FileData& file) {
    // A drive root reports used space, total minus available, or NaN when the space cannot be
    // read. Other folders use folder_size. A file that cannot be examined reports 0.
    if (file.is_directory && is_drive_root(file.path)) {
        std::optional<DiskSpace> space = disk_space(file.path);
        return space ? make_int(static_cast<int64_t>(space->total - space->available))
                     : make_float(NAN);
    }
    if (file.is_directory) return make_int(static_cast<int64_t>(folder_size(file.path)));
    struct stat st {};
    return make_int(::stat(file.path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0);
}

bool write_property(FileData& file, int name, const Value* io) {
    // attributes accepts an integer or a float. A float is converted through double_to_int64
    // before only the read-only bit is used.
    if (name == ATTRIBUTES && (io->tag == TAG_INTEGER || io->tag == TAG_FLOAT))
        set_attributes(file.path, io->tag == TAG_INTEGER ? io->i : double_to_int64(io->d));
    else if (name >= DATE_CREATED && name <= DATE_LAST_MODIFIED)
        write_time(file, name, io);
    else if (name == NAME)
        rename_to(file, io);
    return true; // writes to read-only members are accepted and ignored
}

bool read_property(Interp* interp, const FileData& file, int name, Value* io) {
    switch (name) {
    case ATTRIBUTES: *io = make_int(attributes_of(file.path)); return true;
    case DATE_CREATED:
    case DATE_LAST_ACCESSED:
    case DATE_LAST_MODIFIED: read_time(file, name, io); return true;
    case DRIVE:
        // The drive letter followed by a colon, e.g. letter 'C' gives "C:".
        make_string_ansi(interp, io, std::string(1, drive_of_path(file.path).letter) + ":");
        return true;
    case IS_ROOT_FOLDER:
        // isRootFolder is reported as unhandled on a file rather than as false.
        if (!file.is_directory) return false;
        *io = make_bool(is_drive_root(file.path));
        return true;
    case NAME:
    // Short names and paths are the same as the long ones here.
    case SHORT_NAME: make_string_ansi(interp, io, name_of(file.path)); return true;
    case PARENT_PATH: make_string_ansi(interp, io, parent_of(file.path)); return true;
    case PATH:
    case SHORT_PATH: make_string_ansi(interp, io, file.path); return true;
    case SIZE: *io = size_of(file); return true;
    case SUB_FOLDERS:
    case FILES: {
        if (!file.is_directory) return false;
        // The flag asks list_folder for subfolders only when subFolders was read. A listing
        // failure gives an empty array.
        std::optional<std::vector<std::string>> names = list_folder(file.path, name == SUB_FOLDERS);
        set_path_list(interp, io, file.path, names ? *names : std::vector<std::string>{});
        return true;
    }
    // type is 1 for a folder and 0 for anything else.
    case TYPE: *io = make_int(file.is_directory ? 1 : 0); return true;
    default: return false;
    }
}

int file_property(Interp* interp, NativeClass* cls, void* self, uint32_t sym, int put, Value* io) {
    auto* file = static_cast<FileData*>(self);
    int name = name_table_index(cls, sym);
    // Only indices up to TYPE are properties. The method names after it are left to file_invoke.
    if (!file || name < 0 || name > TYPE) return 0;
    if (put) return write_property(*file, name, io) ? 1 : 0;
    return read_property(interp, *file, name, io) ? 1 : 0;
}

} // namespace

void register_file_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = file_call;
    cls->invoke = file_invoke;
    cls->property = file_property;
    cls->construct = file_construct;
    cls->dispose = file_dispose;
    // This list fixes the FileName indices, so its order must match that enum.
    set_name_table(interp, cls,
                   {"attributes", "dateCreated", "dateLastAccessed", "dateLastModified", "drive",
                    "isRootFolder", "name", "parentPath", "path", "shortName", "shortPath", "size",
                    "subFolders", "files", "type", "copy", "remove", "move", "exists"});
    register_global_class(interp, "Folder", cls);
    // Both globals share one class, so File and Folder instances behave the same way.
    register_global_class(interp, "File", cls);
}

} // namespace kelpo
