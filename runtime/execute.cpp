#include "runtime/execute.h"

#include <array>
#include <cstring>

#include "runtime/arith.h"
#include "runtime/array.h"
#include "runtime/compare.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/function.h"
#include "runtime/fused_ops.h"
#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/member.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/opcodes.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

constexpr int kFrameHeader = 4;
constexpr int64_t kMinFreeSlots = 10;

// The with-list of a frame: a collector block holding the values of the active `with`
// statements in the order they were entered.
struct WithList {
    uint32_t count;
    uint32_t capacity;
    Value values[1]; // `capacity` values
};

size_t with_list_bytes(uint32_t capacity) {
    return offsetof(WithList, values) + size_t(capacity) * sizeof(Value);
}

WithList* frame_with(Value* fp) {
    return static_cast<WithList*>(fp[-2].p);
}

Value frame_slot(Value* caller_fp) {
    Value v;
    v.tag = TAG_FRAME;
    v.frame = caller_fp;
    return v;
}

Value code_address_slot(const uint32_t* pc) {
    Value v;
    v.tag = TAG_FRAME;
    v.p = const_cast<uint32_t*>(pc);
    return v;
}

int64_t free_slots(Interp* interp, Value* sp) {
    return sp - interp->stack_base + 1;
}

[[noreturn]] void stack_overflow(Interp* interp, Value* sp, const uint32_t* pc) {
    interp->saved_sp = sp;
    interp->saved_pc = pc;
    raise_errorf(interp, "stack overflow");
}

// Frame headroom: the callee's declared need, and never less than the classic ten slots.
void check_frame_room(Interp* interp, Value* sp, const uint32_t* pc, const FunctionCode* code) {
    int64_t need = kFrameHeader + int64_t(code->stack_need) + 1;
    if (need < kMinFreeSlots) need = kMinFreeSlots;
    if (free_slots(interp, sp) < need) stack_overflow(interp, sp, pc);
}

// Writes a frame header at the free slot sp; returns the new frame pointer.
Value* push_frame(Value* sp, Value* caller_fp, const uint32_t* return_pc) {
    sp[0] = frame_slot(caller_fp);
    sp[-1].tag = TAG_ARGINFO;
    sp[-1].raw = 0;
    sp[-2].tag = TAG_FRAME;
    sp[-2].p = nullptr;
    sp[-3] = code_address_slot(return_pc);
    return sp;
}

// Roots the function of a frame being entered (see Interp::frame_functions).
inline void keep_running(Interp* interp, FunctionRec* fn) {
    Value running;
    running.tag = TAG_FUNCTION;
    running.fn = fn;
    interp->frame_functions.push_back(running);
}

// Enters the function `fn` in a new frame: the values the caller pushed last become its
// argument slots.
[[gnu::always_inline]] inline void enter_frame(Interp* interp, Value*& sp, Value*& fp,
                                               const uint32_t*& pc, FunctionRec* fn) {
    const FunctionCode* code = fn->code;
    if (--interp->budget <= 0) { // a call may be endless recursion that doubles
        interp->saved_sp = sp;
        interp->saved_pc = pc;
        budget_expired(interp);
    }
    check_frame_room(interp, sp, pc, code);
    keep_running(interp, fn);
    fp = push_frame(sp, fp, pc);
    sp -= kFrameHeader;
    pc = code->code;
}

// The argument block of a call instruction starts at `count` and must lie within the values
// the current frame pushed (up to fp - kFrameHeader). The checker cannot see a count that is
// computed at run time; one that reaches into the frame header or the caller's frame would
// let the callee's return pop values the caller still owns, so only a damaged image has it.
void check_arg_block(Interp* interp, Value* count, Value* sp, Value* fp, const uint32_t* pc) {
    if (count->tag != TAG_INTEGER || count->i < 0 || count->i > (fp - kFrameHeader) - count) {
        interp->saved_sp = sp;
        interp->saved_pc = pc;
        raise_errorf(interp, "Unimplemented Kelpo Script bytecode");
    }
}

void warn_undefined_variable(Interp* interp, uint32_t sym) {
    if (interp->flags & IF_WARNINGS)
        print_warningf(interp, "Warning: using undefined variable \"%s\"",
                       symbol_name(interp, sym));
}

void append_with(Interp* interp, Value* fp, const Value& v) {
    WithList* list = frame_with(fp);
    if (!list || list->count == list->capacity) {
        uint32_t capacity = list ? list->capacity * 2 : 4;
        auto* grown = static_cast<WithList*>(gc_alloc(interp, with_list_bytes(capacity)));
        grown->count = list ? list->count : 0;
        grown->capacity = capacity;
        if (list) std::memcpy(grown->values, list->values, sizeof(Value) * list->count);
        list = grown;
        fp[-2].p = list;
    }
    list->values[list->count++] = v;
}

// Frees the script-level records this run made for frame `fp` (a return from inside try).
void drop_frame_records(Interp* interp, const void* owner, Value* fp) {
    while (CatchRecord* rec = interp->catches.innermost()) {
        if (!rec->saved_sp || rec->owner != owner || rec->saved_fp != fp) break;
        interp->catches.pop();
    }
}

// Whether the innermost record is a try of the run `owner`.
bool caught_in_run(Interp* interp, const void* owner) {
    const CatchRecord* rec = interp->catches.innermost();
    return rec && rec->saved_sp && rec->owner == owner;
}

// Where the loop goes on after a throw: the state of a try of this run.
struct CatchLanding {
    Value* sp;
    Value* fp;
    const uint32_t* pc;
};

