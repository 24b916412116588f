/*
 * Implements the four ScriptStream kinds: reading text kept in memory or a file, and writing to a
 * growable string or a file. A read takes pushed-back bytes first, then bytes from the kind's
 * source, and file reads refill a 4096-byte buffer with fread. File writes collect in that buffer
 * and reach the file on flush, on close, or when a write would overflow it, while large writes go
 * to the file directly. The first error is kept in error_, and after it file writes are dropped.
 * format_args walks a code string, takes typed arguments in order and stops at the first one that
 * does not fit.
 */
#include "compiler/script_stream.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "runtime/interp.h"

namespace kelpo {

namespace {

// Callers set errno to 0 before the call that may fail, so a failure that leaves errno unset reads
// "unknown error" and not a stale reason.
std::string system_reason(int err) {
    return err != 0 ? std::strerror(err) : "unknown error";
}

// Appends to a NUL-terminated text in a fixed buffer, cutting what does not fit.
void append_bounded(char* buffer, size_t capacity, std::string_view text) {
    // strnlen is bounded by capacity, so a buffer with no NUL counts as full and is left alone.
    // Example: capacity 8, used 5, text "abcdef" gives n = min(6, 2) = 2, so "ab" is copied and
    // the NUL lands at index 7.
    size_t used = ::strnlen(buffer, capacity);
    if (used + 1 >= capacity) return;
    size_t n = std::min(text.size(), capacity - 1 - used);
    std::memcpy(buffer + used, text.data(), n);
    buffer[used + n] = '\0';
}

} // namespace

void ScriptStream::FileCloser::operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
}

ScriptStream::ScriptStream(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
ScriptStream::ScriptStream(ScriptStream&&) noexcept = default;
ScriptStream& ScriptStream::operator=(ScriptStream&&) noexcept = default;

ScriptStream::~ScriptStream() {
    if (file_) close();
}

ScriptStream ScriptStream::from_string(std::string_view text) {
    ScriptStream s(Kind::StringRead, "string");
    // The text is cut at its first NUL ("a\0b" keeps "a"), so a 0 from read_slow on this kind can
    // only mean the end.
    size_t nul = text.find('\0');
    s.text_.assign(nul == std::string_view::npos ? text : text.substr(0, nul));
    return s;
}

ScriptStream ScriptStream::memory_writer() {
    return ScriptStream(Kind::MemoryWrite, "string");
}

std::optional<ScriptStream> ScriptStream::open_read(const std::string& path, std::string* error) {
    errno = 0;
    FileHandle f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        if (error != nullptr) *error = path + ": " + system_reason(errno);
        return std::nullopt;
    }
    ScriptStream s(Kind::FileRead, path);
    s.file_ = std::move(f);
    // Only file kinds get a buffer. The inline read() path is safe for the other kinds because
    // buffered_ stays 0 for them and the null buffer is never touched.
    s.file_buffer_ = std::make_unique<std::array<unsigned char, kFileBufferSize>>();
    return s;
}

std::optional<ScriptStream> ScriptStream::open_read(Interp* interp, const std::string& path) {
    // The reason text is thrown away here; the message line is appended only when interp is not
    // null.
    std::optional<ScriptStream> s = open_read(path, nullptr);
    if (!s && interp != nullptr) {
        std::string line = "can't open the script file: " + path + "\n";
        append_bounded(interp->message, sizeof interp->message, line);
    }
    return s;
}

std::optional<ScriptStream> ScriptStream::open_write(const std::string& path, std::string* error) {
    errno = 0;
    FileHandle f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        if (error != nullptr) *error = path + ": " + system_reason(errno);
        return std::nullopt;
    }
    // The stream buffers by itself; unbuffered stdio reports write errors when they happen.
    std::setvbuf(f.get(), nullptr, _IONBF, 0);
    ScriptStream s(Kind::FileWrite, path);
    s.file_ = std::move(f);
    s.file_buffer_ = std::make_unique<std::array<unsigned char, kFileBufferSize>>();
    return s;
}

void ScriptStream::fail(const std::string& what) {
    // Only the first error is kept, so error() names the earliest failure.
    if (error_.empty()) error_ = what;
}

