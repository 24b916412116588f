/*
 * Keeps one string buffer with separate read and write positions: reads and peeks stop at its end
 * and set the end state, writes overwrite from the write position and extend the buffer, and the
 * seek and step-back calls clear that state.
 */
#include "hostobj/system/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace kelpo {

size_t MemoryStream::read(char* out, size_t count) {
    if (!(mode_ & kStreamIn)) return 0;
    size_t n = std::min(count, bytes_.size() - get_);
    std::memcpy(out, bytes_.data() + get_, n);
    get_ += n;
    if (n < count) eof_ = true;
    return n;
}

int MemoryStream::get() {
    int c = peek();
    if (c >= 0) ++get_;
    return c;
}

int MemoryStream::peek() {
    if (!(mode_ & kStreamIn)) return -1;
    if (get_ >= bytes_.size()) {
        eof_ = true;
        return -1;
    }
    return static_cast<unsigned char>(bytes_[get_]);
}

bool MemoryStream::write(const char* data, size_t count) {
    if (!(mode_ & kStreamOut)) return false;
    // Refuses a write that would carry the write position past kMaxStreamBytes; the min keeps the
    // subtraction from wrapping.
    if (count > kMaxStreamBytes - std::min<size_t>(put_, kMaxStreamBytes)) return false;
    if (mode_ & kStreamAppend) put_ = bytes_.size();
    // Overwrites the bytes under the write position and inserts the rest: with 5 bytes, put_ 3 and
    // count 4, overlap is 2 and the buffer grows to 7.
    size_t overlap = std::min(count, bytes_.size() - put_);
    bytes_.replace(put_, overlap, data, count);
    put_ += count;
    return true;
}

bool MemoryStream::unget() {
    if (!(mode_ & kStreamIn) || get_ == 0) return false;
    eof_ = false;
    --get_;
    return true;
}

bool MemoryStream::putback(char unit) {
    if (!(mode_ & kStreamIn) || get_ == 0) return false;
    // A read-only stream can only step back over the very byte it is given.
    if (!(mode_ & kStreamOut) && bytes_[get_ - 1] != unit) return false;
    eof_ = false;
    bytes_[--get_] = unit;
    return true;
}

bool MemoryStream::seek_read(uint64_t pos) {
    eof_ = false;
    if (pos > bytes_.size()) return false;
    get_ = static_cast<size_t>(pos);
    return true;
}

bool MemoryStream::seek_write(uint64_t pos) {
    eof_ = false;
    if (pos > bytes_.size()) return false;
    put_ = static_cast<size_t>(pos);
    return true;
}

} // namespace kelpo