// Leaves the innermost record (a try of this run) for its catch code, with the thrown value on
// the stack as it was at the try. Returns the state to continue with rather than writing the
// loop's registers through references, which would keep them in memory.
[[gnu::noinline]] CatchLanding land_in_catch(Interp* interp) {
    const CatchRecord& rec = *interp->catches.innermost();
    CatchLanding at{rec.saved_sp, rec.saved_fp, rec.saved_pc + rec.catch_offset};
    interp->frame_functions.resize(rec.frame_functions);
    *at.sp-- = rec.thrown;
    interp->catches.pop();
    return at;
}

// The props table of a value's own members that may hold methods (strings, arrays, functions).
PropTable* own_props(const Value& v) {
    PropTable** field = props_field(v);
    return field ? *field : nullptr;
}

bool find_function(Interp* interp, PropTable* table, uint32_t sym, Value* out) {
    return table && obj_get(interp, table, sym, out) && out->tag == TAG_FUNCTION;
}

// How a method call resolved.
enum class MethodResult { Value, Function, Unknown };

// Where the method is looked up: on the receiver of OP_CALLMETHOD, or on one with-scope entry
// of OP_CALLWITH. A with-entry answers a little differently: a native one only through its
// invoke hook, and an object whose member of that name is no function still asks the Object
// class (the name may be one of its methods).
enum class MethodLookup { Receiver, WithEntry };

// The method-call rules of OP_CALLMETHOD and OP_CALLWITH: a handled hook leaves its value in
// *r; a script function to run leaves it in *r too.
MethodResult resolve_method(Interp* interp, const Value& o, uint32_t sym, Value* args, Value* r,
                            MethodLookup lookup) {
    switch (o.tag) {
    case TAG_NATIVE: {
        NativeClass* cls = o.nat->cls;
        r->tag = TAG_UNDEFINED;
        if (cls && cls->invoke && cls->invoke(interp, cls, o.nat->data, sym, r, args) == 1)
            return MethodResult::Value;
        if (lookup == MethodLookup::Receiver && find_function(interp, o.nat->props, sym, r))
            return MethodResult::Function;
        return MethodResult::Unknown;
    }
    case TAG_OBJECT:
        if (obj_get(interp, o.obj, sym, r)) {
            if (r->tag == TAG_FUNCTION) return MethodResult::Function;
            if (lookup == MethodLookup::Receiver) return MethodResult::Unknown;
        }
        [[fallthrough]];
    default: {
        NativeClass* cls = o.tag < kTagCount ? interp->classes[o.tag] : nullptr;
        if (!cls) return MethodResult::Unknown;
        Value self = o;
        r->tag = TAG_UNDEFINED;
        if (cls->invoke && cls->invoke(interp, cls, &self, sym, r, args) != 0)
            return MethodResult::Value;
        if (find_function(interp, own_props(o), sym, r)) return MethodResult::Function;
        return MethodResult::Unknown;
    }
    }
}

void enum_get(Interp* interp, Value* c, Value* i) {
    Value e = make_undefined();
    bool has = false;
    if (i->tag == TAG_INTEGER) {
        int64_t n = i->i;
        if (c->tag == TAG_STRING) {
            if (n >= 0 && n < int64_t(c->s->length)) {
                e = make_int(c->s->chars[n]);
                has = true;
            }
        } else if (c->tag == TAG_ARRAY) {
            if (n >= 0 && static_cast<uint64_t>(n) < c->arr->length) {
                if (const Value* v = array_get(interp, c, static_cast<uint64_t>(n))) e = *v;
                has = true;
            }
        } else if (c->tag == TAG_OBJECT) {
            has = obj_enum_name(interp, c->obj, n, &e);
        }
    }
    *c = e;
    *i = make_bool(has);
}

// Counts the loop runs active on a context; a run started while another runs is nested (a
// native hook calling back into script, such as a sort comparator).
class RunDepth {
  public:
    explicit RunDepth(Interp* interp)
        : interp_(interp), frame_functions_(interp->frame_functions.size()) {
        ++interp_->run_depth;
    }
    ~RunDepth() {
        --interp_->run_depth;
        interp_->frame_functions.resize(frame_functions_); // also after an error cut it short
    }
    RunDepth(const RunDepth&) = delete;
    RunDepth& operator=(const RunDepth&) = delete;

  private:
    Interp* interp_;
    size_t frame_functions_;
};

// The end of a run: the outermost run always collects. A nested run collects only when the
// threshold is reached, as a safepoint does: a full collection after every callback would make
// a comparator sort of n elements cost n log n collections of the whole heap.
void finish_run(Interp* interp, Value* fp, Value* sp) {
    // A stop that a nested run's protected entry absorbed still ends this run.
    if (interp->stopping) raise_stop(interp, interp->stop_reason.c_str());
    if (interp->run_depth <= 1)
        gc_collect(interp, fp, sp);
    else
        gc_safepoint(interp, fp, sp);
}

// ---- helpers of the fused instructions (fused_ops.h) ------------------------------------

// The value that the pushing instruction at `w` (opcode `op`: LDLOCAL, LDARG, PUSH0-3, PUSHINT
// or PUSHCONST) pushes.
inline Value fused_pushed(const uint32_t* w, uint32_t op, Value* fp, const Value* consts) {
    switch (op) {
    case OP_LDLOCAL: return fp[-(static_cast<int32_t>(w[1]) + kFrameHeader)];
    case OP_LDARG: return fp[static_cast<int32_t>(w[1]) + 1];
    case OP_PUSHINT: return make_int(static_cast<int32_t>(w[1]));
    case OP_PUSHCONST: return consts[w[1]];
    default: return make_int(OP_PUSH0 - int(op)); // PUSH0 .. PUSH3 count down
    }
}