int ScriptStream::read_file_byte() {
    if (position_ < buffered_) return (*file_buffer_)[position_++];
    // A stream after close() has no file and keeps returning 0. at_end_ stops fread from being
    // called again after the end.
    if (at_end_ || !file_) return 0;
    buffered_ = std::fread(file_buffer_->data(), 1, kFileBufferSize, file_.get());
    position_ = 0;
    // A short but nonzero fread is served in full; the end shows only when a refill returns 0, and
    // ferror tells a read error apart from end of file.
    if (buffered_ == 0) {
        at_end_ = true;
        if (std::ferror(file_.get())) fail("read error on " + name_ + ": " + system_reason(errno));
        return 0;
    }
    return (*file_buffer_)[position_++];
}

int ScriptStream::read_slow() {
    if (!pushed_.empty()) {
        // Last in, first out: pushing 'a' then 'b' reads back 'b' and then 'a'.
        int c = pushed_.back();
        pushed_.pop_back();
        return c;
    }
    switch (kind_) {
    case Kind::StringRead:
        if (position_ < text_.size()) return static_cast<unsigned char>(text_[position_++]);
        return 0;
    case Kind::FileRead: return read_file_byte();
    default: return 0;
    }
}

void ScriptStream::push_back(int c) {
    // The value is reduced modulo 256, so push_back(0x141) later reads 0x41.
    pushed_.push_back(static_cast<unsigned char>(c));
}

bool ScriptStream::rewind() {
    if (kind_ == Kind::StringRead) {
        position_ = 0;
    } else if (kind_ == Kind::FileRead && file_) {
        if (std::fseek(file_.get(), 0, SEEK_SET) != 0) {
            fail("cannot rewind " + name_ + ": " + system_reason(errno));
            return false;
        }
        // clearerr drops the end-of-file flag, and emptying the buffer keeps stale bytes from
        // being served. error_ is not cleared, so an earlier read error is still reported.
        std::clearerr(file_.get());
        position_ = buffered_ = 0;
        at_end_ = false;
    } else {
        return false;
    }
    pushed_.clear();
    line_ = 0;
    return true;
}

void ScriptStream::write(const void* bytes, size_t length) {
    if (length == 0) return;
    if (kind_ == Kind::MemoryWrite) {
        memory_.append(static_cast<const char*>(bytes), length);
        return;
    }
    // Once any error is recorded, file writes are dropped.
    if (kind_ != Kind::FileWrite || !file_ || failed()) return;
    // Bytes that don't fit in the rest of the buffer force a flush first. Example: 1000 bytes with
    // 3500 buffered is 4500 > 4096, so the buffer is flushed and the bytes are copied in at 0.
    if (position_ + length > kFileBufferSize && !flush()) return;
    // Writes of 2048 bytes or more follow a flush so the output stays in order. Example: 3000
    // bytes with 100 buffered flushes the 100 bytes, then fwrites the 3000.
    if (length >= kFileBufferSize / 2) {
        if (!flush()) return;
        if (std::fwrite(bytes, 1, length, file_.get()) != length)
            fail("write error on " + name_ + ": " + system_reason(errno));
        return;
    }
    std::memcpy(file_buffer_->data() + position_, bytes, length);
    position_ += length;
}

void ScriptStream::write_byte(int c) {
    unsigned char b = static_cast<unsigned char>(c);
    write(&b, 1);
}

bool ScriptStream::flush() {
    if (kind_ != Kind::FileWrite || !file_) return !failed();
    if (position_ > 0 && !failed()) {
        if (std::fwrite(file_buffer_->data(), 1, position_, file_.get()) != position_)
            fail("write error on " + name_ + ": " + system_reason(errno));
    }
    // The buffer is emptied even when the fwrite failed, so those bytes are lost and only the
    // error remains.
    position_ = 0;
    return !failed();
}

bool ScriptStream::close() {
    if (!file_) return !failed();
    flush();
    // Releasing the handle before fclose keeps FileCloser from closing it a second time. After
    // this, reads return 0 and writes are dropped.
    std::FILE* f = file_.release();
    errno = 0;
    if (std::fclose(f) != 0) fail("cannot close " + name_ + ": " + system_reason(errno));
    pushed_.clear();
    pushed_.shrink_to_fit();
    return !failed();
}

