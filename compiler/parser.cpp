/*
 * Builds the syntax tree by recursive descent over the lexer's tokens, keeping one token of
 * lookahead. Each parse method returns nullptr when no construct of its kind starts at the next
 * token, and callers turn that into a syntax error. Two depth limits apply: Nesting counts live
 * recursion levels, and adopt gives each node one more than its deepest child and rejects trees
 * that reach kMaxNestingDepth. Each finished function is appended to program_.functions under a
 * name taken from name_stack_. When a function handler is set, parse_program hands functions over
 * after each top-level item.
 */
#include "compiler/parser.h"

#include <algorithm>
#include <string>

#include "compiler/diagnostics.h"

namespace kelpo {

namespace {

// These are the plain `=` and every compound assignment token.
bool is_assignment_operator(int32_t kind) {
    switch (kind) {
    case '=':
    case TOK_MUL_ASSIGN:
    case TOK_DIV_ASSIGN:
    case TOK_MOD_ASSIGN:
    case TOK_ADD_ASSIGN:
    case TOK_SUB_ASSIGN:
    case TOK_SHL_ASSIGN:
    case TOK_SHR_ASSIGN:
    case TOK_USHR_ASSIGN:
    case TOK_AND_ASSIGN:
    case TOK_XOR_ASSIGN:
    case TOK_OR_ASSIGN: return true;
    default: return false;
    }
}

// Primary, member, call and `new` expressions (literals included) may take an assignment.
bool takes_assignment(NodeKind kind) {
    // This relies on NodeKind ordering, since every kind from This through New counts. Reordering
    // that enum changes which expressions accept an assignment.
    return (kind >= NodeKind::This && kind <= NodeKind::New) || kind == NodeKind::RegExp ||
           kind == NodeKind::Array || kind == NodeKind::Undefined;
}

bool is_prefix_operator(int32_t kind) {
    switch (kind) {
    case '!':
    case '+':
    case '-':
    case '~':
    case TOK_DELETE:
    case TOK_TYPEOF:
    case TOK_VOID:
    case TOK_INC:
    case TOK_DEC: return true;
    default: return false;
    }
}

// Binary operator levels, loosest first; -1 for a token that is no binary operator.
constexpr int kBinaryLevels = 10;

// A higher level binds tighter; for example, in `a + b * c` the `*` (level 9) groups before the
// `+` (level 8).
int binary_level(int32_t kind) {
    switch (kind) {
    case TOK_OR: return 0;
    case TOK_AND: return 1;
    case '|': return 2;
    case '^': return 3;
    case '&': return 4;
    case TOK_EQ:
    case TOK_NE:
    case TOK_STRICT_EQ:
    case TOK_STRICT_NE: return 5;
    case '<':
    case '>':
    case TOK_LE:
    case TOK_GE: return 6;
    case TOK_SHL:
    case TOK_SHR:
    case TOK_USHR: return 7;
    case '+':
    case '-': return 8;
    case '*':
    case '/':
    case '%': return 9;
    default: return -1;
    }
}

NodeKind binary_kind(int level) {
    // The table is indexed by binary_level's result and must keep its order. `||` and `&&` share
    // the Logical kind and are told apart by the operator.
    static constexpr NodeKind kinds[kBinaryLevels] = {
        NodeKind::Logical,  NodeKind::Logical,       NodeKind::Bitwise,    NodeKind::Bitwise,
        NodeKind::Bitwise,  NodeKind::Equality,      NodeKind::Relational, NodeKind::Shift,
        NodeKind::Additive, NodeKind::Multiplicative};
    return kinds[level];
}

} // namespace

// Counts one level of guarded recursion for as long as it lives.
class Parser::Nesting {
  public:
    explicit Nesting(Parser& parser) : parser_(parser) {
        // The limit is checked before counting, so at most kMaxNestingDepth levels are active. The
        // destructor undoes the count when the scope ends.
        if (parser_.nesting_ >= kMaxNestingDepth) parser_.syntax_error(too_deep_text());
        ++parser_.nesting_;
    }
    ~Nesting() { --parser_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

    static const char* too_deep_text() {
        // The text is built once in a static, so the returned pointer stays valid for every later
        // error.
        static const std::string text =
            "nesting too deep (more than " + std::to_string(kMaxNestingDepth) + " levels)";
        return text.c_str();
    }

  private:
    Parser& parser_;
};

Parser::Parser(ScriptStream& source, Diagnostics& diagnostics, FrontEndOptions options)
    : lexer_(source, diagnostics, options), diagnostics_(diagnostics), options_(options) {}

// ---------------------------------------------------------------------------------------
// Tokens and messages

const Token& Parser::peek() {
    // The lookahead is fetched lazily, so peek can be called repeatedly without consuming
    // anything.
    if (!has_lookahead_) {
        lookahead_ = lexer_.next_token();
        has_lookahead_ = true;
    }
    return lookahead_;
}

Token Parser::next() {
    // current_line_ becomes the line of the last consumed token. The semicolon rules and many
    // error messages depend on it.
    Token token = has_lookahead_ ? std::move(lookahead_) : lexer_.next_token();
    has_lookahead_ = false;
    current_line_ = token.line;
    ++program_.token_count;
    // Every identifier token spelled `arguments` is counted, including a property name after a
    // dot; parse_function compares this count before and after a body.
    if (token.kind == TOK_IDENT && token.text == "arguments") ++program_.arguments_count;
    return token;
}

uint32_t Parser::advance() {
    next();
    return current_line_;
}

bool Parser::accept(int32_t kind) {
    if (!peek_is(kind)) return false;
    advance();
    return true;
}

[[gnu::noinline]] void Parser::syntax_error_at(uint32_t line, const char* text) {
    diagnostics_.errorf(line, "syntax error: %s", text);
}

void Parser::insert_semicolon() {
    ++program_.inserted_semicolons;
    if (options_.warn_missing_semicolon) diagnostics_.warning(current_line_, "missing ;");
}

// An explicit `;` is consumed. Before `}`, before the end of input, or before a token on a later
// line, a semicolon is inserted (for example, `a = 1` newline `b = 2`). Any other token on the
// same line is an error.
[[gnu::noinline]] void Parser::semicolon() {
    const Token& t = peek();
    if (t.kind == ';') {
        advance();
    } else if (t.kind == '}' || t.kind == TOK_END || t.line > current_line_) {
        insert_semicolon();
    } else {
        diagnostics_.error(current_line_, "missing ;");
    }
}

// ---------------------------------------------------------------------------------------
// Tree building

void Parser::adopt(Node* parent, const Node* child) {
    // Null children and children shallower than the parent's current depth change nothing. For
    // example, parent depth 0 with a child of depth 3 gives 4; a later child of depth 2 is
    // ignored, and one of depth 4 gives 5.
    if (child == nullptr || child->depth < parent->depth) return;
    if (child->depth >= kMaxNestingDepth) syntax_error(Nesting::too_deep_text());
    parent->depth = child->depth + 1;
}

Node* Parser::binary(NodeKind kind, uint32_t line, int32_t op, Node* left, Node* right) {
    Node* node = make<BinaryNode>(kind, line, op, left, right);
    // When both the new node and its left operand are operator chains, the node keeps the left's
    // depth, so a long flat run like `a+b+c+...` does not add a level per operator.
    if (is_operator_chain(kind) && is_operator_chain(left->kind))
        node->depth = left->depth; // the chain goes on: no new level
    else
        adopt(node, left);
    adopt(node, right);
    // Comparisons always yield Boolean. `&&` and `||` are typed Boolean only when both operands
    // already are.
    if (kind == NodeKind::Equality || kind == NodeKind::Relational ||
        (kind == NodeKind::Logical && left->type == StaticType::Boolean &&
         right->type == StaticType::Boolean))
        node->type = StaticType::Boolean;
    return node;
}

Node* Parser::unary(NodeKind kind, uint32_t line, int32_t op, Node* operand) {
    Node* node = make<UnaryNode>(kind, line, op, operand);
    adopt(node, operand);
    return node;
}

// ---------------------------------------------------------------------------------------
// Program and statements

Program Parser::parse_program() {
    while (!peek_is(TOK_END)) {
        if (peek_is(TOK_FUNCTION)) {
            // The node count is remembered so the nodes of a top-level function declaration can be
            // released once its functions are handed over.
            const size_t first_node = program_.ast.size();
            parse_function();
            if (function_handler_) {
                // The declaration is not added to program_.statements, so after the handler has
                // seen the functions their nodes can go.
                hand_over_functions();
                // Nothing outside the declaration refers to its nodes.
                program_.ast.release_from(first_node);
            }
            continue;
        }
        Node* statement = parse_statement();
        if (statement == nullptr) syntax_error("invalid statement");
        // top_level marks a program-level var, so local slot sizing counts its declarations as
        // zero.
        if (statement->kind == NodeKind::Var) statement->as<VarNode>().top_level = true;
        program_.statements.push_back(statement);
        // Functions declared inside this statement are handed over too, but the statement's nodes
        // stay, since the statement is kept.
        if (function_handler_) hand_over_functions();
    }
    return std::move(program_);
}

void Parser::hand_over_functions() {
    for (const FunctionNode* fn : program_.functions) function_handler_(*fn);
    program_.functions.clear();
}

Node* Parser::parse_statement() {
    // Every statement costs one nesting level while it is parsed, so deeply nested blocks hit the
    // limit.
    Nesting level(*this);
    switch (peek().kind) {
    case '{': return parse_block();
    case TOK_FUNCTION: return parse_function_statement();
    case TOK_VAR: return parse_var_statement();
    case TOK_IF: return parse_if();
    case TOK_WHILE: return parse_while();
    case TOK_DO: return parse_do();
    case TOK_FOR: return parse_for();
    // A lone `;` becomes an Empty node on the semicolon's line.
    case ';': return make<LeafNode>(NodeKind::Empty, advance());
    case TOK_CONTINUE: return parse_jump(NodeKind::Continue);
    case TOK_BREAK: return parse_jump(NodeKind::Break);
    case TOK_RETURN: return parse_return();
    case TOK_SWITCH: return parse_switch();
    case TOK_WITH: return parse_with();
    case TOK_TRY: return parse_try();
    case TOK_THROW: return parse_throw();
    default: return parse_expression_statement();
    }
}

// Statements up to (not including) a token that starts none.
void Parser::parse_statement_list(Node* owner, std::vector<Node*>& out) {
    // The loop stops at `}` or where no statement starts (including end of input); the caller then
    // demands the `}`.
    while (!peek_is('}')) {
        Node* statement = parse_statement();
        if (statement == nullptr) break;
        out.push_back(statement);
        adopt(owner, statement);
    }
}

Node* Parser::parse_block() {
    auto* block = make<BlockNode>(advance());
    parse_statement_list(block, block->statements);
    if (!accept('}')) syntax_error("missing } after block");
    return block;
}

// The keyword, the name and the parameters. Kept out of parse_function, which recursion
// passes through, so that its frame stays small.
[[gnu::noinline]] FunctionNode* Parser::parse_function_head() {
    const uint32_t keyword_line = advance();
    std::string declared;
    uint32_t line = keyword_line;
    if (peek_is(TOK_IDENT)) {
        Token name = next();
        declared = std::move(name.text);
        // A named function takes its line from the name token; an anonymous one takes it from the
        // keyword.
        line = name.line;
    }
    auto* fn = make<FunctionNode>(line);
    fn->declared_name = declared;
    // Only a named function outside any other function keeps its declared name as its internal
    // name. Any other gets "@F_" plus a program-wide counter, for example @F_0 and then @F_1. The
    // name pushed here is popped at the end of parse_function.
    if (!declared.empty() && name_stack_.empty())
        fn->internal_name = declared;
    else
        fn->internal_name = "@F_" + std::to_string(program_.anonymous_count++);
    name_stack_.push_back(fn->internal_name);

    if (!accept('(')) syntax_error("missing ( before formal parameters");
    // `()` gives a function with no parameters.
    if (accept(')')) return fn;
    for (;;) {
        if (!peek_is(TOK_IDENT)) syntax_error("illegal identifier");
        Token name = next();
        fn->parameters.push_back(make<IdentifierNode>(name.line, std::move(name.text)));
        adopt(fn, fn->parameters.back());
        if (accept(',')) continue;
        if (accept(')')) return fn;
        syntax_error("missing ) after formal parameters");
    }
}

FunctionNode* Parser::parse_function() {
    // Counted from the keyword on, so the function's own name and parameters count too.
    const uint32_t arguments_before = program_.arguments_count;
    FunctionNode* fn = parse_function_head();
    if (!peek_is('{')) syntax_error("invalid function body");
    fn->body_line = advance();
    parse_statement_list(fn, fn->body);
    if (!accept('}')) syntax_error("missing } after block");

    // True when any `arguments` token was read since the keyword, including inside functions
    // nested in this one.
    fn->uses_arguments = program_.arguments_count > arguments_before;
    name_stack_.pop_back();
    // Nested functions finish first, so they come before their enclosing function in
    // program_.functions.
    program_.functions.push_back(fn);
    return fn;
}

[[gnu::noinline]] Node* Parser::parse_function_statement() {
    const uint32_t line = peek().line;
    FunctionNode* fn = parse_function();
    // At top level the function is a global under its own name; an anonymous one declared
    // inside a function has no name to be attached under, so only its global remains.
    if (name_stack_.empty() || fn->declared_name.empty())
        return make<LeafNode>(NodeKind::Empty, line);
    // After parse_function's pop, name_stack_.back() is the enclosing function's internal name,
    // which becomes the owner of the nested function.
    return make<NestedFunctionNode>(line, name_stack_.back(), fn->internal_name, fn->declared_name);
}

[[gnu::noinline]] void Parser::parse_declarations(uint32_t var_line,
                                                  std::vector<VarDeclNode*>& out) {
    // A var with no name is reported on the line of the `var` keyword.
    if (!peek_is(TOK_IDENT)) syntax_error_at(var_line, "missing variable name");
    for (;;) {
        Token name = next();
        auto* decl = make<VarDeclNode>(name.line, std::move(name.text));
        if (accept('=')) {
            // The initializer is an assignment expression, so a following comma starts the next
            // declaration rather than a comma expression.
            decl->initializer = parse_assignment();
            if (decl->initializer == nullptr) syntax_error("invalid variable initialization");
            adopt(decl, decl->initializer);
        }
        out.push_back(decl);
        if (!accept(',')) return;
        if (!peek_is(TOK_IDENT)) syntax_error_at(peek().line, "illegal identifier");
    }
}

Node* Parser::parse_var_statement() {
    auto* var = make<VarNode>(advance());
    parse_declarations(var->line, var->declarations);
    for (VarDeclNode* decl : var->declarations) adopt(var, decl);
    semicolon();
    return var;
}

Node* Parser::parse_condition_clause() {
    if (!accept('(')) syntax_error("missing ( before condition");
    Node* condition = parse_expression();
    if (condition == nullptr) syntax_error("invalid condition expression");
    if (!accept(')')) syntax_error("missing ) after condition");
    return condition;
}

Node* Parser::parse_if() {
    const uint32_t line = advance();
    Node* condition = parse_condition_clause();
    Node* then_stmt = parse_statement();
    if (then_stmt == nullptr) syntax_error("invalid statement");
    Node* else_stmt = nullptr;
    // The then-branch has already consumed any else of its own inner if, so an else binds to the
    // nearest if.
    if (accept(TOK_ELSE)) {
        else_stmt = parse_statement();
        if (else_stmt == nullptr) syntax_error("invalid statement");
    }
    auto* node = make<IfNode>(line, condition, then_stmt, else_stmt);
    adopt(node, condition);
    adopt(node, then_stmt);
    adopt(node, else_stmt);
    return node;
}

Node* Parser::parse_while() {
    const uint32_t line = advance();
    Node* condition = parse_condition_clause();
    Node* body = parse_statement();
    if (body == nullptr) syntax_error("invalid statement");
    auto* node = make<LoopNode>(NodeKind::While, line, condition, body);
    adopt(node, condition);
    adopt(node, body);
    return node;
}

Node* Parser::parse_do() {
    const uint32_t line = advance();
    Node* body = parse_statement();
    if (body == nullptr) syntax_error("invalid statement");
    if (!accept(TOK_WHILE)) syntax_error("missing while after do-loop body");
    Node* condition = parse_condition_clause();
    semicolon();
    auto* node = make<LoopNode>(NodeKind::DoWhile, line, condition, body);
    adopt(node, condition);
    adopt(node, body);
    return node;
}

Node* Parser::parse_for() {
    const uint32_t line = advance();
    if (!accept('(')) syntax_error("missing ( after for");

    // Initializer, or the target of a for-in.
    std::vector<VarDeclNode*> declarations;
    // has_var separates `for (var ...)` from an expression initializer, since both feed the same
    // for-in check below.
    bool has_var = false;
    Node* initializer = nullptr;
    if (peek_is(TOK_VAR)) {
        has_var = true;
        parse_declarations(advance(), declarations);
    } else if (!peek_is(';')) {
        initializer = parse_expression();
        if (initializer == nullptr)
            syntax_error("invalid for-loop initializer or for-in expression");
    }

    // `in` has no binary level, so parse_expression stops before it, and a following `in` selects
    // the for-in form.
    if (accept(TOK_IN)) {
        auto* node = make<ForInNode>(line);
        if (has_var) {
            // A for-in `var` must declare exactly one variable.
            if (declarations.size() != 1)
                syntax_error_at(line, "more than one variable declaration");
            node->declaration = declarations.front();
            adopt(node, node->declaration);
        } else {
            // Without `var`, the for-in target must be a plain identifier; `for (a.b in o)` is
            // rejected.
            if (initializer->kind != NodeKind::Identifier)
                syntax_error_at(initializer->line, "illegal identifier");
            node->target = &initializer->as<IdentifierNode>();
            adopt(node, initializer);
        }
        node->object = parse_expression();
        if (node->object == nullptr) syntax_error("invalid expression");
        if (!accept(')')) syntax_error("missing ) after for-loop control");
        node->body = parse_statement();
        if (node->body == nullptr) syntax_error("invalid statement");
        adopt(node, node->object);
        adopt(node, node->body);
        return node;
    }

    // The plain for form needs `;` after its (possibly empty) initializer.
    if (!accept(';')) syntax_error("missing ; after for-loop initializer");
    auto* node = make<ForNode>(line);
    node->declarations = std::move(declarations);
    node->initializer = initializer;
    for (VarDeclNode* decl : node->declarations) adopt(node, decl);
    adopt(node, initializer);
    if (!peek_is(';')) {
        node->condition = parse_expression();
        if (node->condition == nullptr) syntax_error("invalid for-loop condition expression");
    }
    if (!accept(';')) syntax_error("missing ; after for-loop condition");
    if (!peek_is(')')) {
        node->update = parse_expression();
        if (node->update == nullptr) syntax_error("invalid for-loop control expression");
    }
    if (!accept(')')) syntax_error("missing ) after for-loop control");
    node->body = parse_statement();
    if (node->body == nullptr) syntax_error("invalid statement");
    adopt(node, node->condition);
    adopt(node, node->update);
    adopt(node, node->body);
    return node;
}

Node* Parser::parse_jump(NodeKind kind) {
    const uint32_t line = advance();
    std::string label;
    // A label is taken only from the keyword's line; an identifier on a later line starts the next
    // statement.
    if (peek_is(TOK_IDENT) && peek().line == line) label = next().text;
    semicolon();
    return make<JumpNode>(kind, line, std::move(label));
}

Node* Parser::parse_return() {
    const uint32_t line = advance();
    Node* value = nullptr;
    const Token& t = peek();
    // These rules mirror semicolon(): a newline ends the return, so `return` newline `x` returns
    // no value and `x` becomes the next statement.
    if (t.kind == ';') {
        advance();
    } else if (t.kind == '}' || t.kind == TOK_END || t.line > line) {
        insert_semicolon();
    } else {
        value = parse_expression();
        if (value == nullptr) syntax_error("invalid return");
        semicolon();
    }
    auto* node = make<ValueStmtNode>(NodeKind::Return, line, value);
    adopt(node, value);
    return node;
}

Node* Parser::parse_throw() {
    const uint32_t line = advance();
    Node* value = parse_expression();
    if (value == nullptr) syntax_error("invalid throw");
    semicolon();
    auto* node = make<ValueStmtNode>(NodeKind::Throw, line, value);
    adopt(node, value);
    return node;
}

Node* Parser::parse_with() {
    const uint32_t line = advance();
    if (!accept('(')) syntax_error("missing ( before with-statement object");
    Node* object = parse_expression();
    if (object == nullptr) syntax_error("invalid with-statement object");
    if (!accept(')')) syntax_error("missing ) after with-statement object");
    Node* body = parse_statement();
    if (body == nullptr) syntax_error("invalid with block");
    auto* node = make<WithNode>(line, object, body);
    adopt(node, object);
    adopt(node, body);
    return node;
}

Node* Parser::parse_switch() {
    const uint32_t line = advance();
    if (!accept('(')) syntax_error("missing ( before switch expression");
    Node* discriminant = parse_expression();
    if (discriminant == nullptr) syntax_error("invalid switch expression");
    if (!accept(')')) syntax_error("missing ) after switch expression");
    if (!accept('{')) syntax_error("missing { before switch body");

    auto* node = make<SwitchNode>(line, discriminant);
    adopt(node, discriminant);
    // Defaults are counted and more than one is reported once, at the closing brace.
    int defaults = 0;
    for (;;) {
        const Token& t = peek();
        if (t.kind == '}') {
            node->close_line = advance();
            break;
        }
        CaseClause& clause = node->cases.emplace_back();
        // `t` refers to the lookahead token, which changes on the next advance, so its line is
        // copied first.
        clause.line = t.line;
        if (t.kind == TOK_CASE) {
            advance();
            clause.test = parse_expression();
            if (clause.test == nullptr) syntax_error("invalid case expression");
            adopt(node, clause.test);
        } else if (t.kind == TOK_DEFAULT) {
            advance();
            ++defaults;
        } else {
            // Neither `case`, `default` nor `}` can begin a clause here.
            syntax_error_at(t.line, "missing } after switch block");
        }
        if (!peek_is(':')) syntax_error_at(peek().line, "missing : after case label");
        advance();
        // A clause's statements run up to the next `case`, `default` or `}`.
        while (!peek_is(TOK_CASE) && !peek_is(TOK_DEFAULT) && !peek_is('}')) {
            Node* statement = parse_statement();
            if (statement == nullptr) syntax_error("invalid statement");
            clause.statements.push_back(statement);
            adopt(node, statement);
        }
        // last_line is the line of the last token consumed in this clause.
        clause.last_line = current_line_;
    }
    if (defaults > 1) diagnostics_.error(node->close_line, "more than one switch default");
    return node;
}

// `catch (name`: appends the clause.
[[gnu::noinline]] CatchClause& Parser::parse_catch_head(TryNode* node) {
    CatchClause& clause = node->catches.emplace_back();
    clause.line = advance();
    if (!accept('(')) syntax_error("missing ( before catch");
    if (!peek_is(TOK_IDENT)) syntax_error_at(peek().line, "missing identifier in catch");
    // The clause's variable is the name token's text; the `)` is left for parse_try, which may
    // first read an `if` condition.
    clause.variable = next().text;
    return clause;
}

Node* Parser::parse_try() {
    auto* node = make<TryNode>(advance());
    node->body = parse_statement();
    if (node->body == nullptr) syntax_error("invalid statement");
    adopt(node, node->body);
    // Both end lines start at the end of the try body; clauses_end_line then moves with each catch
    // clause.
    node->body_end_line = current_line_;
    node->clauses_end_line = current_line_;

    while (peek_is(TOK_CATCH)) {
        CatchClause& clause = parse_catch_head(node);
        // `catch (e if cond)` gives the clause a condition expression.
        if (accept(TOK_IF)) {
            clause.condition = parse_expression();
            if (clause.condition == nullptr) syntax_error("invalid statement");
            adopt(node, clause.condition);
        }
        if (!accept(')')) syntax_error("missing ) after catch");
        clause.body = parse_statement();
        if (clause.body == nullptr) syntax_error("invalid statement");
        adopt(node, clause.body);
        clause.end_line = current_line_;
        node->clauses_end_line = current_line_;
    }
    if (accept(TOK_FINALLY)) {
        node->finally_stmt = parse_statement();
        if (node->finally_stmt == nullptr) syntax_error("invalid statement");
        adopt(node, node->finally_stmt);
    } else if (node->catches.empty()) {
        syntax_error_at(peek().line, "missing catch or finally after try");
    }
    return node;
}

Node* Parser::parse_expression_statement() {
    Node* expression = parse_expression();
    if (expression == nullptr) return nullptr;
    // An identifier followed by `:` at statement start is a label for the statement that follows.
    if (expression->kind == NodeKind::Identifier && peek_is(':')) {
        // A label and its colon must share a line; `x` newline `:` is no statement break.
        if (peek().line != current_line_) diagnostics_.error(current_line_, "missing ;");
        advance();
        Node* statement = parse_statement();
        if (statement == nullptr) syntax_error("invalid label");
        auto* node =
            make<LabelledNode>(expression->line, expression->as<IdentifierNode>().name, statement);
        adopt(node, statement);
        return node;
    }
    semicolon();
    auto* node = make<ValueStmtNode>(NodeKind::ExprStmt, expression->line, expression);
    adopt(node, expression);
    return node;
}

// ---------------------------------------------------------------------------------------
// Expressions

Node* Parser::parse_expression() {
    Node* left = parse_assignment();
    if (left == nullptr) return nullptr;
    // Commas fold to the left: `a, b, c` becomes ((a, b), c).
    while (peek_is(',')) {
        const uint32_t line = advance();
        Node* right = parse_assignment();
        if (right == nullptr) syntax_error("invalid expression");
        left = binary(NodeKind::Comma, line, ',', left, right);
    }
    return left;
}

Node* Parser::parse_assignment() {
    Nesting level(*this);
    Node* target = parse_conditional();
    if (target == nullptr) return nullptr;
    // A target that cannot take an assignment is returned with the operator still unread, so the
    // caller reports whatever follows.
    if (!takes_assignment(target->kind) || !is_assignment_operator(peek().kind)) return target;
    const int32_t op = peek().kind;
    const uint32_t line = advance();
    // The recursion makes assignment right-associative: `a = b = c` parses as a = (b = c).
    Node* value = parse_assignment();
    // A value of nullptr means nothing parsed, which is the case at a `function` keyword, since
    // parse_literal does not handle it.
    if (value == nullptr) {
        // A function literal may stand only here, as the right side of a plain `=`.
        if (op != '=' || !peek_is(TOK_FUNCTION)) syntax_error("invalid expression");
        value = parse_function_value();
    }
    return binary(NodeKind::Assign, line, op, target, value);
}

// A function literal as a value: an identifier naming the function's global.
[[gnu::noinline]] Node* Parser::parse_function_value() {
    FunctionNode* fn = parse_function();
    // The literal becomes an identifier naming the function's internal name, on its body's line.
    return make<IdentifierNode>(fn->body_line, fn->internal_name);
}

Node* Parser::parse_conditional() {
    // Starting at level 0 admits every binary operator.
    Node* condition = parse_binary(0);
    if (condition == nullptr || !peek_is('?')) return condition;
    const uint32_t line = advance();
    Node* if_true = parse_assignment();
    if (if_true == nullptr) syntax_error("invalid expression");
    if (!accept(':')) syntax_error("missing : in conditional expression");
    Node* if_false = parse_assignment();
    if (if_false == nullptr) syntax_error("invalid expression");
    auto* node = make<ConditionalNode>(line, condition, if_true, if_false);
    adopt(node, condition);
    adopt(node, if_true);
    adopt(node, if_false);
    return node;
}

// Left-associative binary operators by precedence climbing: operators of level `min_level`
// and tighter.
Node* Parser::parse_binary(int min_level) {
    Node* left = parse_unary();
    if (left == nullptr) return nullptr;
    for (;;) {
        const int level = binary_level(peek().kind);
        // A non-operator (-1) or a looser operator ends this level and leaves the token for an
        // outer call.
        if (level < min_level) return left;
        const int32_t op = peek().kind;
        const uint32_t line = advance();
        // Parsing the right side at level + 1 makes same-level operators left-associative. For `a
        // - b - c`, the inner call stops at the second `-`, giving (a - b), and the loop then adds
        // `- c`.
        Node* right = parse_binary(level + 1);
        if (right == nullptr) syntax_error("invalid expression");
        left = binary(binary_kind(level), line, op, left, right);
    }
}

Node* Parser::parse_unary() {
    if (!is_prefix_operator(peek().kind)) return parse_postfix();
    // Only a prefix operator costs a nesting level; a plain postfix expression passes through
    // without one.
    Nesting level(*this);
    const int32_t op = peek().kind;
    const uint32_t line = advance();
    Node* operand = parse_unary();
    if (operand == nullptr) syntax_error("invalid expression");
    return unary(NodeKind::Prefix, line, op, operand);
}

Node* Parser::parse_postfix() {
    Node* operand = parse_call();
    if (operand == nullptr) return nullptr;
    const Token& t = peek();
    // A `++` or `--` on a later line is not applied to this operand; it is left for the next
    // statement.
    if ((t.kind == TOK_INC || t.kind == TOK_DEC) && t.line == current_line_) {
        const int32_t op = t.kind;
        return unary(NodeKind::Postfix, advance(), op, operand);
    }
    return operand;
}

Node* Parser::parse_call() {
    Node* callee = parse_member();
    // Call selectors are parsed only when `(` follows the member expression.
    if (callee == nullptr || !peek_is('(')) return callee;
    return parse_selectors(callee, true);
}

Node* Parser::parse_member() {
    Node* base;
    if (peek_is(TOK_NEW)) {
        Nesting level(*this);
        const uint32_t line = advance();
        // The constructor is parsed without calls, so in `new a.b(1)` the `(1)` becomes the
        // arguments of the New node for a.b.
        Node* constructor = parse_member();
        if (constructor == nullptr) syntax_error("invalid expression");
        auto* node = make<CallNode>(NodeKind::New, line, constructor);
        adopt(node, constructor);
        // The argument list is optional: `new X` has no arguments.
        if (peek_is('(')) parse_arguments(node);
        base = node;
    } else {
        base = parse_primary();
        if (base == nullptr) return nullptr;
    }
    return parse_selectors(base, false);
}

Node* Parser::parse_selectors(Node* base, bool in_call) {
    for (;;) {
        const Token& t = peek();
        // Outside a call chain, `(` ends the selectors so an enclosing `new` can take the argument
        // list.
        if (t.kind == '(' && in_call) {
            auto* call = make<CallNode>(NodeKind::Call, t.line, base);
            adopt(call, base);
            parse_arguments(call);
            base = call;
        } else if (t.kind == '.') {
            base = parse_property(base, in_call);
        } else if (t.kind == '[') {
            const uint32_t line = advance();
            Node* index = parse_expression();
            if (index == nullptr) syntax_error("invalid expression");
            if (!accept(']')) syntax_error("missing ] in index expression");
            Node* node = make<IndexNode>(line, base, index);
            adopt(node, base);
            adopt(node, index);
            base = node;
        } else {
            return base;
        }
    }
}

// `.name` after `base`.
[[gnu::noinline]] Node* Parser::parse_property(Node* base, bool in_call) {
    const uint32_t line = advance();
    // In a call chain the error is placed on the offending token's line, otherwise on the dot's
    // line.
    if (!peek_is(TOK_IDENT)) syntax_error_at(in_call ? peek().line : line, "illegal identifier");
    Node* node = make<PropertyNode>(line, base, next().text);
    adopt(node, base);
    return node;
}

void Parser::parse_arguments(CallNode* call) {
    advance(); // (
    if (accept(')')) return;
    for (;;) {
        Node* argument = parse_assignment();
        if (argument == nullptr) syntax_error("invalid expression");
        call->arguments.push_back(argument);
        adopt(call, argument);
        if (accept(',')) continue;
        if (accept(')')) return;
        syntax_error_at(peek().line, "missing ) after argument list");
    }
}

Node* Parser::parse_primary() {
    switch (peek().kind) {
    case '(': {
        advance();
        Node* inner = parse_expression();
        // A parenthesized expression returns its inner node directly, with no node for the
        // parentheses.
        if (inner == nullptr || !accept(')')) syntax_error("invalid expression");
        return inner;
    }
    case '[': return parse_array();
    case '{': return parse_object();
    default: return parse_literal();
    }
}

// Constants, identifiers, keyword literals and regular expressions: everything primary that
// does not recurse.
[[gnu::noinline]] Node* Parser::parse_literal() {
    Node* node = nullptr;
    switch (peek().kind) {
    // The `/` token has been consumed and no lookahead is pending, so the lexer resumes right
    // after the slash to read the pattern and flags.
    case '/': {
        const uint32_t line = advance();
        node = make<RegExpNode>(line, lexer_.scan_regexp_literal());
        node->type = StaticType::RegExp;
        return node;
    }
    case TOK_INTEGER: {
        Token t = next();
        node = make<IntegerNode>(t.line, t.integer);
        node->type = StaticType::Integer;
        return node;
    }
    case TOK_NUMBER: {
        Token t = next();
        node = make<NumberNode>(t.line, t.number);
        node->type = StaticType::Number;
        return node;
    }
    case TOK_STRING: {
        Token t = next();
        node = make<StringNode>(t.line, std::move(t.units));
        node->type = StaticType::String;
        return node;
    }
    case TOK_IDENT: {
        Token t = next();
        return make<IdentifierNode>(t.line, std::move(t.text));
    }
    case TOK_THIS: return make<LeafNode>(NodeKind::This, advance());
    case TOK_NULL:
        node = make<LeafNode>(NodeKind::Null, advance());
        node->type = StaticType::Null;
        return node;
    case TOK_TRUE:
    case TOK_FALSE: {
        const NodeKind kind = peek().kind == TOK_TRUE ? NodeKind::True : NodeKind::False;
        node = make<LeafNode>(kind, advance());
        node->type = StaticType::Boolean;
        return node;
    }
    case TOK_UNDEFINED: return make<LeafNode>(NodeKind::Undefined, advance());
    default: return nullptr;
    }
}

Node* Parser::parse_array() {
    auto* array = make<ArrayNode>(advance());
    array->type = StaticType::Array;
    // Set after `[` and after each comma: a comma now stands for a hole.
    bool after_separator = true;
    for (;;) {
        const int32_t kind = peek().kind;
        if (kind == ']' || kind == ',') {
            // For example, `[1,]` yields the element and one hole, `[,]` yields two holes, and
            // `[]` yields none.
            if (!parse_array_separator(array, after_separator)) return array;
            after_separator = true;
            continue;
        }
        // Two elements with no comma between them are an error.
        if (!after_separator) syntax_error_at(peek().line, "missing ] after element list");
        add_element(array, parse_assignment());
        after_separator = false;
    }
}

// A `,` or the closing `]`, with the hole it stands for; false at the `]`.
[[gnu::noinline]] bool Parser::parse_array_separator(ArrayNode* array, bool after_separator) {
    const bool closing = peek_is(']');
    const uint32_t line = advance();
    // A separator right after `[` or after another separator stands for a hole. A closing `]` adds
    // one only when the array already has elements, so `[]` stays empty.
    if (after_separator && (!closing || !array->elements.empty()))
        add_element(array, make<LeafNode>(NodeKind::Empty, line));
    return !closing;
}

[[gnu::noinline]] void Parser::add_element(ArrayNode* array, Node* element) {
    if (element == nullptr) syntax_error("invalid expression");
    array->elements.push_back(element);
    adopt(array, element);
}

// Appends an entry for the key that comes next.
[[gnu::noinline]] void Parser::parse_property_key(ObjectNode* object) {
    const Token& k = peek();
    // Only identifiers, strings and integers may be property keys.
    if (k.kind != TOK_IDENT && k.kind != TOK_STRING && k.kind != TOK_INTEGER)
        syntax_error_at(k.line, "invalid property id");
    Token key = next();
    PropertyEntry entry;
    entry.key_kind = key.kind;
    entry.key = std::move(key.text);
    entry.string_key = std::move(key.units);
    // Every key kind stores the token's integer field, keeping its low 32 bits as a signed value.
    entry.key_integer = static_cast<int32_t>(static_cast<uint32_t>(key.integer));
    entry.value = nullptr;
    entry.line = key.line;
    object->properties.push_back(std::move(entry));
}

Node* Parser::parse_object() {
    auto* object = make<ObjectNode>(advance());
    object->type = StaticType::Object;
    if (accept('}')) return object;
    for (;;) {
        parse_property_key(object);
        if (!accept(':')) syntax_error("missing : after property id");
        Node* value = parse_assignment();
        if (value == nullptr) syntax_error("invalid expression");
        object->properties.back().value = value;
        adopt(object, value);
        if (accept(',')) {
            // A trailing comma before `}` is allowed.
            if (accept('}')) return object;
            continue;
        }
        if (accept('}')) return object;
        syntax_error_at(peek().line, "missing } after property list");
    }
}

} // namespace kelpo
