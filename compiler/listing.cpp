#include "compiler/listing.h"

#include <cinttypes>
#include <cstdio>

#include "compiler/unit_escape.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

// A string constant in double quotes, control and non-ASCII units escaped.
std::string quoted(std::u16string_view text) {
    std::string out = "\"";
    for (char16_t c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            append_escaped_unit(out, c);
        }
    }
    return out + "\"";
}

std::string operand_text(const Instruction& r) {
    char buffer[64];
    switch (r.kind) {
    case OperandKind::Integer:
        std::snprintf(buffer, sizeof buffer, "%" PRId64, r.integer);
        return buffer;
    case OperandKind::Double:
        std::snprintf(buffer, sizeof buffer, "%.17g", r.number);
        return buffer;
    case OperandKind::String: return r.opcode == OP_PUSHCONST ? quoted(r.units) : r.text;
    case OperandKind::RegExp: {
        std::string text = "/";
        for (char16_t c : r.regexp->pattern) append_escaped_unit(text, c);
        text += "/";
        if (r.regexp->flags & 1) text += 'g';
        if (r.regexp->flags & 2) text += 'i';
        if (r.regexp->flags & 4) text += 'm';
        return text;
    }
    case OperandKind::Label:
        return r.target ? "L" + std::to_string(r.target->label_number) : std::string("L?");
    default: return std::string();
    }
}

// The line of the first real instruction at or after a label.
uint32_t label_line(const Instruction& label) {
    for (const Instruction* r = &label; r; r = r->next)
        if (!r->is_pseudo()) return r->line;
    return 0;
}

} // namespace

std::string instruction_text(const Instruction& r) {
    if (r.is_label()) return "L" + std::to_string(r.label_number) + ":";
    if (r.is_function_start()) return ".function " + r.text;
    const OpcodeInfo& info = opcode_info(static_cast<uint8_t>(r.opcode));
    std::string text = info.name ? info.name : "?";
    if (text.rfind("OP_", 0) == 0) text.erase(0, 3);
    std::string operand = operand_text(r);
    if (!operand.empty()) text += " " + operand;
    return text;
}

std::string listing_text(const InstructionList& list,
                         const std::vector<std::string>* source_lines) {
    std::string out = "; -*- asm -*-\r\n";
    int64_t shown_line = -1;
    char prefix[32];
    for (const Instruction* r = list.head(); r; r = r->next) {
        uint32_t line = r->is_label() ? label_line(*r) : r->line;
        if (source_lines && !r->is_pseudo() && int64_t(line) != shown_line &&
            line < source_lines->size()) {
            out += ";" + std::to_string(line) + ": " + (*source_lines)[line] + "\r\n";
            shown_line = line;
        }
        if (r->is_function_start()) {
            std::snprintf(prefix, sizeof prefix, "%06X       ", r->offset);
            out += "\r\n";
        } else {
            std::snprintf(prefix, sizeof prefix, "%06X %5u ", r->offset, line);
        }
        out += prefix;
        if (!r->is_pseudo()) out += "    ";
        out += instruction_text(*r);
        out += "\r\n";
    }
    return out;
}

} // namespace kelpo
