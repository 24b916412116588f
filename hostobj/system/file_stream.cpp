/*
 * Script class FileStream, also registered as Stream. Each instance holds a StreamInstance around
 * a FileByteStream, opened from a path and mode, or as an anonymous temporary file when no
 * arguments are given. Method calls pass through run_stream_method: the shared stream methods are
 * tried first, then the file-only ones in own_method. The pos, length and eof properties act on
 * the open stream. close drops the stream, after which every call except toString is reported as
 * unhandled.
 */
#include "hostobj/system/file_stream.h"

#include <memory>
#include <optional>
#include <string>

#include "hostobj/system/byte_stream.h"
#include "hostobj/system/file_byte_stream.h"
#include "hostobj/system/host_args.h"
#include "hostobj/system/stream_instance.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

constexpr std::string_view kObjectText = "[object FileStream]";
// Temporary files of nameless streams start with this.
constexpr std::string_view kTempPrefix = "~sk";

using FileStreamData = StreamInstance<FileByteStream>;

// A script's mode string as a binary stdio mode: every "t" or "b" becomes "b", and "b" is
// added when there is neither. The other Windows mode letters (c, n, S, R, T, D, N and a
// ",ccs=" encoding) have no meaning here and are dropped; anything else is refused.
std::optional<std::string> binary_mode(const std::string& mode) {
    // Everything from the first ',' on, such as an encoding suffix, is cut off before parsing.
    std::string text = mode.substr(0, mode.find(','));
    if (text.empty() || (text[0] != 'r' && text[0] != 'w' && text[0] != 'a')) return std::nullopt;
    // Traces: "rt+" becomes "rb+", "w" becomes "wb", "a+c" becomes "a+b", and "rq" is refused.
    std::string result(1, text[0]);
    bool binary = false;
    for (char c : std::string_view(text).substr(1)) {
        if (c == 'b' || c == 't') {
            result += 'b';
            binary = true;
        } else if (c == '+' || c == 'x') {
            result += c;
        } else if (std::string_view("cnSRTDN").find(c) == std::string_view::npos) {
            return std::nullopt;
        }
    }
    // The added 'b' goes last, giving forms such as "r+b" that stdio accepts.
    if (!binary) result += 'b';
    return result;
}

platform::UniqueFile open_for_args(const Value* args) {
    int64_t count = arg_count(args);
    // With no arguments, the stream is a nameless temporary file.
    if (count == 0) return platform::open_anonymous_temp_file(kTempPrefix);
    std::optional<std::string> path = path_arg(&args[1]);
    if (!path) return nullptr;
    const Value* mode = arg_at(args, 2);
    // A missing or non-string mode opens for read and update, which fails when the file does not
    // exist.
    if (!mode || mode->tag != TAG_STRING) return open_file(*path, "r+b");
    std::optional<std::string> stdio_mode = binary_mode(string_to_std(mode));
    // A refused mode string opens nothing.
    return stdio_mode ? open_file(*path, stdio_mode->c_str()) : nullptr;
}

void file_stream_construct(Interp* interp, NativeClass* cls, Value* args, Value* out) {
    *out = make_null();
    platform::UniqueFile file = open_for_args(args);
    // When opening fails, out stays null.
    if (!file) return;
    auto data = std::make_unique<FileStreamData>();
    data->stream = std::make_unique<FileByteStream>(std::move(file));
    make_native(interp, out, cls, data.release()); // the instance's dispose frees it
}

void file_stream_call(Interp* interp, NativeClass* cls, void*, Value* out, Value* args) {
    file_stream_construct(interp, cls, args, out);
}

