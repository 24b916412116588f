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

Instr instr_at(const uint8_t* bytes, size_t pos) {
    uint8_t op = bytes[pos];
    return {static_cast<uint32_t>(pos), op, read_operand(bytes + pos + 1, opcode_info(op).operand)};
}

// Where the instructions of one function's bytes start (bytes that are not opcodes are
// skipped), kept as bit sets over the byte positions with a running count per 64 bits: about
// three bits per byte of code, so that checking and linking a function need no per-byte or
// per-instruction tables beyond the operand depths.
class InstructionMap {
  public:
    // False with the reason in `error` when an operand runs past the end of the function.
    bool build(const uint8_t* bytes, size_t length, std::string& error) {
        length_ = length;
        size_t blocks = length / 64 + 1; // position `length` (the end) has a bit too
        starts_.assign(blocks, 0);
        operands_.assign(blocks, 0);
        for (size_t pos = 0; pos < length;) {
            uint8_t op = bytes[pos];
            if (!is_opcode(op)) {
                ++pos;
                continue;
            }
            size_t n = static_cast<size_t>(operand_bytes(opcode_info(op).operand));
            if (pos + 1 + n > length) {
                error = "an instruction's operand runs past the end of its function";
                return false;
            }
            starts_[pos / 64] |= uint64_t(1) << (pos % 64);
            if (n) operands_[pos / 64] |= uint64_t(1) << (pos % 64);
            pos += 1 + n;
        }
        start_rank_ = running_counts(starts_);
        operand_rank_ = running_counts(operands_);
        return true;
    }

    size_t count() const { return rank(starts_, start_rank_, length_); }
    bool starts_at(size_t pos) const { return pos < length_ && bit(starts_, pos); }
    // The instruction at `pos` or, at the end of the function, count().
    uint32_t index_of(size_t pos) const {
        return static_cast<uint32_t>(rank(starts_, start_rank_, pos));
    }
    // The word that the instruction at or after `pos` gets when linked (the end: the word
    // of the added OP_HALT).
    uint32_t word_of(size_t pos) const {
        return static_cast<uint32_t>(rank(starts_, start_rank_, pos) +
                                     rank(operands_, operand_rank_, pos));
    }
    size_t word_count() const { return word_of(length_) + 1; }
    // The first instruction at or after `pos`, or the end.
    size_t next_start(size_t pos) const {
        while (pos < length_) {
            uint64_t rest = starts_[pos / 64] >> (pos % 64);
            if (rest) return std::min(length_, pos + static_cast<size_t>(__builtin_ctzll(rest)));
            pos = (pos / 64 + 1) * 64;
        }
        return length_;
    }

  private:
    static bool bit(const std::vector<uint64_t>& bits, size_t pos) {
        return (bits[pos / 64] >> (pos % 64)) & 1;
    }
    static std::vector<uint32_t> running_counts(const std::vector<uint64_t>& bits) {
        std::vector<uint32_t> counts(bits.size());
        uint32_t total = 0;
        for (size_t i = 0; i < bits.size(); ++i) {
            counts[i] = total;
            total += static_cast<uint32_t>(__builtin_popcountll(bits[i]));
        }
        return counts;
    }
    // Set bits before `pos`.
    static size_t rank(const std::vector<uint64_t>& bits, const std::vector<uint32_t>& counts,
                       size_t pos) {
        uint64_t below = pos % 64 ? bits[pos / 64] & ((uint64_t(1) << (pos % 64)) - 1) : 0;
        return counts[pos / 64] + static_cast<size_t>(__builtin_popcountll(below));
    }

    size_t length_ = 0;
    std::vector<uint64_t> starts_, operands_;
    std::vector<uint32_t> start_rank_, operand_rank_;
};

bool is_branch(uint8_t op) {
    return opcode_info(op).operand == Operand::Branch;
}

// The byte position a branch lands on, or -1 when that is not an instruction of the
// function (or its end).
int64_t branch_target(const InstructionMap& map, size_t length, const Instr& in) {
    int64_t to = int64_t(in.pos) + 5 + in.operand;
    if (to < 0 || to > int64_t(length)) return -1;
    if (to < int64_t(length) && !map.starts_at(static_cast<size_t>(to))) return -1;
    return to;
}

constexpr int64_t kMaxStackNeed = 1 << 24;

} // namespace

