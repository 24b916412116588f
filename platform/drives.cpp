/*
 * Maps the mount table onto drive letters. "/" becomes C, and mounts that are device-backed or of
 * a network type, and are directories, get D onward in table order, up to Z. Repeated mount points
 * keep their first letter. Every call rereads the mount table, and find_drive and drive_of_path
 * pick from that fresh list. drive_type classifies a drive by file system and device, and
 * disk_space converts statvfs counts to bytes.
 */
#include "platform/drives.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <memory>
#include <mntent.h>
#include <stdio.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace kelpo::platform {

namespace {

// File system types treated as network drives; these get letters even without a /dev device.
constexpr std::array<std::string_view, 9> kNetworkTypes = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "ceph", "fuse.sshfs"};
constexpr std::array<std::string_view, 2> kDiscTypes = {"iso9660", "udf"};

template <size_t N>
bool is_one_of(const std::string& text, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), text) != set.end();
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct MountTableCloser {
    void operator()(FILE* file) const { ::endmntent(file); }
};

// The mount table's entries, each as a Drive without a letter.
std::vector<Drive> mounts() {
    std::vector<Drive> list;
    // If the table cannot be opened the list is empty, and drives() then holds only a C with no
    // device or type.
    std::unique_ptr<FILE, MountTableCloser> table(::setmntent("/proc/self/mounts", "r"));
    if (!table) return list;
    mntent entry{};
    std::array<char, 4096> buffer{};
    while (::getmntent_r(table.get(), &entry, buffer.data(), static_cast<int>(buffer.size())))
        list.push_back({'?', entry.mnt_dir, entry.mnt_fsname, entry.mnt_type});
    return list;
}

bool gets_a_letter(const Drive& mount) {
    if (mount.mount_point == "/") return false; // C: already
    // Only device names under /dev/ count as local devices here.
    bool device = mount.device.rfind("/dev/", 0) == 0;
    if (!device && !is_one_of(mount.fs_type, kNetworkTypes)) return false;
    // The mount point must still be a directory now.
    return is_directory(mount.mount_point);
}

bool is_removable_device(const std::string& device) {
    // Takes the name after the last slash, so /dev/sdb1 becomes sdb1. It reads sdb1/removable
    // first, then the parent disk's flag through "..".
    std::string name = device.substr(device.rfind('/') + 1);
    // A partition's flag is on its disk, one folder up.
    for (const char* where : {"/removable", "/../removable"}) {
        std::ifstream flag("/sys/class/block/" + name + where);
        char c = 0;
        // The first readable flag decides, with '1' meaning removable. If neither flag can be
        // read, the device counts as fixed.
        if (flag >> c) return c == '1';
    }
    return false;
}

} // namespace

std::vector<Drive> drives() {
    std::vector<Drive> list;
    std::vector<Drive> table = mounts();
    Drive root{'C', "/", "", ""};
    for (const Drive& mount : table)
        if (mount.mount_point == "/") root = {'C', "/", mount.device, mount.fs_type};
    list.push_back(root);
    for (const Drive& mount : table) {
        // Lettering stops at Z, which limits the list to C through Z.
        if (list.back().letter == 'Z') break;
        if (!gets_a_letter(mount)) continue;
        // The first mount at a point keeps its letter, and later entries for the same point are
        // skipped.
        bool seen = std::any_of(list.begin(), list.end(),
                                [&](const Drive& d) { return d.mount_point == mount.mount_point; });
        if (seen) continue;
        Drive drive = mount;
        // Each new letter follows the previous one, so the first qualifying mount after C gets D.
        drive.letter = static_cast<char>(list.back().letter + 1);
        list.push_back(drive);
    }
    return list;
}

std::optional<Drive> find_drive(char letter) {
    // Lower-case letters are accepted.
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (Drive& drive : drives())
        if (drive.letter == upper) return drive;
    return std::nullopt;
}

Drive drive_of_path(const std::string& path) {
    std::vector<Drive> list = drives();
    // C, which is always first, is the fallback for a path under no other mount point.
    const Drive* best = &list.front();
    for (const Drive& drive : list) {
        const std::string& m = drive.mount_point;
        // The prefix must end at a path boundary, so "/media/usb" contains "/media/usb/x" but not
        // "/media/usb2". The longest matching mount point wins.
        bool inside =
            path.rfind(m, 0) == 0 && (path.size() == m.size() || m == "/" || path[m.size()] == '/');
        if (inside && m.size() > best->mount_point.size()) best = &drive;
    }
    return *best;
}

std::string drive_type(const Drive& drive) {
    // The checks run in order: network, then disc, then RAM, then removable, with fixed as the
    // default.
    if (is_one_of(drive.fs_type, kNetworkTypes)) return "network";
    if (is_one_of(drive.fs_type, kDiscTypes) || drive.device.rfind("/dev/sr", 0) == 0)
        return "cdrom";
    if (drive.fs_type == "tmpfs" || drive.fs_type == "ramfs" ||
        drive.device.rfind("/dev/ram", 0) == 0 || drive.device.rfind("/dev/zram", 0) == 0)
        return "ram disk";
    if (drive.device.rfind("/dev/", 0) == 0 && is_removable_device(drive.device))
        return "removable";
    return "fixed";
}

std::optional<DiskSpace> disk_space(const std::string& path) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
    // f_frsize is the unit for the block counts; f_bsize is used only when f_frsize is zero.
    uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // Gives, in bytes, the space available to unprivileged users, the total free space and the
    // file system size.
    return DiskSpace{static_cast<uint64_t>(vfs.f_bavail) * unit,
                     static_cast<uint64_t>(vfs.f_bfree) * unit,
                     static_cast<uint64_t>(vfs.f_blocks) * unit};
}

} // namespace kelpo::platform
