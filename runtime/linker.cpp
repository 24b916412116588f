#include "runtime/linker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/function.h"
#include "runtime/interp.h"
#include "runtime/memory.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

struct Instr {
    uint32_t pos;
    uint8_t op;
    int32_t operand;
};

int32_t read_operand(const uint8_t* p, Operand o) {
    switch (o) {
    case Operand::S8: return static_cast<int8_t>(p[0]);
    case Operand::S16: return static_cast<int16_t>(uint16_t(p[0] << 8 | p[1]));
    case Operand::None: return 0;
    default:
        return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 |
                                    uint32_t(p[2]) << 8 | p[3]);
    }
}

// Splits the bytes into instructions; bytes that are not opcodes are skipped.
bool decode(const uint8_t* bytes, size_t length, std::vector<Instr>& out, std::string& error) {
    for (size_t pos = 0; pos < length;) {
        uint8_t op = bytes[pos];
        if (!is_opcode(op)) {
            ++pos;
            continue;
        }
        Operand kind = opcode_info(op).operand;
        size_t n = static_cast<size_t>(operand_bytes(kind));
        if (pos + 1 + n > length) {
            error = "an instruction's operand runs past the end of its function";
            return false;
        }
        out.push_back({static_cast<uint32_t>(pos), op, read_operand(bytes + pos + 1, kind)});
        pos += 1 + n;
    }
    return true;
}

bool is_branch(uint8_t op) {
    return opcode_info(op).operand == Operand::Branch;
}

} // namespace

bool check_function(const uint8_t* bytes, size_t length, const std::vector<ConstDesc>& constants,
                    FunctionShape& shape, std::string& error) {
    std::vector<Instr> code;
    if (!decode(bytes, length, code, error)) return false;
    const size_t n = code.size();
    // index_at[pos]: the instruction starting at byte pos; n for the end of the function.
    std::vector<int32_t> index_at(length + 1, -1);
    for (size_t i = 0; i < n; ++i) index_at[code[i].pos] = static_cast<int32_t>(i);
    index_at[length] = static_cast<int32_t>(n);

    int arg_slots = 2; // this and the count always exist
    int adjust = 0;
    std::vector<int32_t> target(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const Instr& in = code[i];
        switch (opcode_info(in.op).operand) {
        case Operand::Symbol: {
            uint32_t k = static_cast<uint32_t>(in.operand) & 0x0FFFFFFF;
            if (k >= constants.size() || constants[k].tag != CONST_SYMBOL) {
                error = "a name operand does not refer to a name constant";
                return false;
            }
            break;
        }
        case Operand::Const:
            if (static_cast<uint32_t>(in.operand) >= constants.size()) {
                error = "a constant operand is outside the constant section";
                return false;
            }
            break;
        case Operand::Branch: {
            int64_t to = int64_t(in.pos) + 5 + in.operand;
            if (to < 0 || to > int64_t(length) || index_at[to] < 0) {
                error = "a branch does not land on an instruction of its function";
                return false;
            }
            target[i] = index_at[to];
            if (target[i] <= 2 && n > 2 && code[2].op == OP_ADJARGS) {
                error = "a branch goes back into the function's entry";
                return false;
            }
            break;
        }
        default: break;
        }
        if (in.op == OP_LOCALS && in.operand < 0) {
            error = "a negative local count";
            return false;
        }
        if (in.op == OP_ADJARGS) {
            // It runs once, at entry, right after LDARG 1 and ADD2 push the slot count.
            if (in.operand < 2 || i != 2 || code[0].op != OP_LDARG || code[0].operand != 1 ||
                code[1].op != OP_ADD2) {
                error = "an invalid parameter count";
                return false;
            }
            arg_slots = std::max(arg_slots, int(in.operand));
            adjust = std::max(adjust, int(in.operand));
        }
        if ((in.op == OP_DROP || in.op == OP_SLIDE) && in.operand < 0) {
            error = "a negative drop count";
            return false;
        }
    }
    for (const Instr& in : code) {
        bool arg = in.op == OP_LDARG || in.op == OP_STARG || in.op == OP_DISPOSEARG;
        // Argument slot 1 holds the count that calls and OP_ARGSLOT rely on: never written.
        bool writes_count = (in.op == OP_STARG || in.op == OP_DISPOSEARG) && in.operand == 1;
        if (arg && (in.operand < 0 || in.operand >= arg_slots || writes_count)) {
            error = "a variable slot lies outside its frame";
            return false;
        }
    }

    // Operand depth along every path; the end of the function is an implicit OP_HALT.
    std::vector<int64_t> depth(n + 1, -1);
    std::vector<size_t> work;
    int64_t max_depth = 0;
    auto reach = [&](size_t to, int64_t d) {
        if (depth[to] < 0) {
            depth[to] = d;
            work.push_back(to);
            return true;
        }
        if (depth[to] == d) return true;
        error = "the operand stack depth differs between paths";
        return false;
    };
    if (!reach(0, 0)) return false;
    while (!work.empty()) {
        size_t i = work.back();
        work.pop_back();
        if (i == n) continue;
        const Instr& in = code[i];
        int64_t d = depth[i];
        StackEffect e = stack_effect_of(in.op, in.operand);
        if (d < e.takes) {
            error = "an instruction takes more values than the operand stack holds";
            return false;
        }
        // Local slot n is the n-th value pushed in the frame: it must have been pushed already.
        bool local = in.op == OP_LDLOCAL || in.op == OP_STLOCAL || in.op == OP_DISPOSELOCAL;
        if (local && (in.operand < 0 || in.operand >= d)) {
            error = "a variable slot lies outside its frame";
            return false;
        }
        int64_t after = d + e.delta;
        max_depth = std::max({max_depth, d, after});
        if (is_branch(in.op) &&
            !reach(static_cast<size_t>(target[i]), in.op == OP_TRY ? d + 1 : after))
            return false;
        if (in.op == OP_TRY) max_depth = std::max(max_depth, d + 1);
        if (!e.ends && !reach(i + 1, after)) return false;
    }
    if (max_depth + adjust > 1 << 24) {
        error = "a function needs more stack than any stack holds";
        return false;
    }
    shape.stack_need = static_cast<uint32_t>(max_depth + adjust);
    return true;
}

