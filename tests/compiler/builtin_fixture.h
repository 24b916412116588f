// A context with the runtime's classes plus String and the global functions, and helpers to
// call methods and functions and describe their results.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/builtins/global_functions.h"
#include "compiler/builtins/string_class.h"
#include "compiler/builtins/uri_functions.h"
#include "runtime/array.h"
#include "runtime/builtins/registry.h"
#include "runtime/call.h"
#include "runtime/convert.h"
#include "runtime/number_format.h"
#include "runtime/symbol.h"
#include "test_context.h"

namespace kelpo::test {

// Each test gets its own context. The constructor fills the registry before it builds the
// TestContext from it, so every registration has to happen before that line. The runtime set comes
// first, and slots 1, 13 and 29 then take the compiler-side classes and functions.
struct BuiltinFixture : ::testing::Test {
    BuiltinFixture() {
        register_runtime_builtins(registry);
        registry.set(1, register_global_functions);
        registry.set(13, register_string_class);
        registry.set(29, register_uri_functions);
        ctx = std::make_unique<TestContext>(&registry);
    }
    Interp* interp() { return *ctx; }
    // Returns a reference to the named global's slot, so a test can read or assign it in place.
    Value& global(const char* name) { return global_slot(interp(), name); }

    // A string value from UTF-16 text (collector-owned, so mutable).
    Value u(std::u16string_view text) {
        Value v;
        make_string_copy(interp(), &v, text.data(), text.size());
        return v;
    }

    // An argument block is the count as an integer followed by the arguments. For example, {a, b}
    // becomes {2, a, b}, and the caller passes the block's size, 3, which includes the leading
    // count cell.
    static std::vector<Value> block_of(const std::vector<Value>& args) {
        std::vector<Value> block{make_int(int64_t(args.size()))};
        block.insert(block.end(), args.begin(), args.end());
        return block;
    }
    // Only a return of exactly 1 counts as success. The result is then in interp()->result, and
    // after a failure the text is in interp()->message. The receiver is taken by value, so the
    // callee is given the address of this local copy.
    bool try_method(Value receiver, const char* name, const std::vector<Value>& args = {}) {
        std::vector<Value> block = block_of(args);
        return call_method(interp(), &receiver, name, int(block.size()), block.data()) == 1;
    }
    // A failure is recorded with the method name and message, but the function still returns
    // whatever interp()->result holds at that point.
    Value method(Value receiver, const char* name, const std::vector<Value>& args = {}) {
        EXPECT_TRUE(try_method(receiver, name, args)) << name << ": " << interp()->message;
        return interp()->result;
    }
    bool try_call(const char* fn, const std::vector<Value>& args = {}) {
        std::vector<Value> block = block_of(args);
        return call_value(interp(), fn, nullptr, int(block.size()), block.data()) == 1;
    }
    Value call(const char* fn, const std::vector<Value>& args = {}) {
        EXPECT_TRUE(try_call(fn, args)) << fn << ": " << interp()->message;
        return interp()->result;
    }

    // A result as a test reads it: strings quoted, floats marked, arrays in brackets.
    std::string describe(const Value& v) {
        // Null, objects and the other tags fall to the default branch, so null reads "tag1". The
        // "f" prefix keeps a float apart from an integer that prints the same.
        switch (v.tag) {
        case TAG_UNDEFINED: return "undefined";
        case TAG_NAN: return "NaN";
        case TAG_BOOLEAN: return v.u ? "true" : "false";
        case TAG_INTEGER: return std::to_string(v.i);
        case TAG_FLOAT: return "f" + format_float_g(v.d, 17);
        case TAG_STRING: return "\"" + string_to_std(&v) + "\"";
        case TAG_ARRAY: {
            std::string out = "[";
            // Elements run from 0 to length. An index for which array_get gives no element shows
            // as "_", and elements are joined by "|", so string elements "a" and "b" around a hole
            // read "[a|_|b]".
            for (uint64_t i = 0; i < v.arr->length; ++i) {
                if (i) out += "|";
                const Value* e = array_get(interp(), &v, i);
                out += e ? string_to_std(e) : "_";
            }
            return out + "]";
        }
        default: return "tag" + std::to_string(v.tag);
        }
    }

    // Members are destroyed in reverse order, so ctx goes before the registry it was built from.
    ClassRegistry registry;
    std::unique_ptr<TestContext> ctx;
};

} // namespace kelpo::test
