// The syntax tree the parser builds and the code generator walks. Every node carries its kind
// (the numbering is part of the compiler's contract), a static type, a line and its depth.
// Lists are kept in source order; a consumer that evaluates arguments, array elements or
// object properties from last to first walks them backwards.
//
// Nodes are owned by an Ast arena and refer to each other by plain pointers that stay valid
// as long as the arena lives.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "compiler/arena.h"
#include "compiler/lexer.h"

namespace kelpo {

// No tree is deeper than this, and the parser never nests its own recursion deeper: a source
// that would need more is rejected with a syntax error instead of exhausting the native stack.
// Depth counts nodes on the longest path from a root (a statement or a function) down to a
// leaf, except that the left operand of an operator chain is no level of its own: a flat
// chain `a + b + ...` of any length counts one level above its deepest operand. Walkers of
// the tree may recurse once per level, so they walk the left spine of a chain in a loop.
constexpr uint32_t kMaxNestingDepth = 1000;

enum class NodeKind : int32_t {
    Comma = 0,
    Assign = 1,
    Conditional = 2,
    Logical = 3,
    Bitwise = 4,
    Equality = 5,
    Relational = 6,
    Shift = 7,
    Multiplicative = 8,
    Additive = 9,
    This = 10,
    Null = 11,
    True = 12,
    False = 13,
    Identifier = 14,
    Number = 15,
    Integer = 16,
    String = 17,
    Call = 18,
    Property = 19,
    Index = 20,
    New = 21,
    Postfix = 26,
    Prefix = 27,
    RegExp = 28,
    Array = 29,
    Object = 30,
    Block = 31,
    NestedFunction = 32,
    Var = 33,
    Empty = 34,
    ExprStmt = 35,
    If = 36,
    While = 37,
    For = 38,
    ForIn = 39,
    Continue = 40,
    Break = 41,
    Return = 42,
    With = 43,
    Try = 44,
    Throw = 45,
    DoWhile = 46,
    Switch = 47,
    Labelled = 48,
    Function = 49,
    Undefined = 50,
    VarDecl = 254,
};

// What an expression yields when that is known at compile time.
enum class StaticType : int32_t {
    Unknown = 0,
    Null = 1,
    Boolean = 2,
    Integer = 3,
    String = 4,
    Number = 5,
    Array = 6,
    Object = 7,
    RegExp = 11,
};

struct Node {
    Node(NodeKind k, uint32_t l) : kind(k), line(l) {}
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    NodeKind kind;
    StaticType type = StaticType::Unknown;
    uint32_t line;
    uint32_t depth = 1; // 1 for a leaf, else 1 + the deepest child

