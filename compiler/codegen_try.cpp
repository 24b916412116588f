// try / catch / finally. While the catch clauses and the finally statement run, the operand
// stack holds two values for the statement: an exception and a flag that tells whether it is
// still pending. The finally point always receives "exception flag":
//
//       TRY C; body; UNTRY 1; PUSHUNDEF; PUSHFALSE; JMP F
//   C:  (the thrown value is pushed)
//       without catch clauses: PUSHTRUE, into F
//       with catch clauses:    PUSHFALSE; SWAP; TRY X        (flag below the exception)
//         clause i: E_i: DUP; STLOCAL v
//                   [conditional: TRY M_i; cond; UNTRY 1; JFALSE E_next; JMP B_i;
//                                 M_i: POP; JMP E_next]
//                   B_i: SWAP; POP; PUSHTRUE; SWAP; body; JMP Z
//         Z: UNTRY 1; SWAP; JTRUE_RAW H; PUSHTRUE; JMP F
//         H: PUSHFALSE; JMP F                  (handled: nothing pending)
//         X: SLIDE 2; PUSHTRUE                 (a clause threw: that exception is pending)
//   F:  finally statement; JFALSE_RAW Out; THROW
//   Out: POP
//
// Every path reaches F and Out with the same stack depth. Jumps out of the body, a clause or
// the finally statement drop what the region holds and run the finally statement first.
#include "compiler/codegen.h"
#include "runtime/opcodes.h"

namespace kelpo {

void CodeGenerator::try_statement(const TryNode& node) {
    Instruction* catch_entry = new_label();
    Instruction* finally_label = new_label();
    Instruction* out = new_label();

    line_ = node.line;
    emit_jump(OP_TRY, catch_entry);
    JumpContext body_region;
    body_region.trys = 1;
    body_region.finally_stmt = node.finally_stmt;
    body_region.scope = scope_;
    push_context(std::move(body_region));
    statement(node.body);
    pop_context();
    line_ = node.body_end_line;
    emit_int(OP_UNTRY, 1);
    emit(OP_PUSHUNDEF);
    emit(OP_PUSHFALSE);
    emit_jump(OP_JMP, finally_label);

    place(catch_entry);
    if (node.catches.empty())
        emit(OP_PUSHTRUE);
    else
        catch_clauses(node, finally_label);

    place(finally_label);
    if (node.finally_stmt) {
        JumpContext finally_region;
        finally_region.region_values = 2;
        finally_region.scope = scope_;
        push_context(std::move(finally_region));
        statement(node.finally_stmt);
        pop_context();
    }
    line_ = node.clauses_end_line;
    emit_jump(OP_JFALSE_RAW, out);
    emit(OP_THROW);
    place(out);
    emit(OP_POP);
}

void CodeGenerator::catch_clauses(const TryNode& node, Instruction* finally_label) {
    Instruction* clause_throw = new_label(); // X
    Instruction* clauses_end = new_label();  // Z
    Instruction* handled = new_label();      // H
    const size_t n = node.catches.size();
    std::vector<Instruction*> entry(n);
    for (size_t i = 0; i < n; ++i) entry[i] = new_label();

    line_ = node.catches.front().line;
    emit(OP_PUSHFALSE);
    emit(OP_SWAP);
    emit_jump(OP_TRY, clause_throw);
    JumpContext region;
    region.trys = 1;
    region.region_values = 2;
    region.finally_stmt = node.finally_stmt;
    region.scope = scope_;
    push_context(std::move(region));

    for (size_t i = 0; i < n; ++i) {
        const CatchClause& clause = node.catches[i];
        Instruction* next = i + 1 < n ? entry[i + 1] : clauses_end;
        line_ = clause.line;
        place(entry[i]);
        open_scope();
        uint32_t slot = declare_local(clause.variable, clause.line);
        emit(OP_DUP);
        emit_int(OP_STLOCAL, slot);
        if (clause.condition) {
            Instruction* condition_threw = new_label(); // M
            Instruction* body = new_label();            // B
            emit_jump(OP_TRY, condition_threw);
            expression(clause.condition);
            line_ = clause.line;
            emit_int(OP_UNTRY, 1);
            emit_cond_jump(false, clause.condition, next);
            emit_jump(OP_JMP, body);
            place(condition_threw);
            emit(OP_POP);
            emit_jump(OP_JMP, next);
            place(body);
        }
        emit(OP_SWAP);
        emit(OP_POP);
        emit(OP_PUSHTRUE);
        emit(OP_SWAP);
        statement(clause.body);
        line_ = clause.end_line;
        emit_jump(OP_JMP, clauses_end);
        close_scope();
    }
    pop_context();

    line_ = node.clauses_end_line;
    place(clauses_end);
    emit_int(OP_UNTRY, 1);
    emit(OP_SWAP);
    emit_jump(OP_JTRUE_RAW, handled);
    emit(OP_PUSHTRUE);
    emit_jump(OP_JMP, finally_label);
    place(handled);
    emit(OP_PUSHFALSE);
    emit_jump(OP_JMP, finally_label);
    place(clause_throw);
    emit_int(OP_SLIDE, 2);
    emit(OP_PUSHTRUE);
}

} // namespace kelpo