FunctionCode* link_function(Interp* interp, const uint8_t* bytes, size_t length,
                            uint32_t const_base, const std::vector<uint32_t>& symbol_ids,
                            const DecodedImage& decoded, uint32_t code_offset,
                            const FunctionShape& shape) {
    std::vector<Instr> code;
    std::string error;
    decode(bytes, length, code, error); // checked already
    // word_of[pos]: the word of the instruction at or after byte pos.
    std::vector<uint32_t> word_of(length + 1);
    uint32_t words = 0;
    std::vector<uint32_t> first_word(code.size());
    for (size_t i = 0; i < code.size(); ++i) {
        first_word[i] = words;
        words += opcode_info(code[i].op).operand == Operand::None ? 1 : 2;
    }
    const uint32_t halt_word = words;
    words += 1;
    {
        size_t i = code.size();
        uint32_t next = halt_word;
        for (size_t pos = length + 1; pos-- > 0;) {
            if (i > 0 && code[i - 1].pos == pos) next = first_word[--i];
            word_of[pos] = next;
        }
    }

    FunctionCode* fc = new_function_code(interp);
    fc->code = static_cast<uint32_t*>(xcalloc(interp, words, sizeof(uint32_t)));
    fc->word_count = words;
    fc->stack_need = shape.stack_need;
    for (size_t i = 0; i < code.size(); ++i) {
        const Instr& in = code[i];
        uint32_t w = first_word[i];
        fc->code[w] = in.op;
        switch (opcode_info(in.op).operand) {
        case Operand::None: break;
        case Operand::Symbol:
            fc->code[w + 1] = symbol_ids[static_cast<uint32_t>(in.operand) & 0x0FFFFFFF];
            break;
        case Operand::Const:
            fc->code[w + 1] = const_base + static_cast<uint32_t>(in.operand);
            break;
        case Operand::Branch: {
            uint32_t to = word_of[static_cast<size_t>(int64_t(in.pos) + 5 + in.operand)];
            fc->code[w + 1] = static_cast<uint32_t>(int32_t(to) - int32_t(w + 2));
            break;
        }
        default: fc->code[w + 1] = static_cast<uint32_t>(in.operand); break;
        }
    }
    fc->code[halt_word] = OP_HALT;

    if (decoded.has_lines) {
        std::string file = "unknown";
        std::vector<LineEntry> lines;
        for (const LineRecord& rec : decoded.lines) {
            if (rec.type == 1) {
                file = rec.file;
                continue;
            }
            if (rec.position >= code_offset + length) break;
            if (rec.position >= code_offset)
                lines.push_back({word_of[rec.position - code_offset], rec.line});
        }
        fc->file_name = static_cast<char*>(xmalloc(interp, file.size() + 1));
        std::memcpy(fc->file_name, file.c_str(), file.size() + 1);
        if (!lines.empty()) {
            fc->lines = static_cast<LineEntry*>(xmalloc(interp, lines.size() * sizeof(LineEntry)));
            std::memcpy(fc->lines, lines.data(), lines.size() * sizeof(LineEntry));
            fc->line_count = static_cast<uint32_t>(lines.size());
        }
    }
    return fc;
}

} // namespace kelpo
