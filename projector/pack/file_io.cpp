/*
 * Each routine opens its own descriptor and turns any failing system call into a PackError that
 * names the path and the strerror text. Reading either maps a regular file read-only or copies it
 * through a fixed buffer. Writing either replaces a file whole, or creates one exclusively and
 * writes it front to back. Of the two exclusive writers, one deletes the file unless committed,
 * and the other can rewrite earlier bytes and syncs on close.
 */
#include "projector/pack/file_io.h"

#include "platform/atomic_file.h"
#include "platform/descriptor.h"
#include "projector/pack/pack_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kelpo::pack {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw PackError(what + " " + path.string() + ": " + std::strerror(error));
}

using platform::UniqueFd;
using platform::write_all;

} // namespace

MappedFile::MappedFile(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail("Cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("Cannot read", path, errno);
    if (!S_ISREG(st.st_mode)) throw PackError("Not a regular file: " + path.string());
    size_ = static_cast<size_t>(st.st_size);
    // An empty file is left unmapped, as mmap refuses a zero length; bytes() then yields an empty
    // span.
    if (size_ == 0) return;
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p == MAP_FAILED) fail("Cannot map", path, errno);
    data_ = static_cast<const uint8_t*>(p);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

// Releases this object's own mapping before taking the other's; the self check keeps a self-move
// from unmapping the region it would keep.
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    release();
}

void MappedFile::release() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail("Cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("Cannot read", path, errno);
    if (!S_ISREG(st.st_mode)) throw PackError("Not a regular file: " + path.string());
    std::vector<uint8_t> out;
    // The stat size is only a capacity hint; the loop reads until read() returns 0, so the result
    // holds what was actually read even if the size changed.
    out.reserve(static_cast<size_t>(st.st_size));
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read", path, errno);
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

void write_file(const fs::path& path, std::span<const uint8_t> data) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) throw PackError("Cannot create " + path.parent_path().string() + ": " + ec.message());
    // Payloads go to the private temp directory, which does not outlive the process: the new
    // file is not flushed to disk.
    platform::FileReplacement out(path.string(), platform::FileReplacement::Link::Replace);
    if (out.error()) fail("Cannot create", path, out.error());
    // The mode is set through the descriptor after the data; errno from whichever of write_all or
    // fchmod failed is the one reported.
    if (!write_all(out.fd(), data.data(), data.size()) ||
        ::fchmod(out.fd(), platform::new_file_mode(0644)) != 0)
        fail("Cannot write", path, errno);
    if (int error = out.commit(false)) fail("Cannot write", path, error);
}

NewFile::NewFile(const fs::path& path, unsigned mode) : path_(path) {
    // O_EXCL fails if anything already exists at the path, and O_NOFOLLOW refuses a symbolic link
    // there.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ < 0) fail("Cannot create", path, errno);
}

// A file that was never committed still holds its descriptor here, so it is closed and deleted,
// leaving no partial file.
NewFile::~NewFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

void NewFile::write(std::span<const uint8_t> data) {
    if (fd_ < 0) throw PackError("Write after close: " + path_.string());
    if (!write_all(fd_, data.data(), data.size())) fail("Cannot write", path_, errno);
}

void NewFile::commit() {
    if (fd_ < 0) return;
    // fd_ is set to -1 before close, so the destructor will neither close nor delete the file even
    // if close fails; the unlink below removes it in that case.
    if (::close(std::exchange(fd_, -1)) != 0) {
        int error = errno;
        ::unlink(path_.c_str());
        fail("Cannot write", path_, error);
    }
}

FileOutput::FileOutput(const fs::path& path, unsigned mode) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0) fail("Cannot create", path, errno);
}

FileOutput::~FileOutput() {
    if (fd_ >= 0) ::close(fd_);
}

void FileOutput::write(std::span<const uint8_t> data) {
    if (fd_ < 0) throw PackError("Write after close: " + path_.string());
    if (!write_all(fd_, data.data(), data.size())) fail("Cannot write", path_, errno);
    // position_ counts bytes appended by write only; patch leaves it unchanged.
    position_ += data.size();
}

void FileOutput::patch(uint64_t offset, std::span<const uint8_t> data) {
    if (fd_ < 0) throw PackError("Write after close: " + path_.string());
    const uint8_t* p = data.data();
    size_t n = data.size();
    auto at = static_cast<off_t>(offset);
    // pwrite may write fewer bytes than asked and does not move the file offset; the loop advances
    // pointer and offset until all n bytes are written.
    while (n > 0) {
        ssize_t w = ::pwrite(fd_, p, n, at);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write", path_, errno);
        }
        p += w;
        at += w;
        n -= static_cast<size_t>(w);
    }
}

void FileOutput::close() {
    if (fd_ < 0) return;
    int fd = std::exchange(fd_, -1);
    // fsync's errno is saved before close can overwrite it; the first failure, fsync's or else
    // close's, is the one reported.
    int rc = ::fsync(fd);
    int error = errno;
    if (::close(fd) != 0 && rc == 0) {
        rc = -1;
        error = errno;
    }
    if (rc != 0) fail("Cannot write", path_, error);
}

} // namespace kelpo::pack
