// The status line and header fields of an HTTP response, gathered line by line as they arrive.
// A new status line (the answer after a redirect, or after "100 Continue") starts over, so that
// what is kept is always the last response's head.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpo::net {

class HttpResponseHead {
  public:
    // One line as received, its CR LF included or not.
    void add_line(std::string_view line);

    const std::string& status_line() const { return status_line_; }
    // The status code of the status line; nothing when there is none.
    std::optional<int> status() const;
    // The value of the first field of that name (compared without regard to case), with the
    // white space around it removed.
    std::optional<std::string> field(std::string_view name) const;
    // Content-Length as a number (64 bits); nothing when it is missing or not a number.
    std::optional<int64_t> content_length() const;
    // Last-Modified as milliseconds since 1970-01-01 UTC; nothing when missing or unreadable.
    std::optional<double> last_modified_ms() const;

  private:
    std::string status_line_;
    std::vector<std::pair<std::string, std::string>> fields_;
};

} // namespace kelpo::net