    // Checked downcast: T::matches(kind) must hold.
    template <typename T> T& as() {
        if (!T::matches(kind)) throw std::logic_error("syntax node of the wrong kind");
        return static_cast<T&>(*this);
    }
    template <typename T> const T& as() const {
        if (!T::matches(kind)) throw std::logic_error("syntax node of the wrong kind");
        return static_cast<const T&>(*this);
    }
};

// this, null, true, false, undefined, the empty statement and array holes.
struct LeafNode : Node {
    using Node::Node;
    static bool matches(NodeKind k) {
        return (k >= NodeKind::This && k <= NodeKind::False) || k == NodeKind::Undefined ||
               k == NodeKind::Empty;
    }
};

// Comma (op ','), assignment (op '=' or a compound-assignment token), logical, bitwise,
// equality, relational, shift, multiplicative and additive expressions. For an assignment,
// left is the target and right the value.
struct BinaryNode : Node {
    BinaryNode(NodeKind k, uint32_t l, int32_t o, Node* a, Node* b)
        : Node(k, l), op(o), left(a), right(b) {}
    static bool matches(NodeKind k) {
        return k >= NodeKind::Comma && k <= NodeKind::Additive && k != NodeKind::Conditional;
    }
    int32_t op;
    Node* left;
    Node* right;
};

// Left-associative binary operators (every BinaryNode but an assignment): their left operand
// continues the chain rather than nesting.
inline bool is_operator_chain(NodeKind k) {
    return k == NodeKind::Comma || (k >= NodeKind::Logical && k <= NodeKind::Additive);
}

struct ConditionalNode : Node {
    ConditionalNode(uint32_t l, Node* c, Node* t, Node* f)
        : Node(NodeKind::Conditional, l), condition(c), if_true(t), if_false(f) {}
    static bool matches(NodeKind k) { return k == NodeKind::Conditional; }
    Node* condition;
    Node* if_true;
    Node* if_false;
};

struct IdentifierNode : Node {
    IdentifierNode(uint32_t l, std::string n) : Node(NodeKind::Identifier, l), name(std::move(n)) {}
    static bool matches(NodeKind k) { return k == NodeKind::Identifier; }
    std::string name;
};

struct NumberNode : Node {
    NumberNode(uint32_t l, double v) : Node(NodeKind::Number, l), value(v) {}
    static bool matches(NodeKind k) { return k == NodeKind::Number; }
    double value;
};

struct IntegerNode : Node {
    IntegerNode(uint32_t l, int64_t v) : Node(NodeKind::Integer, l), value(v) {}
    static bool matches(NodeKind k) { return k == NodeKind::Integer; }
    int64_t value;
};

// The UTF-16 units of a string constant (escapes may have put NULs into it).
struct StringNode : Node {
    StringNode(uint32_t l, std::u16string v) : Node(NodeKind::String, l), value(std::move(v)) {}
    static bool matches(NodeKind k) { return k == NodeKind::String; }
    std::u16string value;
};

// A call (line of its `(`) or a `new` (line of the keyword; no arguments when the
// parentheses are absent).
struct CallNode : Node {
    CallNode(NodeKind k, uint32_t l, Node* c) : Node(k, l), callee(c) {}
    static bool matches(NodeKind k) { return k == NodeKind::Call || k == NodeKind::New; }
    Node* callee;
    std::vector<Node*> arguments; // source order
};

struct PropertyNode : Node {
    PropertyNode(uint32_t l, Node* o, std::string n)
        : Node(NodeKind::Property, l), object(o), name(std::move(n)) {}
    static bool matches(NodeKind k) { return k == NodeKind::Property; }
    Node* object;
    std::string name;
};

struct IndexNode : Node {
    IndexNode(uint32_t l, Node* o, Node* i) : Node(NodeKind::Index, l), object(o), index(i) {}
    static bool matches(NodeKind k) { return k == NodeKind::Index; }
    Node* object;
    Node* index;
};

// Prefix (`!` `+` `-` `~` `delete` `typeof` `void` `++` `--`) and postfix (`++` `--`).
struct UnaryNode : Node {
    UnaryNode(NodeKind k, uint32_t l, int32_t o, Node* e) : Node(k, l), op(o), operand(e) {}
    static bool matches(NodeKind k) { return k == NodeKind::Prefix || k == NodeKind::Postfix; }
    int32_t op;
    Node* operand;
};

struct RegExpNode : Node {
    RegExpNode(uint32_t l, RegExpLiteral r) : Node(NodeKind::RegExp, l), literal(std::move(r)) {}
    static bool matches(NodeKind k) { return k == NodeKind::RegExp; }
    RegExpLiteral literal;
};

// Elements in source order; a hole is an Empty leaf.
struct ArrayNode : Node {
    explicit ArrayNode(uint32_t l) : Node(NodeKind::Array, l) {}
    static bool matches(NodeKind k) { return k == NodeKind::Array; }
    std::vector<Node*> elements;
};

struct PropertyEntry {
    int32_t key_kind;          // TOK_IDENT, TOK_STRING or TOK_INTEGER
    std::string key;           // identifier keys
    std::u16string string_key; // string keys
    int32_t key_integer;       // integer keys: the low 32 bits of the constant
    Node* value;
    uint32_t line; // line of the key
};

struct ObjectNode : Node {
    explicit ObjectNode(uint32_t l) : Node(NodeKind::Object, l) {}
    static bool matches(NodeKind k) { return k == NodeKind::Object; }
    std::vector<PropertyEntry> properties; // source order
};

// A block (line of its `{`).
struct BlockNode : Node {
    explicit BlockNode(uint32_t l) : Node(NodeKind::Block, l) {}
    static bool matches(NodeKind k) { return k == NodeKind::Block; }
    std::vector<Node*> statements;
};

// A function declared as a statement inside another function: the inner function becomes a
// property of the enclosing function object.
struct NestedFunctionNode : Node {
    NestedFunctionNode(uint32_t l, std::string enclosing, std::string internal,
                       std::string declared)
        : Node(NodeKind::NestedFunction, l), enclosing_name(std::move(enclosing)),
          internal_name(std::move(internal)), declared_name(std::move(declared)) {}
    static bool matches(NodeKind k) { return k == NodeKind::NestedFunction; }
    std::string enclosing_name;
    std::string internal_name;
    std::string declared_name;
};

// One declaration of a `var` statement or a `for` initializer (line of the name).
struct VarDeclNode : Node {
    VarDeclNode(uint32_t l, std::string n) : Node(NodeKind::VarDecl, l), name(std::move(n)) {}
    static bool matches(NodeKind k) { return k == NodeKind::VarDecl; }
    std::string name;
    Node* initializer = nullptr;
};

struct VarNode : Node {
    explicit VarNode(uint32_t l) : Node(NodeKind::Var, l) {}
    static bool matches(NodeKind k) { return k == NodeKind::Var; }
    std::vector<VarDeclNode*> declarations;
    bool top_level = false; // a statement of the program itself: declares globals
};

// Expression statement (line of the expression), `return` (value may be null) and `throw`.
struct ValueStmtNode : Node {
    ValueStmtNode(NodeKind k, uint32_t l, Node* v) : Node(k, l), value(v) {}
    static bool matches(NodeKind k) {
        return k == NodeKind::ExprStmt || k == NodeKind::Return || k == NodeKind::Throw;
    }
    Node* value;
};

struct IfNode : Node {
    IfNode(uint32_t l, Node* c, Node* t, Node* e)
        : Node(NodeKind::If, l), condition(c), then_stmt(t), else_stmt(e) {}
    static bool matches(NodeKind k) { return k == NodeKind::If; }
    Node* condition;
    Node* then_stmt;
    Node* else_stmt; // or null
};

// `while` and `do`-`while`.
struct LoopNode : Node {
    LoopNode(NodeKind k, uint32_t l, Node* c, Node* b) : Node(k, l), condition(c), body(b) {}
    static bool matches(NodeKind k) { return k == NodeKind::While || k == NodeKind::DoWhile; }
    Node* condition;
    Node* body;
};

// `for (init; condition; update) body`: the initializer is `var` declarations or an
// expression (or neither); every clause may be absent.
struct ForNode : Node {
    explicit ForNode(uint32_t l) : Node(NodeKind::For, l) {}
    static bool matches(NodeKind k) { return k == NodeKind::For; }
    std::vector<VarDeclNode*> declarations;
    Node* initializer = nullptr;
    Node* condition = nullptr;
    Node* update = nullptr;
    Node* body = nullptr;
};

// `for (var x in o)` (declaration set) or `for (x in o)` (target set).
struct ForInNode : Node {
    explicit ForInNode(uint32_t l) : Node(NodeKind::ForIn, l) {}
    static bool matches(NodeKind k) { return k == NodeKind::ForIn; }
    VarDeclNode* declaration = nullptr;
    IdentifierNode* target = nullptr;
    Node* object = nullptr;
    Node* body = nullptr;
};

// `continue` and `break`; an empty label means none.
struct JumpNode : Node {
    JumpNode(NodeKind k, uint32_t l, std::string lbl) : Node(k, l), label(std::move(lbl)) {}
    static bool matches(NodeKind k) { return k == NodeKind::Continue || k == NodeKind::Break; }
    std::string label;
};

struct WithNode : Node {
    WithNode(uint32_t l, Node* o, Node* b) : Node(NodeKind::With, l), object(o), body(b) {}
    static bool matches(NodeKind k) { return k == NodeKind::With; }
    Node* object;
    Node* body;
};

struct CatchClause {
    std::string variable;
    Node* condition = nullptr; // `catch (e if cond)`, or null
    Node* body = nullptr;
    uint32_t line = 0;     // line of `catch`
    uint32_t end_line = 0; // the parser's line after the clause
};

struct TryNode : Node {
    explicit TryNode(uint32_t l) : Node(NodeKind::Try, l) {}
    static bool matches(NodeKind k) { return k == NodeKind::Try; }
    Node* body = nullptr;
    std::vector<CatchClause> catches; // in order
    Node* finally_stmt = nullptr;
    uint32_t body_end_line = 0;    // the parser's line after the body
    uint32_t clauses_end_line = 0; // after the last catch clause (after the body if none)
};

struct CaseClause {
    Node* test = nullptr; // null for `default`
    std::vector<Node*> statements;
    uint32_t line = 0;      // line of `case` or `default`
    uint32_t last_line = 0; // line of the clause's last token
};

struct SwitchNode : Node {
    SwitchNode(uint32_t l, Node* d) : Node(NodeKind::Switch, l), discriminant(d) {}
    static bool matches(NodeKind k) { return k == NodeKind::Switch; }
    Node* discriminant;
    std::vector<CaseClause> cases; // in order
    uint32_t close_line = 0;       // line of the closing brace
};

struct LabelledNode : Node {
    LabelledNode(uint32_t l, std::string lbl, Node* s)
        : Node(NodeKind::Labelled, l), label(std::move(lbl)), statement(s) {}
    static bool matches(NodeKind k) { return k == NodeKind::Labelled; }
    std::string label;
    Node* statement;
};

// A function literal (line of its name, or of `function` when anonymous).
struct FunctionNode : Node {
    explicit FunctionNode(uint32_t l) : Node(NodeKind::Function, l) {}
    static bool matches(NodeKind k) { return k == NodeKind::Function; }
    std::string internal_name; // the global it is defined under: its name, or "@F_n"
    std::string declared_name; // empty when anonymous
    std::vector<IdentifierNode*> parameters;
    std::vector<Node*> body; // the statements of its block
    uint32_t body_line = 0;  // line of the body's `{`
    bool uses_arguments = false;
};

// Owns the nodes of one compilation. They are placed one after another in an arena, which
// their destruction in reverse order hands back; the tree of a function can thus be freed
// as soon as it is no longer needed (release_from).
class Ast {
  public:
    Ast() = default;
    Ast(Ast&& other) noexcept;
    Ast& operator=(Ast&& other) noexcept;
    ~Ast();

    // Out of line: keeps the allocation out of the frames of recursive callers.
    template <typename T, typename... Args> [[gnu::noinline]] T* make(Args&&... args) {
        if (!arena_) arena_ = std::make_unique<Arena>();
        nodes_.push_back(nullptr); // room first: a node made is always in the list
        T* node = new (arena_->allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        nodes_.back() = node;
        return node;
    }
    size_t size() const { return nodes_.size(); }
    // Frees the nodes made after the first `count`.
    void release_from(size_t count);

  private:
    std::unique_ptr<Arena> arena_; // made with the first node
    std::vector<Node*> nodes_;     // in the order made; null while one is being made
};

// What parsing a source yields.
struct Program {
    Ast ast;
    std::vector<FunctionNode*> functions; // inner functions before the functions around them
    std::vector<Node*> statements;        // top-level statements in source order
    uint32_t token_count = 0;
    uint32_t arguments_count = 0; // identifier tokens `arguments` consumed
    uint32_t inserted_semicolons = 0;
    uint32_t anonymous_count = 0; // "@F_n" names handed out (0 .. count-1)
};

// The name used for a node kind in dumps and messages ("assign", "if", ...).
const char* node_kind_name(NodeKind kind);

} // namespace kelpo
