// A byte stream on a stdio file opened for binary reading and/or writing. Switching between
// reading and writing puts the repositioning call between them that stdio requires.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hostobj/system/byte_stream.h"
#include "platform/temp_files.h"

namespace kelpo {

class FileByteStream final : public ByteStream {
  public:
    explicit FileByteStream(platform::UniqueFile file) : file_(std::move(file)) {}

    size_t read(char* out, size_t count) override;
    int get() override;
    int peek() override;
    bool write(const char* data, size_t count) override;

    bool unget(int byte);
    bool flush();
    // The file position, or nothing when the file cannot tell it.
    std::optional<uint64_t> position();
    bool seek(uint64_t pos);
    // The file's length, with what is buffered counted.
    std::optional<uint64_t> length();
    // Cuts the file to `size` bytes, leaving the position at 0.
    bool truncate(uint64_t size);
    bool at_eof() const;

  private:
    enum class Direction { None, Reading, Writing };
    void turn(Direction to);

    platform::UniqueFile file_;
    Direction last_ = Direction::None;
};

// Opens `path` with the stdio mode `mode` unless it names a directory; null with errno set on
// failure (EISDIR for a directory).
platform::UniqueFile open_file(const std::string& path, const char* mode);

} // namespace kelpo
