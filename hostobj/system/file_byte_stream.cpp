/*
 * Implements the stdio-backed byte stream. Every read-side and write-side call first passes
 * through turn, which inserts a zero-offset fseeko whenever the direction changes, so callers may
 * alternate reads and writes freely. seek clears the recorded direction, because the seek itself
 * is the repositioning stdio asks for. length and truncate work on the file descriptor under the
 * stdio buffer, so they flush first. open_file opens the file and then rejects directories.
 */
#include "hostobj/system/file_byte_stream.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace kelpo {

void FileByteStream::turn(Direction to) {
    // stdio needs a flush or a seek between output and input on an update stream.
    if (last_ != Direction::None && last_ != to) fseeko(file_.get(), 0, SEEK_CUR);
    last_ = to;
}

size_t FileByteStream::read(char* out, size_t count) {
    turn(Direction::Reading);
    return std::fread(out, 1, count, file_.get());
}

int FileByteStream::get() {
    turn(Direction::Reading);
    return std::fgetc(file_.get());
}

int FileByteStream::peek() {
    // get turns the stream to reading. The byte is pushed back only when one was read. At end of
    // file or on error, c is EOF (negative) and is returned without any push-back.
    int c = get();
    if (c >= 0) std::ungetc(c, file_.get());
    return c;
}

bool FileByteStream::write(const char* data, size_t count) {
    turn(Direction::Writing);
    return std::fwrite(data, 1, count, file_.get()) == count;
}

bool FileByteStream::unget(int byte) {
    turn(Direction::Reading);
    // The cast maps a negative byte such as -1 to 255, so it is pushed back as that byte rather
    // than as EOF, which ungetc would refuse.
    return std::ungetc(static_cast<unsigned char>(byte), file_.get()) != EOF;
}

bool FileByteStream::flush() {
    return std::fflush(file_.get()) == 0;
}

std::optional<uint64_t> FileByteStream::position() {
    off_t pos = ftello(file_.get());
    if (pos < 0) return std::nullopt;
    return static_cast<uint64_t>(pos);
}

bool FileByteStream::seek(uint64_t pos) {
    // Positions above INT64_MAX are refused before the cast to the signed off_t, where they could
    // otherwise turn negative.
    if (pos > static_cast<uint64_t>(INT64_MAX)) return false;
    // The seek that follows is itself the repositioning stdio needs, so the next read or write
    // must not add another one.
    last_ = Direction::None;
    return fseeko(file_.get(), static_cast<off_t>(pos), SEEK_SET) == 0;
}

std::optional<uint64_t> FileByteStream::length() {
    // Only written bytes need flushing; flushing after reading would drop pushed-back bytes.
    if (last_ == Direction::Writing) std::fflush(file_.get());
    struct stat info {};
    if (fstat(fileno(file_.get()), &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

bool FileByteStream::truncate(uint64_t size) {
    // Flushing before ftruncate hands any buffered output to the descriptor before the file is cut
    // beneath it.
    if (!seek(0)) return false;
    std::fflush(file_.get());
    return ftruncate(fileno(file_.get()), static_cast<off_t>(size)) == 0;
}

bool FileByteStream::at_eof() const {
    return std::feof(file_.get()) != 0;
}

platform::UniqueFile open_file(const std::string& path, const char* mode) {
    platform::UniqueFile file(std::fopen(path.c_str(), mode));
    if (!file) return nullptr;
    struct stat info {};
    // Opening can succeed on a directory, so the type is checked afterwards. A failed fstat is
    // treated the same way and also reports EISDIR.
    if (fstat(fileno(file.get()), &info) == 0 && !S_ISDIR(info.st_mode)) return file;
    file.reset();
    errno = EISDIR;
    return nullptr;
}

} // namespace kelpo