// The variable that the LDLOCAL or LDARG fused at `at` reads.
inline const Value& fused_variable(const uint32_t* at, Value* fp) {
    int32_t n = static_cast<int32_t>(at[1]);
    return fused_original(at[0]) == OP_LDLOCAL ? fp[-(n + kFrameHeader)] : fp[n + 1];
}

inline int fused_push_words(uint32_t op) {
    return op >= OP_PUSH3 && op <= OP_PUSH0 ? 1 : 2;
}

// The second operand of OP_F_LOADCMPJ and OP_F_ARITHST (fused at `at`); *next is set to the
// word after its instruction.
inline Value fused_operand(const uint32_t* at, Value* fp, const Value* consts,
                           const uint32_t** next) {
    uint32_t kind = fused_operand_kind(at[0]);
    *next = at + 4;
    switch (kind) {
    case FUSED_LOCAL: return fp[-(static_cast<int32_t>(at[3]) + kFrameHeader)];
    case FUSED_ARG: return fp[static_cast<int32_t>(at[3]) + 1];
    case FUSED_INT: return make_int(static_cast<int32_t>(at[3]));
    case FUSED_CONST: return consts[at[3]];
    default: *next = at + 3; return make_int(kind - FUSED_SMALL);
    }
}

// `===` with the common cases inline: two integers, one string record twice.
inline bool strict_equals_inline(const Value* a, const Value* b) {
    if (a->tag == TAG_INTEGER && b->tag == TAG_INTEGER) return a->i == b->i;
    if (a->tag == TAG_STRING && b->tag == TAG_STRING && a->s == b->s) return true;
    return strict_equals(a, b);
}

} // namespace

