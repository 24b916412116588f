// Expressions: each leaves exactly one value on the operand stack. Call arguments, array
// elements and object properties are evaluated from last to first.
#include "compiler/codegen.h"
#include "compiler/diagnostics.h"
#include "compiler/token.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

// The instruction of a binary or compound-assignment operator token; 0 for none.
int32_t operator_opcode(int32_t op) {
    // Each compound-assignment token maps to the same instruction as its plain operator, so `x +=
    // y` and `x + y` both end in OP_ADD; logical and comma operators have no entry and yield 0,
    // which callers report as an invalid expression.
    switch (op) {
    case '*':
    case TOK_MUL_ASSIGN: return OP_MUL;
    case '/':
    case TOK_DIV_ASSIGN: return OP_DIV;
    case '%':
    case TOK_MOD_ASSIGN: return OP_MOD;
    case '+':
    case TOK_ADD_ASSIGN: return OP_ADD;
    case '-':
    case TOK_SUB_ASSIGN: return OP_SUB;
    case TOK_SHL:
    case TOK_SHL_ASSIGN: return OP_SHL;
    case TOK_SHR:
    case TOK_SHR_ASSIGN: return OP_SHR;
    case TOK_USHR:
    case TOK_USHR_ASSIGN: return OP_USHR;
    case '&':
    case TOK_AND_ASSIGN: return OP_BITAND;
    case '^':
    case TOK_XOR_ASSIGN: return OP_BITXOR;
    case '|':
    case TOK_OR_ASSIGN: return OP_BITOR;
    case '<': return OP_LT;
    case '>': return OP_GT;
    case TOK_LE: return OP_LE;
    case TOK_GE: return OP_GE;
    case TOK_EQ: return OP_EQ;
    case TOK_NE: return OP_NE;
    case TOK_STRICT_EQ: return OP_STRICTEQ;
    case TOK_STRICT_NE: return OP_STRICTNE;
    default: return 0;
    }
}

// Only these three kinds can be stored to, because store_target has a case for each of them and no
// other.
bool assignable(const Node* target) {
    return target->kind == NodeKind::Identifier || target->kind == NodeKind::Property ||
           target->kind == NodeKind::Index;
}

} // namespace

// Each case leaves exactly one value; `this` is read as argument slot 0, and an Empty node, like
// Undefined, pushes undefined.
void CodeGenerator::expression(const Node* node) {
    Depth depth(*this);
    // line_ is set before any emission so instructions take this node's line; cases that recurse
    // set it again afterwards, because the nested call overwrote it.
    line_ = node->line;
    switch (node->kind) {
    case NodeKind::Comma:
    case NodeKind::Logical:
    case NodeKind::Bitwise:
    case NodeKind::Equality:
    case NodeKind::Relational:
    case NodeKind::Shift:
    case NodeKind::Multiplicative:
    case NodeKind::Additive: operator_chain(node->as<BinaryNode>()); break;
    case NodeKind::Assign: assignment(node->as<BinaryNode>()); break;
    case NodeKind::Conditional: conditional(node->as<ConditionalNode>()); break;
    case NodeKind::This: emit_int(OP_LDARG, 0); break;
    case NodeKind::Null: emit(OP_PUSHNULL); break;
    case NodeKind::True: emit(OP_PUSHTRUE); break;
    case NodeKind::False: emit(OP_PUSHFALSE); break;
    case NodeKind::Undefined:
    case NodeKind::Empty: emit(OP_PUSHUNDEF); break;
    case NodeKind::Identifier: load_variable(node->as<IdentifierNode>().name); break;
    case NodeKind::Integer: emit_integer_constant(node->as<IntegerNode>().value); break;
    case NodeKind::Number: {
        // Non-integer numbers, strings and regular expressions all go through PUSHCONST, told
        // apart by the operand kind set on the instruction.
        Instruction* r = emit(OP_PUSHCONST);
        r->kind = OperandKind::Double;
        r->number = node->as<NumberNode>().value;
        break;
    }
    case NodeKind::String: {
        Instruction* r = emit(OP_PUSHCONST);
        r->kind = OperandKind::String;
        // The string's units are stored through the list, not on the instruction directly.
        list_.set_units(r, node->as<StringNode>().value);
        break;
    }
    case NodeKind::RegExp: {
        Instruction* r = emit(OP_PUSHCONST);
        r->kind = OperandKind::RegExp;
        r->regexp = &node->as<RegExpNode>().literal;
        break;
    }
    case NodeKind::Call: call(node->as<CallNode>()); break;
    case NodeKind::New: construct(node->as<CallNode>()); break;
    case NodeKind::Property: {
        const auto& n = node->as<PropertyNode>();
        // The object is evaluated first, so GETPROP finds it on top; for `o[i]` the index follows,
        // above the object.
        expression(n.object);
        line_ = n.line;
        emit_name(OP_GETPROP, n.name);
        break;
    }
    case NodeKind::Index: {
        const auto& n = node->as<IndexNode>();
        expression(n.object);
        expression(n.index);
        line_ = n.line;
        emit(OP_GETELEM);
        break;
    }
    case NodeKind::Prefix:
    case NodeKind::Postfix: unary(node->as<UnaryNode>()); break;
    case NodeKind::Array: array_literal(node->as<ArrayNode>()); break;
    case NodeKind::Object: object_literal(node->as<ObjectNode>()); break;
    default: error("invalid expression");
    }
}

