// The sizing rule for a function's local slots: for a statement list, the sum of what its
// statements declare directly plus the most any one of them needs inside. It may count more
// slots than the code uses (sibling catch clauses each count one), never fewer.
#include <algorithm>

#include "compiler/codegen.h"

namespace kelpo {

namespace {

// Only a Var node counts here. A program-level var (marked top_level by the parser) declares
// globals and needs no slots.
uint32_t var_count(const Node* node) {
    if (!node || node->kind != NodeKind::Var) return 0;
    const auto& var = node->as<VarNode>();
    return var.top_level ? 0 : static_cast<uint32_t>(var.declarations.size());
}

uint32_t direct(const Node* node);
uint32_t nested(const Node* node);

// These are the slots a statement declares itself: its own var, or vars that are its immediate
// bodies. A var inside a block body is counted by nested through locals_needed instead.
uint32_t direct(const Node* node) {
    if (!node) return 0;
    switch (node->kind) {
    case NodeKind::Var: return var_count(node);
    case NodeKind::If: {
        const auto& n = node->as<IfNode>();
        return var_count(n.then_stmt) + var_count(n.else_stmt);
    }
    case NodeKind::While:
    case NodeKind::DoWhile: return var_count(node->as<LoopNode>().body);
    case NodeKind::With: return var_count(node->as<WithNode>().body);
    case NodeKind::For: return var_count(node->as<ForNode>().body);
    case NodeKind::ForIn: return var_count(node->as<ForInNode>().body);
    case NodeKind::Try: {
        const auto& n = node->as<TryNode>();
        uint32_t count = var_count(n.body) + var_count(n.finally_stmt);
        // Each catch clause adds one slot for its caught variable plus any var that is its body,
        // even though sibling clauses never run together.
        for (const CatchClause& c : n.catches) count += var_count(c.body) + 1;
        return count;
    }
    case NodeKind::Switch: {
        uint32_t count = 0;
        for (const CaseClause& c : node->as<SwitchNode>().cases)
            for (const Node* s : c.statements) count += direct(s);
        return count;
    }
    case NodeKind::Labelled: return direct(node->as<LabelledNode>().statement);
    default: return 0;
    }
}

// These are the most slots any single inner part needs. The alternatives (then/else,
// try/catch/finally, cases) take the maximum rather than the sum.
uint32_t nested(const Node* node) {
    if (!node) return 0;
    switch (node->kind) {
    case NodeKind::Block: return locals_needed(node->as<BlockNode>().statements);
    case NodeKind::If: {
        const auto& n = node->as<IfNode>();
        return std::max(nested(n.then_stmt), nested(n.else_stmt));
    }
    case NodeKind::While:
    case NodeKind::DoWhile: return nested(node->as<LoopNode>().body);
    case NodeKind::With: return nested(node->as<WithNode>().body);
    case NodeKind::For: {
        const auto& n = node->as<ForNode>();
        // A for loop's own declarations are counted here, on top of its body's needs, and not in
        // direct.
        return static_cast<uint32_t>(n.declarations.size()) + nested(n.body);
    }
    case NodeKind::ForIn: {
        const auto& n = node->as<ForInNode>();
        return (n.declaration ? 1 : 0) + nested(n.body);
    }
    case NodeKind::Try: {
        const auto& n = node->as<TryNode>();
        uint32_t need = std::max(nested(n.body), nested(n.finally_stmt));
        for (const CatchClause& c : n.catches) need = std::max(need, nested(c.body));
        return need;
    }
    case NodeKind::Switch: {
        uint32_t need = 0;
        for (const CaseClause& c : node->as<SwitchNode>().cases)
            for (const Node* s : c.statements) need = std::max(need, nested(s));
        return need;
    }
    case NodeKind::Labelled: return nested(node->as<LabelledNode>().statement);
    default: return 0;
    }
}

} // namespace

// Example: `var a, b;` then `{ var c; }` then `for (var i;;) {}`. The direct counts sum to 2+0+0 =
// 2, and nested gives max(0, 1, 1) = 1, for 3 slots in all.
uint32_t locals_needed(const std::vector<Node*>& statements) {
    uint64_t sum = 0, most = 0;
    for (const Node* s : statements) {
        sum += direct(s);
        most = std::max<uint64_t>(most, nested(s));
    }
    // The 64-bit sums cannot overflow here; the result is clamped to UINT32_MAX.
    return static_cast<uint32_t>(std::min<uint64_t>(sum + most, UINT32_MAX));
}

} // namespace kelpo