void execute(Interp* interp, const Value* self, const Value* fn, int nvalues, const Value* values) {
    if (interp->stopping) raise_stop(interp, interp->stop_reason.c_str());
    RunDepth depth(interp);
    FunctionCode* entry = fn->fn->code;
    Value* sp = interp->saved_sp;
    const int run_token = 0; // identifies the catch records this run makes
    const void* const owner = &run_token;

    if (nvalues < 0 ||
        free_slots(interp, sp) < nvalues + 2 + kFrameHeader + int64_t(entry->stack_need) + 1 ||
        free_slots(interp, sp) < nvalues + 2 + kMinFreeSlots)
        stack_overflow(interp, sp, nullptr);
    *sp-- = *fn; // keeps the code alive while it runs
    for (int i = nvalues - 1; i >= 0; --i) *sp-- = values[i];
    *sp-- = self ? *self : make_null();
    Value* fp = push_frame(sp, nullptr, nullptr);
    sp -= kFrameHeader;
    const uint32_t* pc = entry->code;

// Stack access: S(0) is the top value.
#define S(n) (sp[1 + (n)])
#define PUSH(v) (*sp-- = (v))
#define SAVE() (interp->saved_sp = sp, interp->saved_pc = pc)
#define SAFEPOINT() (gc_due(interp) ? (SAVE(), gc_safepoint(interp, fp, sp)) : void())
// A runtime error raised by the loop itself: a try of this run catches it without unwinding.
#define RAISE(text)                                                                                \
    do {                                                                                           \
        SAVE();                                                                                    \
        set_message(interp, "%s", text);                                                           \
        prepare_runtime_error(interp);                                                             \
        if (caught_in_run(interp, owner)) goto L_caught;                                           \
        throw Unwind{};                                                                            \
    } while (0)
// A taken branch; a backward one counts down the budget (a loop may be endless).
#define JUMP(off)                                                                                  \
    do {                                                                                           \
        pc += (off);                                                                               \
        if ((off) < 0 && --interp->budget <= 0) {                                                  \
            SAVE();                                                                                \
            budget_expired(interp);                                                                \
        }                                                                                          \
    } while (0)

    // Threaded dispatch: every instruction ends by jumping straight to the next one's code
    // through this table, built once from the instruction list.
    static const std::array<const void*, 256> kDispatch = ({
        std::array<const void*, 256> table;
        table.fill(&&L_bad);
#define KELPO_OPCODE(name, byte, ...) table[byte] = &&L_OP_##name;
#include "runtime/opcode_list.h"
#define KELPO_FUSED_ENTRY(name, byte, sequence) table[byte] = &&L_##name;
        KELPO_FUSED_OPS(KELPO_FUSED_ENTRY)
#undef KELPO_FUSED_ENTRY
        table;
    });
#define CASE(o) L_##o:
#define NEXT()                                                                                     \
    do {                                                                                           \
        op = *pc++ & 0xFF;                                                                         \
        goto* kDispatch[op];                                                                       \
    } while (0)

    uint32_t op;
    for (;;) {
        try {
            NEXT();
            CASE(OP_PUSH0) {
                PUSH(make_int(0));
                NEXT();
            }
            CASE(OP_PUSH1) {
                PUSH(make_int(1));
                NEXT();
            }
            CASE(OP_PUSH2) {
                PUSH(make_int(2));
                NEXT();
            }
            CASE(OP_PUSH3) {
                PUSH(make_int(3));
                NEXT();
            }
            CASE(OP_PUSHINT) {
                PUSH(make_int(static_cast<int32_t>(*pc++)));
                NEXT();
            }
            CASE(OP_PUSHUNDEF) {
                PUSH(make_undefined());
                NEXT();
            }
            CASE(OP_PUSHNULL) {
                PUSH(make_null());
                NEXT();
            }
            CASE(OP_PUSHTRUE) {
                PUSH(make_bool(true));
                NEXT();
            }
            CASE(OP_PUSHFALSE) {
                PUSH(make_bool(false));
                NEXT();
            }
            CASE(OP_PUSHCONST) {
                PUSH(interp->consts[*pc++]);
                NEXT();
            }
            CASE(OP_ADD2)
            CASE(OP_INC) {
                // Compiled code applies these to integers only; anything else adds as `+`.
                int64_t n = op == OP_ADD2 ? 2 : 1;
                if (S(0).tag == TAG_INTEGER) {
                    S(0).i = wrap_add(S(0).i, n);
                } else {
                    SAVE();
                    Value b = make_int(n);
                    op_add(interp, &S(0), &b);
                }
                NEXT();
            }

            CASE(OP_LDLOCAL) {
                PUSH(fp[-(static_cast<int32_t>(*pc++) + kFrameHeader)]);
                NEXT();
            }
            CASE(OP_STLOCAL) {
                fp[-(static_cast<int32_t>(*pc++) + kFrameHeader)] = S(0);
                ++sp;
                NEXT();
            }
            CASE(OP_LDARG) {
                PUSH(fp[static_cast<int32_t>(*pc++) + 1]);
                NEXT();
            }
            CASE(OP_STARG) {
                fp[static_cast<int32_t>(*pc++) + 1] = S(0);
                ++sp;
                NEXT();
            }
            CASE(OP_LDGLOBAL) {
                uint32_t sym = *pc++;
                Value v = interp->globals[sym];
                if (v.tag == TAG_UNDEFINED) {
                    v.raw = 0;
                    SAVE();
                    warn_undefined_variable(interp, sym);
                }
                PUSH(v);
                NEXT();
            }
            CASE(OP_STGLOBAL) {
                Value v = S(0);
                if (v.tag == TAG_UNDEFINED) v.raw = 0;
                interp->globals[*pc++] = v;
                ++sp;
                NEXT();
            }
            CASE(OP_ARGSLOT) {
                int64_t i = static_cast<int32_t>(S(0).u);
                Value info = fp[-1];
                int64_t slots = (info.raw >> 32)
                                    ? int64_t(uint32_t(info.raw)) + int64_t(info.raw >> 32)
                                    : fp[2].i + 2;
                S(0) = (i >= 0 && i < slots) ? fp[i + 1] : make_undefined();
                NEXT();
            }
            CASE(OP_ADJARGS) {
                int64_t n = static_cast<int8_t>(*pc++);
                ++sp; // the pushed k; the frame's own count is authoritative
                int64_t k = fp[2].i + 2;
                if (k < n) {
                    int64_t m = n - k;
                    Value* from = sp + 1;
                    size_t count = static_cast<size_t>(fp + k - from + 1);
                    std::memmove(from - m, from, count * sizeof(Value));
                    sp -= m;
                    fp -= m;
                    for (int64_t j = k; j < n; ++j) fp[j + 1] = make_undefined();
                    fp[-1].raw = uint64_t(uint32_t(k)) | uint64_t(m) << 32;
                }
                NEXT();
            }
            CASE(OP_LOCALS) {
                int32_t n = static_cast<int16_t>(*pc++);
                if (free_slots(interp, sp) < int64_t(n) + kMinFreeSlots)
                    stack_overflow(interp, sp, pc);
                for (int32_t i = 0; i < n; ++i) PUSH(make_undefined());
                NEXT();
            }

            CASE(OP_POP) {
                ++sp;
                NEXT();
            }
            CASE(OP_DUP) {
                Value v = S(0);
                PUSH(v);
                NEXT();
            }
            CASE(OP_SWAP) {
                Value t = S(0);
                S(0) = S(1);
                S(1) = t;
                NEXT();
            }
            CASE(OP_DROP) {
                sp += static_cast<int8_t>(*pc++);
                NEXT();
            }
            CASE(OP_SLIDE) {
                int n = static_cast<int8_t>(*pc++);
                S(n) = S(0);
                sp += n;
                NEXT();
            }
            CASE(OP_ROT) {
                int n = static_cast<int8_t>(*pc++);
                if (n > 1) {
                    Value top = S(0);
                    for (int i = 0; i < n - 1; ++i) S(i) = S(i + 1);
                    S(n - 1) = top;
                } else if (n < -1) {
                    int d = -n - 1;
                    Value deep = S(d);
                    for (int i = d; i > 0; --i) S(i) = S(i - 1);
                    S(0) = deep;
                }
                NEXT();
            }
            CASE(OP_NOP) NEXT();

            CASE(OP_JMP) {
                int32_t off = static_cast<int32_t>(*pc++);
                JUMP(off);
                NEXT();
            }
            CASE(OP_JTRUE)
            CASE(OP_JFALSE) {
                int32_t off = static_cast<int32_t>(*pc++);
                Value v = S(0);
                ++sp;
                bool t = v.tag == TAG_BOOLEAN ? v.u != 0 : to_boolean(interp, &v);
                if (t == (op == OP_JTRUE)) JUMP(off);
                NEXT();
            }
            CASE(OP_JTRUE_RAW)
            CASE(OP_JFALSE_RAW) {
                int32_t off = static_cast<int32_t>(*pc++);
                bool t = S(0).u != 0;
                ++sp;
                if (t == (op == OP_JTRUE_RAW)) JUMP(off);
                NEXT();
            }

            CASE(OP_ADD) {
                Value* a = &S(1);
                Value* b = &S(0);
                if (a->tag == TAG_INTEGER && b->tag == TAG_INTEGER) {
                    a->i = wrap_add(a->i, b->i);
                    ++sp;
                } else if (a->tag == TAG_FLOAT && b->tag == TAG_FLOAT) {
                    a->d += b->d;
                    ++sp;
                } else if (fast_float_arith(OP_ADD, a, b)) {
                    ++sp;
                } else {
                    // Both operands stay on the stack (rooted) while they convert.
                    SAVE();
                    bool concat = op_concat(interp, a, b);
                    if (!concat) op_add(interp, a, b);
                    ++sp;
                    if (concat) SAFEPOINT();
                }
                NEXT();
            }
            CASE(OP_SUB)
            CASE(OP_MUL) {
                Value* a = &S(1);
                Value* b = &S(0);
                if (a->tag == TAG_INTEGER && b->tag == TAG_INTEGER) {
                    a->i = op == OP_SUB ? wrap_sub(a->i, b->i) : wrap_mul(a->i, b->i);
                } else if (fast_float_arith(op, a, b)) {
                } else {
                    SAVE();
                    if (op == OP_SUB)
                        op_sub(interp, a, b);
                    else
                        op_mul(interp, a, b);
                }
                ++sp;
                NEXT();
            }
            CASE(OP_DIV) {
                if (!fast_float_arith(OP_DIV, &S(1), &S(0))) {
                    SAVE();
                    op_div(interp, &S(1), &S(0));
                }
                ++sp;
                NEXT();
            }
            CASE(OP_MOD) {
                SAVE();
                op_mod(interp, &S(1), &S(0));
                ++sp;
                NEXT();
            }
            CASE(OP_NEG) {
                if (S(0).tag == TAG_INTEGER) {
                    S(0).i = wrap_neg(S(0).i);
                } else {
                    SAVE();
                    op_neg(interp, &S(0));
                }
                NEXT();
            }
            CASE(OP_BITAND)
            CASE(OP_BITOR)
            CASE(OP_BITXOR) {
                SAVE();
                op_bitwise(interp, static_cast<int>(op), &S(1), &S(0));
                ++sp;
                NEXT();
            }
            CASE(OP_SHL)
            CASE(OP_SHR)
            CASE(OP_USHR) {
                SAVE();
                op_shift(interp, static_cast<int>(op), &S(1), &S(0));
                ++sp;
                NEXT();
            }
            CASE(OP_NOT) {
                Value v = S(0);
                S(0) = make_bool(!to_boolean(interp, &v));
                NEXT();
            }

            CASE(OP_EQ)
            CASE(OP_NE) {
                SAVE();
                bool eq = (S(1).tag == TAG_INTEGER && S(0).tag == TAG_INTEGER)
                              ? S(1).i == S(0).i
                              : loose_equals(interp, &S(1), &S(0));
                S(1) = make_bool(eq == (op == OP_EQ));
                ++sp;
                NEXT();
            }
            CASE(OP_STRICTEQ)
            CASE(OP_STRICTNE) {
                bool eq = strict_equals_inline(&S(1), &S(0));
                S(1) = make_bool(eq == (op == OP_STRICTEQ));
                ++sp;
                NEXT();
            }
            CASE(OP_LT)
            CASE(OP_LE)
            CASE(OP_GT)
            CASE(OP_GE) {
                Value* a = &S(1);
                Value* b = &S(0);
                double x, y;
                if (a->tag == TAG_INTEGER && b->tag == TAG_INTEGER) {
                    bool r = op == OP_LT   ? a->i < b->i
                             : op == OP_LE ? a->i <= b->i
                             : op == OP_GT ? a->i > b->i
                                           : a->i >= b->i;
                    *a = make_bool(r);
                } else if (number_pair(a, b, &x, &y) && x == x && y == y) {
                    bool r = op == OP_LT   ? x < y
                             : op == OP_LE ? x <= y
                             : op == OP_GT ? x > y
                                           : x >= y;
                    *a = make_bool(r);
                } else {
                    SAVE();
                    Relation rel = op == OP_LT   ? Relation::Less
                                   : op == OP_LE ? Relation::LessEqual
                                   : op == OP_GT ? Relation::Greater
                                                 : Relation::GreaterEqual;
                    Value r;
                    compare_values(interp, a, b, rel, &r);
                    *a = r;
                }
                ++sp;
                NEXT();
            }

            // ---- fused instructions (fused_ops.h): whole sequences on the fast path, else
            // the original first instruction (L_fused_fallback) ----
#define LOCAL(n) fp[-(static_cast<int32_t>(n) + kFrameHeader)]
            CASE(OP_F_CMPJ) {
                const uint32_t* at = pc - 1; // compare; jump off
                if (S(1).tag == TAG_INTEGER && S(0).tag == TAG_INTEGER) {
                    unsigned outcome = int_outcome(S(1).i, S(0).i);
                    sp += 2;
                    pc = at + 3;
                    if ((fused_jump_mask(at[0]) >> outcome) & 1) JUMP(static_cast<int32_t>(at[2]));
                    NEXT();
                }
                goto L_fused_fallback;
            }
            CASE(OP_F_LOADCMPJ) {
                const uint32_t* at = pc - 1; // LDLOCAL a; push b; compare; jump off
                const Value& a = LOCAL(at[1]);
                const uint32_t* w; // the compare
                Value b = fused_operand(at, fp, interp->consts, &w);
                if (a.tag == TAG_INTEGER && b.tag == TAG_INTEGER) {
                    pc = w + 3;
                    if ((fused_jump_mask(at[0]) >> int_outcome(a.i, b.i)) & 1)
                        JUMP(static_cast<int32_t>(w[2]));
                    NEXT();
                }
                goto L_fused_fallback;
            }
            CASE(OP_F_CASEJ) {
                // DUP; push k; STRICTEQ; JFALSE_RAW off: strict equality has no side effects,
                // so every value takes this path.
                const uint32_t* at = pc - 1;
                uint32_t kop = at[1] & 0xFF;
                Value k = fused_pushed(at + 1, kop, fp, interp->consts);
                const uint32_t* w = at + 1 + fused_push_words(kop);
                pc = w + 3;
                if (!strict_equals_inline(&S(0), &k)) JUMP(static_cast<int32_t>(w[2]));
                NEXT();
            }
            CASE(OP_F_SWITCH) {
                // The case tests of integer constants as one table lookup; no other value is
                // strictly equal to one of them, except a float of the same value.
                const uint32_t* at = pc - 1;
                const auto* table = reinterpret_cast<const SwitchTable*>(at + (at[0] >> 8));
                const Value& v = S(0);
                int32_t to = table->fallback;
                if (v.tag == TAG_INTEGER) {
                    uint64_t k = static_cast<uint64_t>(v.i) - static_cast<uint64_t>(table->low);
                    if (k < table->count) to = table->targets[k];
                } else if (v.tag == TAG_FLOAT && v.d >= table->low &&
                           v.d < double(int64_t(table->low) + table->count)) {
                    auto n = static_cast<int64_t>(v.d);
                    if (double(n) == v.d) to = table->targets[n - table->low];
                }
                pc = at;
                JUMP(to);
                NEXT();
            }
            CASE(OP_F_GETELEM2) {
                const uint32_t* at = pc - 1; // LDLOCAL|LDARG c; LDLOCAL k; GETELEM
                const Value& c = fused_variable(at, fp);
                Value out;
                if (array_fast_get(c, LOCAL(at[3]), &out)) {
                    PUSH(out);
                    pc = at + 5;
                    NEXT();
                }
                goto L_fused_fallback;
            }
            CASE(OP_F_GETELEM1) {
                const uint32_t* at = pc - 1; // LDLOCAL k; GETELEM
                if (array_fast_get(S(0), LOCAL(at[1]), &S(0))) {
                    pc = at + 3;
                    NEXT();
                }
                goto L_fused_fallback;
            }
            CASE(OP_F_SETELEM2) {
                const uint32_t* at = pc - 1; // LDLOCAL|LDARG c; LDLOCAL k; SETELEM
                const Value& c = fused_variable(at, fp);
                if (array_fast_set(c, LOCAL(at[3]), S(0))) {
                    ++sp;
                    pc = at + 5;
                    SAFEPOINT();
                    NEXT();
                }
                goto L_fused_fallback;
            }
            CASE(OP_F_ARITHST) {
                const uint32_t* at = pc - 1; // LDLOCAL a; push b; ADD|SUB; STLOCAL c
                const Value& a = LOCAL(at[1]);
                const uint32_t* w; // the ADD or SUB
                Value b = fused_operand(at, fp, interp->consts, &w);
                if (a.tag == TAG_INTEGER && b.tag == TAG_INTEGER) {
                    int64_t r = fused_subtracts(at[0]) ? wrap_sub(a.i, b.i) : wrap_add(a.i, b.i);
                    LOCAL(w[2]) = make_int(r);
                    pc = w + 3;
                    NEXT();
                }
                goto L_fused_fallback;
            }
        L_fused_fallback:
            // pc stands after the first word, as after fetching the original.
            op = fused_original(pc[-1]);
            goto* kDispatch[op];
#undef LOCAL

            CASE(OP_TYPEOF) {
                SAVE();
                const char* text = typeof_text(&S(0));
                Value s;
                make_string_ansi(interp, &s, text, std::strlen(text));
                S(0) = s;
                SAFEPOINT();
                NEXT();
            }

            CASE(OP_GETPROP) {
                uint32_t sym = *pc++;
                if (S(0).tag == TAG_OBJECT) {
                    if (PropSlot* slot = obj_find_own_small(S(0).obj, sym)) {
                        S(0) = slot->value;
                        NEXT();
                    }
                } else if (S(0).tag == TAG_ARRAY && sym == interp->array_length_sym) {
                    S(0) = make_int(static_cast<int64_t>(S(0).arr->length));
                    NEXT();
                }
                SAVE();
                Value r;
                get_member(interp, &S(0), sym, &r);
                S(0) = r;
                NEXT();
            }
            CASE(OP_SETPROP) {
                uint32_t sym = *pc++;
                SAVE();
                PropSlot* slot =
                    S(0).tag == TAG_OBJECT ? obj_find_own_small(S(0).obj, sym) : nullptr;
                if (slot)
                    slot->value = S(1);
                else
                    set_member(interp, &S(0), sym, S(1));
                sp += 2;
                SAFEPOINT();
                NEXT();
            }
            CASE(OP_GETELEM) {
                if (array_fast_get(S(1), S(0), &S(1))) {
                    ++sp;
                    NEXT();
                }
                SAVE();
                Value r;
                get_element(interp, &S(1), &S(0), &r);
                S(1) = r;
                ++sp;
                NEXT();
            }
            CASE(OP_SETELEM) {
                if (array_fast_set(S(1), S(0), S(2))) {
                    sp += 3;
                    SAFEPOINT();
                    NEXT();
                }
                SAVE();
                set_element(interp, &S(1), &S(0), S(2));
                sp += 3;
                SAFEPOINT();
                NEXT();
            }
            CASE(OP_DELPROP) {
                uint32_t sym = *pc++;
                SAVE();
                delete_member(interp, &S(0), sym);
                S(0) = make_undefined();
                NEXT();
            }
            CASE(OP_DELELEM) {
                SAVE();
                delete_element(interp, &S(1), &S(0));
                S(1) = make_undefined();
                ++sp;
                NEXT();
            }
            CASE(OP_ENUMGET) {
                SAVE();
                enum_get(interp, &S(1), &S(0));
                NEXT();
            }

            CASE(OP_CALL) {
                check_arg_block(interp, &S(1), sp, fp, pc);
            call_value_on_top: // also the fallback of OP_CALLWITH
                Value f = S(0);
                S(0) = make_null();
                if (f.tag == TAG_FUNCTION) {
                    enter_frame(interp, sp, fp, pc, f.fn);
                } else if (f.tag == TAG_NATIVE && f.nat->cls && f.nat->cls->call) {
                    SAVE();
                    Value r;
                    r.tag = TAG_UNDEFINED;
                    f.nat->cls->call(interp, f.nat->cls, f.nat->data, &r, &S(1));
                    PUSH(r);
                    // Natives allocate too: a loop whose garbage comes only from calls such as
                    // String(n) must reach a collection.
                    SAFEPOINT();
                } else {
                    SAVE();
                    print_warning(interp, "Warning: call a undefined function");
                    PUSH(make_undefined());
                }
                NEXT();
            }
            CASE(OP_CALLMETHOD) {
                uint32_t sym = *pc++;
                check_arg_block(interp, &S(1), sp, fp, pc);
                SAVE();
                Value r;
                switch (resolve_method(interp, S(0), sym, &S(1), &r, MethodLookup::Receiver)) {
                case MethodResult::Value:
                    PUSH(r);
                    SAFEPOINT();
                    break;
                case MethodResult::Function: enter_frame(interp, sp, fp, pc, r.fn); break;
                case MethodResult::Unknown:
                    print_warningf(interp, "Warning: unknown method \"%s\"",
                                   symbol_name(interp, sym));
                    PUSH(make_undefined());
                    break;
                }
                NEXT();
            }
            CASE(OP_NEW) {
                Value c = S(0);
                // An array literal passes its element count negated: the Array class
                // reads it so, every other constructor gets the plain count.
                bool literal = S(1).tag == TAG_INTEGER && S(1).i < 0;
                if (literal) S(1).i = wrap_neg(S(1).i);
                check_arg_block(interp, &S(1), sp, fp, pc);
                SAVE();
                if (c.tag == TAG_FUNCTION) {
                    FunctionRec* rec = c.fn;
                    if (!rec->props) {
                        PropTable* props = obj_new(interp);
                        NativeClass* object_class = interp->classes[TAG_OBJECT];
                        obj_put(interp, props, SYM_PROTO,
                                object_class ? make_object(object_class->prototype) : make_null());
                        rec->props = props;
                    }
                    PropTable* self_obj = obj_new(interp);
                    obj_put(interp, self_obj, SYM_PROTO, make_object(rec->props));
                    S(0) = make_object(self_obj);
                    SAFEPOINT();
                    enter_frame(interp, sp, fp, pc, rec);
                    NEXT();
                }
                NativeClass* cls = c.tag == TAG_NATIVE
                                       ? c.nat->cls
                                       : (c.tag < kTagCount ? interp->classes[c.tag] : nullptr);
                if (cls && cls->construct) {
                    Value made;
                    made.tag = TAG_UNDEFINED;
                    if (literal && cls == interp->classes[TAG_ARRAY]) S(1).i = -S(1).i;
                    cls->construct(interp, cls, &S(1), &made);
                    S(0) = made;
                    PUSH(make_undefined());
                } else {
                    print_warning(interp, "Warning: invalid constructor");
                    PUSH(make_null());
                }
                SAFEPOINT();
                NEXT();
            }

            CASE(OP_RET) {
                Value r = S(0);
                uint64_t info = fp[-1].raw;
                drop_frame_records(interp, owner, fp);
                if (uint32_t m = static_cast<uint32_t>(info >> 32)) {
                    int64_t k = uint32_t(info);
                    Value* from = sp + 1;
                    size_t count = static_cast<size_t>(fp + k - from + 1);
                    std::memmove(from + m, from, count * sizeof(Value));
                    sp += m;
                    fp += m;
                }
                Value* caller = fp[0].frame;
                if (!caller) {
                    S(0) = r;
                    SAVE();
                    finish_run(interp, fp, sp);
                    interp->result = r;
                    return;
                }
                const uint32_t* back = static_cast<const uint32_t*>(fp[-3].p);
                interp->frame_functions.pop_back();
                fp[0] = r;
                sp = fp - 1;
                pc = back;
                fp = caller;
                NEXT();
            }
            CASE(OP_HALT) {
                // A function whose code ends without a value halts with undefined.
                Value r = (sp + 1 <= fp - kFrameHeader) ? S(0) : make_undefined();
                if (r.tag == TAG_FRAME || r.tag == TAG_ARGINFO) r = make_undefined();
                SAVE();
                finish_run(interp, fp, sp);
                interp->result = r;
                return;
            }
            CASE(OP_SUSPEND) // never compiled; not an instruction to run
            CASE(bad) {
                RAISE("Unimplemented Kelpo Script bytecode");
            }
            CASE(caught) {
                CatchLanding at = land_in_catch(interp);
                sp = at.sp, fp = at.fp, pc = at.pc;
                NEXT();
            }

            CASE(OP_TRY) {
                int32_t off = static_cast<int32_t>(*pc++);
                SAVE();
                CatchRecord& rec = interp->catches.push(interp);
                rec.saved_sp = sp;
                rec.saved_fp = fp;
                rec.saved_pc = pc;
                rec.catch_offset = off;
                rec.owner = owner;
                rec.frame_functions = interp->frame_functions.size();
                NEXT();
            }
            CASE(OP_UNTRY) {
                int n = static_cast<int8_t>(*pc++);
                for (; n > 0; --n) {
                    CatchRecord* rec = interp->catches.innermost();
                    if (!rec || !rec->saved_sp || rec->owner != owner) break;
                    interp->catches.pop();
                }
                NEXT();
            }
            CASE(OP_THROW) {
                Value v = S(0);
                SAVE();
                CatchRecord* rec = interp->catches.innermost();
                if (rec && rec->saved_sp) {
                    rec->thrown = v;
                    if (rec->owner == owner) goto L_caught; // a try of this run: no unwinding
                } else {
                    Value s;
                    to_string(interp, &v, &s);
                    std::string text = string_to_std(&s);
                    set_message(interp, "%.1023s", text.c_str());
                }
                throw Unwind{};
            }

            CASE(OP_WITH) {
                SAVE();
                append_with(interp, fp, S(0));
                ++sp;
                NEXT();
            }
            CASE(OP_UNWITH) {
                int n = static_cast<int8_t>(*pc++);
                WithList* list = frame_with(fp);
                if (list && n > 0 && list->count >= uint32_t(n)) list->count -= uint32_t(n);
                NEXT();
            }
            CASE(OP_LOADNAME) {
                uint32_t sym = *pc++;
                SAVE();
                Value r;
                bool found = false;
                if (WithList* list = frame_with(fp))
                    for (uint32_t i = 0; i < list->count && !found; ++i)
                        found = get_property(interp, &list->values[i], sym, &r, sp, pc) != 0;
                if (!found) {
                    r = interp->globals[sym];
                    if (r.tag == TAG_UNDEFINED) {
                        r.raw = 0;
                        warn_undefined_variable(interp, sym);
                    }
                }
                PUSH(r);
                NEXT();
            }
            CASE(OP_STORENAME) {
                uint32_t sym = *pc++;
                Value v = S(0);
                if (v.tag == TAG_UNDEFINED) v.raw = 0;
                SAVE();
                bool stored = false;
                if (WithList* list = frame_with(fp)) {
                    for (uint32_t i = 0; i < list->count && !stored; ++i) {
                        stored = put_property(interp, &list->values[i], sym, v, sp, pc) != 0;
                        if (!stored) gc_safepoint(interp, fp, sp);
                    }
                }
                if (!stored) interp->globals[sym] = v;
                ++sp;
                NEXT();
            }
            CASE(OP_DELNAME) {
                uint32_t sym = *pc++;
                SAVE();
                if (WithList* list = frame_with(fp)) {
                    for (uint32_t i = 0; i < list->count; ++i) {
                        Value& e = list->values[i];
                        Value found;
                        if (e.tag == TAG_OBJECT && obj_get(interp, e.obj, sym, &found)) {
                            obj_delete(interp, e.obj, sym);
                            break;
                        }
                    }
                }
                S(0) = make_undefined();
                NEXT();
            }
            CASE(OP_CALLWITH) {
                uint32_t sym = *pc++;
                check_arg_block(interp, &S(1), sp, fp, pc);
                SAVE();
                if (WithList* list = frame_with(fp)) {
                    for (uint32_t i = 0; i < list->count; ++i) {
                        Value e = list->values[i];
                        Value r;
                        switch (
                            resolve_method(interp, e, sym, &S(1), &r, MethodLookup::WithEntry)) {
                        case MethodResult::Value:
                            PUSH(r);
                            SAFEPOINT();
                            NEXT();
                        case MethodResult::Function:
                            S(0) = e;
                            enter_frame(interp, sp, fp, pc, r.fn);
                            NEXT();
                        case MethodResult::Unknown:
                            if (e.tag == TAG_NATIVE) SAFEPOINT();
                            break;
                        }
                    }
                }
                // Nothing in scope answered: call f as an ordinary call.
                goto call_value_on_top;
            }

            CASE(OP_DISPOSEGLOBAL) {
                SAVE();
                dispose_instance(interp, &interp->globals[*pc++]);
                S(0) = make_undefined();
                NEXT();
            }
            CASE(OP_DISPOSELOCAL) {
                SAVE();
                dispose_instance(interp, &fp[-(static_cast<int32_t>(*pc++) + kFrameHeader)]);
                S(0) = make_undefined();
                NEXT();
            }
            CASE(OP_DISPOSEARG) {
                SAVE();
                dispose_instance(interp, &fp[static_cast<int32_t>(*pc++) + 1]);
                S(0) = make_undefined();
                NEXT();
            }
        } catch (const Unwind&) {
            // A throw or runtime error lands here; it is ours when the innermost record is a
            // try of this run. Otherwise it belongs to an outer record.
            if (interp->stopping || !caught_in_run(interp, owner)) throw; // a stop goes past
            CatchLanding at = land_in_catch(interp);
            sp = at.sp, fp = at.fp, pc = at.pc;
        }
    }
#undef S
#undef PUSH
#undef SAVE
#undef SAFEPOINT
#undef JUMP
#undef RAISE
#undef NEXT
}

} // namespace kelpo
