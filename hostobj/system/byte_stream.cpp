/*
 * Implements the stream methods FileStream and StringStream share on top of the ByteStream
 * interface, along with helpers both classes use for lines, bounded reads and argument checks.
 * invoke_shared_stream_method dispatches by name index. The getters decode fixed-size
 * little-endian values, readString and readUnicodeString scan for a zero terminator, and the write
 * family encodes each argument by its tag. Arguments arrive in a block whose element 0 holds the
 * count and whose elements 1 to count are the arguments. ConvertedArgs builds such a block, with
 * strings or numbers already converted, for the methods that need them.
 */
#include "hostobj/system/byte_stream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "hostobj/system/stream_instance.h"
#include "hostobj/system/string_stream.h"
#include "runtime/ansi.h"
#include "runtime/convert.h"
#include "runtime/interp.h"
#include "runtime/string_rec.h"

namespace kelpo {

namespace {

constexpr size_t kChunk = 65536;

// `size` bytes read little-endian; bytes missing at the end of the stream read as 0.
uint64_t read_little_endian(ByteStream& stream, size_t size) {
    unsigned char bytes[8] = {};
    stream.read(reinterpret_cast<char*>(bytes), size);
    uint64_t value = 0;
    // Bytes are folded from the last to the first, so the bytes 0x34, 0x12 give 0x1234.
    for (size_t i = size; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

bool write_little_endian(ByteStream& stream, uint64_t value, size_t size) {
    char bytes[8];
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(value >> (8 * i) & 0xFF);
    return stream.write(bytes, size);
}

bool write_text(ByteStream& stream, std::string_view text) {
    return stream.write(text.data(), text.size());
}

// Bytes up to a 0 byte (consumed, not returned) or the end of the stream.
std::string read_until_zero(ByteStream& stream) {
    std::string bytes;
    // Stops at a 0 byte, at the end of the stream (get returns -1), or at kMaxStringLength bytes,
    // where the rest stays in the stream.
    for (int c; (c = stream.get()) > 0 && bytes.size() < kMaxStringLength;)
        bytes.push_back(static_cast<char>(c));
    return bytes;
}

// 2-byte units up to a 0 unit (consumed, not returned) or the end of the stream.
std::u16string read_units_until_zero(ByteStream& stream) {
    std::u16string units;
    while (units.size() < kMaxStringLength) {
        unsigned char pair[2] = {};
        // A read of 0 bytes ends the string; a single trailing byte is still taken as a unit, with
        // a zero high byte.
        if (stream.read(reinterpret_cast<char*>(pair), 2) == 0) break;
        auto unit = static_cast<char16_t>(pair[0] | pair[1] << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return units;
}

Value read_fixed(ByteStream& stream, int name) {
    switch (name) {
    case SN_GET_SHORT:
        // Casting through the unsigned type of the same width sign-extends, so the bytes FF FF
        // give -1.
        return make_int(static_cast<int16_t>(static_cast<uint16_t>(read_little_endian(stream, 2))));
    case SN_GET_LONG:
        return make_int(static_cast<int32_t>(static_cast<uint32_t>(read_little_endian(stream, 4))));
    case SN_GET_FLOAT:
        return make_float(
            std::bit_cast<float>(static_cast<uint32_t>(read_little_endian(stream, 4))));
    default: return make_float(std::bit_cast<double>(read_little_endian(stream, 8)));
    }
}

// A float result as the engine holds it: NaN has a tag of its own.
Value number_result(Value v) {
    // isnan picks out NaN floats, which come back as make_nan()'s value instead.
    return v.tag == TAG_FLOAT && std::isnan(v.d) ? make_nan() : v;
}

// One argument of write: booleans and integers as 4 bytes, floats as 8, strings as their
// ANSI bytes, a StringStream's content when `writes_streams`; anything else writes nothing.
bool write_value(ByteStream& stream, const Value& v, bool writes_streams) {
    switch (v.tag) {
    case TAG_BOOLEAN: return write_little_endian(stream, v.u ? 1 : 0, 4);
    // Only the low 4 bytes of the integer are written, so values outside 32 bits lose their high
    // bits.
    case TAG_INTEGER: return write_little_endian(stream, static_cast<uint64_t>(v.i), 4);
    case TAG_FLOAT: return write_little_endian(stream, std::bit_cast<uint64_t>(v.d), 8);
    // A NaN-tagged value is written as an 8-byte NaN double, like other floats.
    case TAG_NAN: return write_little_endian(stream, std::bit_cast<uint64_t>(std::nan("")), 8);
    case TAG_STRING: return write_text(stream, string_to_std(&v));
    case TAG_NATIVE:
        if (writes_streams)
            if (const std::string* content = string_stream_content(&v))
                return write_text(stream, *content);
        // A native that is not a StringStream, or any native when writes_streams is off, writes
        // nothing and counts as success.
        return true;
    default: return true;
    }
}

bool write_values(ByteStream& stream, const Value* args, bool line_end, bool writes_streams) {
    bool ok = true;
    // Element 0 holds the count, so arguments run from 1; the write comes before `&& ok`, so one
    // failed write does not skip the rest.
    for (int64_t i = 1; i <= arg_count(args); ++i)
        ok = write_value(stream, args[i], writes_streams) && ok;
    if (line_end) ok = write_text(stream, "\r\n") && ok;
    return ok;
}

// writeString and writeUnicodeString (their arguments already converted to strings): each
// string with its terminator.
bool write_strings(ByteStream& stream, const Value* args, bool unicode) {
    bool ok = true;
    for (int64_t i = 1; i <= arg_count(args); ++i) {
        std::u16string_view text = string_view_of(args[i].s);
        if (!unicode) {
            // ANSI strings get one 0 byte as terminator; Unicode strings below get two, with each
            // unit written low byte first.
            std::string bytes = utf16_to_ansi(text);
            bytes.push_back('\0');
            ok = write_text(stream, bytes) && ok;
            continue;
        }
        std::string bytes;
        bytes.reserve(2 * text.size() + 2);
        for (char16_t unit : text) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        bytes.append(2, '\0');
        ok = write_text(stream, bytes) && ok;
    }
    return ok;
}

// The read(n) method: a new StringStream with the next n bytes, fewer at the end; undefined
// without a positive integer, null when n bytes could not be held.
void read_stream(Interp* interp, ByteStream& stream, const Value* args, Value* out) {
    const Value* n = arg_at(args, 1);
    // A missing, non-integer or non-positive count returns without setting out.
    if (!n || n->tag != TAG_INTEGER || n->i <= 0) return;
    std::optional<std::string> bytes =
        read_bounded(stream, static_cast<uint64_t>(n->i), stream_limit(interp));
    if (!bytes) {
        *out = make_null();
        return;
    }
    make_string_stream(interp, std::move(*bytes), out);
}

} // namespace

void set_stream_names(Interp* interp, NativeClass* cls) {
    // The names must stay in the order of the StreamName enum, because a name's index here is its
    // enum value.
    set_name_table(interp, cls, {"get",
                                 "getShort",
                                 "getLong",
                                 "getFloat",
                                 "getDouble",
                                 "read",
                                 "readLine",
                                 "readString",
                                 "readUnicodeString",
                                 "put",
                                 "putShort",
                                 "putFloat",
                                 "write",
                                 "writeLine",
                                 "writeString",
                                 "writeUnicodeString",
                                 "unget",
                                 "flush",
                                 "close",
                                 "compress",
                                 "uncompress",
                                 "saveToFile",
                                 "readFromFile",
                                 "pos",
                                 "length",
                                 "eof",
                                 "getPos",
                                 "putPos",
                                 "crc"});
}

bool invoke_shared_stream_method(Interp* interp, ByteStream& stream, int name, const Value* args,
                                 Value* out, bool writes_streams) {
    switch (name) {
    case SN_GET: *out = make_int(stream.get()); return true;
    case SN_GET_SHORT:
    case SN_GET_LONG:
    case SN_GET_FLOAT:
    case SN_GET_DOUBLE: *out = number_result(read_fixed(stream, name)); return true;
    case SN_READ: read_stream(interp, stream, args, out); return true;
    case SN_READ_STRING: {
        std::string bytes = read_until_zero(stream);
        make_string_ansi(interp, out, bytes);
        return true;
    }
    case SN_READ_UNICODE_STRING: {
        std::u16string units = read_units_until_zero(stream);
        make_string_copy(interp, out, units.data(), units.size());
        return true;
    }
    case SN_PUT_SHORT: {
        const Value* v = arg_at(args, 1);
        // A non-integer argument writes nothing; for an integer, only its low 2 bytes are written.
        if (v && v->tag == TAG_INTEGER) write_little_endian(stream, static_cast<uint64_t>(v->i), 2);
        return true;
    }
    case SN_PUT_FLOAT: {
        const Value* v = arg_at(args, 1); // already converted to a number
        if (!v) return true;
        auto single = static_cast<float>(number_as_double(*v));
        write_little_endian(stream, std::bit_cast<uint32_t>(single), 4);
        return true;
    }
    case SN_WRITE:
    case SN_WRITE_LINE:
        write_values(stream, args, name == SN_WRITE_LINE, writes_streams);
        return true;
    case SN_WRITE_STRING:
    case SN_WRITE_UNICODE_STRING:
        write_strings(stream, args, name == SN_WRITE_UNICODE_STRING);
        return true;
    default: return false;
    }
}

ConvertedArgs::ConvertedArgs(Interp* interp, int name, const Value* args)
    : original_(args), roots_(interp) {
    bool strings = name == SN_WRITE_STRING || name == SN_WRITE_UNICODE_STRING;
    // Only putFloat and the writeString pair need converted arguments; for other names no block is
    // built.
    if (!strings && name != SN_PUT_FLOAT) return;
    // putFloat uses at most its first argument, so only that one is converted.
    int64_t count = name == SN_PUT_FLOAT ? std::min<int64_t>(arg_count(args), 1) : arg_count(args);
    block_.assign(static_cast<size_t>(count) + 1, make_undefined());
    block_[0] = make_int(count);
    // The block is registered before the conversions fill it, so each converted value is held from
    // the moment it is stored; assign fixed the size above, so the registered pointer stays valid.
    roots_.add(block_.data(), block_.size()); // the block never grows from here on
    for (int64_t i = 1; i <= count; ++i) {
        if (strings)
            to_string(interp, &args[i], &block_[i]);
        else
            to_number(interp, &args[i], &block_[i]);
    }
}

std::string read_line_keeping_cr(ByteStream& stream) {
    std::string line;
    for (int c; (c = stream.get()) >= 0 && line.size() < kMaxStringLength;) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    // Example: "ab\r\n" gives "ab" and "ab\n" gives "ab"; a lone 13 at the end of the stream stays
    // in the line.
    if (line.ends_with("\r\n"))
        line.resize(line.size() - 2);
    else if (line.ends_with('\n'))
        line.pop_back();
    return line;
}

std::string read_line_dropping_cr(ByteStream& stream) {
    std::string line;
    for (int c; (c = stream.get()) >= 0 && line.size() < kMaxStringLength;) {
        if (c == '\n') break;
        // A 13 is dropped; when a 10 follows it, that 10 is consumed too and the line ends, so
        // "a\rb\n" gives "ab" and so does "ab\r\n".
        if (c == '\r') {
            int next = stream.peek();
            if (next < 0) break;
            if (next == '\n') {
                stream.get();
                break;
            }
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
    return line;
}

uint64_t stream_limit(const Interp* interp) {
    // A heap limit of 0 falls back to kMaxStreamBytes; a 4 GiB heap limit still gives 1 GiB, while
    // a 256 MiB one gives 256 MiB.
    uint64_t heap = interp->heap_limit ? interp->heap_limit : kMaxStreamBytes;
    return std::min(heap, kMaxStreamBytes);
}

std::optional<std::string> read_bounded(ByteStream& stream, uint64_t count, uint64_t limit) {
    std::string bytes;
    while (bytes.size() < count) {
        // Checked before each chunk: with limit 100000 and count 200000, two full chunks reach
        // 131072 bytes, and the third pass returns nothing unless the stream had already run
        // short.
        if (bytes.size() >= limit) return std::nullopt;
        size_t want = static_cast<size_t>(std::min<uint64_t>(count - bytes.size(), kChunk));
        size_t before = bytes.size();
        bytes.resize(before + want);
        size_t got = stream.read(bytes.data() + before, want);
        bytes.resize(before + got);
        // A short read means the stream has ended, so fewer than count bytes are returned.
        if (got < want) break;
    }
    return bytes;
}

std::optional<int> byte_arg(const Value* arg, bool strings) {
    if (arg && arg->tag == TAG_INTEGER) return static_cast<int>(arg->i & 0xFF);
    if (strings && arg && arg->tag == TAG_STRING && arg->s->length > 0)
        return arg->s->chars[0] & 0xFF;
    return std::nullopt;
}

std::optional<uint64_t> position_arg(const Value* value) {
    if (!value) return std::nullopt;
    if (value->tag == TAG_INTEGER && value->i >= 0) return static_cast<uint64_t>(value->i);
    // The bound 2^63 keeps the cast in range; a NaN fails both comparisons and gives nothing.
    if (value->tag == TAG_FLOAT && value->d >= 0 && value->d < 9223372036854775808.0)
        return static_cast<uint64_t>(value->d);
    return std::nullopt;
}

} // namespace kelpo
