// Serialises assembled instruction lists into a "KP1b" image: a 56-byte header (magic,
// four directory entries, terminator) followed by the code, constant, function and line
// sections in that order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/instruction_list.h"

namespace kelpo {

class Diagnostics;

struct ImageOptions {
    bool line_table = false; // write the line section
    std::string source_name; // its file name record
};

// What the image format holds: readers take sections of at most 2 GiB, the directory counts
// offsets in 32 bits, and the linker reads 28 bits of a name's constant number.
struct ImageLimits {
    uint64_t section_bytes = uint64_t(1) << 31;
    uint64_t constants = uint64_t(1) << 28;
};

// Builds an image one assembled function at a time: the code, constants, function table and
// line table grow as functions come, and finish() puts them behind the header.
class ImageWriter {
  public:
    ImageWriter(const ImageOptions& options, Diagnostics& diagnostics, ImageLimits limits = {});
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Offset at which the next function's code starts.
    uint32_t code_size() const;
    // Appends a function whose offsets were assigned from code_size(). A limit of the format
    // that it passes is reported as an error (CompileError).
    void add(const InstructionList& function);
    // The image.
    std::vector<uint8_t> finish();

  private:
    struct Sections;
    void check_limits(uint32_t line);

    Diagnostics& diagnostics_;
    ImageLimits limits_;
    bool line_table_;
    std::unique_ptr<Sections> sections_;
};

} // namespace kelpo
