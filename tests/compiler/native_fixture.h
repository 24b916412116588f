// A context with the runtime's built-ins plus the classes a test registers, and helpers that
// call class hooks the way scripts do.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/array.h"
#include "runtime/builtins/registry.h"
#include "runtime/call.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/member.h"
#include "runtime/native.h"
#include "runtime/symbol.h"
#include "test_context.h"

namespace kelpo::test {

class NativeFixture : public ::testing::Test {
  protected:
    // `steps` are (registration step, routine) pairs added to the runtime's built-ins.
    explicit NativeFixture(std::initializer_list<std::pair<int, RegisterFn>> steps) {
        register_runtime_builtins(registry);
        for (auto [step, fn] : steps) registry.set(step, fn);
        ctx = std::make_unique<TestContext>(&registry);
    }
    Interp* interp() { return *ctx; }
    Value& global(const char* name) { return global_slot(interp(), name); }
    Value str(std::string_view text) { return ctx->str(text); }

    static std::vector<Value> block_of(const std::vector<Value>& args) {
        std::vector<Value> block{make_int(int64_t(args.size()))};
        block.insert(block.end(), args.begin(), args.end());
        return block;
    }
    // Calls method `name`; the result, or a string "<error: message>" when it raised.
    Value method(Value receiver, const char* name, std::vector<Value> args = {}) {
        std::vector<Value> block = block_of(args);
        if (!call_method(interp(), &receiver, name, int(block.size()), block.data()))
            return str(std::string("<error: ") + interp()->message + ">");
        return interp()->result;
    }
    Value call(Value fn, std::vector<Value> args = {}) {
        std::vector<Value> block = block_of(args);
        if (!call_value(interp(), nullptr, &fn, int(block.size()), block.data()))
            return str(std::string("<error: ") + interp()->message + ">");
        return interp()->result;
    }
    // `new C(args)`; a string "<error: message>" when it raised.
    Value construct(const char* klass, std::vector<Value> args = {}) {
        std::vector<Value> block = block_of(args);
        Value out = make_undefined();
        if (!protect_call(interp(),
                          [&] { construct_native(interp(), &global(klass), block.data(), &out); }))
            return str(std::string("<error: ") + interp()->message + ">");
        return out;
    }
    Value prop(Value v, const char* name) {
        Value out = make_undefined();
        get_property(interp(), &v, intern(interp(), name), &out);
        return out;
    }
    void set_prop(Value v, const char* name, const Value& value) {
        put_property(interp(), &v, intern(interp(), name), value);
    }
    std::string text(const Value& v) {
        Value s;
        to_string(interp(), &v, &s);
        return string_to_std(&s);
    }
    // Arrays as "[a|b|c]" so that empty elements show; other values as their text.
    std::string show(const Value& v) {
        if (v.tag == TAG_NULL) return "null";
        if (v.tag != TAG_ARRAY) return text(v);
        std::string out = "[";
        for (uint64_t i = 0; i < v.arr->length; ++i) {
            if (i) out += "|";
            if (Value* e = array_get(interp(), &v, i)) out += text(*e);
        }
        return out + "]";
    }
    void collect() { gc_collect(interp(), nullptr, interp()->saved_sp); }

    ClassRegistry registry;
    std::unique_ptr<TestContext> ctx;
};

} // namespace kelpo::test
