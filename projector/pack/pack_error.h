// Errors and diagnostics shared by every payload reader and writer.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace kelpo::pack {

// A payload that cannot be read or written: truncated, inconsistent or of an unknown form.
// The text is the one shown to the user.
class PackError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Receives what a reader stepped over without giving up: an entry skipped for an unsafe name,
// a file that could not be written. May be empty.
using Reporter = std::function<void(const std::string&)>;

inline void report(const Reporter& reporter, const std::string& text) {
    if (reporter) reporter(text);
}

} // namespace kelpo::pack
