#include "compiler/codegen.h"

#include <algorithm>

#include "compiler/diagnostics.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

constexpr uint32_t kMaxS8 = 127;
constexpr uint32_t kMaxLocals = 32767; // LOCALS and the local slot operands are 16-bit
constexpr uint32_t kMaxParameters = kMaxS8 - 2;
constexpr size_t kMaxName = 255; // names in the image's constant section

} // namespace

CodeGenerator::Depth::Depth(CodeGenerator& gen) : gen_(gen) {
    if (gen_.depth_ >= kMaxDepth) gen_.error("nesting too deep");
    ++gen_.depth_;
}

CodeGenerator::CodeGenerator(InstructionList& list, Diagnostics& diagnostics)
    : list_(list), diagnostics_(diagnostics) {
    scopes_.push_back(std::make_unique<Scope>(nullptr));
    root_ = scope_ = scopes_.back().get();
}

CodeGenerator::~CodeGenerator() = default;

// ---------------------------------------------------------------------------------------
// Emission

void CodeGenerator::error(const char* text) {
    diagnostics_.error(line_, text);
}

Instruction* CodeGenerator::emit(int32_t opcode) {
    Instruction* r = list_.append(opcode, line_);
    if (!r) error("function too large");
    if (repeating_ > 0) {
        repeated_bytes_ += r->size;
        if (repeated_bytes_ > kMaxRepeatedBytes &&
            repeated_bytes_ > kMaxRepeatFactor * (list_.code_bytes() - repeated_bytes_))
            error("function too large: finally statements and compound assignments repeat too "
                  "much code");
    }
    return r;
}

Instruction* CodeGenerator::emit_int(int32_t opcode, int64_t operand) {
    Instruction* r = emit(opcode);
    r->kind = OperandKind::Integer;
    r->integer = operand;
    return r;
}

Instruction* CodeGenerator::emit_name(int32_t opcode, std::string_view name) {
    if (name.size() > kMaxName) error("identifier too long");
    Instruction* r = emit(opcode);
    r->kind = OperandKind::String;
    list_.set_text(r, name);
    return r;
}

Instruction* CodeGenerator::emit_function_start(std::string_view name) {
    Instruction* start = emit(kFunctionStart);
    start->kind = OperandKind::String;
    list_.set_text(start, name);
    return start;
}

void CodeGenerator::emit_jump(int32_t opcode, Instruction* label) {
    Instruction* r = emit(opcode);
    r->kind = OperandKind::Label;
    r->target = label;
}

void CodeGenerator::emit_cond_jump(bool when_true, const Node* condition, Instruction* label) {
    bool raw = condition->type == StaticType::Boolean;
    emit_jump(when_true ? (raw ? OP_JTRUE_RAW : OP_JTRUE) : (raw ? OP_JFALSE_RAW : OP_JFALSE),
              label);
}

void CodeGenerator::emit_push_int(int64_t value) {
    switch (value) {
    case 0: emit(OP_PUSH0); break;
    case 1: emit(OP_PUSH1); break;
    case 2: emit(OP_PUSH2); break;
    case 3: emit(OP_PUSH3); break;
    default: emit_int(OP_PUSHINT, static_cast<int32_t>(value)); break;
    }
}

void CodeGenerator::emit_integer_constant(int64_t value) {
    if (value >= 0 && value <= 3) {
        emit_push_int(value);
        return;
    }
    emit_int(OP_PUSHCONST, value);
}

// Counts above what one signed-byte operand holds are split over several instructions;
// each of these instructions composes (SLIDE a; SLIDE b is SLIDE a+b).
void CodeGenerator::emit_chunked(int32_t opcode, uint32_t n) {
    while (n > 0) {
        uint32_t part = std::min(n, kMaxS8);
        emit_int(opcode, part);
        n -= part;
    }
}

void CodeGenerator::emit_slide(uint32_t n) {
    emit_chunked(OP_SLIDE, n);
}

void CodeGenerator::emit_drop(uint32_t n) {
    if (n == 1)
        emit(OP_POP);
    else
        emit_chunked(OP_DROP, n);
}

Instruction* CodeGenerator::new_label() {
    Instruction* label = list_.new_label();
    if (!label) error("function too large");
    return label;
}

void CodeGenerator::place(Instruction* label) {
    list_.place(label);
}

// ---------------------------------------------------------------------------------------
// Variables

