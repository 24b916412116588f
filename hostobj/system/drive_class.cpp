/*
 * Exposes drives to scripts as the Drive class: constructing or calling with text like "C:" looks
 * the letter up with find_drive and, when found, wraps a heap DriveData holding only that letter,
 * which dispose frees. Each property read looks the drive up again by its letter, so values follow
 * mounts and unmounts, and queries the mount point, device links, statvfs and disk space at that
 * moment. The drives property lists every known drive as new instances; writes to any property are
 * accepted and ignored.
 */
#include "hostobj/system/drive_class.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>

#include "hostobj/system/host_args.h"
#include "platform/drives.h"
#include "platform/file_system.h"
#include "runtime/array.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"

namespace kelpo {

namespace {

using namespace platform;

enum DriveName {
    AVAILABLE_SPACE,
    DRIVE_LETTER,
    DRIVE_TYPE,
    FILE_SYSTEM,
    FREE_SPACE,
    IS_READY,
    PATH,
    ROOT_FOLDER,
    SERIAL_NUMBER,
    TOTAL_SIZE,
    VOLUME_NAME,
    DRIVES,
};

struct DriveData {
    char letter = 'C';
};

void make_drive(Interp* interp, NativeClass* cls, char letter, Value* out) {
    auto data = std::make_unique<DriveData>();
    data->letter = letter;
    make_native(interp, out, cls, data.release()); // the instance's dispose frees it
}

// "X:" followed by anything names drive X when it exists.
void drive_construct(Interp* interp, NativeClass* cls, Value* args, Value* out) {
    *out = make_null();
    const Value* arg = arg_at(args, 1);
    std::optional<std::string> text = arg ? text_arg(arg) : std::nullopt;
    // Text shorter than two characters or without ':' second leaves the result null.
    if (!text || text->size() < 2 || (*text)[1] != ':') return;
    if (std::optional<Drive> drive = find_drive((*text)[0]))
        make_drive(interp, cls, drive->letter, out);
}

void drive_call(Interp* interp, NativeClass* cls, void*, Value* out, Value* args) {
    drive_construct(interp, cls, args, out);
}

void drive_dispose(Interp*, NativeClass*, void* data) {
    // The unique_ptr deletes the DriveData when it goes out of scope.
    std::unique_ptr<DriveData> owner(static_cast<DriveData*>(data));
}

int drive_invoke(Interp* interp, NativeClass*, void* self, uint32_t sym, Value* out, Value*) {
    // Only toString on an instance is answered; anything else returns 0, not handled.
    if (sym != SYM_TOSTRING || !self) return 0;
    make_string_ansi(interp, out, "[Object Drive]");
    return 1;
}

void list_drives(Interp* interp, NativeClass* cls, Value* out) {
    array_new(interp, out, 0);
    for (const Drive& drive : drives()) {
        Value item;
        make_drive(interp, cls, drive.letter, &item);
        array_append(interp, out, item);
    }
}

// Undoes the \xNN escapes udev writes into the names of /dev/disk/by-label.
std::string unescape_label(const std::string& name) {
    std::string label;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned code = 0;
        // A "\x" needs three characters after it, read as hex by sscanf: "My\x20Disk" gives "My
        // Disk".
        if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() &&
            std::sscanf(name.c_str() + i + 2, "%2x", &code) == 1) {
            label += static_cast<char>(code);
            // Skips the 'x' and two digits; the loop's own increment skips the backslash.
            i += 3;
        } else {
            label += name[i];
        }
    }
    return label;
}

// The label of the drive's device, from the links udev keeps; empty when it has none.
std::string volume_label(const Drive& drive) {
    // The device is resolved through links so it compares equal to a label link's resolved target.
    std::unique_ptr<char, decltype(&std::free)> device(::realpath(drive.device.c_str(), nullptr),
                                                       &std::free);
    if (!device) return {};
    std::optional<std::vector<std::string>> names = list_folder("/dev/disk/by-label", false);
    if (!names) return {};
    for (const std::string& name : *names) {
        std::string link = join_path("/dev/disk/by-label", name);
        std::unique_ptr<char, decltype(&std::free)> target(::realpath(link.c_str(), nullptr),
                                                           &std::free);
        // The first label whose link reaches the device wins.
        if (target && std::string(target.get()) == device.get()) return unescape_label(name);
    }
    return {};
}

