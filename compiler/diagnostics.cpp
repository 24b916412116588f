/*
 * Collects error and warning lines, cutting each message to kMaxMessage bytes, and counts both
 * kinds; an error throws CompileError right after its line is stored. The hold and raise pair
 * moves the newest error aside, then later appends the held errors after whatever was reported
 * meanwhile and restores the count. As a result, has_error reflects only the lines currently in
 * lines_.
 */
#include "compiler/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace kelpo {

namespace {

// vsnprintf into a fixed buffer: the text is cut, never overflowed.
std::string format_bounded(const char* format, va_list args) {
    char buffer[Diagnostics::kMaxMessage + 1];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return std::string();
    // vsnprintf returns the length the full text would need; when that reaches the buffer size the
    // text was cut, so only kMaxMessage bytes are kept. Example: a 300-byte message gives n = 300,
    // which is not below 256, so length is 255.
    size_t length =
        static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : Diagnostics::kMaxMessage;
    return std::string(buffer, length);
}

} // namespace

void Diagnostics::add(const char* kind, uint32_t line, std::string_view message) {
    if (message.size() > kMaxMessage) message = message.substr(0, kMaxMessage);
    std::string text = kind;
    text += ": line ";
    text += std::to_string(line);
    text += ": ";
    text += message;
    lines_.push_back(std::move(text));
}

void Diagnostics::warning(uint32_t line, std::string_view message) {
    add("warning", line, message);
    ++warning_count_;
}

void Diagnostics::warningf(uint32_t line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = format_bounded(format, args);
    va_end(args);
    warning(line, message);
}

void Diagnostics::error(uint32_t line, std::string_view message) {
    add("error", line, message);
    ++error_count_;
    throw CompileError();
}

void Diagnostics::errorf(uint32_t line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = format_bounded(format, args);
    va_end(args);
    error(line, message);
}

void Diagnostics::hold_last_error() {
    if (error_count_ == 0 || lines_.empty()) return;
    held_.push_back(std::move(lines_.back()));
    lines_.pop_back();
    --error_count_;
}

void Diagnostics::raise_held() {
    if (held_.empty()) return;
    for (std::string& line : held_) lines_.push_back(std::move(line));
    // The count is restored before throwing so it matches the error lines now back in lines_.
    error_count_ += held_.size();
    held_.clear();
    throw CompileError();
}

std::string Diagnostics::text() const {
    std::string out;
    for (const std::string& line : lines_) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void Diagnostics::clear() {
    lines_.clear();
    held_.clear();
    error_count_ = 0;
    warning_count_ = 0;
}

} // namespace kelpo