void CodeGenerator::open_scope() {
    scopes_.push_back(std::make_unique<Scope>(scope_));
    scope_ = scopes_.back().get();
}

void CodeGenerator::close_scope() {
    scope_ = scope_->parent();
}

uint32_t CodeGenerator::declare_local(const std::string& name, uint32_t line) {
    if (scope_->counter() >= kMaxLocals) error("too many local variables");
    uint32_t slot = scope_->declare_local(name, line);
    locals_used_ = std::max(locals_used_, slot + 1);
    return slot;
}

bool CodeGenerator::inside_with() const {
    return std::any_of(contexts_.begin(), contexts_.end(),
                       [](const JumpContext& c) { return c.withs > 0; });
}

CodeGenerator::Resolved CodeGenerator::resolve(const std::string& name) {
    if (Variable* v = scope_->lookup(name))
        return {v->kind == VarKind::Argument ? Access::Argument : Access::Local, v->slot};
    // Generated function names ("@F_n") are globals no with-object can shadow.
    if (inside_with() && name[0] != '@') return {Access::Name, 0};
    return {Access::Global, 0};
}

void CodeGenerator::load_variable(const std::string& name) {
    Resolved r = resolve(name);
    switch (r.access) {
    case Access::Argument: emit_int(OP_LDARG, r.slot); break;
    case Access::Local: emit_int(OP_LDLOCAL, r.slot); break;
    case Access::Global: emit_name(OP_LDGLOBAL, name); break;
    case Access::Name: emit_name(OP_LOADNAME, name); break;
    }
}

void CodeGenerator::store_variable(const std::string& name) {
    Resolved r = resolve(name);
    switch (r.access) {
    case Access::Argument: emit_int(OP_STARG, r.slot); break;
    case Access::Local: emit_int(OP_STLOCAL, r.slot); break;
    case Access::Global: emit_name(OP_STGLOBAL, name); break;
    case Access::Name: emit_name(OP_STORENAME, name); break;
    }
}

// ---------------------------------------------------------------------------------------
// Functions and the top-level code

void CodeGenerator::generate_function(const FunctionNode& fn) {
    Depth depth(*this);
    line_ = fn.line;
    if (fn.parameters.size() > kMaxParameters) error("too many parameters");
    if (fn.internal_name.size() > kMaxName) error("identifier too long");
    function_name_ = fn.internal_name;
    locals_used_ = 0;
    repeated_bytes_ = 0;
    contexts_.assign(1, JumpContext{});
    pending_labels_.clear();
    // Nothing refers to the function's scopes once it is generated.
    const size_t scopes_before = scopes_.size();
    scope_ = root_;
    open_scope();
    for (size_t i = 0; i < fn.parameters.size(); ++i)
        scope_->declare_argument(fn.parameters[i]->name, static_cast<uint32_t>(i + 2),
                                 fn.parameters[i]->line);

    emit_function_start(fn.internal_name);
    emit_int(OP_LDARG, 1);
    emit(OP_ADD2);
    emit_int(OP_ADJARGS, static_cast<int64_t>(fn.parameters.size() + 2));

    uint32_t formula = locals_needed(fn.body) + (fn.uses_arguments ? 1 : 0);
    Instruction* locals = emit_int(OP_LOCALS, 0);
    if (fn.uses_arguments) generate_arguments_object(fn, declare_local("arguments", fn.line));
    statements(fn.body);
    line_ = fn.body.empty() ? fn.line : fn.body.back()->line;
    emit(OP_PUSHUNDEF);
    emit(OP_RET);
    close_scope();
    scopes_.resize(scopes_before);
    finish_locals(locals, formula);
}

// `arguments`: a plain object holding the arguments under 0 .. argc-1, with "length" and
// "callee".
void CodeGenerator::generate_arguments_object(const FunctionNode& fn, uint32_t slot) {
    emit(OP_PUSH0);
    emit_name(OP_LDGLOBAL, "Object");
    emit(OP_NEW);
    emit(OP_SWAP);
    emit_int(OP_SLIDE, 2);
    emit_int(OP_STLOCAL, slot);
    emit(OP_PUSH0);
    Instruction* loop = new_label();
    Instruction* done = new_label();
    place(loop);
    emit(OP_DUP);
    emit_int(OP_LDARG, 1);
    emit(OP_GE);
    emit_jump(OP_JTRUE_RAW, done);
    emit(OP_DUP);
    emit(OP_DUP);
    emit(OP_ADD2);
    emit(OP_ARGSLOT);
    emit(OP_SWAP);
    emit_int(OP_LDLOCAL, slot);
    emit(OP_SWAP);
    emit(OP_SETELEM);
    emit(OP_INC);
    emit_jump(OP_JMP, loop);
    place(done);
    emit_int(OP_LDLOCAL, slot);
    emit_name(OP_SETPROP, "length");
    emit_name(OP_LDGLOBAL, fn.internal_name);
    emit_int(OP_LDLOCAL, slot);
    emit_name(OP_SETPROP, "callee");
}

