/*
 * Implements the script class StringStream, an in-memory byte stream. Each instance owns a
 * StreamInstance that wraps a MemoryStream. Instances are made by construct, by call or by
 * make_string_stream, and dispose frees them. Method calls enter string_stream_invoke, which
 * answers toString and readFromFile itself and hands every other method name to run_stream_method,
 * trying the shared stream methods before own_method. Closing resets the MemoryStream, after which
 * open_stream yields null and most calls and properties report not handled. The exported helpers
 * recognise an instance only by its class's invoke pointer.
 */
#include "hostobj/system/string_stream.h"

#include <memory>
#include <optional>

#include "hostobj/system/byte_stream.h"
#include "hostobj/system/file_byte_stream.h"
#include "hostobj/system/host_args.h"
#include "hostobj/system/memory_stream.h"
#include "hostobj/system/stream_instance.h"
#include "hostobj/system/stream_zlib.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

// toString's text once the instance has no open stream.
constexpr std::string_view kObjectText = "[object StringStream]";
// Level used by compress when its argument is missing or not an integer.
constexpr int kDefaultLevel = 6;

using StringStreamData = StreamInstance<MemoryStream>;

int string_stream_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                         Value* args);

// Null both for a null self (a call on the class itself) and for an instance whose stream close
// has reset.
MemoryStream* open_stream(void* self) {
    auto* data = static_cast<StringStreamData*>(self);
    return data ? data->stream.get() : nullptr;
}

void make_instance(Interp* interp, NativeClass* cls, std::unique_ptr<MemoryStream> stream,
                   Value* out) {
    // The StreamInstance is built here, and make_native takes it over as the instance's native
    // data.
    auto data = std::make_unique<StringStreamData>();
    data->stream = std::move(stream);
    make_native(interp, out, cls, data.release()); // the instance's dispose frees it
}

void string_stream_construct(Interp* interp, NativeClass* cls, Value* args, Value* out) {
    const Value* mode = arg_at(args, 1);
    // Without an integer mode the stream reads and writes. An integer replaces the bits wholesale,
    // so passing $STREAM_IN alone gives a stream with only kStreamIn set. A float or string mode
    // is ignored.
    int bits = kStreamIn | kStreamOut;
    if (mode && mode->tag == TAG_INTEGER) bits = static_cast<int>(mode->i);
    make_instance(interp, cls, std::make_unique<MemoryStream>(bits), out);
}

// Calling the class as a function builds an instance exactly as new does.
void string_stream_call(Interp* interp, NativeClass* cls, void*, Value* out, Value* args) {
    string_stream_construct(interp, cls, args, out);
}

// A new stream for `content`, or null when there is nothing to hold.
void result_stream(Interp* interp, std::optional<std::string> content, Value* out) {
    if (content)
        make_string_stream(interp, std::move(*content), out);
    else
        *out = make_null();
}

// readFromFile: the bytes of the file, undefined when it cannot be read whole.
void read_from_file(Interp* interp, const Value* args, Value* out) {
    // Every early return leaves `out` as the undefined that invoke set. This covers a missing or
    // unusable path, a file that cannot be opened, and a failed read_bounded.
    const Value* arg = arg_at(args, 1);
    std::optional<std::string> path = arg ? path_arg(arg) : std::nullopt;
    if (!path) return;
    platform::UniqueFile file = open_file(*path, "rb");
    if (!file) return;
    FileByteStream stream(std::move(file));
    // UINT64_MAX asks for every byte, so only the interpreter's stream limit bounds the read.
    std::optional<std::string> bytes = read_bounded(stream, UINT64_MAX, stream_limit(interp));
    if (bytes) make_string_stream(interp, std::move(*bytes), out);
}

// Writes the whole content whatever the read and write positions are. A bad path or an unopenable
// file ends it silently, with no result.
void save_to_file(MemoryStream& stream, const Value* args) {
    const Value* arg = arg_at(args, 1);
    std::optional<std::string> path = arg ? path_arg(arg) : std::nullopt;
    if (!path) return;
    platform::UniqueFile file = open_file(*path, "wb");
    if (!file) return;
    FileByteStream(std::move(file)).write(stream.content().data(), stream.content().size());
}

int compression_level(const Value* args) {
    const Value* level = arg_at(args, 1);
    if (!level || level->tag != TAG_INTEGER) return kDefaultLevel;
    // zlib refuses levels outside -1..9; keep the refusal for huge values too.
    return level->i < -1 || level->i > 9 ? -2 : static_cast<int>(level->i);
}

// The methods only this class has: the whole-content ones, put, unget, flush and close.
bool own_method(Interp* interp, StringStreamData& data, int name, const Value* args, Value* out) {
    // Returns false for names it does not handle. Every handled name returns true even when its
    // argument was unusable.
    MemoryStream& stream = *data.stream;
    const Value* arg = arg_at(args, 1);
    switch (name) {
    case SN_READ_LINE: make_string_ansi(interp, out, read_line_dropping_cr(stream)); return true;
    case SN_PUT:
        // A non-byte argument writes nothing. A valid one lands at the write position.
        if (std::optional<int> byte = byte_arg(arg, true)) {
            char c = static_cast<char>(*byte);
            stream.write(&c, 1);
        }
        return true;
    case SN_UNGET:
        // With a byte, that byte is put back. Without one, the read position steps back through
        // unget.
        if (std::optional<int> byte = byte_arg(arg, true))
            stream.putback(static_cast<char>(*byte));
        else
            stream.unget();
        return true;
    case SN_FLUSH: return true;
    // Once the stream is reset, open_stream gives null for this instance, so later calls return 0
    // and only toString and readFromFile still answer.
    case SN_CLOSE: data.stream.reset(); return true;
    case SN_COMPRESS:
        // Compress and uncompress leave this stream untouched and return a new StringStream, or
        // null when zlib fails.
        result_stream(
            interp, zlib_compress(stream.content(), compression_level(args), stream_limit(interp)),
            out);
        return true;
    case SN_UNCOMPRESS:
        result_stream(interp, zlib_uncompress(stream.content(), stream_limit(interp)), out);
        return true;
    case SN_SAVE_TO_FILE: save_to_file(stream, args); return true;
    default: return false;
    }
}

