// The `file` primitive: a file carried inside a record, as a fixed text with the file's name
// (no directory), an i32 length L and L bytes.
#pragma once

#include "projector/pack/pack_error.h"
#include "projector/pack/serial_reader.h"
#include "projector/pack/serial_writer.h"

#include <filesystem>
#include <string>

namespace kelpo::pack {

// Reads one embedded file. When L > 0 its bytes are written to `dir` + name and the full path
// is returned; when L <= 0 the result is empty. A name that is not a plain relative name, or a
// file that cannot be written, is reported and yields the empty result (the bytes are stepped
// over). A truncated record throws PackError.
std::string read_embedded_file(SerialReader& in, const std::filesystem::path& dir,
                               const Reporter& reporter);

// Writes the file at `path`: its name and bytes when `path` names an existing regular file,
// else the empty text and length 0. Throws PackError when the file exists but cannot be read
// or is too large for the i32 length.
void write_embedded_file(SerialWriter& out, const std::string& path);

} // namespace kelpo::pack
