// Gathers small writes into chunks for a sink, so that a transfer in 512-byte blocks does not
// cost a system call per block.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace kelpo::net {

class ChunkedWriter {
  public:
    // `sink` takes a whole chunk; false when it could not.
    using Sink = std::function<bool(const char* data, size_t size)>;

    explicit ChunkedWriter(Sink sink, size_t chunk = 64 * 1024)
        : sink_(std::move(sink)), chunk_(chunk) {}

    // False when a chunk this write completed could not be passed on.
    bool write(const char* data, size_t size) {
        pending_.append(data, size);
        return pending_.size() < chunk_ || flush();
    }
    // Passes on what is gathered; false when the sink failed (what it had is dropped).
    bool flush() {
        if (pending_.empty()) return true;
        bool passed = sink_(pending_.data(), pending_.size());
        pending_.clear();
        return passed;
    }

  private:
    Sink sink_;
    size_t chunk_;
    std::string pending_;
};

} // namespace kelpo::net