// Not ready only when the device has no medium (an empty disc drive); every other outcome,
// failures included, counts as ready.
bool is_ready(const Drive& drive) {
    // Opening the mount point as a directory is the probe: any success means ready.
    int fd = ::open(drive.mount_point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno != ENOMEDIUM;
}

Value space_value(const Drive& drive, int name) {
    std::optional<DiskSpace> space = disk_space(drive.mount_point);
    // A failed space query reads as NaN rather than a size.
    if (!space) return make_float(NAN);
    uint64_t bytes = name == AVAILABLE_SPACE ? space->available
                     : name == FREE_SPACE    ? space->free
                                             : space->total;
    return make_int(static_cast<int64_t>(bytes));
}

void serial_number(Interp* interp, const Drive& drive, Value* io) {
    struct statvfs vfs {};
    if (::statvfs(drive.mount_point.c_str(), &vfs) != 0) {
        make_string_ansi(interp, io, "");
        return;
    }
    // Only the low 32 bits of the file-system id are kept, in decimal.
    make_string_ansi(interp, io, std::to_string(static_cast<uint32_t>(vfs.f_fsid)));
}

bool read_property(Interp* interp, const Drive& drive, int name, Value* io) {
    switch (name) {
    case AVAILABLE_SPACE:
    case FREE_SPACE:
    case TOTAL_SIZE: *io = space_value(drive, name); return true;
    case DRIVE_LETTER: make_string_ansi(interp, io, std::string(1, drive.letter)); return true;
    case DRIVE_TYPE: make_string_ansi(interp, io, drive_type(drive)); return true;
    case FILE_SYSTEM:
        // An unknown file-system type reads as false rather than an empty string.
        if (drive.fs_type.empty())
            *io = make_bool(false);
        else
            make_string_ansi(interp, io, drive.fs_type);
        return true;
    case IS_READY: *io = make_bool(is_ready(drive)); return true;
    // The path is the letter, a colon and a backslash, such as "C:\".
    case PATH: make_string_ansi(interp, io, std::string(1, drive.letter) + ":\\"); return true;
    case ROOT_FOLDER: make_string_ansi(interp, io, drive.mount_point); return true;
    case SERIAL_NUMBER: serial_number(interp, drive, io); return true;
    case VOLUME_NAME: make_string_ansi(interp, io, volume_label(drive)); return true;
    default: return false;
    }
}

int drive_property(Interp* interp, NativeClass* cls, void* self, uint32_t sym, int put, Value* io) {
    int name = name_table_index(cls, sym);
    // Names outside the table return 0, leaving them to the interpreter.
    if (name < 0) return 0;
    if (name == DRIVES) {
        // drives is answered before the instance check, so it works on the class itself; a write
        // to it is ignored.
        if (!put) list_drives(interp, cls, io);
        return 1;
    }
    auto* data = static_cast<DriveData*>(self);
    if (!data) return 0;
    // Writes are ignored, the volume label's too: changing a label needs the administrator.
    if (put) return 1;
    std::optional<Drive> drive = find_drive(data->letter);
    if (!drive) {
        // The drive went away (unmounted): it reports what a drive without a medium would.
        drive = Drive{data->letter, "", "", ""};
    }
    return read_property(interp, *drive, name, io) ? 1 : 0;
}

} // namespace

void register_drive_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = drive_call;
    cls->invoke = drive_invoke;
    cls->property = drive_property;
    cls->construct = drive_construct;
    cls->dispose = drive_dispose;
    set_name_table(interp, cls,
                   {"availableSpace", "driveLetter", "driveType", "fileSystem", "freeSpace",
                    "isReady", "path", "rootFolder", "serialNumber", "totalSize", "volumeName",
                    "drives"});
    register_global_class(interp, "Drive", cls);
}

} // namespace kelpo
