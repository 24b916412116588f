/*
 * Keeps name-to-slot maps per scope and resolves names from the innermost scope outwards.
 */
#include "compiler/scope.h"

namespace kelpo {

Scope::Scope(Scope* parent) : parent_(parent), counter_(parent ? parent->counter_ : 0) {}

Scope::Scope(Scope* parent, uint32_t counter) : parent_(parent), counter_(counter) {}

void Scope::declare_argument(const std::string& name, uint32_t slot, uint32_t line) {
    auto [it, fresh] = vars_.try_emplace(name, Variable{VarKind::Argument, slot, line});
    if (!fresh && it->second.kind != VarKind::Argument)
        it->second = Variable{VarKind::Argument, slot, line};
}

uint32_t Scope::declare_local(const std::string& name, uint32_t line) {
    // The counter advances even for a redeclared local: with counter 3, declaring x twice returns
    // 3 both times and leaves the counter at 5.
    uint32_t slot = counter_++;
    auto [it, fresh] = vars_.try_emplace(name, Variable{VarKind::Local, slot, line});
    if (!fresh && it->second.kind != VarKind::Local)
        it->second = Variable{VarKind::Local, slot, line};
    return it->second.slot;
}

Variable* Scope::lookup(const std::string& name) {
    for (Scope* s = this; s; s = s->parent_) {
        auto it = s->vars_.find(name);
        if (it != s->vars_.end()) {
            // Only the innermost match has its use counted, so an outer variable it shadows is
            // untouched.
            ++it->second.uses;
            return &it->second;
        }
    }
    return nullptr;
}

} // namespace kelpo
