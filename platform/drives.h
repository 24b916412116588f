// Drive letters, made up for the scripts that expect them. C: is the root folder "/"; D: to
// Z: are, in mount-table order, the other mounted block devices and network file systems
// (/proc/self/mounts), each at its mount point. Pseudo file systems (proc, sysfs, tmpfs, ...)
// and mounts of single files get no letter. The table is read afresh at every call, so a
// drive mounted meanwhile appears at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelpo::platform {

struct Drive {
    char letter = 'C';       // upper case
    std::string mount_point; // "/" for C:
    std::string device;      // as the mount table names it
    std::string fs_type;     // "ext4", "nfs4", ...
};

// Every drive, in letter order.
std::vector<Drive> drives();
// The drive of that letter (either case), or nothing.
std::optional<Drive> find_drive(char letter);
// The drive holding the absolute path `path`: the one whose mount point is the longest
// prefix of it (C: when no other is).
Drive drive_of_path(const std::string& path);

// "fixed", "removable", "network", "cdrom" or "ram disk", by the drive's file system and device.
std::string drive_type(const Drive& drive);

// Bytes of the file system holding `path`, from statvfs: what the calling user may still
// use, what is free in all, and the size.
struct DiskSpace {
    uint64_t available = 0;
    uint64_t free = 0;
    uint64_t total = 0;
};
std::optional<DiskSpace> disk_space(const std::string& path);

} // namespace kelpo::platform
