/*
 * Renders a syntax tree as nested S-expressions, building the text in one growing string.
 * print_node makes a Printer, and its node() switches on the node kind and passes each kind to a
 * small method. Those methods write through open, item, words and close, where item adds a space
 * and recurses back into node(). A null child prints as '-'. With the lines option, each head or
 * leaf text is followed by '@' and the node's line. print_program calls print_node on the
 * program's functions and then its statements, with a fresh Printer each time.
 */
#include "compiler/ast_printer.h"

#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "compiler/token.h"
#include "compiler/unit_escape.h"

namespace kelpo {

namespace {

class Printer {
  public:
    explicit Printer(PrintOptions options) : options_(options) {}

    // Moves the buffer out, so the text can be taken only once; print_node calls it after a single
    // node() call.
    std::string take() { return std::move(out_); }

    // Dispatches by kind. Each kind prints in a function of its own, so that the recursion
    // through nested nodes keeps small frames.
    void node(const Node* n) {
        // A null child passed through item still takes its place in the list, so the positions of
        // the other children keep their meaning.
        if (n == nullptr) {
            out_ += '-';
            return;
        }
        switch (n->kind) {
        case NodeKind::Comma:
        case NodeKind::Assign:
        case NodeKind::Logical:
        case NodeKind::Bitwise:
        case NodeKind::Equality:
        case NodeKind::Relational:
        case NodeKind::Shift:
        case NodeKind::Multiplicative:
        case NodeKind::Additive: return binary(n->as<BinaryNode>());
        case NodeKind::Conditional: return conditional(n->as<ConditionalNode>());
        case NodeKind::This:
        case NodeKind::Null:
        case NodeKind::True:
        case NodeKind::False:
        case NodeKind::Undefined:
        case NodeKind::Empty:
        case NodeKind::Identifier:
        case NodeKind::Integer:
        case NodeKind::Number:
        case NodeKind::String:
        case NodeKind::RegExp:
        case NodeKind::NestedFunction:
        case NodeKind::Continue:
        case NodeKind::Break: return leaf(n);
        case NodeKind::Call:
        case NodeKind::New: return call(n->as<CallNode>());
        case NodeKind::Property: return property(n->as<PropertyNode>());
        case NodeKind::Index: return index(n->as<IndexNode>());
        case NodeKind::Prefix:
        case NodeKind::Postfix: return unary(n->as<UnaryNode>());
        case NodeKind::Array: return list("array", n, n->as<ArrayNode>().elements);
        case NodeKind::Object: return object(n->as<ObjectNode>());
        case NodeKind::Block: return list("block", n, n->as<BlockNode>().statements);
        case NodeKind::Var: return var(n->as<VarNode>());
        case NodeKind::VarDecl: return declaration(n->as<VarDeclNode>());
        case NodeKind::ExprStmt:
        case NodeKind::Return:
        case NodeKind::Throw: return value_statement(n->as<ValueStmtNode>());
        case NodeKind::If: return if_statement(n->as<IfNode>());
        case NodeKind::While:
        case NodeKind::DoWhile: return loop(n->as<LoopNode>());
        case NodeKind::For: return for_statement(n->as<ForNode>());
        case NodeKind::ForIn: return for_in(n->as<ForInNode>());
        case NodeKind::With: return with(n->as<WithNode>());
        case NodeKind::Try: return try_statement(n->as<TryNode>());
        case NodeKind::Switch: return switch_statement(n->as<SwitchNode>());
        case NodeKind::Labelled: return labelled(n->as<LabelledNode>());
        case NodeKind::Function: return function(n->as<FunctionNode>());
        }
        // Reached only for a kind value that none of the cases above names.
        atom("?", n);
    }

  private:
    // Nodes without children.
    [[gnu::noinline]] void leaf(const Node* n) {
        // The default branch covers This, Null, True, False and Undefined, which print as their
        // kind name.
        switch (n->kind) {
        case NodeKind::Empty: atom(";", n); return;
        case NodeKind::Identifier: atom(n->as<IdentifierNode>().name, n); return;
        // Integers print plainly, while Number goes through number_text, which keeps a fraction
        // mark; this keeps 3 and 3.0 apart in the output.
        case NodeKind::Integer: atom(std::to_string(n->as<IntegerNode>().value), n); return;
        case NodeKind::Number: atom(number_text(n->as<NumberNode>().value), n); return;
        case NodeKind::String: atom(quoted(n->as<StringNode>().value), n); return;
        case NodeKind::RegExp: atom(regexp_text(n->as<RegExpNode>().literal), n); return;
        case NodeKind::NestedFunction: {
            const auto& f = n->as<NestedFunctionNode>();
            open("nested-function", n);
            // The three names always print in this order. An empty name still adds its separating
            // space.
            words({f.enclosing_name, f.internal_name, f.declared_name});
            close();
            return;
        }
        case NodeKind::Continue:
        case NodeKind::Break: {
            const auto& j = n->as<JumpNode>();
            open(node_kind_name(n->kind), n);
            // A jump without a label prints only its head inside the parentheses.
            if (!j.label.empty()) words({j.label});
            close();
            return;
        }
        default: atom(node_kind_name(n->kind), n); return;
        }
    }

