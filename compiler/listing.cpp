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
        // Only the quote and the backslash get a backslash prefix; both are ASCII, so the
        // narrowing cast keeps them intact.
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
    case OperandKind::String:
        // Only OP_PUSHCONST carries a string constant, shown quoted and escaped; other string
        // operands, such as a global's name, are printed raw from text().
        return r.opcode == OP_PUSHCONST ? quoted(r.units()) : std::string(r.text());
    case OperandKind::RegExp: {
        std::string text = "/";
        for (char16_t c : r.regexp->pattern) append_escaped_unit(text, c);
        text += "/";
        // The bits are the REGEXP_GLOBAL, REGEXP_IGNORE_CASE and REGEXP_MULTILINE values from the
        // lexer, appended in g, i, m order; for example, flags 5 prints as "/p/gm".
        if (r.regexp->flags & 1) text += 'g';
        if (r.regexp->flags & 2) text += 'i';
        if (r.regexp->flags & 4) text += 'm';
        return text;
    }
    case OperandKind::Label:
        // A label operand with no resolved target prints as "L?" instead of failing.
        return r.target ? "L" + std::to_string(r.target->label_number) : std::string("L?");
    default: return std::string();
    }
}

} // namespace

std::string instruction_text(const Instruction& r) {
    if (r.is_label()) return "L" + std::to_string(r.label_number) + ":";
    if (r.is_function_start()) return ".function " + std::string(r.text());
    const OpcodeInfo& info = opcode_info(static_cast<uint8_t>(r.opcode));
    std::string text = info.name ? info.name : "?";
    // rfind at position 0 only tests for a prefix, so the "OP_" is stripped only when it begins
    // the name.
    if (text.rfind("OP_", 0) == 0) text.erase(0, 3);
    std::string operand = operand_text(r);
    if (!operand.empty()) text += " " + operand;
    return text;
}

ListingWriter::ListingWriter(const std::vector<std::string>* source_lines)
    : source_lines_(source_lines), out_("; -*- asm -*-\r\n") {}

void ListingWriter::flush_pending(uint32_t line) {
    char prefix[32];
    for (const Pending& p : pending_) {
        if (p.label) {
            // A label takes the line of the instruction that follows it. A function start gets a
            // blank line before it and seven spaces in place of the line number, so both prefixes
            // stay 13 characters wide.
            std::snprintf(prefix, sizeof prefix, "%06X %5u ", p.offset, line);
        } else {
            std::snprintf(prefix, sizeof prefix, "%06X       ", p.offset);
            out_ += "\r\n";
        }
        out_ += prefix;
        out_ += p.text;
        out_ += "\r\n";
    }
    pending_.clear();
}

void ListingWriter::add(const InstructionList& function) {
    char prefix[32];
    for (const Instruction* r = function.head(); r; r = r->next) {
        if (r->is_pseudo()) {
            pending_.push_back(Pending{r->is_label(), r->offset, instruction_text(*r)});
            continue;
        }
        flush_pending(r->line);
        // shown_line_ starts at -1, so the first line is always shown. It lives across add calls,
        // so a line is not repeated when the next function continues on it. The line indexes
        // source_lines_ directly, and lines past its end are skipped.
        if (source_lines_ && int64_t(r->line) != shown_line_ && r->line < source_lines_->size()) {
            out_ += ";" + std::to_string(r->line) + ": " + (*source_lines_)[r->line] + "\r\n";
            shown_line_ = r->line;
        }
        std::snprintf(prefix, sizeof prefix, "%06X %5u ", r->offset, r->line);
        out_ += prefix;
        // The four extra spaces indent instructions under their labels.
        out_ += "    ";
        out_ += instruction_text(*r);
        out_ += "\r\n";
    }
}

std::string ListingWriter::finish() {
    flush_pending(0);
    return std::move(out_);
}

} // namespace kelpo