void CodeGenerator::generate_main(const std::vector<Node*>& list) {
    line_ = list.front()->line;
    function_name_ = ".main";
    locals_used_ = 0;
    repeated_bytes_ = 0;
    contexts_.assign(1, JumpContext{});
    pending_labels_.clear();
    scope_ = root_;
    emit_function_start(".main");
    uint32_t formula = locals_needed(list);
    Instruction* locals = emit_int(OP_LOCALS, 0);
    last_statement_pop_ = nullptr;
    statements(list);
    // The value of a final expression statement is the script's result.
    if (last_statement_pop_ && list_.tail() == last_statement_pop_)
        list_.remove(last_statement_pop_);
    else
        emit(OP_PUSHUNDEF);
    finish_locals(locals, formula);
}

// LOCALS takes the count the sizing rule gives, or more when the code uses more slots;
// without locals the instruction goes.
void CodeGenerator::finish_locals(Instruction* locals, uint32_t formula) {
    uint32_t n = std::max(formula, locals_used_);
    if (n > kMaxLocals) {
        line_ = locals->line;
        error("too many local variables");
    }
    if (n == 0) {
        list_.remove(locals);
        return;
    }
    locals->integer = n;
}

// ---------------------------------------------------------------------------------------
// Jumps out of statements

size_t CodeGenerator::push_context(JumpContext context) {
    contexts_.push_back(std::move(context));
    return contexts_.size() - 1;
}

void CodeGenerator::pop_context() {
    contexts_.pop_back();
}

void CodeGenerator::flush_exit(uint32_t withs, uint32_t trys, uint32_t values) {
    if (withs > 0) emit_chunked(OP_UNWITH, withs);
    if (trys > 0) emit_chunked(OP_UNTRY, trys);
    if (values > 0) emit_drop(values);
}

// Undoes, from the innermost record down to `target`, what the records hold: with-scopes,
// catch records and operand values (a switch's discriminant or a for-in's state only when
// the jump leaves that statement). A protected region with a `finally` statement has it run
// on the way out. A return keeps the operand values (RET discards the frame) and needs no
// UNWITH after the last `finally`.
void CodeGenerator::leave_contexts(size_t target, bool returning) {
    uint32_t withs = 0, trys = 0, values = 0;
    for (size_t i = contexts_.size(); i-- > target;) {
        const JumpContext& c = contexts_[i];
        withs += c.withs;
        trys += c.trys;
        if (!returning) values += c.region_values + (i != target ? c.own_values : 0);
        if (c.finally_stmt) {
            flush_exit(withs, trys, values);
            withs = trys = values = 0;
            run_finally_copy(i);
        }
    }
    flush_exit(returning ? 0 : withs, trys, values);
}

// A copy of a try statement's `finally` statement, generated as if it stood after the try
// statement: the records of the region and inside it are out of view while it is generated.
void CodeGenerator::run_finally_copy(size_t region) {
    const Node* finally_stmt = contexts_[region].finally_stmt;
    Scope* try_scope = contexts_[region].scope;
    std::vector<JumpContext> inner(std::make_move_iterator(contexts_.begin() + region),
                                   std::make_move_iterator(contexts_.end()));
    contexts_.resize(region);
    Scope* saved_scope = scope_;
    std::vector<std::string> saved_labels = std::move(pending_labels_);
    pending_labels_.clear();
    uint32_t saved_line = line_;
    // Slots above those in use where the jump stands, so that nothing live is overwritten.
    scopes_.push_back(std::make_unique<Scope>(try_scope, scope_->counter()));
    scope_ = scopes_.back().get();

    {
        Repeat repeat(*this);
        statement(finally_stmt);
    }

    scope_ = saved_scope;
    line_ = saved_line;
    pending_labels_ = std::move(saved_labels);
    for (JumpContext& c : inner) contexts_.push_back(std::move(c));
}

} // namespace kelpo