void ScriptStream::format_args(std::string_view codes, std::initializer_list<FormatArg> args) {
    const FormatArg* next = args.begin();
    const FormatArg* end = args.end();
    // A mismatch returns null without advancing. Text is accepted where Pointer is asked for, so a
    // C string can serve 'b' and 'x'.
    auto take = [&](FormatArg::Type type) -> const FormatArg* {
        if (next == end) return nullptr;
        bool ok = next->type == type ||
                  (type == FormatArg::Type::Pointer && next->type == FormatArg::Type::Text);
        return ok ? next++ : nullptr;
    };
    // Most significant byte first: v = 0x1234 with 2 bytes writes 12 34.
    auto put_be = [this](uint64_t v, int bytes) {
        unsigned char out[8];
        for (int i = 0; i < bytes; ++i)
            out[i] = static_cast<unsigned char>(v >> (8 * (bytes - 1 - i)));
        write(out, static_cast<size_t>(bytes));
    };
    for (char code : codes) {
        const FormatArg* a = nullptr;
        const FormatArg* b = nullptr;
        switch (code) {
        case 'a':
        case 'A': {
            if (!(a = take(FormatArg::Type::Integer))) break;
            char text[16];
            // Only the low 32 bits count: 0x100000005 prints "5".
            auto r = std::to_chars(text, text + sizeof text, static_cast<int32_t>(a->integer));
            write(text, static_cast<size_t>(r.ptr - text));
            continue;
        }
        case 'b':
        case 'B':
        case 'x':
        case 'X': {
            if (!(a = take(FormatArg::Type::Integer)) || !(b = take(FormatArg::Type::Pointer)))
                break;
            // A negative length is rejected, and so is a positive length with a null pointer.
            // Length 0 with null is allowed and writes only the 'x' prefix. Example: 'x' with 3
            // and "abc" writes 00 00 00 03 61 62 63.
            if (a->integer < 0 || (a->integer > 0 && b->pointer == nullptr)) break;
            size_t n = static_cast<size_t>(a->integer);
            if (code == 'x' || code == 'X') put_be(static_cast<uint32_t>(n), 4);
            write(b->pointer, n);
            continue;
        }
        case 'c':
        case 'C':
            if (!(a = take(FormatArg::Type::Integer))) break;
            write_byte(static_cast<int>(a->integer));
            continue;
        case 'd':
        case 'D': {
            if (!(a = take(FormatArg::Type::Double))) break;
            uint64_t bits;
            // The loop writes the low byte first whatever the host order: 1.0 (0x3FF0000000000000)
            // becomes 00 00 00 00 00 00 F0 3F.
            std::memcpy(&bits, &a->number, sizeof bits);
            unsigned char out[8];
            for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
            write(out, sizeof out);
            continue;
        }
        case 'f':
        case 'F': {
            if (!(a = take(FormatArg::Type::Double))) break;
            // to_chars: "%f" without depending on the process locale.
            char text[400];
            auto r =
                std::to_chars(text, text + sizeof text, a->number, std::chars_format::fixed, 6);
            write(text, static_cast<size_t>(r.ptr - text));
            continue;
        }
        case 'i':
        case 'I':
            if (!(a = take(FormatArg::Type::Integer))) break;
            // Only the low 16 bits count: 70000 (0x11170) writes 11 70.
            put_be(static_cast<uint16_t>(a->integer), 2);
            continue;
        case 'l':
        case 'L':
            if (!(a = take(FormatArg::Type::Integer))) break;
            put_be(static_cast<uint32_t>(a->integer), 4);
            continue;
        case 's':
        case 'S':
            if (!(a = take(FormatArg::Type::Text))) break;
            // A null text consumes its argument and writes nothing.
            if (a->pointer != nullptr)
                write(std::string_view(static_cast<const char*>(a->pointer)));
            continue;
        // Unknown codes consume no argument.
        default: continue;
        }
        // Bytes already written for earlier codes stay in the output, and the remaining codes are
        // skipped.
        fail(std::string("bad arguments for format code '") + code + "' writing " + name_);
        return;
    }
}

} // namespace kelpo
