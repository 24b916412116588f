// Files as the payload code needs them: a read-only mapping of a whole file, writing a
// payload file without following links and without leaving a partial file behind, and an
// output file that can be patched after the fact.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kelpo::pack {

// A whole file mapped read-only. Throws PackError when the file cannot be opened or mapped.
class MappedFile {
  public:
    explicit MappedFile(const std::filesystem::path& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const uint8_t> bytes() const { return {data_, size_}; }

  private:
    void release();

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Reads a whole file. Throws PackError naming the file and the system's reason.
std::vector<uint8_t> read_file(const std::filesystem::path& path);

// Writes `data` to `path` (mode 0644 less the umask), creating missing parent directories. The
// file is replaced whole (platform::FileReplacement): a symbolic link at `path` is replaced, not
// followed, and on failure what was there stays, no partial file is left and PackError is
// thrown.
void write_file(const std::filesystem::path& path, std::span<const uint8_t> data);

// A file created exclusively (it must not exist; a link is not followed) that is removed again
// unless commit() succeeds, so a failed write never leaves a partial file. Throws PackError.
class NewFile {
  public:
    NewFile(const std::filesystem::path& path, unsigned mode);
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    void write(std::span<const uint8_t> data);
    // Closes the file and keeps it.
    void commit();

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// An output file written front to back, whose earlier bytes can be patched. Throws PackError
// on any failure.
class FileOutput {
  public:
    // Creates `path` exclusively (it must not exist) with `mode`.
    FileOutput(const std::filesystem::path& path, unsigned mode);
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;
    ~FileOutput();

    void write(std::span<const uint8_t> data);
    void patch(uint64_t offset, std::span<const uint8_t> data);
    uint64_t position() const { return position_; }
    // Flushes to disk and closes; the destructor closes without the flush.
    void close();

  private:
    std::filesystem::path path_;
    int fd_ = -1;
    uint64_t position_ = 0;
};

} // namespace kelpo::pack