bool own_method(Interp* interp, FileStreamData& data, int name, const Value* args, Value* out) {
    FileByteStream& stream = *data.stream;
    switch (name) {
    case SN_READ_LINE: make_string_ansi(interp, out, read_line_keeping_cr(stream)); return true;
    case SN_PUT: {
        std::optional<int> byte = byte_arg(arg_at(args, 1), false);
        // A refused byte writes nothing, because byte is tested before write is called. The 0 only
        // fills c.
        char c = static_cast<char>(byte.value_or(0));
        *out = make_bool(byte && stream.write(&c, 1));
        return true;
    }
    case SN_UNGET: {
        std::optional<int> byte = byte_arg(arg_at(args, 1), true);
        *out = make_bool(byte && stream.unget(*byte));
        return true;
    }
    case SN_FLUSH: *out = make_bool(stream.flush()); return true;
    // Dropping the stream ends the instance's use. Later invoke and property calls find no stream
    // and return 0.
    case SN_CLOSE: data.stream.reset(); return true;
    default: return false;
    }
}

FileByteStream* open_stream(void* self) {
    auto* data = static_cast<FileStreamData*>(self);
    // Null when there is no instance data or the stream has been closed.
    return data ? data->stream.get() : nullptr;
}

int file_stream_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                       Value* args) {
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        make_string_ansi(interp, out, kObjectText);
        return 1;
    }
    FileByteStream* stream = open_stream(self);
    int name = name_table_index(cls, sym);
    // Only indices up to SN_CLOSE are methods on this class.
    if (!stream || name < 0 || name > SN_CLOSE) return 0;
    auto& data = *static_cast<FileStreamData*>(self);
    // Arguments reach the methods only in the converted form run_stream_method supplies. The call
    // counts as handled even when neither handler recognises the name.
    run_stream_method(interp, data, name, args, [&](FileByteStream& open, const Value* converted) {
        if (!invoke_shared_stream_method(interp, open, name, converted, out, true))
            own_method(interp, data, name, converted, out);
    });
    return 1;
}

void set_position(FileByteStream& stream, const Value* v) {
    // A non-numeric value rewinds to 0. A numeric value position_arg rejects leaves the position
    // where it was.
    if (v->tag != TAG_INTEGER && v->tag != TAG_FLOAT) {
        stream.seek(0);
        return;
    }
    if (std::optional<uint64_t> pos = position_arg(v)) stream.seek(*pos);
}

// The file is only ever cut: a length at or past the current one is ignored.
void set_length(FileByteStream& stream, const Value* v) {
    std::optional<uint64_t> size = position_arg(v);
    std::optional<uint64_t> current = stream.length();
    // For example, with a length of 100, setting 40 cuts the file to 40 and moves the position to
    // 0, since truncate seeks there. Setting 150 does nothing.
    if (size && current && *size < *current) stream.truncate(*size);
}

Value optional_int(std::optional<uint64_t> v) {
    // -1 stands for a position or length the file cannot report.
    return v ? make_int(static_cast<int64_t>(*v)) : make_int(-1);
}

int file_stream_property(Interp*, NativeClass* cls, void* self, uint32_t sym, int put, Value* io) {
    FileByteStream* stream = open_stream(self);
    if (!stream) return 0;
    switch (name_table_index(cls, sym)) {
    case SN_POS:
        if (put)
            set_position(*stream, io);
        else
            *io = optional_int(stream->position());
        return 1;
    case SN_LENGTH:
        if (put)
            set_length(*stream, io);
        else
            *io = optional_int(stream->length());
        return 1;
    case SN_EOF:
        // eof is read-only: a write is accepted and ignored.
        if (!put) *io = make_bool(stream->at_eof());
        return 1;
    default: return 0;
    }
}

void file_stream_dispose(Interp*, NativeClass*, void* data) {
    dispose_stream_instance<FileByteStream>(data);
}

} // namespace

void register_file_stream_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = file_stream_call;
    cls->construct = file_stream_construct;
    cls->invoke = file_stream_invoke;
    cls->property = file_stream_property;
    cls->dispose = file_stream_dispose;
    // The shared stream names fix the SN_ indices the switches here depend on.
    set_stream_names(interp, cls);
    register_global_class(interp, "FileStream", cls);
    register_global_class(interp, "Stream", cls);
}

} // namespace kelpo
