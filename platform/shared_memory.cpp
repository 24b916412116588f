/*
 * Creates or opens named POSIX shared-memory objects and maps each one whole, read-write and
 * shared. Both create and open turn the caller's name into an object name with
 * shared_memory_object_name, so both ends of a call reach the same object. Only a created mapping
 * keeps that name in unlink_name_, so only the creator's destructor removes it. Moves hand over
 * the descriptor, the mapping and the name and leave the source empty, so each object is unmapped
 * and unlinked once.
 */
#include "platform/shared_memory.h"

#include "platform/descriptor.h"
#include "platform/safe_name.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kelpo::platform {

namespace {

// NAME_MAX less the leading '/'.
constexpr size_t max_object_name = 254;

uint8_t* map_whole(int fd, size_t size) {
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Gives null instead of MAP_FAILED, so callers can test the result with a plain negation.
    return address == MAP_FAILED ? nullptr : static_cast<uint8_t*>(address);
}

} // namespace

std::string shared_memory_object_name(std::string_view name) {
    // Only one leading '/' is dropped, so "x" and "/x" name the same object.
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    std::string object = "/";
    object += safe_name(name, max_object_name);
    return object;
}

std::optional<SharedMapping> SharedMapping::create(std::string_view name, size_t size) {
    if (size == 0) return std::nullopt;
    std::string object = shared_memory_object_name(name);
    // O_EXCL makes an existing name fail here instead of sharing another process's object.
    UniqueFd fd(shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) return std::nullopt;
    uint8_t* data = nullptr;
    // A fresh object has size zero, and ftruncate grows it to `size` zero bytes. If that or the
    // mapping fails, the name just made is removed, since no SharedMapping will exist to unlink
    // it.
    if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0 || !(data = map_whole(fd.get(), size))) {
        shm_unlink(object.c_str());
        return std::nullopt;
    }
    SharedMapping mapping;
    mapping.fd_ = std::move(fd);
    mapping.data_ = data;
    mapping.size_ = size;
    mapping.unlink_name_ = std::move(object);
    return mapping;
}

std::optional<SharedMapping> SharedMapping::open(std::string_view name) {
    std::string object = shared_memory_object_name(name);
    UniqueFd fd(shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (!fd.valid()) return std::nullopt;
    struct stat status;
    // A size of zero is refused, because mapping zero bytes fails.
    if (fstat(fd.get(), &status) != 0 || status.st_size <= 0) return std::nullopt;
    size_t size = static_cast<size_t>(status.st_size);
    uint8_t* data = map_whole(fd.get(), size);
    if (!data) return std::nullopt;
    SharedMapping mapping;
    mapping.fd_ = std::move(fd);
    mapping.data_ = data;
    mapping.size_ = size;
    return mapping;
}

SharedMapping::SharedMapping(SharedMapping&& other) noexcept
    : fd_(std::move(other.fd_)), data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)), unlink_name_(std::move(other.unlink_name_)) {
    // A moved-from string is not promised to be empty, so clearing it keeps the source's
    // destructor from unlinking the name.
    other.unlink_name_.clear();
}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept {
    if (this != &other) {
        // The old state moves into a local, whose destructor unmaps and unlinks it when the block
        // ends.
        SharedMapping old(std::move(*this));
        fd_ = std::move(other.fd_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        unlink_name_ = std::move(other.unlink_name_);
        other.unlink_name_.clear();
    }
    return *this;
}

bool SharedMapping::store(size_t offset, std::span<const uint8_t> data) const {
    struct stat status;
    // The size comes from fstat now rather than size_, so a shrink by another process is seen. The
    // last test is written as a subtraction so that offset plus length cannot overflow.
    if (!fd_.valid() || fstat(fd_.get(), &status) != 0 || status.st_size < 0 ||
        offset > static_cast<size_t>(status.st_size) ||
        data.size() > static_cast<size_t>(status.st_size) - offset)
        return false;
    // Shrunk between the look and the write, the object grows back: harmless either way.
    size_t done = 0;
    while (done < data.size()) {
        ssize_t written = pwrite(fd_.get(), data.data() + done, data.size() - done,
                                 static_cast<off_t>(offset + done));
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes would loop forever, so it counts as failure.
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

SharedMapping::~SharedMapping() {
    if (data_) munmap(data_, size_);
    if (!unlink_name_.empty()) shm_unlink(unlink_name_.c_str());
}

} // namespace kelpo::platform
