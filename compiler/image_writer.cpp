#include "compiler/image_writer.h"

#include <chrono>
#include <random>

#include "compiler/constant_table.h"
#include "compiler/diagnostics.h"
#include "compiler/script_stream.h"
#include "runtime/image.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

constexpr uint32_t kHeaderSize = 56;

bool has_name_operand(int32_t opcode) {
    return opcode >= kFirstOpcode && opcode <= kLastOpcode &&
           opcode_info(static_cast<uint8_t>(opcode)).operand == Operand::Symbol;
}

uint32_t constant_operand(const Instruction& r, ConstantTable& constants) {
    switch (r.kind) {
    case OperandKind::Integer: return constants.integer(r.integer);
    case OperandKind::Double: return constants.number(r.number);
    case OperandKind::String: return constants.string(r.units);
    case OperandKind::RegExp: return constants.regexp(r.regexp->pattern, r.regexp->flags);
    default: return 0;
    }
}

void write_operand(const Instruction& r, ScriptStream& code, ConstantTable& constants) {
    switch (r.size) {
    case 2: code.format("c", static_cast<int>(r.integer)); return;
    case 3: code.format("i", static_cast<int>(r.integer)); return;
    case 5: break;
    default: return;
    }
    if (has_name_operand(r.opcode)) {
        code.format("l", constants.name(r.text));
    } else if (is_jump(r.opcode)) {
        int64_t distance = int64_t(r.target->offset) - int64_t(r.offset + r.size);
        code.format("l", static_cast<uint32_t>(static_cast<int32_t>(distance)));
    } else if (r.opcode == OP_PUSHCONST) {
        code.format("l", constant_operand(r, constants));
    } else {
        code.format("l", static_cast<uint32_t>(static_cast<int32_t>(r.integer)));
    }
}

void put_le(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void append(std::vector<uint8_t>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

std::vector<uint8_t> write_image(const InstructionList& list, const ImageOptions& options,
                                 Diagnostics& diagnostics) {
    ScriptStream code = ScriptStream::memory_writer();
    ScriptStream functions = ScriptStream::memory_writer();
    ScriptStream lines = ScriptStream::memory_writer();
    ConstantTable constants;

    if (options.line_table)
        lines.format("cx", 1, options.source_name.size(), options.source_name.data());
    uint32_t function_count = 0;
    uint32_t last_line = 0;
    for (const Instruction* r = list.head(); r; r = r->next) {
        if (r->is_function_start()) {
            functions.format("scl", r->text.c_str(), 0, r->offset);
            ++function_count;
            continue;
        }
        if (r->is_label()) continue;
        if (options.line_table && r->line != last_line) {
            lines.format("cll", 2, r->offset + r->size, r->line);
            last_line = r->line;
        }
        code.format("c", r->opcode);
        write_operand(*r, code, constants);
    }
    if (code.failed() || functions.failed() || lines.failed())
        diagnostics.error(0, "internal error: the image could not be written");

    std::string function_section;
    {
        ScriptStream count = ScriptStream::memory_writer();
        count.format("l", function_count);
        function_section = count.buffer() + functions.buffer();
    }
    const std::string& code_section = code.buffer();
    const std::string& const_section = constants.bytes();
    const std::string& line_section = options.line_table ? lines.buffer() : std::string();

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
        put_le(image, (random() << 8) | i);
        put_le(image, offset);
        put_le(image, static_cast<uint32_t>(sections[i]->size()));
        offset += static_cast<uint32_t>(sections[i]->size());
    }
    put_le(image, kDirectoryEnd);
    for (const std::string* s : sections) append(image, *s);
    return image;
}

} // namespace kelpo