// `a op b op c ...` nests to the left; generated code may hold chains of many thousands of
// operators, so the left spine is walked in a loop: the leftmost operand first, then each
// operator with its right operand, innermost first. Labels are made top-down, in the order a
// recursive walk would make them.
void CodeGenerator::operator_chain(const BinaryNode& top) {
    // One record per operator on the left spine, outermost first.
    struct Step {
        const BinaryNode* node;
        Instruction* end; // logical operators: where the short cut lands
    };
    std::vector<Step> spine;
    const Node* leftmost = &top;
    while (is_operator_chain(leftmost->kind)) {
        const auto& n = leftmost->as<BinaryNode>();
        // Only logical operators need a landing label for their short cut; making it here,
        // top-down, keeps the label order a recursive walk would give.
        spine.push_back({&n, n.kind == NodeKind::Logical ? new_label() : nullptr});
        leftmost = n.left;
    }
    // Example: `a - b - c` is `(a - b) - c`; the spine is [outer `- c`, inner `- b`], a is
    // generated, then the reverse walk emits b, SUB, then c, SUB.
    expression(leftmost);
    for (auto step = spine.rbegin(); step != spine.rend(); ++step)
        operator_step(*step->node, step->end);
}

// One operator of a chain, its left operand's value on the stack:
//   a, b: POP, b    a && b: DUP, JFALSE L, POP, b, L: (|| jumps on true)    a op b: b, op
void CodeGenerator::operator_step(const BinaryNode& node, Instruction* end) {
    line_ = node.line;
    switch (node.kind) {
    case NodeKind::Comma:
        emit(OP_POP);
        expression(node.right);
        return;
    case NodeKind::Logical:
        emit(OP_DUP);
        // The jump tests the duplicated left value, so when it is taken the original stays as the
        // result; when it falls through, POP drops that value and the right operand's value
        // replaces it.
        emit_cond_jump(node.op == TOK_OR, node.left, end);
        emit(OP_POP);
        expression(node.right);
        place(end);
        return;
    default: break;
    }
    // Arithmetic, bitwise, shift and comparison operators evaluate the right operand above the
    // left one, then apply the instruction.
    expression(node.right);
    line_ = node.line;
    int32_t op = operator_opcode(node.op);
    if (!op) error("invalid expression");
    emit(op);
}

void CodeGenerator::conditional(const ConditionalNode& node) {
    // Both arms each leave one value, so the stack is the same height at end whichever arm ran.
    Instruction* otherwise = new_label();
    Instruction* end = new_label();
    expression(node.condition);
    line_ = node.line;
    // A false condition jumps to the else arm; the true arm jumps over it to end.
    emit_cond_jump(false, node.condition, otherwise);
    expression(node.if_true);
    line_ = node.line;
    emit_jump(OP_JMP, end);
    place(otherwise);
    expression(node.if_false);
    place(end);
}

// Reads an assignable target: a variable, `o.p` or `o[i]`.
void CodeGenerator::load_target(const Node* target) {
    // The same expression path as a read, so a compound assignment or increment evaluates the
    // target's object and index here and again in store_target.
    expression(target);
}

// Stores the value on top into the target, consuming it. Object and index expressions are
// generated again for the store.
void CodeGenerator::store_target(const Node* target) {
    // The line of the assignment is saved because generating the object and index again moves
    // line_ to their lines.
    uint32_t line = line_;
    switch (target->kind) {
    case NodeKind::Identifier: store_variable(target->as<IdentifierNode>().name); break;
    case NodeKind::Property: {
        const auto& p = target->as<PropertyNode>();
        // The object is pushed above the value, so SETPROP finds the object on top with the value
        // beneath it; for an index the key goes above the object.
        expression(p.object);
        line_ = line;
        emit_name(OP_SETPROP, p.name);
        break;
    }
    case NodeKind::Index: {
        const auto& p = target->as<IndexNode>();
        expression(p.object);
        expression(p.index);
        line_ = line;
        emit(OP_SETELEM);
        break;
    }
    default: error("invalid assignment target");
    }
}

