/*
 * Prints a listing of a compiled image: its section sizes, constants, functions, line table, and
 * then a disassembly of each function. dump_image_file opens and loads the file, decodes it and
 * prints the tables. dump_function walks a function's bytes one opcode at a time, using each
 * opcode's operand width, and interleaves line marks. The exit codes are 3 when the file cannot be
 * opened, 1 when loading or decoding fails, and 0 otherwise.
 */
#include "dump.h"

#include <algorithm>
#include <cinttypes>

#include "runtime/ansi.h"
#include "runtime/image.h"
#include "runtime/number_format.h"
#include "runtime/opcodes.h"

namespace kelpo::tool {

namespace {

// Indexes without a check, so the table needs a name for every t below kSectionTypes.
const char* section_name(int t) {
    static const char* const names[] = {"code", "constants", "functions", "lines"};
    return names[t];
}

// Converts to the ANSI code page first, then escapes quotes, backslashes and newlines; other
// control characters pass through raw.
std::string quoted(const std::u16string& text) {
    std::string s = "\"";
    for (char ch : utf16_to_ansi(text)) {
        if (ch == '"' || ch == '\\') s += '\\';
        if (ch == '\n') {
            s += "\\n";
            continue;
        }
        s += ch;
    }
    return s + "\"";
}

std::string constant_text(const ConstDesc& c) {
    switch (c.tag) {
    case CONST_NULL: return "null";
    case CONST_NAN: return "NaN";
    case CONST_BOOLEAN: return c.flag ? "true" : "false";
    case CONST_INTEGER: return "integer " + format_integer(c.integer);
    case CONST_FLOAT: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "float %.17g", c.number);
        return buf;
    }
    case CONST_STRING: return "string " + quoted(c.text);
    case CONST_SYMBOL: return "name " + c.name;
    // Flag bits 1, 2 and 4 map to g, i and m, so an integer of 5 prints "/.../gm".
    case CONST_REGEXP: {
        std::string flags;
        if (c.integer & 1) flags += 'g';
        if (c.integer & 2) flags += 'i';
        if (c.integer & 4) flags += 'm';
        return "regexp /" + utf16_to_ansi(c.text) + "/" + flags;
    }
    default: return "?";
    }
}

// Reads big-endian. S8 and S16 are sign-extended, and every other kind reads four bytes. The
// caller has already checked that they lie inside the function.
int32_t operand_at(const std::vector<uint8_t>& code, size_t pos, Operand kind) {
    const uint8_t* p = &code[pos];
    switch (kind) {
    case Operand::S8: return static_cast<int8_t>(p[0]);
    case Operand::S16: return static_cast<int16_t>(uint16_t(p[0] << 8 | p[1]));
    default:
        return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 |
                                    uint32_t(p[2]) << 8 | p[3]);
    }
}

