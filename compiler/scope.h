// Variable scopes of the code generator. A scope maps names to argument or local slots and
// carries the local slot counter: a new scope starts counting where its enclosing scope
// stands, so sibling blocks share slots and nested blocks number on after their parent.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kelpo {

enum class VarKind : uint8_t { Argument = 1, Local = 2 };

struct Variable {
    VarKind kind;
    uint32_t slot;
    uint32_t line; // of the declaration
    uint32_t uses = 0;
};

class Scope {
  public:
    // A scope inside `parent` (or the root scope), counting locals from `parent`'s counter.
    explicit Scope(Scope* parent);
    // A scope inside `parent` that counts locals from `counter`.
    Scope(Scope* parent, uint32_t counter);

    // Declares an argument in `slot`. A name already declared here as an argument keeps its
    // entry; a local of that name becomes this argument.
    void declare_argument(const std::string& name, uint32_t slot, uint32_t line);
    // Declares a local in the next slot (the counter always advances) and returns the slot
    // the name now has: an existing local of the same name keeps its slot, an argument of
    // that name becomes a fresh local.
    uint32_t declare_local(const std::string& name, uint32_t line);

    // Looks the name up from this scope outwards; counts a use. Null: not declared.
    Variable* lookup(const std::string& name);

    uint32_t counter() const { return counter_; }
    Scope* parent() const { return parent_; }

  private:
    Scope* parent_;
    uint32_t counter_;
    std::unordered_map<std::string, Variable> vars_;
};

} // namespace kelpo
