// The executable's resources. On this platform a projector's resources are one resource block
// that the packager appends to a copy of the projector executable; the projector finds it at
// the end of its own file (before the additional-files archive, when there is one).
//
// The block holds typed, named entries. Types and names are non-empty UTF-8 texts without NUL
// (integer identifiers are written "#128"); each entry keeps its 16-bit language id. Type and
// name look-ups ignore ASCII case. Little-endian throughout:
//
//   data area       the entries' bytes, back to back, from offset 0 of the block
//   directory       per entry: u16 language, u16 type length, type bytes, u16 name length,
//                   name bytes, u64 data offset (from the block start), u64 data size
//   trailer         u64 directory offset, u64 directory size, u32 entry count,
//                   u32 CRC-32 of the directory, u64 block size (trailer included),
//                   u32 format version (1), u8[8] "KELPORES"
//
// The directory runs up to the trailer, and the trailer ends the block, so a reader finds the
// block from its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::pack {

inline constexpr uint16_t kDefaultLanguage = 1033;
inline constexpr size_t kResourceTrailerSize = 44;

struct ResourceEntry {
    std::string type;
    std::string name;
    uint16_t language = kDefaultLanguage;
    std::span<const uint8_t> data;
};

class ResourceBlock {
  public:
    // Parses a block (exactly its bytes). Throws PackError when it is malformed.
    static ResourceBlock parse(std::span<const uint8_t> block);

    // The entry of that type and name, preferring the default language, else the first one.
    const ResourceEntry* find(std::string_view type, std::string_view name) const;
    const ResourceEntry* find(std::string_view type, std::string_view name,
                              uint16_t language) const;

    const std::vector<ResourceEntry>& entries() const { return entries_; }

  private:
    std::vector<ResourceEntry> entries_;
};

// Where a block ends at the end of `data`: its offset within `data`, or nothing when `data`
// does not end in a block trailer.
std::optional<size_t> find_resource_block(std::span<const uint8_t> data);

class ResourceBlockWriter {
  public:
    // Adds an entry. Throws PackError for an empty or over-long type or name, a NUL in either,
    // or an entry of the same type, name and language (ignoring case) already added.
    void add(std::string_view type, std::string_view name, std::vector<uint8_t> data,
             uint16_t language = kDefaultLanguage);

    // The serialised block.
    std::vector<uint8_t> finish() const;

  private:
    struct Entry {
        std::string type;
        std::string name;
        uint16_t language;
        std::vector<uint8_t> data;
    };
    std::vector<Entry> entries_;
};

} // namespace kelpo::pack
