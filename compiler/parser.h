// Recursive-descent parser with one token of lookahead. Builds the list of function literals
// and the list of top-level statements of one source; does no folding or rewriting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compiler/ast.h"
#include "compiler/compile_options.h"
#include "compiler/lexer.h"

namespace kelpo {

class Diagnostics;
class ScriptStream;

class Parser {
  public:
    Parser(ScriptStream& source, Diagnostics& diagnostics, FrontEndOptions options = {});

    // Parses the whole source. On a syntax or lexical error the message is recorded in the
    // diagnostics and CompileError is thrown.
    Program parse_program();

    // Hands the parsed functions to `handler`, in the order of the program's function list,
    // after each top-level statement or function declaration, instead of keeping them in
    // that list. The nodes of a top-level function declaration (and of the functions inside
    // it) are freed once they are handed over, so that a source of many functions holds the
    // trees of no more than one at a time.
    using FunctionHandler = std::function<void(const FunctionNode&)>;
    void on_function(FunctionHandler handler) { function_handler_ = std::move(handler); }

  private:
    class Nesting;

    // Tokens.
    const Token& peek();
    Token next();
    uint32_t advance(); // consumes the lookahead; returns its line
    bool peek_is(int32_t kind) { return peek().kind == kind; }
    bool accept(int32_t kind);

    // Messages.
    [[noreturn]] void syntax_error(const char* text) { syntax_error_at(current_line_, text); }
    [[noreturn]] void syntax_error_at(uint32_t line, const char* text);
    void semicolon();
    void insert_semicolon();

    // Tree building with depth checks.
    template <typename T, typename... Args> T* make(Args&&... args) {
        return program_.ast.make<T>(std::forward<Args>(args)...);
    }
    void adopt(Node* parent, const Node* child);
    Node* binary(NodeKind kind, uint32_t line, int32_t op, Node* left, Node* right);
    Node* unary(NodeKind kind, uint32_t line, int32_t op, Node* operand);

    // Statements.
    Node* parse_statement();
    Node* parse_block();
    void parse_statement_list(Node* owner, std::vector<Node*>& out);
    FunctionNode* parse_function();
    FunctionNode* parse_function_head();
    Node* parse_function_value();
    Node* parse_function_statement();
    void parse_declarations(uint32_t var_line, std::vector<VarDeclNode*>& out);
    Node* parse_var_statement();
    Node* parse_if();
    Node* parse_while();
    Node* parse_do();
    Node* parse_for();
    Node* parse_jump(NodeKind kind);
    Node* parse_return();
    Node* parse_throw();
    Node* parse_with();
    Node* parse_switch();
    Node* parse_try();
    CatchClause& parse_catch_head(TryNode* node);
    Node* parse_expression_statement();
    Node* parse_condition_clause(); // `(` expression `)` of if, while and do

    // Expressions.
    Node* parse_expression();
    Node* parse_assignment();
    Node* parse_conditional();
    Node* parse_binary(int min_level);
    Node* parse_unary();
    Node* parse_postfix();
    Node* parse_call();
    Node* parse_member();
    Node* parse_selectors(Node* base, bool in_call); // `.name` and `[index]` (and calls)
    Node* parse_property(Node* base, bool in_call);
    void parse_arguments(CallNode* call);
    Node* parse_primary();
    Node* parse_literal();
    Node* parse_array();
    bool parse_array_separator(ArrayNode* array, bool after_separator);
    void add_element(ArrayNode* array, Node* element);
    Node* parse_object();
    void parse_property_key(ObjectNode* object);

    Lexer lexer_;
    Diagnostics& diagnostics_;
    FrontEndOptions options_;

    Token lookahead_;
    bool has_lookahead_ = false;
    uint32_t current_line_ = 0;
    uint32_t nesting_ = 0; // guarded recursion depth
    std::vector<std::string> name_stack_;
    void hand_over_functions();

    Program program_;
    FunctionHandler function_handler_;
};

} // namespace kelpo
