/*
 * Serialises assembled functions, one instruction list at a time, into four growing sections:
 * code, constants, function table and line table. finish() then joins them behind a 56-byte
 * little-endian header. Operands and section records are written big-endian with put_be16 and
 * put_be32; only the header words use put_le. Each add() appends records in list order, then
 * check_limits reports through the shared Diagnostics any section, image total or constant count
 * that passes the ImageLimits. Offsets must be assigned from code_size() before add(), because
 * jump distances and the function and line records are read from them. finish() comes last, since
 * it empties the function buffer.
 */
#include "compiler/image_writer.h"

#include <chrono>
#include <random>
#include <string_view>
#include <utility>

#include "compiler/constant_table.h"
#include "compiler/diagnostics.h"
#include "runtime/image.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

// One magic word, four directory entries of three words each (type, offset, size), then the end
// word: (1 + 4 * 3 + 1) * 4 = 56 bytes.
constexpr uint32_t kHeaderSize = 56;

// Symbol-operand opcodes carry a name's constant number rather than an inline value. The range
// check keeps opcode_info from being asked about values outside the opcode range.
bool has_name_operand(int32_t opcode) {
    return opcode >= kFirstOpcode && opcode <= kLastOpcode &&
           opcode_info(static_cast<uint8_t>(opcode)).operand == Operand::Symbol;
}

// Interns a PUSHCONST operand in the constant table by its kind and returns the index. A kind
// other than the four handled ones yields index 0.
uint32_t constant_operand(const Instruction& r, ConstantTable& constants) {
    switch (r.kind) {
    case OperandKind::Integer: return constants.integer(r.integer);
    case OperandKind::Double: return constants.number(r.number);
    case OperandKind::String: return constants.string(r.units());
    case OperandKind::RegExp: return constants.regexp(r.regexp->pattern, r.regexp->flags);
    default: return 0;
    }
}

// Writes only the low 16 bits of v, high byte first: 0x1234 appends 0x12 then 0x34.
void put_be16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void put_be32(std::string& out, uint32_t v) {
    put_be16(out, v >> 16);
    put_be16(out, v);
}

// The encoded size decides the layout: 2 is one inline byte, 3 a 16-bit big-endian value, and 5 a
// 32-bit word whose meaning depends on the opcode. Size 1 has no operand and writes nothing.
void write_operand(const Instruction& r, std::string& code, ConstantTable& constants) {
    switch (r.size) {
    case 2: code.push_back(static_cast<char>(r.integer)); return;
    case 3: put_be16(code, static_cast<uint32_t>(r.integer)); return;
    case 5: break;
    default: return;
    }
    if (has_name_operand(r.opcode)) {
        put_be32(code, constants.name(r.text()));
    } else if (is_jump(r.opcode)) {
        // The distance counts from the end of the jump. A 5-byte jump at offset 100 targeting
        // offset 40 stores 40 - 105 = -75 as a two's-complement word.
        int64_t distance = int64_t(r.target->offset) - int64_t(r.offset + r.size);
        put_be32(code, static_cast<uint32_t>(static_cast<int32_t>(distance)));
    } else if (r.opcode == OP_PUSHCONST) {
        put_be32(code, constant_operand(r, constants));
    } else {
        // Any other 5-byte operand is the low 32 bits of the integer.
        put_be32(code, static_cast<uint32_t>(static_cast<int32_t>(r.integer)));
    }
}