void dump_function(const FunctionDesc& f, const std::vector<uint8_t>& code,
                   const DecodedImage& decoded, std::FILE* out) {
    std::fprintf(out, "\nfunction %.*s  [%u, %u)\n", static_cast<int>(f.name.size()), f.name.data(),
                 f.offset, f.end);
    const std::vector<LineMark>& marks = decoded.marks;
    // Binary search for the first mark at or after the function start, which relies on the marks
    // being sorted by position.
    size_t mark = static_cast<size_t>(
        std::lower_bound(marks.begin(), marks.end(), f.offset,
                         [](const LineMark& m, uint32_t p) { return m.position < p; }) -
        marks.begin());
    for (size_t pos = f.offset; pos < f.end;) {
        // Prints only the marks that fall exactly on an instruction start; marks inside operand
        // bytes are passed over silently.
        for (; mark < marks.size() && marks[mark].position <= pos; ++mark)
            if (marks[mark].position == pos)
                std::fprintf(out, "      ; line %u\n", marks[mark].line);
        uint8_t op = code[pos];
        // A byte that is not an opcode is shown as data, and the walk moves on by one byte.
        if (!is_opcode(op)) {
            std::fprintf(out, "%6zu  .byte 0x%02x\n", pos, op);
            ++pos;
            continue;
        }
        const OpcodeInfo& info = opcode_info(op);
        size_t n = static_cast<size_t>(operand_bytes(info.operand));
        // An operand that would run past the function end stops the listing of that function.
        if (pos + 1 + n > f.end) {
            std::fprintf(out, "%6zu  %s <truncated>\n", pos, info.name);
            break;
        }
        std::fprintf(out, "%6zu  %-13s", pos, info.name);
        if (n) {
            int32_t v = operand_at(code, pos + 1, info.operand);
            switch (info.operand) {
            case Operand::Symbol: {
                // Only the low 28 bits index the constant table; the top 4 bits are masked off.
                uint32_t k = uint32_t(v) & 0x0FFFFFFF;
                bool ok = k < decoded.constants.size() && decoded.constants.tag(k) == CONST_SYMBOL;
                std::fprintf(out, " #%u  %s", k,
                             ok ? decoded.constant(k).name.c_str() : "<not a name>");
                break;
            }
            case Operand::Const: {
                uint32_t k = uint32_t(v);
                std::fprintf(out, " #%u  %s", k,
                             k < decoded.constants.size()
                                 ? constant_text(decoded.constant(k)).c_str()
                                 : "<missing>");
                break;
            }
            case Operand::Branch:
                // The target is counted from the byte after a five-byte instruction: at 100 with
                // v=-10 it prints 95.
                std::fprintf(out, " %+d  -> %lld", v, static_cast<long long>(pos) + 5 + v);
                break;
            default: std::fprintf(out, " %d", v); break;
            }
        }
        std::fputc('\n', out);
        pos += 1 + n;
    }
}

} // namespace

int dump_image_file(const std::string& path, std::FILE* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "kelpo: cannot open %s\n", path.c_str());
        return 3;
    }
    std::string error;
    auto image = image_from_file(f, &error);
    std::fclose(f);
    if (!image) {
        std::fprintf(stderr, "kelpo: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    std::fprintf(out, "image %s\n", path.c_str());
    for (int t = 0; t < kSectionTypes; ++t)
        std::fprintf(out, "  section %-9s %zu bytes\n", section_name(t), image->sections[t].size());
    DecodedImage decoded;
    if (!decode_image(*image, decoded, error)) {
        std::fprintf(stderr, "kelpo: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    std::fprintf(out, "\nconstants (%zu)\n", decoded.constants.size());
    for (size_t k = 0; k < decoded.constants.size(); ++k)
        std::fprintf(out, "  #%zu  %s\n", k, constant_text(decoded.constant(k)).c_str());
    // Constants after the unknown tag were not decoded, so the list above may be short.
    if (decoded.unknown_const_tag >= 0)
        std::fprintf(out, "  (an unknown constant kind ends the section)\n");
    std::fprintf(out, "\nfunctions (%zu)\n", decoded.functions.size());
    for (const FunctionDesc& fn : decoded.functions)
        std::fprintf(out, "  %-20s offset %u\n", std::string(fn.name).c_str(), fn.offset);
    if (decoded.has_lines) {
        std::fprintf(out, "\nline table\n");
        size_t file = 0;
        // Runs one past the last mark, so that files whose first mark equals the mark count still
        // print. It expects files sorted by first_mark.
        for (size_t m = 0; m <= decoded.marks.size(); ++m) {
            for (; file < decoded.files.size() && decoded.files[file].first_mark == m; ++file)
                std::fprintf(out, "  file %s\n", std::string(decoded.files[file].name).c_str());
            if (m < decoded.marks.size())
                std::fprintf(out, "  at %u line %u\n", decoded.marks[m].position,
                             decoded.marks[m].line);
        }
    }
    const std::vector<uint8_t>& code = image->section(SEC_CODE);
    // Functions are disassembled in table order, each bounded by its own [offset, end).
    for (const FunctionDesc& fn : decoded.functions) dump_function(fn, code, decoded, out);
    return 0;
}

} // namespace kelpo::tool
