// The compiler's character stream: source input (a string in memory or a file) and output
// (a growable memory buffer or a buffered file), with push-back and a line counter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelpo {

struct Interp;

// One argument of ScriptStream::format. Built implicitly from integers, doubles and pointers.
struct FormatArg {
    enum class Type { Integer, Double, Text, Pointer };
    Type type;
    int64_t integer = 0;
    double number = 0;
    const void* pointer = nullptr;

    template <typename T>
    requires std::is_integral_v<T> FormatArg(T v)
        : type(Type::Integer), integer(static_cast<int64_t>(v)) {}
    FormatArg(double v) : type(Type::Double), number(v) {}
    FormatArg(const char* s) : type(Type::Text), pointer(s) {}
    FormatArg(const void* p) : type(Type::Pointer), pointer(p) {}
};

class ScriptStream {
  public:
    enum class Kind : int {
        StringRead = 0,  // reads text held in memory, up to its first NUL
        MemoryWrite = 1, // writes into a growable memory buffer
        FileRead = 2,    // reads a file (binary) through a 4096-byte buffer
        FileWrite = 3,   // writes a file (binary) through a 4096-byte buffer
    };
    static constexpr size_t kFileBufferSize = 4096;

    // Kind 0: the text up to its first NUL byte (a copy is kept).
    static ScriptStream from_string(std::string_view text);
    // Kind 1.
    static ScriptStream memory_writer();
    // Kind 2. On failure returns nothing and puts the reason (with the path) into `error`.
    static std::optional<ScriptStream> open_read(const std::string& path, std::string* error);
    // Kind 2, reporting failure the way the compile driver does: "can't open the script
    // file: <path>" and a line feed are appended to the context's message text (cut to fit).
    static std::optional<ScriptStream> open_read(Interp* interp, const std::string& path);
    // Kind 3. Creates or truncates the file.
    static std::optional<ScriptStream> open_write(const std::string& path, std::string* error);

    ScriptStream(ScriptStream&&) noexcept;
    ScriptStream& operator=(ScriptStream&&) noexcept;
    ~ScriptStream(); // closes a file still open; call close() to learn about write errors

    Kind kind() const { return kind_; }
    // "string" for the memory kinds, else the file name.
    const std::string& name() const { return name_; }

    // The next character (0-255). Pushed-back characters come first, last in first out.
    // Returns 0 at the end of the input and for every read after it; write kinds always
    // return 0.
    int read() {
        // The lexer reads every character through here: a buffered byte of a source file
        // (only file-read streams buffer) is taken inline.
        if (position_ < buffered_ && pushed_.empty()) return (*file_buffer_)[position_++];
        return read_slow();
    }
    void push_back(int c);

    // The line counter: starts at 0; the lexer advances it for every line feed it consumes.
    uint32_t line() const { return line_; }
    void count_line() { ++line_; }
    void set_line(uint32_t line) { line_ = line; }

    // Read kinds: back to the start, push-back emptied, line counter 0. False for write kinds
    // and when the file cannot be repositioned.
    bool rewind();

    // Output. Memory kind: appended to the buffer; file kind: buffered, a write of half the
    // buffer size or more goes straight to the file. Read kinds ignore writes.
    void write(const void* bytes, size_t length);
    void write(std::string_view text) { write(text.data(), text.size()); }
    void write_byte(int c);

    // Formatted write. Each code consumes arguments:
    //   a A  32-bit integer in decimal          b B  length, pointer: raw bytes
    //   c C  one byte                           d D  double, 8 bytes least significant first
    //   f F  double as printf "%f"              i I  16-bit integer, big-endian
    //   l L  32-bit integer, big-endian         s S  NUL-terminated text, without the NUL
    //   x X  length, pointer: 32-bit big-endian length, then the bytes
    // Other codes are ignored. A missing argument or one of the wrong type is a programming
    // error: writing stops there and the stream records the error.
    template <typename... Args> void format(std::string_view codes, const Args&... args) {
        format_args(codes, {FormatArg(args)...});
    }
    void format_args(std::string_view codes, std::initializer_list<FormatArg> args);

    // File-write kind: writes the buffered bytes. False when the stream has failed.
    bool flush();
    // File kinds: flushes and closes the file; the stream then reads or writes nothing.
    // False when a read or write error happened at any time, or closing failed.
    bool close();

    // The memory buffer (kind 1).
    const std::string& buffer() const { return memory_; }
    std::string take_buffer() { return std::move(memory_); }

    // Any read, write or close error so far; the text names the file and the reason.
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    struct FileCloser {
        void operator()(std::FILE* f) const;
    };
    using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

    ScriptStream(Kind kind, std::string name);
    int read_slow();
    int read_file_byte();
    void fail(const std::string& what);

    Kind kind_;
    std::string name_;
    std::string text_;   // kind 0: the source text
    std::string memory_; // kind 1: what was written
    FileHandle file_;    // kinds 2 and 3
    std::unique_ptr<std::array<unsigned char, kFileBufferSize>> file_buffer_;
    size_t position_ = 0; // kind 0: next byte of text_; kinds 2, 3: position in the buffer
    size_t buffered_ = 0; // kind 2: bytes held in the buffer
    bool at_end_ = false; // kind 2: the file has no more bytes
    std::vector<unsigned char> pushed_;
    uint32_t line_ = 0;
    std::string error_;
};

} // namespace kelpo