// Header words are little-endian: 0x01020304 appends 04 03 02 01.
void put_le(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void append(std::vector<uint8_t>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

// The functions buffer holds the function records without their leading count. function_count
// supplies that count word in finish(). last_line lets add() write a line record only when the
// source line changes.
struct ImageWriter::Sections {
    std::string code, functions, lines;
    ConstantTable constants;
    uint32_t function_count = 0;
    uint32_t last_line = 0;
};

// With a line table, the line section opens with a type-1 record: the source name as a 32-bit
// length followed by its bytes.
ImageWriter::ImageWriter(const ImageOptions& options, Diagnostics& diagnostics, ImageLimits limits)
    : diagnostics_(diagnostics), limits_(limits), line_table_(options.line_table),
      sections_(std::make_unique<Sections>()) {
    if (line_table_) {
        sections_->lines.push_back(1);
        put_be32(sections_->lines, static_cast<uint32_t>(options.source_name.size()));
        sections_->lines += options.source_name;
    }
}

ImageWriter::~ImageWriter() = default;

uint32_t ImageWriter::code_size() const {
    return static_cast<uint32_t>(sections_->code.size());
}

void ImageWriter::add(const InstructionList& function) {
    Sections& s = *sections_;
    for (const Instruction* r = function.head(); r; r = r->next) {
        if (r->is_function_start()) {
            s.functions += image_name(r->text());
            s.functions.push_back(0);
            put_be32(s.functions, r->offset);
            ++s.function_count;
            continue;
        }
        if (r->is_label()) continue;
        if (line_table_ && r->line != s.last_line) {
            s.lines.push_back(2);
            put_be32(s.lines, r->offset + r->size);
            put_be32(s.lines, r->line);
            s.last_line = r->line;
        }
        s.code.push_back(static_cast<char>(r->opcode));
        write_operand(*r, s.code, s.constants);
    }
    check_limits(function.head() ? function.head()->line : 0);
}

// Each section within what readers take, the whole image within 32-bit offsets, and every
// constant number within what the linker reads.
void ImageWriter::check_limits(uint32_t line) {
    const Sections& s = *sections_;
    // The function section is measured with the 4-byte count word that finish() puts in front of
    // it.
    const std::pair<const char*, uint64_t> sizes[] = {
        {"code", s.code.size()},
        {"constant", s.constants.bytes().size()},
        {"function", s.functions.size() + 4},
        {"line", s.lines.size()},
    };
    uint64_t total = kHeaderSize;
    for (const auto& [what, size] : sizes) {
        if (size > limits_.section_bytes)
            diagnostics_.errorf(line, "program too large: the %s section exceeds %llu bytes", what,
                                static_cast<unsigned long long>(limits_.section_bytes));
        total += size;
    }
    // The total includes the 56 header bytes. Sections that each pass the section check can still
    // together pass 32-bit directory offsets.
    if (total > UINT32_MAX)
        diagnostics_.error(line, "program too large: the image exceeds 4294967295 bytes");
    if (s.constants.count() > limits_.constants)
        diagnostics_.errorf(line, "too many constants: more than %llu",
                            static_cast<unsigned long long>(limits_.constants));
}

// The function section is built as the count word plus the records, and the record buffer is
// released. A writer without a line table gives the line section size 0.
std::vector<uint8_t> ImageWriter::finish() {
    Sections& s = *sections_;
    std::string function_section;
    function_section.reserve(4 + s.functions.size());
    put_be32(function_section, s.function_count);
    function_section += s.functions;
    s.functions.clear();
    s.functions.shrink_to_fit();
    const std::string& code_section = s.code;
    const std::string& const_section = s.constants.bytes();
    const std::string empty;
    const std::string& line_section = line_table_ ? s.lines : empty;

    // Only the low byte of a type word counts; the writer fills the rest with random bits.
    std::mt19937 random(static_cast<uint32_t>(
        std::chrono::system_clock::now().time_since_epoch().count() ^ std::random_device{}()));
    const std::string* sections[4] = {&code_section, &const_section, &function_section,
                                      &line_section};
    std::vector<uint8_t> image;
    image.reserve(kHeaderSize + code_section.size() + const_section.size() +
                  function_section.size() + line_section.size());
    put_le(image, kImageMagic);
    uint32_t offset = kHeaderSize;
    for (uint32_t i = 0; i < 4; ++i) {
        // The low byte is the section index 0-3. Offsets run on from 56 in section order: 100 code
        // bytes put the constant section at 156.
        put_le(image, (random() << 8) | i);
        put_le(image, offset);
        put_le(image, static_cast<uint32_t>(sections[i]->size()));
        offset += static_cast<uint32_t>(sections[i]->size());
    }
    put_le(image, kDirectoryEnd);
    // Sections follow the directory in the same order, so each recorded offset is where that
    // section's bytes begin.
    for (const std::string* section : sections) append(image, *section);
    return image;
}

} // namespace kelpo
