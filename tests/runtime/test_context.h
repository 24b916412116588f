// A context for unit tests: created and freed with the test, trace lines captured.
#pragma once

#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/interp.h"
#include "runtime/string_rec.h"

namespace kelpo::test {

class TestContext {
  public:
    explicit TestContext(const ClassRegistry* registry = nullptr,
                         int stack_slots = kDefaultStackSlots) {
        HostServices host;
        host.context = &trace;
        host.trace_line = [](void* ctx, std::string_view line) {
            static_cast<std::vector<std::string>*>(ctx)->emplace_back(line);
        };
        interp = interp_new(stack_slots, nullptr, 0, registry, &host);
    }
    ~TestContext() { interp_free(interp); }
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    Interp* operator->() const { return interp; }
    operator Interp*() const { return interp; }

    // A string value from UTF-8 text.
    Value str(std::string_view text) const {
        Value v;
        make_string_ansi(interp, &v, text);
        return v;
    }

    Interp* interp;
    std::vector<std::string> trace;
};

} // namespace kelpo::test
