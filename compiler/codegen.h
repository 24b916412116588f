// The code generator: walks the syntax tree of one source and appends the instructions of
// one function, or of the top-level code, at a time to an instruction list. It resolves variables
// to argument, local, global or with-scope accesses, lays out jumps through labels, sizes
// each function's locals and builds `arguments` for functions that use it. It does no
// optimisation; the assembler rewrites the list afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/ast.h"
#include "compiler/instruction_list.h"
#include "compiler/scope.h"

namespace kelpo {

class Diagnostics;

// One enclosing loop, switch, labelled statement or protected region of a try statement,
// innermost last. A jump out of it (break, continue, return) undoes what it holds.
struct JumpContext {
    Instruction* break_label = nullptr;
    Instruction* continue_label = nullptr;
    std::string label;                    // a labelled statement's name
    std::vector<std::string> loop_labels; // labels written directly on this loop
    uint32_t withs = 0;      // `with` statements opened while this record was innermost
    uint32_t own_values = 0; // values the construct keeps on the stack: switch 1, for-in 2
    // A protected region of a try statement (body, catch clauses or finally statement).
    uint32_t trys = 0;                  // catch records the region holds
    uint32_t region_values = 0;         // operand values the region holds (exception and flag)
    const Node* finally_stmt = nullptr; // run when a jump leaves the region
    Scope* scope = nullptr;             // scope of the try statement
};

class CodeGenerator {
  public:
    // The generator recurses once per statement or expression (an operator chain walks its
    // left operands in a loop), so every tree the parser accepts fits; only copies of `finally`
    // statements, which jumps out of a protected region run, can stack up further and then end the
    // compilation with "nesting too deep".
    static constexpr uint32_t kMaxDepth = kMaxNestingDepth + 16;
    // Code generated again (the copies of finally statements that jumps out of a protected
    // region run, and the targets of compound assignments and increments, which are read
    // and then stored) may grow much faster than the source: nested, each copy holds copies
    // of its own. A function may repeat more than this many bytes of code only while they
    // stay within kMaxRepeatFactor times the rest of its code, as plain repetition does.
    static constexpr uint64_t kMaxRepeatedBytes = uint64_t(1) << 22;
    static constexpr uint64_t kMaxRepeatFactor = 4;

    CodeGenerator(InstructionList& list, Diagnostics& diagnostics);
    ~CodeGenerator();

    // Appends the code of one function, or of the top-level code (which comes last), to the
    // list; a compilation generates the program's functions in list order, then the top-level
    // code. Errors are reported through the diagnostics (CompileError).
    void generate_function(const FunctionNode& fn);
    void generate_main(const std::vector<Node*>& statements);

  private:
    // Counts one level of the generator's recursion for as long as it lives.
    class Depth {
      public:
        explicit Depth(CodeGenerator& gen);
        ~Depth() { --gen_.depth_; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;

      private:
        CodeGenerator& gen_;
    };
    // Marks the code emitted while it lives as code generated again.
    class Repeat {
      public:
        explicit Repeat(CodeGenerator& gen) : gen_(gen) { ++gen_.repeating_; }
        ~Repeat() { --gen_.repeating_; }
        Repeat(const Repeat&) = delete;
        Repeat& operator=(const Repeat&) = delete;

      private:
        CodeGenerator& gen_;
    };
    enum class Access { Argument, Local, Global, Name };
    struct Resolved {
        Access access;
        uint32_t slot;
    };

    // ---- emission (codegen.cpp)
    Instruction* emit(int32_t opcode);
    Instruction* emit_int(int32_t opcode, int64_t operand);
    Instruction* emit_name(int32_t opcode, std::string_view name);
    void emit_jump(int32_t opcode, Instruction* label);
    void emit_cond_jump(bool when_true, const Node* condition, Instruction* label);
    void emit_push_int(int64_t value); // PUSH0-PUSH3 or PUSHINT
    void emit_integer_constant(int64_t value);
    void emit_slide(uint32_t n);
    void emit_drop(uint32_t n);
    void emit_chunked(int32_t opcode, uint32_t n); // UNTRY, UNWITH, DROP, SLIDE in s8 pieces
    Instruction* new_label();
    void place(Instruction* label);
    [[noreturn]] void error(const char* text);

    // ---- variables and scopes (codegen.cpp)
    void open_scope();
    void close_scope();
    uint32_t declare_local(const std::string& name, uint32_t line);
    bool inside_with() const;
    Resolved resolve(const std::string& name);
    void load_variable(const std::string& name);
    void store_variable(const std::string& name);

    // ---- functions and top-level code (codegen.cpp)
    Instruction* emit_function_start(std::string_view name);
    void generate_arguments_object(const FunctionNode& fn, uint32_t slot);
    void finish_locals(Instruction* locals, uint32_t formula);

    // ---- jumps (codegen.cpp)
    size_t push_context(JumpContext context);
    void pop_context();
    void leave_contexts(size_t target, bool returning);
    void flush_exit(uint32_t withs, uint32_t trys, uint32_t values);
    void run_finally_copy(size_t region);

    // ---- statements (codegen_statements.cpp)
    void statement(const Node* node);
    void statements(const std::vector<Node*>& list);
    void block(const BlockNode& node);
    void var_statement(const VarNode& node);
    void if_statement(const IfNode& node);
    void while_statement(const LoopNode& node);
    void do_statement(const LoopNode& node);
    void for_statement(const ForNode& node);
    void for_in_statement(const ForInNode& node);
    void with_statement(const WithNode& node);
    void jump_statement(const JumpNode& node);
    void return_statement(const ValueStmtNode& node);
    void labelled_statement(const LabelledNode& node);
    void switch_statement(const SwitchNode& node);
    void try_statement(const TryNode& node);
    void catch_clauses(const TryNode& node, Instruction* finally_label);
    JumpContext loop_context(Instruction* break_label, Instruction* continue_label);

    // ---- expressions (codegen_expressions.cpp)
    void expression(const Node* node);
    void operator_chain(const BinaryNode& top);
    void operator_step(const BinaryNode& node, Instruction* end);
    void conditional(const ConditionalNode& node);
    void assignment(const BinaryNode& node);
    void unary(const UnaryNode& node);
    void increment(const UnaryNode& node);
    void delete_expression(const UnaryNode& node);
    void load_target(const Node* target);
    void store_target(const Node* target); // value on top (consumed)
    void call(const CallNode& node);
    void construct(const CallNode& node);
    uint32_t push_arguments(const std::vector<Node*>& arguments);
    void array_literal(const ArrayNode& node);
    void object_literal(const ObjectNode& node);

    InstructionList& list_;
    Diagnostics& diagnostics_;
    uint32_t line_ = 0;
    uint32_t depth_ = 0;
    uint32_t repeating_ = 0;      // Repeat scopes open
    uint64_t repeated_bytes_ = 0; // of the function generated

    std::vector<std::unique_ptr<Scope>> scopes_; // the root scope and those of the code generated
    Scope* root_ = nullptr;
    Scope* scope_ = nullptr;
    std::vector<JumpContext> contexts_;
    std::vector<std::string> pending_labels_; // labels the next loop takes
    std::string function_name_;               // internal name of the function generated
    uint32_t locals_used_ = 0;                // highest local slot used + 1
    Instruction* last_statement_pop_ = nullptr;
};

// Local slots a statement list needs (the sizing rule for LOCALS).
uint32_t locals_needed(const std::vector<Node*>& statements);

} // namespace kelpo
