// Statements: each leaves the operand stack as it found it.
#include <algorithm>

#include "compiler/codegen.h"
#include "compiler/diagnostics.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

// These four kinds are the statements that take a JumpContext with a continue label and collect
// pending labels.
bool is_loop(NodeKind kind) {
    return kind == NodeKind::While || kind == NodeKind::DoWhile || kind == NodeKind::For ||
           kind == NodeKind::ForIn;
}

} // namespace

void CodeGenerator::statements(const std::vector<Node*>& list) {
    for (const Node* s : list) statement(s);
}

// A statement leaves the stack as it found it; Depth counts this level against kMaxDepth for as
// long as the call lasts.
void CodeGenerator::statement(const Node* node) {
    Depth depth(*this);
    line_ = node->line;
    // Labels written directly on a loop go to that loop; any other statement drops them.
    if (node->kind != NodeKind::Labelled && !is_loop(node->kind)) pending_labels_.clear();
    switch (node->kind) {
    case NodeKind::ExprStmt:
        expression(node->as<ValueStmtNode>().value);
        line_ = node->line;
        // The expression's value is dropped; the POP is kept in last_statement_pop_.
        last_statement_pop_ = emit(OP_POP);
        break;
    case NodeKind::Block: block(node->as<BlockNode>()); break;
    case NodeKind::Var: var_statement(node->as<VarNode>()); break;
    case NodeKind::If: if_statement(node->as<IfNode>()); break;
    case NodeKind::While: while_statement(node->as<LoopNode>()); break;
    case NodeKind::DoWhile: do_statement(node->as<LoopNode>()); break;
    case NodeKind::For: for_statement(node->as<ForNode>()); break;
    case NodeKind::ForIn: for_in_statement(node->as<ForInNode>()); break;
    case NodeKind::With: with_statement(node->as<WithNode>()); break;
    case NodeKind::Break:
    case NodeKind::Continue: jump_statement(node->as<JumpNode>()); break;
    case NodeKind::Return: return_statement(node->as<ValueStmtNode>()); break;
    case NodeKind::Throw:
        expression(node->as<ValueStmtNode>().value);
        line_ = node->line;
        emit(OP_THROW);
        break;
    case NodeKind::Labelled: labelled_statement(node->as<LabelledNode>()); break;
    case NodeKind::Switch: switch_statement(node->as<SwitchNode>()); break;
    case NodeKind::Try: try_statement(node->as<TryNode>()); break;
    case NodeKind::NestedFunction: {
        // The inner function becomes a property of the enclosing function object.
        const auto& nf = node->as<NestedFunctionNode>();
        // Two globals are loaded, the inner function's internal name and then the enclosing
        // function's name, so SETPROP finds the enclosing object on top with the inner function
        // beneath it.
        emit_name(OP_LDGLOBAL, nf.internal_name);
        emit_name(OP_LDGLOBAL, nf.enclosing_name);
        emit_name(OP_SETPROP, nf.declared_name);
        break;
    }
    default: break; // empty statements and top-level function declarations
    }
}

void CodeGenerator::block(const BlockNode& node) {
    // Locals declared in the block belong to a scope that ends with the block.
    open_scope();
    statements(node.statements);
    close_scope();
}

void CodeGenerator::var_statement(const VarNode& node) {
    for (const VarDeclNode* decl : node.declarations) {
        line_ = decl->line;
        // Top-level declarations store to globals by name; everywhere else each name gets a local
        // slot.
        if (node.top_level) {
            // Top-level variables are globals; a declaration alone does nothing.
            if (!decl->initializer) continue;
            expression(decl->initializer);
            line_ = decl->line;
            emit_name(OP_STGLOBAL, decl->name);
            continue;
        }
        // A slot is declared even when there is no initializer; without one, no store is emitted.
        uint32_t slot = declare_local(decl->name, decl->line);
        if (decl->initializer) {
            expression(decl->initializer);
            line_ = decl->line;
            emit_int(OP_STLOCAL, slot);
        }
    }
}

