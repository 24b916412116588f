// The private temporary directory: the temporary folder (temp_files.h) plus a fresh,
// unpredictable name in registry GUID form ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38
// characters), created with mode 0700. The whole tree is removed when the owner goes away;
// removal never follows a symbolic link, so nothing outside the directory is touched even if a
// link is planted inside it.
#pragma once

#include <filesystem>
#include <string>

namespace kelpo::platform {

// A random (version 4) GUID in registry form, from the system's random source. Throws
// std::system_error when there is none.
std::string random_guid();

class PrivateTempDir {
  public:
    // Creates the directory in temp_folder(). Throws std::system_error when it cannot be made.
    static PrivateTempDir create();
    // Creates it below `base` instead.
    static PrivateTempDir create_in(const std::filesystem::path& base);

    PrivateTempDir(PrivateTempDir&& other) noexcept;
    PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    ~PrivateTempDir();

    const std::filesystem::path& path() const { return path_; }

    // Removes the tree now; the object is empty afterwards.
    void remove();

  private:
    explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

// Removes `path` and, when it is a directory (not a link to one), everything below it.
// Descends through descriptors opened with O_NOFOLLOW, so a link met on the way (or swapped in
// while the removal runs) is removed as a link and its target stays. False with errno set when
// something could not be removed; what could be removed is gone.
bool remove_tree(const std::string& path);

} // namespace kelpo::platform
