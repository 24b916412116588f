/*
 * Builds a bare interpreter with the runtime's builtin classes and a trace sink that writes to
 * stdout. It then prints which registration steps are present. After that it checks a few fixed
 * results: the names of symbols 0 and 4, how numbers are turned into text, loose versus strict
 * equality, and whether a rooted object survives a collection. Each check prints its label with
 * "ok" or "FAILED" and adds to a failure count. The interpreter is freed before the summary line,
 * and the return value is 1 when any check failed.
 */
#include "selftest.h"

#include <cstdio>
#include <string>

#include "runtime/builtins/registry.h"
#include "runtime/compare.h"
#include "runtime/convert.h"
#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/object.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo::tool {

namespace {

// Converts any value with the runtime's to_string and copies the result into a std::string, so it
// can be compared with literals.
std::string text_of(Interp* interp, const Value& v) {
    Value s;
    to_string(interp, &v, &s);
    return string_to_std(&s);
}

} // namespace

int run_selftest() {
    ClassRegistry registry;
    register_runtime_builtins(registry);
    HostServices host;
    host.trace_line = [](void*, std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    };
    // Made directly instead of through Engine. A null result ends the test with status 1.
    Interp* interp = interp_new(kDefaultStackSlots, nullptr, 0, &registry, &host);
    if (!interp) {
        std::fprintf(stderr, "kelpo: the engine could not be created\n");
        return 1;
    }
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("%-48s %s\n", what, ok ? "ok" : "FAILED");
        failures += !ok;
    };

    int registered = 0;
    // Steps run from 1 to kRegistrationSteps inclusive, so registry.steps and
    // kRegistrationStepNames are indexed up to that value.
    for (int step = 1; step <= kRegistrationSteps; ++step)
        if (registry.steps[static_cast<size_t>(step)]) {
            std::printf("registered step %2d: %s\n", step, kRegistrationStepNames[step]);
            ++registered;
        }
    std::printf("%d of %d registration steps are built\n", registered, kRegistrationSteps);

    check(std::string(symbol_name(interp, 0)) == "__proto__" &&
              std::string(symbol_name(interp, 4)) == "valueOf",
          "fixed symbols 0-4");
    check(text_of(interp, make_float(1e21)) == "1e+021", "1e21 prints as 1e+021");
    check(text_of(interp, make_float(1.0 / 3.0)) == "0.333333", "1/3 prints as 0.333333");
    Value one = make_int(1), s1;
    make_string_ansi(interp, &s1, "1");
    check(loose_equals(interp, &one, &s1) && !strict_equals(&one, &s1), "1 == \"1\", 1 !== \"1\"");

    // Build garbage and a survivor, then collect.
    uint32_t keep = intern(interp, "keep");
    // The survivor can be reached only through the global "keep".
    PropTable* survivor = obj_new(interp);
    obj_put(interp, survivor, intern(interp, "answer"), make_int(42));
    interp->globals[keep] = make_object(survivor);
    // Each of the 200000 objects gets one property and is then dropped, which leaves garbage for
    // the collection.
    for (int i = 0; i < 200000; ++i) obj_put(interp, obj_new(interp), SYM_VALUEOF, make_int(i));
    gc_collect(interp, nullptr, interp->saved_sp);
    Value answer;
    obj_get(interp, survivor, intern(interp, "answer"), &answer);
    // Reading back the integer 42 shows that both the object and its property were kept.
    check(answer.tag == TAG_INTEGER && answer.i == 42, "a rooted object survives collection");
    std::printf("heap: %llu bytes in chunks, %llu free after %u collection(s)\n",
                static_cast<unsigned long long>(interp->heap_total),
                static_cast<unsigned long long>(interp->heap_free), interp->gc_count);

    interp_free(interp);
    std::printf(failures ? "selftest FAILED\n" : "selftest passed\n");
    // 0 when every check passed and 1 otherwise, used as the process exit status.
    return failures ? 1 : 0;
}

} // namespace kelpo::tool
