#include "runtime/fuse.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "runtime/function.h"
#include "runtime/fused_ops.h"
#include "runtime/interp.h"
#include "runtime/memory.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

// Dense integer switches get a jump table from this many cases on, when their values span at
// most twice their count plus kSwitchSlack (and kMaxSwitchSpan at most).
constexpr size_t kMinSwitchCases = 4;
constexpr int64_t kSwitchSlack = 8;
constexpr int64_t kMaxSwitchSpan = 4096;

struct Instr {
    uint32_t word; // first word
    uint8_t op;
};

bool is_compare(uint8_t op) {
    switch (op) {
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
    case OP_EQ:
    case OP_NE:
    case OP_STRICTEQ:
    case OP_STRICTNE: return true;
    default: return false;
    }
}

bool is_cond_jump(uint8_t op) {
    return op == OP_JTRUE || op == OP_JFALSE || op == OP_JTRUE_RAW || op == OP_JFALSE_RAW;
}

bool is_small_push(uint8_t op) {
    return op == OP_PUSH0 || op == OP_PUSH1 || op == OP_PUSH2 || op == OP_PUSH3 || op == OP_PUSHINT;
}

// Which outcomes of an integer comparison (see int_outcome) make the jump after it jump.
uint32_t jump_mask(uint8_t compare, uint8_t jump) {
    uint32_t holds; // bit 0: a > b, bit 1: a == b, bit 2: a < b
    switch (compare) {
    case OP_LT: holds = 4; break;
    case OP_LE: holds = 6; break;
    case OP_GT: holds = 1; break;
    case OP_GE: holds = 3; break;
    case OP_EQ:
    case OP_STRICTEQ: holds = 2; break;
    default: holds = 5; break; // OP_NE, OP_STRICTNE
    }
    return jump == OP_JTRUE || jump == OP_JTRUE_RAW ? holds : ~holds & 7;
}

uint32_t operand_kind(uint8_t push) {
    switch (push) {
    case OP_LDLOCAL: return FUSED_LOCAL;
    case OP_LDARG: return FUSED_ARG;
    case OP_PUSHINT: return FUSED_INT;
    case OP_PUSHCONST: return FUSED_CONST;
    default: return FUSED_SMALL + (OP_PUSH0 - push); // PUSH0 .. PUSH3 count down
    }
}

class Fuser {
  public:
    Fuser(Interp* interp, FunctionCode* fc) : interp_(interp), fc_(fc) {
        for (uint32_t w = 0; w < fc->word_count;) {
            uint8_t op = fc->code[w] & 0xFF;
            if (!is_opcode(op)) break; // not linked code: leave it alone
            code_.push_back({w, op});
            w += opcode_info(op).operand == Operand::None ? 1 : 2;
        }
        target_.assign(fc->word_count + 1, false);
        in_table_.assign(code_.size(), false);
        for (const Instr& in : code_) {
            if (opcode_info(in.op).operand != Operand::Branch) continue;
            int64_t to = int64_t(in.word) + 2 + static_cast<int32_t>(fc->code[in.word + 1]);
            if (to >= 0 && to <= int64_t(fc->word_count)) target_[static_cast<size_t>(to)] = true;
        }
    }

    void run() {
        for (size_t i = 0; i < code_.size();) i += fuse_at(i);
        append_tables();
    }

