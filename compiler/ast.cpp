/*
 * Ast keeps node lifetimes in step with its arena. Moving hands over both the arena and the node
 * list. Destruction and `release_from` run node destructors newest first, then rewind the arena to
 * the first released node. `node_kind_name` maps each kind to its dump name.
 */
#include "compiler/ast.h"

#include <utility>

namespace kelpo {

Ast::Ast(Ast&& other) noexcept
    : arena_(std::move(other.arena_)), nodes_(std::exchange(other.nodes_, {})) {}

Ast& Ast::operator=(Ast&& other) noexcept {
    if (this != &other) {
        // Live nodes are destroyed before `arena_` is replaced, because dropping the old arena
        // frees its blocks without running any node destructor.
        release_from(0);
        arena_ = std::move(other.arena_);
        nodes_ = std::exchange(other.nodes_, {});
    }
    return *this;
}

Ast::~Ast() {
    // The arena never destroys objects, so each node's virtual destructor must run here to free
    // its strings and vectors.
    release_from(0);
}

// E.g. with 5 nodes, `release_from(2)` destroys nodes 4, 3 and 2, rewinds the arena to node 2's
// address and keeps 2 entries.
void Ast::release_from(size_t count) {
    // Covers an empty list and any count at or past the size: there is nothing to free.
    if (count >= nodes_.size()) return;
    // `i-- > count` counts down without wrapping when `count` is 0; null entries, left when a
    // constructor threw, are skipped.
    for (size_t i = nodes_.size(); i-- > count;)
        if (nodes_[i]) nodes_[i]->~Node();
    // Every node from the first released on lies at or after its address.
    if (nodes_[count]) arena_->rewind(nodes_[count]);
    // The list now ends where the arena's free space begins.
    nodes_.resize(count);
}

// Every enumerator has a case, so the switch itself picks the name.
const char* node_kind_name(NodeKind kind) {
    switch (kind) {
    case NodeKind::Comma: return "comma";
    case NodeKind::Assign: return "assign";
    case NodeKind::Conditional: return "conditional";
    case NodeKind::Logical: return "logical";
    case NodeKind::Bitwise: return "bitwise";
    case NodeKind::Equality: return "equality";
    case NodeKind::Relational: return "relational";
    case NodeKind::Shift: return "shift";
    case NodeKind::Multiplicative: return "multiplicative";
    case NodeKind::Additive: return "additive";
    case NodeKind::This: return "this";
    case NodeKind::Null: return "null";
    case NodeKind::True: return "true";
    case NodeKind::False: return "false";
    case NodeKind::Identifier: return "identifier";
    case NodeKind::Number: return "number";
    case NodeKind::Integer: return "integer";
    case NodeKind::String: return "string";
    case NodeKind::Call: return "call";
    case NodeKind::Property: return "property";
    case NodeKind::Index: return "index";
    case NodeKind::New: return "new";
    case NodeKind::Postfix: return "postfix";
    case NodeKind::Prefix: return "prefix";
    case NodeKind::RegExp: return "regexp";
    case NodeKind::Array: return "array";
    case NodeKind::Object: return "object";
    case NodeKind::Block: return "block";
    case NodeKind::NestedFunction: return "nested-function";
    case NodeKind::Var: return "var";
    case NodeKind::Empty: return "empty";
    case NodeKind::ExprStmt: return "expr";
    case NodeKind::If: return "if";
    case NodeKind::While: return "while";
    case NodeKind::For: return "for";
    case NodeKind::ForIn: return "for-in";
    case NodeKind::Continue: return "continue";
    case NodeKind::Break: return "break";
    case NodeKind::Return: return "return";
    case NodeKind::With: return "with";
    case NodeKind::Try: return "try";
    case NodeKind::Throw: return "throw";
    case NodeKind::DoWhile: return "do";
    case NodeKind::Switch: return "switch";
    case NodeKind::Labelled: return "label";
    case NodeKind::Function: return "function";
    case NodeKind::Undefined: return "undefined";
    case NodeKind::VarDecl: return "decl";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "?";
}

} // namespace kelpo
