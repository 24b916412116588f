#include "compiler/ast_printer.h"

#include <charconv>
#include <cstdio>
#include <initializer_list>

#include "compiler/token.h"

namespace kelpo {

namespace {

class Printer {
  public:
    explicit Printer(PrintOptions options) : options_(options) {}

    std::string take() { return std::move(out_); }

    void node(const Node* n) {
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
        case NodeKind::Additive: {
            const auto& b = n->as<BinaryNode>();
            open(token_spelling(b.op), n);
            item(b.left);
            item(b.right);
            close();
            return;
        }
        case NodeKind::Conditional: {
            const auto& c = n->as<ConditionalNode>();
            open("?", n);
            item(c.condition);
            item(c.if_true);
            item(c.if_false);
            close();
            return;
        }
        case NodeKind::This:
        case NodeKind::Null:
        case NodeKind::True:
        case NodeKind::False:
        case NodeKind::Undefined: atom(node_kind_name(n->kind), n); return;
        case NodeKind::Empty: atom(";", n); return;
        case NodeKind::Identifier: atom(n->as<IdentifierNode>().name, n); return;
        case NodeKind::Integer: atom(std::to_string(n->as<IntegerNode>().value), n); return;
        case NodeKind::Number: atom(number_text(n->as<NumberNode>().value), n); return;
        case NodeKind::String: atom(quoted(n->as<StringNode>().value), n); return;
        case NodeKind::RegExp: atom(regexp_text(n->as<RegExpNode>().literal), n); return;
        case NodeKind::Call:
        case NodeKind::New: {
            const auto& c = n->as<CallNode>();
            open(n->kind == NodeKind::Call ? "call" : "new", n);
            item(c.callee);
            for (const Node* a : c.arguments) item(a);
            close();
            return;
        }
        case NodeKind::Property: {
            const auto& p = n->as<PropertyNode>();
            open(".", n);
            item(p.object);
            out_ += ' ';
            out_ += p.name;
            close();
            return;
        }
        case NodeKind::Index: {
            const auto& x = n->as<IndexNode>();
            open("[]", n);
            item(x.object);
            item(x.index);
            close();
            return;
        }
        case NodeKind::Prefix:
        case NodeKind::Postfix: {
            const auto& u = n->as<UnaryNode>();
            open((n->kind == NodeKind::Postfix ? "post" : "") + token_spelling(u.op), n);
            item(u.operand);
            close();
            return;
        }
        case NodeKind::Array: {
            open("array", n);
            for (const Node* e : n->as<ArrayNode>().elements) item(e);
            close();
            return;
        }
        case NodeKind::Object: {
            open("object", n);
            for (const PropertyEntry& p : n->as<ObjectNode>().properties) {
                out_ += " (";
                if (p.key_kind == TOK_INTEGER)
                    out_ += std::to_string(p.key_integer);
                else if (p.key_kind == TOK_STRING)
                    out_ += quoted(p.key);
                else
                    out_ += p.key;
                item(p.value);
                out_ += ')';
            }
            close();
            return;
        }
        case NodeKind::Block: {
            open("block", n);
            for (const Node* s : n->as<BlockNode>().statements) item(s);
            close();
            return;
        }
        case NodeKind::NestedFunction: {
            const auto& f = n->as<NestedFunctionNode>();
            open("nested-function", n);
            words({f.enclosing_name, f.internal_name, f.declared_name});
            close();
            return;
        }
        case NodeKind::Var: {
            const auto& v = n->as<VarNode>();
            open(v.top_level ? "top-var" : "var", n);
            for (const VarDeclNode* d : v.declarations) item(d);
            close();
            return;
        }
        case NodeKind::VarDecl: {
            const auto& d = n->as<VarDeclNode>();
            if (d.initializer == nullptr) {
                atom(d.name, n);
                return;
            }
            open(d.name, n);
            item(d.initializer);
            close();
            return;
        }
        case NodeKind::ExprStmt:
        case NodeKind::Return:
        case NodeKind::Throw: {
            const auto& s = n->as<ValueStmtNode>();
            open(node_kind_name(n->kind), n);
            if (s.value != nullptr) item(s.value);
            close();
            return;
        }
        case NodeKind::If: {
            const auto& s = n->as<IfNode>();
            open("if", n);
            item(s.condition);
            item(s.then_stmt);
            if (s.else_stmt != nullptr) item(s.else_stmt);
            close();
            return;
        }
        case NodeKind::While: {
            const auto& s = n->as<LoopNode>();
            open("while", n);
            item(s.condition);
            item(s.body);
            close();
            return;
        }
        case NodeKind::DoWhile: {
            const auto& s = n->as<LoopNode>();
            open("do", n);
            item(s.body);
            item(s.condition);
            close();
            return;
        }
        case NodeKind::For: {
            const auto& s = n->as<ForNode>();
            open("for", n);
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
            return;
        }
        case NodeKind::ForIn: {
            const auto& s = n->as<ForInNode>();
            open("for-in", n);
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
            return;
        }
        case NodeKind::Continue:
        case NodeKind::Break: {
            const auto& j = n->as<JumpNode>();
            open(node_kind_name(n->kind), n);
            if (!j.label.empty()) words({j.label});
            close();
            return;
        }
        case NodeKind::With: {
            const auto& w = n->as<WithNode>();
            open("with", n);
            item(w.object);
            item(w.body);
            close();
            return;
        }
        case NodeKind::Try: {
            const auto& t = n->as<TryNode>();
            open("try", n);
            item(t.body);
            for (const CatchClause& c : t.catches) {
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
            return;
        }
        case NodeKind::Switch: {
            const auto& s = n->as<SwitchNode>();
            open("switch", n);
            item(s.discriminant);
            for (const CaseClause& c : s.cases) {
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
            return;
        }
        case NodeKind::Labelled: {
            const auto& l = n->as<LabelledNode>();
            open("label", n);
            words({l.label});
            item(l.statement);
            close();
            return;
        }
        case NodeKind::Function: {
            const auto& f = n->as<FunctionNode>();
            open("function", n);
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
            if (f.uses_arguments) out_ += " +arguments";
            for (const Node* s : f.body) item(s);
            close();
            return;
        }
        }
        atom("?", n);
    }

  private:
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
        if (s.find_first_of(".en") == std::string::npos) s += ".0";
        return s;
    }

    static void escape_byte(std::string& out, unsigned char c, char quote) {
        switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\\': out += "\\\\"; return;
        default: break;
        }
        if (quote != 0 && c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += quote;
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }

    static std::string quoted(const std::string& bytes) {
        std::string out = "\"";
        for (char c : bytes) escape_byte(out, static_cast<unsigned char>(c), '"');
        out += '"';
        return out;
    }

    // The pattern keeps its own backslashes; only bytes that would not print are escaped.
    static std::string regexp_text(const RegExpLiteral& r) {
        std::string out = "/";
        for (char c : r.pattern) {
            unsigned char b = static_cast<unsigned char>(c);
            if (b < 0x20 || b >= 0x7F) {
                escape_byte(out, b, 0);
            } else {
                out += c;
            }
        }
        out += '/';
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