void CodeGenerator::assignment(const BinaryNode& node) {
    if (!assignable(node.left)) error("invalid assignment target");
    // For `=` the target is never read; a compound operator reads it first, then applies the
    // operator to it and the right operand.
    if (node.op == '=') {
        expression(node.right);
        line_ = node.line;
    } else {
        load_target(node.left);
        expression(node.right);
        line_ = node.line;
        int32_t op = operator_opcode(node.op);
        if (!op) error("invalid expression");
        emit(op);
    }
    // The DUP leaves the assigned value as the expression's result while store_target consumes the
    // copy.
    emit(OP_DUP);
    if (node.op == '=') {
        store_target(node.left);
    } else {
        // Only the compound form regenerates the target's object and index, so only its store is
        // counted as repeated code.
        Repeat repeat(*this);
        store_target(node.left);
    }
}

void CodeGenerator::unary(const UnaryNode& node) {
    switch (node.op) {
    case TOK_INC:
    // Increment, decrement and delete work on their operand as a target, so they bypass the plain
    // evaluation below.
    case TOK_DEC: increment(node); return;
    case TOK_DELETE: delete_expression(node); return;
    default: break;
    }
    expression(node.operand);
    line_ = node.line;
    switch (node.op) {
    case '!': emit(OP_NOT); break;
    case '-': emit(OP_NEG); break;
    case TOK_TYPEOF: emit(OP_TYPEOF); break;
    // Unary plus emits nothing and leaves the operand's value as it is.
    case '+': break; // no conversion takes place
    case '~':
        // The complement is formed as an exclusive or with -1.
        emit_int(OP_PUSHCONST, -1);
        emit(OP_BITXOR);
        break;
    case TOK_VOID:
        // void still evaluates its operand for side effects, then replaces the value with
        // undefined.
        emit(OP_POP);
        emit(OP_PUSHUNDEF);
        break;
    default: error("invalid expression");
    }
}

// ++x: x, PUSH1, ADD, DUP, store.   x++: x, DUP, PUSH1, ADD, store (the old value stays).
void CodeGenerator::increment(const UnaryNode& node) {
    if (!assignable(node.operand)) error("invalid assignment target");
    // Increment and decrement differ only in ADD or SUB against the constant 1.
    int32_t op = node.op == TOK_INC ? OP_ADD : OP_SUB;
    load_target(node.operand);
    line_ = node.line;
    // Prefix duplicates after the arithmetic, so the new value remains; postfix duplicates before
    // it, so the old value remains beneath the one stored.
    if (node.kind == NodeKind::Prefix) {
        emit(OP_PUSH1);
        emit(op);
        emit(OP_DUP);
    } else {
        emit(OP_DUP);
        emit(OP_PUSH1);
        emit(op);
    }
    // The store regenerates the target's object and index, so it is counted as repeated code.
    Repeat repeat(*this);
    store_target(node.operand);
}

// delete yields undefined. A variable's native instance is disposed; members are removed.
void CodeGenerator::delete_expression(const UnaryNode& node) {
    const Node* operand = node.operand;
    switch (operand->kind) {
    case NodeKind::Identifier: {
        const std::string& name = operand->as<IdentifierNode>().name;
        line_ = node.line;
        // PUSHNULL comes before the dispose or delete instruction for every kind of variable
        // access.
        emit(OP_PUSHNULL);
        // The variable's resolution chooses the instruction: argument and local slots by number,
        // globals and with-scope names by name.
        Resolved r = resolve(name);
        switch (r.access) {
        case Access::Argument: emit_int(OP_DISPOSEARG, r.slot); break;
        case Access::Local: emit_int(OP_DISPOSELOCAL, r.slot); break;
        case Access::Global: emit_name(OP_DISPOSEGLOBAL, name); break;
        case Access::Name: emit_name(OP_DELNAME, name); break;
        }
        break;
    }
    case NodeKind::Property: {
        const auto& p = operand->as<PropertyNode>();
        // Only the object is evaluated; DELPROP takes the property name as its operand.
        expression(p.object);
        line_ = node.line;
        emit_name(OP_DELPROP, p.name);
        break;
    }
    case NodeKind::Index: {
        const auto& p = operand->as<IndexNode>();
        expression(p.object);
        expression(p.index);
        line_ = node.line;
        emit(OP_DELELEM);
        break;
    }
    default:
        // Nothing to delete: the operand is evaluated for its effects.
        expression(operand);
        // For a non-target operand the result is undefined whatever the operand's value was.
        line_ = node.line;
        emit(OP_POP);
        emit(OP_PUSHUNDEF);
        break;
    }
}