void CodeGenerator::if_statement(const IfNode& node) {
    // Without an else branch one label suffices: a false condition skips only the then branch.
    Instruction* otherwise = new_label();
    expression(node.condition);
    line_ = node.line;
    emit_cond_jump(false, node.condition, otherwise);
    statement(node.then_stmt);
    if (node.else_stmt) {
        Instruction* end = new_label();
        emit_jump(OP_JMP, end);
        place(otherwise);
        statement(node.else_stmt);
        place(end);
    } else {
        place(otherwise);
    }
}

JumpContext CodeGenerator::loop_context(Instruction* break_label, Instruction* continue_label) {
    JumpContext c;
    c.break_label = break_label;
    c.continue_label = continue_label;
    // The labels written on this loop move into its record; clearing afterwards leaves
    // pending_labels_ empty for later statements.
    c.loop_labels = std::move(pending_labels_);
    pending_labels_.clear();
    return c;
}

void CodeGenerator::while_statement(const LoopNode& node) {
    Instruction* top = new_label();
    Instruction* end = new_label();
    // continue returns to top and so tests the condition again; break goes past the loop.
    push_context(loop_context(end, top));
    place(top);
    expression(node.condition);
    line_ = node.line;
    emit_cond_jump(false, node.condition, end);
    statement(node.body);
    line_ = node.line;
    emit_jump(OP_JMP, top);
    place(end);
    pop_context();
}

void CodeGenerator::do_statement(const LoopNode& node) {
    Instruction* top = new_label();
    Instruction* test = new_label();
    Instruction* end = new_label();
    // continue goes to the condition test, not to top, so a continue inside the body still
    // evaluates the condition.
    push_context(loop_context(end, test));
    place(top);
    statement(node.body);
    place(test);
    expression(node.condition);
    line_ = node.line;
    // A true condition jumps back to the body; a false one falls through to end.
    emit_cond_jump(true, node.condition, top);
    place(end);
    pop_context();
}

void CodeGenerator::for_statement(const ForNode& node) {
    // The record is made first so it takes the loop's pending labels; its labels are filled in
    // once they exist.
    JumpContext context = loop_context(nullptr, nullptr);
    bool scoped = !node.declarations.empty();
    if (scoped) {
        // The scope opens before the declarations and closes only after the loop's record is
        // popped, so declared locals live for the whole loop.
        open_scope();
        for (const VarDeclNode* decl : node.declarations) {
            line_ = decl->line;
            uint32_t slot = declare_local(decl->name, decl->line);
            if (decl->initializer) {
                expression(decl->initializer);
                line_ = decl->line;
                emit_int(OP_STLOCAL, slot);
            }
        }
    } else if (node.initializer) {
        expression(node.initializer);
        // An initializer expression's value is discarded, as an expression statement's is.
        line_ = node.line;
        emit(OP_POP);
    }
    Instruction* top = new_label();
    Instruction* next = new_label();
    Instruction* end = new_label();
    context.break_label = end;
    // continue goes to next, so the update runs before the condition is tested again.
    context.continue_label = next;
    push_context(std::move(context));
    place(top);
    if (node.condition) {
        expression(node.condition);
        line_ = node.line;
        emit_cond_jump(false, node.condition, end);
    } else {
        line_ = node.line;
        // Without a condition a constant true is tested by the raw jump to end.
        emit(OP_PUSHTRUE);
        emit_jump(OP_JFALSE_RAW, end);
    }
    statement(node.body);
    place(next);
    if (node.update) {
        expression(node.update);
        line_ = node.line;
        emit(OP_POP);
    }
    line_ = node.line;
    emit_jump(OP_JMP, top);
    place(end);
    pop_context();
    if (scoped) close_scope();
}

