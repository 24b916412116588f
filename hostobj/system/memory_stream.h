// The in-memory byte stream behind a StringStream: one growing buffer with a read position
// and a write position, and an end-of-stream state bit that reading past the end sets.
#pragma once

#include <cstdint>
#include <string>

#include "hostobj/system/byte_stream.h"

namespace kelpo {

// Open-mode bits of a memory stream.
constexpr int kStreamIn = 1;     // reading allowed
constexpr int kStreamOut = 2;    // writing allowed
constexpr int kStreamAppend = 8; // every write goes to the end

class MemoryStream final : public ByteStream {
  public:
    explicit MemoryStream(int mode = kStreamIn | kStreamOut, std::string content = {})
        : bytes_(std::move(content)), mode_(mode) {}

    size_t read(char* out, size_t count) override;
    int get() override;
    int peek() override;
    bool write(const char* data, size_t count) override;

    // Steps the read position back by one; with `unit`, that byte takes the place of the one
    // stepped over. False at the start of the stream.
    bool unget();
    bool putback(char unit);

    uint64_t read_pos() const { return get_; }
    uint64_t write_pos() const { return put_; }
    // Clear the state, then move the position; a position past the end is refused.
    bool seek_read(uint64_t pos);
    bool seek_write(uint64_t pos);

    uint64_t size() const { return bytes_.size(); }
    bool writable() const { return (mode_ & kStreamOut) != 0; }
    bool at_eof() const { return eof_; }
    // The whole content, whatever the positions; clears the state, as every operation on the
    // whole content does.
    const std::string& content() {
        eof_ = false;
        return bytes_;
    }

  private:
    std::string bytes_;
    size_t get_ = 0;
    size_t put_ = 0;
    int mode_;
    bool eof_ = false;
};

} // namespace kelpo