// The arguments from last to first, then their count. Returns the count.
uint32_t CodeGenerator::push_arguments(const std::vector<Node*>& arguments) {
    // line_ is saved and restored because each argument's expression sets it to that argument's
    // line, and the count should take the call's line.
    uint32_t line = line_;
    // Counting down from size() with `i-- > 0` visits the last argument first and ends after index
    // 0, and does nothing for an empty list.
    for (size_t i = arguments.size(); i-- > 0;) expression(arguments[i]);
    line_ = line;
    // The count is pushed after all arguments, so it sits directly above the first argument.
    emit_push_int(static_cast<int64_t>(arguments.size()));
    return static_cast<uint32_t>(arguments.size());
}

void CodeGenerator::call(const CallNode& node) {
    // Arguments go on the stack before the callee, so the callee ends up on top of the count.
    uint32_t n = push_arguments(node.arguments);
    const Node* callee = node.callee;
    if (callee->kind == NodeKind::Identifier) {
        const std::string& name = callee->as<IdentifierNode>().name;
        load_variable(name);
        line_ = node.line;
        // A name that resolves through a with-scope is called with CALLWITH and the name as
        // operand; every other variable uses a plain CALL.
        if (resolve(name).access == Access::Name)
            emit_name(OP_CALLWITH, name);
        else
            emit(OP_CALL);
    } else if (callee->kind == NodeKind::Property) {
        const auto& p = callee->as<PropertyNode>();
        // For `o.m(...)` only the object is pushed; CALLMETHOD is given the method name rather
        // than a loaded function.
        expression(p.object);
        line_ = node.line;
        emit_name(OP_CALLMETHOD, p.name);
    } else {
        expression(callee);
        line_ = node.line;
        emit(OP_CALL);
    }
    // The slide count is the n arguments plus two; for `f(a, b)` it is SLIDE 4.
    emit_slide(n + 2);
}

void CodeGenerator::construct(const CallNode& node) {
    // Construction follows the same layout as a call: arguments, count, then the callee.
    uint32_t n = push_arguments(node.arguments);
    expression(node.callee);
    line_ = node.line;
    emit(OP_NEW);
    // After NEW, SWAP exchanges the two values on top before the slide.
    emit(OP_SWAP);
    emit_slide(n + 2);
}

void CodeGenerator::array_literal(const ArrayNode& node) {
    uint32_t line = line_;
    // Elements are generated last to first, as call arguments are.
    for (size_t i = node.elements.size(); i-- > 0;) expression(node.elements[i]);
    line_ = line;
    // The element count is pushed as a negative number, unlike push_arguments, which pushes it as
    // it is; for `[a, b]` this is PUSHINT -2 above a and b.
    emit_int(OP_PUSHINT, -static_cast<int64_t>(node.elements.size()));
    emit_name(OP_LDGLOBAL, "Array");
    emit(OP_NEW);
    emit(OP_SWAP);
    // The slide count is the element count plus two; an empty literal gives SLIDE 2, as
    // object_literal does.
    emit_slide(static_cast<uint32_t>(node.elements.size()) + 2);
}

void CodeGenerator::object_literal(const ObjectNode& node) {
    uint32_t line = line_;
    // This is the sequence construct emits for `new Object()` with no arguments: count 0, the
    // global, NEW, SWAP, SLIDE 2.
    emit(OP_PUSH0);
    emit_name(OP_LDGLOBAL, "Object");
    emit(OP_NEW);
    emit(OP_SWAP);
    emit_int(OP_SLIDE, 2);
    // Properties are stored last to first, each into a duplicate of the new object, so one object
    // stays on the stack as the literal's value.
    for (size_t i = node.properties.size(); i-- > 0;) {
        const PropertyEntry& entry = node.properties[i];
        line_ = entry.line;
        emit(OP_DUP);
        expression(entry.value);
        line_ = entry.line;
        // After DUP and the value, SWAP puts the object copy above the value, the order
        // store_target uses for SETPROP and SETELEM.
        emit(OP_SWAP);
        // An identifier key is stored by name; integer and string keys are pushed above the object
        // and stored with SETELEM.
        if (entry.key_kind == TOK_IDENT) {
            emit_name(OP_SETPROP, entry.key);
            continue;
        }
        if (entry.key_kind == TOK_INTEGER) {
            emit_push_int(entry.key_integer);
        } else {
            Instruction* r = emit(OP_PUSHCONST);
            r->kind = OperandKind::String;
            list_.set_units(r, entry.string_key);
        }
        emit(OP_SETELEM);
    }
    // line_ goes back to the literal's line, since each entry moved it to its own.
    line_ = line;
}

} // namespace kelpo