int string_stream_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                         Value* args) {
    // Methods that set nothing therefore return undefined. A return of 1 means the name was
    // handled, 0 that it was not.
    out->tag = TAG_UNDEFINED;
    MemoryStream* stream = open_stream(self);
    // toString answers even after close, giving kObjectText.
    if (sym == SYM_TOSTRING) {
        if (stream)
            make_string_ansi(interp, out, stream->content());
        else
            make_string_ansi(interp, out, kObjectText);
        return 1;
    }
    int name = name_table_index(cls, sym);
    // readFromFile works as a static call on the class (null self) or on an open instance. On a
    // closed instance it falls through to the return of 0.
    if (name == SN_READ_FROM_FILE && (stream || !self)) {
        read_from_file(interp, args, out);
        return 1;
    }
    // Only names up to SN_SAVE_TO_FILE are methods here. Negative indices, names past it and
    // closed streams are reported unhandled.
    if (!stream || name < 0 || name > SN_SAVE_TO_FILE) return 0;
    auto& data = *static_cast<StringStreamData*>(self);
    // The callback receives the converted arguments. A name the shared stream methods do not take
    // goes on to own_method.
    run_stream_method(interp, data, name, args, [&](MemoryStream& open, const Value* converted) {
        if (!invoke_shared_stream_method(interp, open, name, converted, out, false))
            own_method(interp, data, name, converted, out);
    });
    return 1;
}

// A position set through getPos or putPos: other types than numbers count as 0.
uint64_t position_value(const Value* v) {
    if (v->tag != TAG_INTEGER && v->tag != TAG_FLOAT) return 0;
    // A number that position_arg refuses, such as -3, becomes UINT64_MAX.
    return position_arg(v).value_or(UINT64_MAX); // a negative position is refused
}

// A nonzero `put` means an assignment taken from `io`; otherwise the value is read into `io`. A
// closed stream reports every property as unhandled.
int string_stream_property(Interp*, NativeClass* cls, void* self, uint32_t sym, int put,
                           Value* io) {
    MemoryStream* stream = open_stream(self);
    if (!stream) return 0;
    int name = name_table_index(cls, sym);
    switch (name) {
    case SN_GET_POS:
    case SN_PUT_POS:
        if (!put) {
            *io = make_int(static_cast<int64_t>(name == SN_GET_POS ? stream->read_pos()
                                                                   : stream->write_pos()));
        } else if (name == SN_GET_POS) {
            stream->seek_read(position_value(io));
        } else {
            stream->seek_write(position_value(io));
        }
        return 1;
    case SN_LENGTH:
        // Length, eof and crc are read-only. An assignment is accepted (1) and ignored.
        if (!put) *io = make_int(static_cast<int64_t>(stream->content().size()));
        return 1;
    case SN_EOF:
        if (!put) *io = make_bool(stream->at_eof());
        return 1;
    case SN_CRC:
        if (!put) *io = make_int(zlib_crc32(stream->content()));
        return 1;
    default: return 0;
    }
}

void string_stream_dispose(Interp*, NativeClass*, void* data) {
    dispose_stream_instance<MemoryStream>(data);
}

} // namespace

// The class exposes its mode bits and the end-of-stream value -1 as global constants.
void register_string_stream_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = string_stream_call;
    cls->construct = string_stream_construct;
    cls->invoke = string_stream_invoke;
    cls->property = string_stream_property;
    cls->dispose = string_stream_dispose;
    set_stream_names(interp, cls);
    register_global_class(interp, "StringStream", cls);
    define_constant(interp, "$STREAM_IN", kStreamIn);
    define_constant(interp, "$STREAM_OUT", kStreamOut);
    define_constant(interp, "$STREAM_EOF", -1);
}

void make_string_stream(Interp* interp, std::string content, Value* out) {
    NativeClass* cls = global_class(interp, "StringStream");
    // Recognised by its invoke pointer, so a script that replaced the global StringStream gets
    // null here.
    if (!cls || cls->invoke != string_stream_invoke) {
        *out = make_null();
        return;
    }
    make_instance(interp, cls,
                  std::make_unique<MemoryStream>(kStreamIn | kStreamOut, std::move(content)), out);
}

const std::string* string_stream_content(const Value* value) {
    // Both lookups return null for non-native values, for other classes and for a closed
    // StringStream.
    if (value->tag != TAG_NATIVE || !value->nat->cls ||
        value->nat->cls->invoke != string_stream_invoke)
        return nullptr;
    MemoryStream* stream = open_stream(value->nat->data);
    return stream ? &stream->content() : nullptr;
}

MemoryStream* string_stream_of(const Value* value) {
    if (value->tag != TAG_NATIVE || !value->nat->cls ||
        value->nat->cls->invoke != string_stream_invoke)
        return nullptr;
    return open_stream(value->nat->data);
}

} // namespace kelpo
