// zlib for the in-memory stream: whole contents compressed to one zlib stream (RFC 1950) and
// back, and their CRC-32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpo {

// `data` as one zlib stream at `level` (0-9, or -1 for zlib's default); nothing when zlib
// refuses the level or the result would exceed `limit` bytes.
std::optional<std::string> zlib_compress(std::string_view data, int level, uint64_t limit);
// The inflated content of the zlib stream `data`; nothing when the stream is damaged, ends
// early or would inflate to more than `limit` bytes. Bytes after the stream are ignored.
std::optional<std::string> zlib_uncompress(std::string_view data, uint64_t limit);
// zlib's crc32 of `data`, from the initial value 0.
uint32_t zlib_crc32(std::string_view data);

} // namespace kelpo