  private:
    // Instruction i + k exists and has one of the given opcodes.
    bool op_is(size_t i, std::initializer_list<uint8_t> ops) const {
        return i < code_.size() && std::find(ops.begin(), ops.end(), code_[i].op) != ops.end();
    }
    uint32_t operand(size_t i) const { return fc_->code[code_[i].word + 1]; }
    // No branch enters instructions i+1 .. i+n-1.
    bool closed(size_t i, size_t n) const {
        if (i + n > code_.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if (target_[code_[i + k].word]) return false;
        return true;
    }
    void rewrite(size_t i, uint8_t fused, uint32_t aux = 0) {
        uint32_t& w = fc_->code[code_[i].word];
        w = fused | (uint32_t(code_[i].op) << 8) | (aux << 16);
    }
    bool pushes_operand(size_t i) const {
        return op_is(i, {OP_LDLOCAL, OP_LDARG, OP_PUSHCONST}) ||
               (i < code_.size() && is_small_push(code_[i].op));
    }

    // Tries every pattern at instruction i; returns how many instructions to move on.
    size_t fuse_at(size_t i) {
        if (size_t n = fuse_switch(i)) return n;
        const uint8_t op = code_[i].op;
        if (op == OP_DUP && closed(i, 4) &&
            (pushes_operand(i + 1) && !op_is(i + 1, {OP_LDLOCAL, OP_LDARG})) &&
            op_is(i + 2, {OP_STRICTEQ}) && op_is(i + 3, {OP_JFALSE_RAW})) {
            rewrite(i, OP_F_CASEJ);
            return 4;
        }
        if (op == OP_LDLOCAL && closed(i, 4) && pushes_operand(i + 1) && i + 2 < code_.size() &&
            is_compare(code_[i + 2].op) && i + 3 < code_.size() && is_cond_jump(code_[i + 3].op)) {
            rewrite(i, OP_F_LOADCMPJ,
                    jump_mask(code_[i + 2].op, code_[i + 3].op) | operand_kind(code_[i + 1].op)
                                                                      << 3);
            return 4;
        }
        if (op == OP_LDLOCAL && closed(i, 4) && pushes_operand(i + 1) &&
            !op_is(i + 1, {OP_PUSHCONST}) && op_is(i + 2, {OP_ADD, OP_SUB}) &&
            op_is(i + 3, {OP_STLOCAL})) {
            rewrite(i, OP_F_ARITHST,
                    uint32_t(code_[i + 2].op == OP_SUB) | operand_kind(code_[i + 1].op) << 3);
            return 4;
        }
        if ((op == OP_LDLOCAL || op == OP_LDARG) && closed(i, 3) && op_is(i + 1, {OP_LDLOCAL})) {
            if (op_is(i + 2, {OP_GETELEM})) {
                rewrite(i, OP_F_GETELEM2);
                return 3;
            }
            if (op_is(i + 2, {OP_SETELEM})) {
                rewrite(i, OP_F_SETELEM2);
                return 3;
            }
        }
        if (op == OP_LDLOCAL && closed(i, 2) && op_is(i + 1, {OP_GETELEM})) {
            rewrite(i, OP_F_GETELEM1);
            return 2;
        }
        if (is_compare(op) && closed(i, 2) && i + 1 < code_.size() &&
            is_cond_jump(code_[i + 1].op)) {
            rewrite(i, OP_F_CMPJ, jump_mask(op, code_[i + 1].op));
            return 2;
        }
        return 1;
    }

    // The integer a constant-pushing instruction pushes, if it pushes one.
    std::optional<int64_t> pushed_integer(size_t i) const {
        switch (code_[i].op) {
        case OP_PUSH0: return 0;
        case OP_PUSH1: return 1;
        case OP_PUSH2: return 2;
        case OP_PUSH3: return 3;
        case OP_PUSHINT: return static_cast<int32_t>(operand(i));
        case OP_PUSHCONST: {
            const Value& v = interp_->consts[operand(i)];
            if (v.tag == TAG_INTEGER) return v.i;
            return std::nullopt;
        }
        default: return std::nullopt;
        }
    }

    // The instruction that starts at word w, or code_.size().
    size_t index_of(uint32_t w) const {
        auto it = std::lower_bound(code_.begin(), code_.end(), w,
                                   [](const Instr& in, uint32_t word) { return in.word < word; });
        return it != code_.end() && it->word == w ? size_t(it - code_.begin()) : code_.size();
    }

    // A switch's case tests: DUP; integer constant; STRICTEQ; JFALSE_RAW to the next test.
    // The tests compare the discriminant, which stays on the stack, with constants only, so
    // a table lookup of its value reaches the body the first equal test would reach, and
    // any other value the place the last test's failure goes.
    size_t fuse_switch(size_t first) {
        struct Case {
            int64_t value;
            uint32_t body;
        };
        // A test inside a chain that already has a table is reached only by an entry to
        // that chain: no further table for it.
        if (in_table_[first]) return 0;
        if (!op_is(first, {OP_DUP})) return 0;
        std::vector<Case> cases;
        std::vector<size_t> tests;
        // Marks the tests of this chain (a stamp per call, so no clearing per instruction).
        if (seen_.empty()) seen_.assign(code_.size(), 0);
        const uint32_t stamp = ++seen_stamp_;
        uint32_t fallback = 0;
        for (size_t i = first; i < code_.size() && seen_[i] != stamp;) {
            seen_[i] = stamp;
            if (!(op_is(i, {OP_DUP}) && closed(i, 4) && op_is(i + 2, {OP_STRICTEQ}) &&
                  op_is(i + 3, {OP_JFALSE_RAW})))
                break;
            std::optional<int64_t> value = pushed_integer(i + 1);
            if (!value) break;
            const Instr& jump = code_[i + 3];
            cases.push_back({*value, jump.word + 2});
            tests.push_back(i);
            fallback = uint32_t(int64_t(jump.word) + 2 + static_cast<int32_t>(operand(i + 3)));
            i = index_of(fallback);
        }
        if (cases.size() < kMinSwitchCases) return 0;
        int64_t low = cases[0].value, high = cases[0].value;
        for (const Case& c : cases) {
            low = std::min(low, c.value);
            high = std::max(high, c.value);
        }
        int64_t span = high - low + 1;
        if (low < INT32_MIN || high > INT32_MAX || span > kMaxSwitchSpan ||
            span > 2 * int64_t(cases.size()) + kSwitchSlack)
            return 0;
        const uint32_t at = code_[first].word;
        std::vector<int32_t> table(3 + size_t(span), 0);
        table[0] = static_cast<int32_t>(low);
        table[1] = static_cast<int32_t>(span);
        table[2] = static_cast<int32_t>(int64_t(fallback) - at);
        std::vector<bool> set(size_t(span), false);
        for (const Case& c : cases) {
            size_t k = size_t(c.value - low);
            if (set[k]) continue; // the first equal test wins
            set[k] = true;
            table[3 + k] = static_cast<int32_t>(int64_t(c.body) - at);
        }
        for (size_t k = 0; k < size_t(span); ++k)
            if (!set[k]) table[3 + k] = table[2];
        pending_.push_back({first, std::move(table)});
        for (size_t t : tests) in_table_[t] = true;
        return 4;
    }

    // Appends the jump tables after the code and points each switch at its table.
    void append_tables() {
        if (pending_.empty()) return;
        uint64_t words = fc_->word_count;
        for (const Pending& p : pending_) words += p.table.size();
        if (words >= (uint64_t(1) << 24)) return; // a distance must fit above the low byte
        auto* code = static_cast<uint32_t*>(xrealloc(interp_, fc_->code, words * sizeof(uint32_t)));
        fc_->code = code;
        uint32_t end = fc_->word_count;
        for (const Pending& p : pending_) {
            uint32_t at = code_[p.first].word;
            std::memcpy(code + end, p.table.data(), p.table.size() * sizeof(uint32_t));
            code[at] = OP_F_SWITCH | ((end - at) << 8);
            end += static_cast<uint32_t>(p.table.size());
        }
        fc_->word_count = end;
    }

    struct Pending {
        size_t first;
        std::vector<int32_t> table;
    };

    Interp* interp_;
    FunctionCode* fc_;
    std::vector<Instr> code_;
    std::vector<bool> target_; // by word: some branch lands there
    std::vector<Pending> pending_;
    std::vector<bool> in_table_; // by instruction: a case test of a chain with a table
    std::vector<uint32_t> seen_; // by instruction: the stamp of the last chain walk that met it
    uint32_t seen_stamp_ = 0;
};

} // namespace

void fuse_function(Interp* interp, FunctionCode* fc) {
    Fuser(interp, fc).run();
}

} // namespace kelpo
