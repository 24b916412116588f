// The private temp directory that a projector unpacks its payloads into: $TMPDIR (else /tmp)
// plus a fresh, unpredictable name in registry GUID form ("{XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX}", 38 characters), created with mode 0700. The whole tree is removed when the
// owner goes away.
#pragma once

#include <filesystem>
#include <string>

namespace kelpo::pack {

// A random (version 4) GUID in registry form, from the system's random source.
std::string random_guid();

class PrivateTempDir {
  public:
    // Creates the directory. Throws PackError when it cannot be made.
    static PrivateTempDir create();
    // Creates it below `base` instead of the temp directory.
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

// The base directory: $TMPDIR when set and non-empty, else /tmp.
std::filesystem::path temp_base_directory();

} // namespace kelpo::pack
