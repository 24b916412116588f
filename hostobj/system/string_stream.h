// The StringStream class: an in-memory byte stream that also carries whole files in and out
// of memory, compresses them with zlib and checksums them. read(n) of both stream classes
// returns one.
#pragma once

#include <string>

#include "runtime/value.h"

namespace kelpo {

struct Interp;

void register_string_stream_class(Interp* interp);

// A new StringStream (reading and writing) holding `content`, positions at its start; null
// when the global StringStream is not the class (a script replaced it).
void make_string_stream(Interp* interp, std::string content, Value* out);
// The whole content of an open StringStream (its state cleared, its positions unchanged), or
// null for any other value.
const std::string* string_stream_content(const Value* value);
// The byte stream of an open StringStream, for classes that fill or drain one (sockets), or
// null for any other value.
class MemoryStream;
MemoryStream* string_stream_of(const Value* value);

} // namespace kelpo