// The stack holds the object and the next index while the body runs; ENUMGET turns a copy
// of the pair into the element and whether there was one.
void CodeGenerator::for_in_statement(const ForInNode& node) {
    JumpContext context = loop_context(nullptr, nullptr);
    // With a declaration the loop variable is a new local in a scope of its own; otherwise the
    // target's name is stored through store_variable.
    bool scoped = node.declaration != nullptr;
    std::string name;
    if (scoped) {
        open_scope();
        name = node.declaration->name;
        line_ = node.declaration->line;
        uint32_t slot = declare_local(name, node.declaration->line);
        if (node.declaration->initializer) {
            expression(node.declaration->initializer);
            line_ = node.declaration->line;
            emit_int(OP_STLOCAL, slot);
        }
    } else {
        name = node.target->name;
    }
    expression(node.object);
    line_ = node.line;
    // After DUP, PUSH0, SWAP, PUSH0 the stack holds object, 0, object, 0: the pair and a copy of
    // it above.
    emit(OP_DUP);
    emit(OP_PUSH0);
    emit(OP_SWAP);
    emit(OP_PUSH0);
    Instruction* top = new_label();
    Instruction* next = new_label();
    Instruction* done = new_label();
    Instruction* end = new_label();
    context.break_label = end;
    context.continue_label = next;
    // The pair stays on the stack during the body, so jumps out of the loop must remove these 2
    // values.
    context.own_values = 2;
    push_context(std::move(context));
    place(top);
    emit(OP_ENUMGET);
    // When no element remains the loop goes to done; otherwise the element is stored into the loop
    // variable before the body runs.
    emit_jump(OP_JFALSE_RAW, done);
    store_variable(name);
    statement(node.body);
    line_ = node.line;
    // continue arrives here with the pair on the stack; the sequence up to the jump adds one to
    // the index and rebuilds the pair with a copy above it for the next ENUMGET.
    place(next);
    emit(OP_PUSH1);
    emit(OP_ADD);
    emit(OP_DUP);
    emit_int(OP_ROT, -3);
    emit(OP_DUP);
    emit_int(OP_ROT, 4);
    emit(OP_SWAP);
    emit_jump(OP_JMP, top);
    place(done);
    // Paths reaching done carry one value beyond the pair, which POP drops; break reaches end with
    // only the pair, which DROP 2 removes for both.
    emit(OP_POP);
    place(end);
    emit_int(OP_DROP, 2);
    pop_context();
    if (scoped) close_scope();
}

void CodeGenerator::with_statement(const WithNode& node) {
    expression(node.object);
    line_ = node.line;
    emit(OP_WITH);
    // The count is kept on the innermost record so break, continue and return that leave it emit
    // the matching UNWITH; this relies on contexts_ holding at least one record.
    ++contexts_.back().withs;
    statement(node.body);
    --contexts_.back().withs;
    line_ = node.line;
    emit_int(OP_UNWITH, 1);
}

void CodeGenerator::jump_statement(const JumpNode& node) {
    bool is_break = node.kind == NodeKind::Break;
    size_t target = 0;
    Instruction* label = nullptr;
    // The search runs from the innermost record outward and stops at the first match.
    for (size_t i = contexts_.size(); i-- > 0;) {
        const JumpContext& c = contexts_[i];
        if (node.label.empty()) {
            // An unlabelled continue belongs to a loop, never to a labelled statement.
            label = is_break ? c.break_label : (c.label.empty() ? c.continue_label : nullptr);
        } else if (is_break) {
            if (c.label == node.label) label = c.break_label;
        } else if (c.continue_label && std::find(c.loop_labels.begin(), c.loop_labels.end(),
                                                 node.label) != c.loop_labels.end()) {
            label = c.continue_label; // a labelled loop continues with its next iteration
        } else if (c.label == node.label) {
            label = c.continue_label; // any other labelled statement starts over
        }
        if (label) {
            target = i;
            break;
        }
    }
    if (!label) error(is_break ? "invalid break" : "invalid continue");
    // Records above the target are undone before the jump: their with-scopes, catch records and
    // own stack values, with finally copies run.
    leave_contexts(target, false);
    line_ = node.line;
    emit_jump(OP_JMP, label);
}