    // The left spine of an operator chain is walked in a loop, however long the chain.
    [[gnu::noinline]] void binary(const BinaryNode& b) {
        // For ((a + b) + c) the loop opens "(+ " twice and prints a. It then closes the inner node
        // with " b)" and the outer with " c)", giving (+ (+ a b) c) with no recursion down the
        // left side.
        std::vector<const BinaryNode*> spine{&b};
        open(token_spelling(b.op), &b);
        out_ += ' ';
        const Node* left = b.left;
        // Only a chain kind at the top starts the walk. Any other binary node prints its left
        // child through node() as usual.
        if (is_operator_chain(b.kind)) {
            while (is_operator_chain(left->kind)) {
                const auto& n = left->as<BinaryNode>();
                spine.push_back(&n);
                open(token_spelling(n.op), &n);
                out_ += ' ';
                left = n.left;
            }
        }
        node(left);
        // The spine is unwound from the deepest node outward, so each right operand lands inside
        // the parentheses of the operator that owns it.
        for (auto n = spine.rbegin(); n != spine.rend(); ++n) {
            item((*n)->right);
            close();
        }
    }

    [[gnu::noinline]] void conditional(const ConditionalNode& c) {
        open("?", &c);
        item(c.condition);
        item(c.if_true);
        item(c.if_false);
        close();
    }

    [[gnu::noinline]] void call(const CallNode& c) {
        open(c.kind == NodeKind::Call ? "call" : "new", &c);
        item(c.callee);
        for (const Node* a : c.arguments) item(a);
        close();
    }

    [[gnu::noinline]] void property(const PropertyNode& p) {
        open(".", &p);
        item(p.object);
        words({p.name});
        close();
    }

    [[gnu::noinline]] void index(const IndexNode& x) {
        open("[]", &x);
        item(x.object);
        item(x.index);
        close();
    }

    [[gnu::noinline]] void unary(const UnaryNode& u) {
        // A postfix operator gets "post" in front of its spelling, so x++ prints as (post++ x) and
        // ++x prints as (++ x).
        open((u.kind == NodeKind::Postfix ? "post" : "") + token_spelling(u.op), &u);
        item(u.operand);
        close();
    }

    [[gnu::noinline]] void list(const char* head, const Node* n, const std::vector<Node*>& items) {
        open(head, n);
        for (const Node* i : items) item(i);
        close();
    }

    [[gnu::noinline]] void object(const ObjectNode& o) {
        open("object", &o);
        for (const PropertyEntry& p : o.properties) {
            // Each entry prints as (key value). Integer keys print as numbers, string keys are
            // quoted, and any other key prints as its raw text.
            out_ += " (";
            if (p.key_kind == TOK_INTEGER)
                out_ += std::to_string(p.key_integer);
            else if (p.key_kind == TOK_STRING)
                out_ += quoted(p.string_key);
            else
                out_ += p.key;
            item(p.value);
            out_ += ')';
        }
        close();
    }

    [[gnu::noinline]] void var(const VarNode& v) {
        // Top-level declarations get their own head, so they stay apart from declarations inside
        // functions.
        open(v.top_level ? "top-var" : "var", &v);
        for (const VarDeclNode* d : v.declarations) item(d);
        close();
    }

    [[gnu::noinline]] void declaration(const VarDeclNode& d) {
        // A declaration with no initializer prints as its bare name, not as a list.
        if (d.initializer == nullptr) {
            atom(d.name, &d);
            return;
        }
        open(d.name, &d);
        item(d.initializer);
        close();
    }

    [[gnu::noinline]] void value_statement(const ValueStmtNode& s) {
        open(node_kind_name(s.kind), &s);
        // A return or expression statement without a value prints only its head.
        if (s.value != nullptr) item(s.value);
        close();
    }

    [[gnu::noinline]] void if_statement(const IfNode& s) {
        open("if", &s);
        item(s.condition);
        item(s.then_stmt);
        if (s.else_stmt != nullptr) item(s.else_stmt);
        close();
    }

    [[gnu::noinline]] void loop(const LoopNode& s) {
        open(node_kind_name(s.kind), &s);
        // The condition is placed where it sits in the source: before the body for while, after it
        // for do-while.
        if (s.kind == NodeKind::While) item(s.condition);
        item(s.body);
        if (s.kind == NodeKind::DoWhile) item(s.condition);
        close();
    }

    [[gnu::noinline]] void for_statement(const ForNode& s) {
        open("for", &s);
        // Loop-scoped declarations are grouped as (var ...). Otherwise the initializer is printed,
        // or '-' when it is null.
        if (!s.declarations.empty()) {
            out_ += " (var";
            for (const VarDeclNode* d : s.declarations) item(d);
            out_ += ')';
        } else {
            item(s.initializer);
        }
        item(s.condition);
        item(s.update);
        item(s.body);
        close();
    }

    [[gnu::noinline]] void for_in(const ForInNode& s) {
        open("for-in", &s);
        // for-in uses the same (var ...) grouping for a declared loop variable; otherwise it
        // prints the assignment target.
        if (s.declaration != nullptr) {
            out_ += " (var";
            item(s.declaration);
            out_ += ')';
        } else {
            item(s.target);
        }
        item(s.object);
        item(s.body);
        close();
    }

