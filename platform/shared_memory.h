// Named shared memory (POSIX shm objects), mapped whole: the reply channel of the calls other
// programs make into a running projector.
#pragma once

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

    std::span<uint8_t> bytes() const { return {data_, size_}; }

  private:
    SharedMapping() = default;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::string unlink_name_; // set for the creator
};

// The shm object name for a caller's name: one leading '/', no other '/'.
std::string shared_memory_object_name(std::string_view name);

} // namespace kelpo::platform
