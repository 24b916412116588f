// Named shared memory (POSIX shm objects), mapped whole: the reply channel of the calls other
// programs make into a running projector.
#pragma once

#include "platform/descriptor.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelpo::platform {

class SharedMapping {
  public:
    // Creates a new mapping of `size` zero bytes (refused when the name exists); the creator's
    // object removes the name when it is destroyed.
    static std::optional<SharedMapping> create(std::string_view name, size_t size);
    // Opens an existing mapping for reading and writing, mapped at its real size. Empty when
    // there is none or it cannot be mapped.
    static std::optional<SharedMapping> open(std::string_view name);

    SharedMapping(SharedMapping&& other) noexcept;
    SharedMapping& operator=(SharedMapping&& other) noexcept;
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;
    ~SharedMapping();

    // The whole object. Another process may change the bytes at any time (and a process that
    // shrinks the object makes access past its new end fault), so read it as untrusted data.
    std::span<uint8_t> bytes() const { return {data_, size_}; }

    // Writes `data` at `offset` through the object's descriptor rather than the mapping: the
    // way to write into an object another process owns, which that process may have shrunk
    // meanwhile (a write to the mapping past the new end would kill this process with SIGBUS).
    // False, writing nothing, when the object is now too small for it.
    bool store(size_t offset, std::span<const uint8_t> data) const;

  private:
    SharedMapping() = default;
    UniqueFd fd_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::string unlink_name_; // set for the creator
};

// The shm object name for a caller's name: one leading '/', no other '/'. A leading '/' of
// the name is taken as that one; a rest that is not a safe name (safe_name.h: letters, digits,
// '.', '_', '-', at most 254 bytes) becomes its cleaned prefix plus a hash of it, so both ends
// of a call that give the same name reach the same object and different names stay apart.
std::string shared_memory_object_name(std::string_view name);

} // namespace kelpo::platform
