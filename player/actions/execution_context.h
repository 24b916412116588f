// The state of one run of action bytes: the code, where it stands, its stack, registers,
// scope chain, `with` blocks and try blocks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "player/actions/object.h"
#include "player/actions/value.h"

namespace kelpo::player::actions {

struct WithBlock {
    Object* object;
    size_t start, end;
};

struct TryBlock {
    size_t try_start, try_end, catch_end, finally_end;
    bool has_catch, has_finally;
    bool catch_in_register;
    int catch_register;
    std::string catch_name;
    enum class State { Try, Catch, Finally } state = State::Try;
    bool rethrow = false;
    Value pending;
};

struct ExecutionContext {
    const uint8_t* code = nullptr;
    size_t length = 0;
    size_t pc = 0;
    Clip* target = nullptr;          // current timeline (SetTarget changes it)
    Clip* original_target = nullptr; // what SetTarget("") goes back to
    std::vector<Object*> scope;      // outermost first; global is implicit at the bottom
    Object* activation = nullptr;    // function locals; null for frame code
    Value self;                      // `this`
    Object* super_object = nullptr;
    Object* callee = nullptr;
    std::vector<Value> stack;
    std::vector<Value> registers = std::vector<Value>(4);
    std::vector<WithBlock> withs;
    std::vector<TryBlock> tries;
    std::shared_ptr<std::vector<std::string>> constants =
        std::make_shared<std::vector<std::string>>();
    int version = 0;
    ExecutionContext* outer = nullptr;
    bool returned = false;
    Value result;
};

} // namespace kelpo::player::actions