bool check_function(const uint8_t* bytes, size_t length, const ConstTable& constants,
                    FunctionShape& shape, std::string& error) {
    InstructionMap map;
    if (!map.build(bytes, length, error)) return false;
    const size_t n = map.count();
    // The first three instructions: a function with parameters begins LDARG 1, ADD2, ADJARGS.
    Instr head[3] = {};
    size_t heads = 0;
    for (size_t pos = map.next_start(0); pos < length && heads < 3; pos = map.next_start(pos + 1))
        head[heads++] = instr_at(bytes, pos);
    const bool has_adjargs = heads == 3 && head[2].op == OP_ADJARGS;

    int arg_slots = 2; // this and the count always exist
    int adjust = 0;
    size_t index = 0;
    for (size_t pos = map.next_start(0); pos < length; pos = map.next_start(pos + 1), ++index) {
        const Instr in = instr_at(bytes, pos);
        switch (opcode_info(in.op).operand) {
        case Operand::Symbol: {
            uint32_t k = static_cast<uint32_t>(in.operand) & 0x0FFFFFFF;
            if (k >= constants.size() || constants.tag(k) != CONST_SYMBOL) {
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
            int64_t to = branch_target(map, length, in);
            if (to < 0) {
                error = "a branch does not land on an instruction of its function";
                return false;
            }
            if (map.index_of(static_cast<size_t>(to)) <= 2 && n > 2 && has_adjargs) {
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
            if (in.operand < 2 || index != 2 || head[0].op != OP_LDARG || head[0].operand != 1 ||
                head[1].op != OP_ADD2) {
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
    for (size_t pos = map.next_start(0); pos < length; pos = map.next_start(pos + 1)) {
        const Instr in = instr_at(bytes, pos);
        bool arg = in.op == OP_LDARG || in.op == OP_STARG || in.op == OP_DISPOSEARG;
        // Argument slot 1 holds the count that calls and OP_ARGSLOT rely on: never written.
        bool writes_count = (in.op == OP_STARG || in.op == OP_DISPOSEARG) && in.operand == 1;
        if (arg && (in.operand < 0 || in.operand >= arg_slots || writes_count)) {
            error = "a variable slot lies outside its frame";
            return false;
        }
    }

    // Operand depth along every path, one entry per instruction (the last for the end of
    // the function, an implicit OP_HALT); the work list holds byte positions.
    std::vector<int32_t> depth(n + 1, -1);
    std::vector<uint32_t> work;
    int64_t max_depth = 0;
    auto reach = [&](size_t to, int64_t d) {
        if (d > kMaxStackNeed) {
            error = "a function needs more stack than any stack holds";
            return false;
        }
        int32_t& slot = depth[map.index_of(to)];
        if (slot < 0) {
            slot = static_cast<int32_t>(d);
            work.push_back(static_cast<uint32_t>(to));
            return true;
        }
        if (slot == d) return true;
        error = "the operand stack depth differs between paths";
        return false;
    };
    if (!reach(map.next_start(0), 0)) return false;
    while (!work.empty()) {
        size_t pos = work.back();
        work.pop_back();
        if (pos >= length) continue;
        const Instr in = instr_at(bytes, pos);
        int64_t d = depth[map.index_of(pos)];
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
        if (is_branch(in.op) && !reach(static_cast<size_t>(branch_target(map, length, in)),
                                       in.op == OP_TRY ? d + 1 : after))
            return false;
        if (in.op == OP_TRY) max_depth = std::max(max_depth, d + 1);
        size_t next = map.next_start(pos + 1 + size_t(operand_bytes(opcode_info(in.op).operand)));
        if (!e.ends && !reach(next, after)) return false;
    }
    if (max_depth + adjust > kMaxStackNeed) {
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
    InstructionMap map;
    std::string error;
    map.build(bytes, length, error); // checked already
    const size_t words = map.word_count();

    FunctionCode* fc = new_function_code(interp);
    fc->code = static_cast<uint32_t*>(xcalloc(interp, words, sizeof(uint32_t)));
    fc->word_count = static_cast<uint32_t>(words);
    fc->stack_need = shape.stack_need;
    uint32_t w = 0;
    for (size_t pos = map.next_start(0); pos < length; pos = map.next_start(pos + 1)) {
        const Instr in = instr_at(bytes, pos);
        Operand kind = opcode_info(in.op).operand;
        fc->code[w] = in.op;
        switch (kind) {
        case Operand::None: break;
        case Operand::Symbol:
            fc->code[w + 1] = symbol_ids[static_cast<uint32_t>(in.operand) & 0x0FFFFFFF];
            break;
        case Operand::Const:
            fc->code[w + 1] = const_base + static_cast<uint32_t>(in.operand);
            break;
        case Operand::Branch: {
            uint32_t to = map.word_of(static_cast<size_t>(int64_t(in.pos) + 5 + in.operand));
            fc->code[w + 1] = static_cast<uint32_t>(int32_t(to) - int32_t(w + 2));
            break;
        }
        default: fc->code[w + 1] = static_cast<uint32_t>(in.operand); break;
        }
        w += kind == Operand::None ? 1 : 2;
    }
    fc->code[w] = OP_HALT;

    if (decoded.has_lines) {
        // The marks are in position order: this function's are one run of them, and the
        // file name in force is the one before the first mark past the function.
        const auto& marks = decoded.marks;
        auto by_position = [](const LineMark& m, uint64_t p) { return m.position < p; };
        auto first =
            std::lower_bound(marks.begin(), marks.end(), uint64_t(code_offset), by_position);
        auto past =
            std::lower_bound(first, marks.end(), uint64_t(code_offset) + length, by_position);
        std::string_view file = decoded.file_before(static_cast<size_t>(past - marks.begin()));
        fc->file_name = static_cast<char*>(xmalloc(interp, file.size() + 1));
        std::memcpy(fc->file_name, file.data(), file.size());
        fc->file_name[file.size()] = '\0';
        if (first != past) {
            size_t count = static_cast<size_t>(past - first);
            fc->lines = static_cast<LineEntry*>(xmalloc(interp, count * sizeof(LineEntry)));
            for (size_t i = 0; i < count; ++i)
                fc->lines[i] = {map.word_of(first[i].position - code_offset), first[i].line};
            fc->line_count = static_cast<uint32_t>(count);
        }
    }
    return fc;
}

} // namespace kelpo