    [[gnu::noinline]] void with(const WithNode& w) {
        open("with", &w);
        item(w.object);
        item(w.body);
        close();
    }

    [[gnu::noinline]] void try_statement(const TryNode& t) {
        open("try", &t);
        item(t.body);
        for (const CatchClause& c : t.catches) {
            // Each catch prints as (catch name [if condition] body). The guard appears only when
            // the clause has a condition.
            out_ += " (catch ";
            out_ += c.variable;
            if (c.condition != nullptr) {
                out_ += " if";
                item(c.condition);
            }
            item(c.body);
            out_ += ')';
        }
        if (t.finally_stmt != nullptr) {
            out_ += " (finally";
            item(t.finally_stmt);
            out_ += ')';
        }
        close();
    }

    [[gnu::noinline]] void switch_statement(const SwitchNode& s) {
        open("switch", &s);
        item(s.discriminant);
        for (const CaseClause& c : s.cases) {
            // A clause without a test is the default clause. The statements of each clause follow
            // its head inside the same parentheses.
            if (c.test != nullptr) {
                out_ += " (case";
                item(c.test);
            } else {
                out_ += " (default";
            }
            for (const Node* st : c.statements) item(st);
            out_ += ')';
        }
        close();
    }

    [[gnu::noinline]] void labelled(const LabelledNode& l) {
        open("label", &l);
        words({l.label});
        item(l.statement);
        close();
    }

    [[gnu::noinline]] void function(const FunctionNode& f) {
        open("function", &f);
        // A declared name that differs from the internal one is appended after a colon; for
        // example, internal g2 and declared g print as g2:g.
        std::string name = f.internal_name;
        if (!f.declared_name.empty() && f.declared_name != f.internal_name)
            name += ":" + f.declared_name;
        words({name});
        out_ += " (";
        for (size_t i = 0; i < f.parameters.size(); ++i) {
            if (i > 0) out_ += ' ';
            out_ += f.parameters[i]->name;
        }
        out_ += ')';
        // This marker appears only for functions whose uses_arguments flag is set.
        if (f.uses_arguments) out_ += " +arguments";
        for (const Node* s : f.body) item(s);
        close();
    }

    // The line number comes right after the head or atom text, so it belongs to that node and not
    // to its children.
    void line_of(const Node* n) {
        if (!options_.lines) return;
        out_ += '@';
        out_ += std::to_string(n->line);
    }
    void atom(const std::string& text, const Node* n) {
        out_ += text;
        line_of(n);
    }
    void open(const std::string& head, const Node* n) {
        out_ += '(';
        out_ += head;
        line_of(n);
    }
    void close() { out_ += ')'; }
    void item(const Node* n) {
        out_ += ' ';
        node(n);
    }
    void words(std::initializer_list<std::string> list) {
        for (const std::string& w : list) {
            out_ += ' ';
            out_ += w;
        }
    }

    static std::string number_text(double v) {
        char text[64];
        auto r = std::to_chars(text, text + sizeof text, v);
        std::string s(text, r.ptr);
        // std::to_chars writes the shortest round-trip form, so 3.0 becomes "3" and then "3.0".
        // Text such as "1e+21", "inf" or "nan" already contains one of these characters and stays
        // as written.
        if (s.find_first_of(".en") == std::string::npos) s += ".0";
        return s;
    }

    static void escape_unit(std::string& out, char16_t c) {
        switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\\': out += "\\\\"; return;
        default: break;
        }
        // A double quote gets a backslash in front before the unit itself is passed to
        // append_escaped_unit.
        if (c == '"') out += '\\';
        append_escaped_unit(out, c);
    }

    static std::string quoted(std::u16string_view units) {
        std::string out = "\"";
        for (char16_t c : units) escape_unit(out, c);
        out += '"';
        return out;
    }

    // The pattern keeps its own backslashes; only units that would not print are escaped.
    static std::string regexp_text(const RegExpLiteral& r) {
        std::string out = "/";
        for (char16_t c : r.pattern) append_escaped_unit(out, c);
        out += '/';
        // Flags print in the fixed order g, i, m, whatever order the source used.
        if (r.flags & REGEXP_GLOBAL) out += 'g';
        if (r.flags & REGEXP_IGNORE_CASE) out += 'i';
        if (r.flags & REGEXP_MULTILINE) out += 'm';
        return out;
    }

    PrintOptions options_;
    std::string out_;
};

} // namespace

std::string print_node(const Node& node, PrintOptions options) {
    Printer p(options);
    p.node(&node);
    return p.take();
}

// Functions come first, then top-level statements. Each line comes from its own Printer, so no
// state carries over between lines.
std::string print_program(const Program& program, PrintOptions options) {
    std::string out;
    for (const FunctionNode* f : program.functions) {
        out += print_node(*f, options);
        out += '\n';
    }
    for (const Node* s : program.statements) {
        out += print_node(*s, options);
        out += '\n';
    }
    return out;
}

} // namespace kelpo
