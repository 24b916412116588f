// The compiler's message channel: "error: line N: ..." and "warning: line N: ..." lines in the
// order they were reported. An error ends the compilation at once by throwing CompileError;
// warnings only add a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo {

// Thrown after an error line has been recorded; the driver catches it and produces no image.
class CompileError : public std::exception {
  public:
    const char* what() const noexcept override { return "compile error"; }
};

class Diagnostics {
  public:
    // A message (the part after "line N: ") is cut to this many bytes.
    static constexpr size_t kMaxMessage = 255;

    void warning(uint32_t line, std::string_view message);
    void warningf(uint32_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Records the error line and throws CompileError.
    [[noreturn]] void error(uint32_t line, std::string_view message);
    [[noreturn]] void errorf(uint32_t line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // Holds back the error just reported (the last line) so that it can be reported later,
    // after what is found meanwhile; raise_held() reports it (CompileError) and does nothing
    // when no error is held.
    void hold_last_error();
    void raise_held();

    // The lines without their terminators, in the order reported.
    const std::vector<std::string>& lines() const { return lines_; }
    // The lines, each ended by CR LF, as the driver hands them on.
    std::string text() const;

    bool has_error() const { return error_count_ > 0; }
    size_t error_count() const { return error_count_; }
    size_t warning_count() const { return warning_count_; }

    void clear();

  private:
    void add(const char* kind, uint32_t line, std::string_view message);

    std::vector<std::string> lines_;
    std::vector<std::string> held_;
    size_t error_count_ = 0;
    size_t warning_count_ = 0;
};

} // namespace kelpo
