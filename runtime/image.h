// Bytecode images ("KP1b"): reading them from memory or a file, and the decoded form the
// linker works from.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo {

enum SectionType : uint8_t { SEC_CODE = 0, SEC_CONST = 1, SEC_FUNCS = 2, SEC_LINES = 3 };
constexpr int kSectionTypes = 4;
constexpr uint32_t kImageMagic = 0x6231504B; // "KP1b" read as a little-endian word
constexpr uint32_t kDirectoryEnd = 0xFFFFFFFF;

struct Image {
    std::array<std::vector<uint8_t>, kSectionTypes> sections;
    // Where this image's constants sit in the pool of the context they were loaded into, and
    // the anonymous-function base of that first link. `loaded_in` is the context's serial
    // (0: not loaded anywhere).
    uint32_t const_base = 0;
    uint64_t loaded_in = 0;
    int32_t anon_base = 0;

    const std::vector<uint8_t>& section(SectionType t) const { return sections[t]; }
};

// Each returns null for a malformed image; `error`, when given, receives the reason.
std::unique_ptr<Image> image_from_memory(const uint8_t* bytes, size_t length,
                                         std::string* error = nullptr);
std::unique_ptr<Image> image_from_file(std::FILE* file, std::string* error = nullptr);

// ---- the decoded image ----------------------------------------------------------------

enum ConstTag : uint8_t {
    CONST_NULL = 1,
    CONST_BOOLEAN = 2,
    CONST_INTEGER = 3,
    CONST_STRING = 4,
    CONST_FLOAT = 5,
    CONST_SYMBOL = 10,
    CONST_REGEXP = 11,
    CONST_NAN = 13,
};

// One constant, decoded in full (see DecodedImage::constant).
struct ConstDesc {
    uint8_t tag = 0;
    bool flag = false;   // boolean value
    int64_t integer = 0; // integer value, or regexp flags
    double number = 0;   // float value
    std::u16string text; // string or regexp pattern
    std::string name;    // symbol name
};

// The constants of an image as their kinds and the positions of their payloads in
// SEC_CONST: five bytes per constant, whatever the payload.
class ConstTable {
  public:
    size_t size() const { return tags_.size(); }
    uint8_t tag(size_t k) const { return tags_[k]; }
    uint32_t offset(size_t k) const { return offsets_[k]; }
    void reserve(size_t n) {
        tags_.reserve(n);
        offsets_.reserve(n);
    }
    void add(uint8_t tag, uint32_t offset) {
        tags_.push_back(tag);
        offsets_.push_back(offset);
    }

  private:
    std::vector<uint8_t> tags_;
    std::vector<uint32_t> offsets_;
};

struct FunctionDesc {
    std::string_view name; // into the image's SEC_FUNCS
    uint32_t offset;       // into SEC_CODE
    uint32_t end;
};

// A line mark of SEC_LINES.
struct LineMark {
    uint32_t position; // into SEC_CODE
    uint32_t line;
};

// A file name record of SEC_LINES: it applies to the marks from `first_mark` on.
struct LineFile {
    uint32_t first_mark;
    std::string_view name; // into the image's SEC_LINES
};

// The checked directory of an image's constant, function and line sections. It refers to
// the image's bytes, which must outlive it, and keeps a few bytes per constant, function and
// line record: about the size of those sections at most.
struct DecodedImage {
    const Image* image = nullptr;
    ConstTable constants;
    std::vector<FunctionDesc> functions;
    std::vector<LineMark> marks; // in ascending position order
    std::vector<LineFile> files;
    bool has_lines = false;
    int unknown_const_tag = -1; // first constant with an unknown tag (position), or -1
    int unknown_line_record = -1;

    // Constant k decoded from the image.
    ConstDesc constant(size_t k) const;
    // The file name of the last file record before mark `mark` (marks.size(): the last of
    // all); "unknown" when there is none.
    std::string_view file_before(size_t mark) const;
};

// Decodes and checks the constant, function and line sections. Returns false with the
// reason in `error` when a section is malformed (line marks out of order included).
bool decode_image(const Image& image, DecodedImage& out, std::string& error);

} // namespace kelpo
