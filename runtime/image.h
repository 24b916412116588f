// Bytecode images ("KP1b"): reading them from memory or a file, and the decoded form the
// linker works from.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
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

struct ConstDesc {
    uint8_t tag = 0;
    bool flag = false;   // boolean value
    int64_t integer = 0; // integer value, or regexp flags
    double number = 0;   // float value
    std::u16string text; // string or regexp pattern
    std::string name;    // symbol name
};

struct FunctionDesc {
    std::string name;
    uint32_t offset; // into SEC_CODE
    uint32_t end;
};

struct LineRecord {
    uint8_t type; // 1 file name, 2 line mark
    std::string file;
    uint32_t position = 0;
    uint32_t line = 0;
};

struct DecodedImage {
    std::vector<ConstDesc> constants;
    std::vector<FunctionDesc> functions;
    std::vector<LineRecord> lines;
    bool has_lines = false;
    int unknown_const_tag = -1; // first constant with an unknown tag (position), or -1
    int unknown_line_record = -1;
};

// Decodes and checks the constant, function and line sections. Returns false with the
// reason in `error` when a section is malformed.
bool decode_image(const Image& image, DecodedImage& out, std::string& error);

} // namespace kelpo