// The value is computed inside every protected region (so a throw there is caught), then
// the regions are left, running their `finally` statements, and the function returns.
void CodeGenerator::return_statement(const ValueStmtNode& node) {
    // The value is computed before any region is left, so a throw while computing it is still
    // caught inside.
    if (node.value)
        expression(node.value);
    else
        emit(OP_PUSHUNDEF);
    line_ = node.line;
    // Target 0 with returning set leaves every record, running each enclosing finally statement.
    leave_contexts(0, true);
    line_ = node.line;
    emit(OP_RET);
}

void CodeGenerator::labelled_statement(const LabelledNode& node) {
    Instruction* start = new_label();
    Instruction* end = new_label();
    JumpContext c;
    c.break_label = end;
    c.continue_label = start;
    c.label = node.label;
    push_context(std::move(c));
    place(start);
    // Only a loop or another labelled statement inherits the label, so in `a: b: while (...)` the
    // loop's labels are a and b.
    if (is_loop(node.statement->kind) || node.statement->kind == NodeKind::Labelled)
        pending_labels_.push_back(node.label);
    else
        pending_labels_.clear();
    statement(node.statement);
    place(end);
    pop_context();
}

// The discriminant stays on the stack for the whole statement. Case tests run in source
// order; a default clause is entered when no case matched.
void CodeGenerator::switch_statement(const SwitchNode& node) {
    // The discriminant stays on the stack; each test duplicates it, and the POP at the end removes
    // it.
    expression(node.discriminant);
    Instruction* end = new_label();
    JumpContext context;
    context.break_label = end;
    // One own value means a break out of an enclosing construct also drops the discriminant.
    context.own_values = 1;
    push_context(std::move(context));

    const size_t n = node.cases.size();
    std::vector<Instruction*> test(n, nullptr), body(n, nullptr);
    size_t default_index = n;
    // A default clause shares one label for test and body; the first clause, when it has a test,
    // needs neither, since control enters it directly.
    for (size_t i = 0; i < n; ++i) {
        if (!node.cases[i].test) {
            default_index = i;
            test[i] = body[i] = new_label();
        } else if (i > 0) {
            test[i] = new_label();
            body[i] = new_label();
        }
    }
    // Returns the index of the next clause with a test after i, or n when none follows.
    auto next_case = [&](size_t i) {
        for (size_t j = i + 1; j < n; ++j)
            if (node.cases[j].test) return j;
        return n;
    };
    for (size_t i = 0; i < n; ++i) {
        const CaseClause& clause = node.cases[i];
        line_ = clause.line;
        if (clause.test) {
            if (i > 0) place(test[i]);
            emit(OP_DUP);
            expression(clause.test);
            line_ = clause.line;
            emit(OP_STRICTEQ);
            size_t j = next_case(i);
            // Example `case 1: A; default: B; case 2: C`: a miss on 1 jumps to the test of case 2,
            // a miss there to the default, and with no default to end.
            Instruction* miss = j < n ? test[j] : (default_index < n ? test[default_index] : end);
            emit_jump(OP_JFALSE_RAW, miss);
            if (i > 0) place(body[i]);
        } else {
            size_t j = next_case(i);
            // A default written first would otherwise be entered before any test, so control jumps
            // to the first case test instead.
            if (i == 0 && n > 1 && j < n) emit_jump(OP_JMP, test[j]);
            place(test[i]);
        }
        statements(clause.statements);
        line_ = clause.last_line;
        // Each clause falls through to the next clause's body, skipping its test; the last one
        // goes to end.
        emit_jump(OP_JMP, i + 1 < n ? body[i + 1] : end);
    }
    // Breaks and the last clause both reach end with the discriminant still on the stack, so one
    // POP serves both.
    place(end);
    pop_context();
    line_ = node.close_line;
    emit(OP_POP);
}

} // namespace kelpo
