// What FileStream and StringStream share: the byte source and sink both sit on, the method
// and property names of both classes, and the methods that read and write values the same way
// on either (little-endian numbers, ANSI and UTF-16 text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/native.h"

namespace kelpo {

// The most bytes a memory stream holds.
constexpr uint64_t kMaxStreamBytes = uint64_t(1) << 30;
// The most bytes one stream operation may gather in memory (read(n), a whole file, an
// inflated stream): the context's heap limit, at most kMaxStreamBytes. Beyond it the
// operation fails instead of trying to allocate it.
uint64_t stream_limit(const Interp* interp);

// A byte stream with a read position and a write position (which a file shares).
class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Reads up to `count` bytes; fewer only at the end of the stream (or on an error).
    virtual size_t read(char* out, size_t count) = 0;
    // The next byte, or -1 at the end of the stream.
    virtual int get() = 0;
    // The next byte without consuming it, or -1 at the end of the stream.
    virtual int peek() = 0;
    // Writes all `count` bytes; false on a write error.
    virtual bool write(const char* data, size_t count) = 0;
};

// The names both stream classes answer, as indexes into their name table.
enum StreamName {
    SN_GET,
    SN_GET_SHORT,
    SN_GET_LONG,
    SN_GET_FLOAT,
    SN_GET_DOUBLE,
    SN_READ,
    SN_READ_LINE,
    SN_READ_STRING,
    SN_READ_UNICODE_STRING,
    SN_PUT,
    SN_PUT_SHORT,
    SN_PUT_FLOAT,
    SN_WRITE,
    SN_WRITE_LINE,
    SN_WRITE_STRING,
    SN_WRITE_UNICODE_STRING,
    SN_UNGET,
    SN_FLUSH,
    SN_CLOSE,
    SN_COMPRESS,
    SN_UNCOMPRESS,
    SN_SAVE_TO_FILE,
    SN_READ_FROM_FILE,
    SN_POS,
    SN_LENGTH,
    SN_EOF,
    SN_GET_POS,
    SN_PUT_POS,
    SN_CRC,
};

// Gives a stream class its name table (see name_table_index).
void set_stream_names(Interp* interp, NativeClass* cls);

// Runs one of the methods both classes implement alike (the getters, read, readString,
// readUnicodeString, putShort, putFloat and the write family). Returns false for other names.
// `read_line` and `put`, `unget`, `flush` and `close` differ between the classes and are
// theirs. `args` must be the block ConvertedArgs made. With `writes_streams`, write takes a
// StringStream argument's whole content.
bool invoke_shared_stream_method(Interp* interp, ByteStream& stream, int name, const Value* args,
                                 Value* out, bool writes_streams);

// readLine as a file reads it: bytes up to and including a 10, then a trailing 13,10 or 10
// removed.
std::string read_line_keeping_cr(ByteStream& stream);
// readLine as the in-memory stream reads it: a 10 ends the line, a 13 is dropped (and ends
// the line when a 10 or the end of the stream follows it).
std::string read_line_dropping_cr(ByteStream& stream);

// Reads up to `count` bytes into a string, in chunks, so that a huge count costs only what
// the stream holds. Nothing when more than `limit` bytes would be needed.
std::optional<std::string> read_bounded(ByteStream& stream, uint64_t count, uint64_t limit);

// The byte put and unget take: an integer's low byte, or (with `strings`) the low byte of a
// non-empty string's first unit. Nothing for other arguments.
std::optional<int> byte_arg(const Value* arg, bool strings);

// A non-negative integer or float argument as a position or size (floats truncated).
std::optional<uint64_t> position_arg(const Value* value);

} // namespace kelpo
