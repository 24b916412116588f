// Arbitrary bytes as a data file: load every section into a fresh context, save the variables
// it named, and load that text into a second context. A crash or a sanitizer report is a
// finding, and so is a saved file that does not load back to the same values (saving the
// second context's variables must give the same text). "Out of memory" under the small heap
// limit is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_context.h"
#include "hostobj/system/data_file.h"
#include "hostobj/system/system_classes.h"
#include "runtime/error.h"
#include "runtime/interp.h"

namespace {

// The variables a document's sections name: the first part of each section name.
std::set<std::string> variables_of(const kelpo::platform::IniDocument& ini) {
    std::set<std::string> names;
    for (const std::string& section : ini.section_names()) {
        size_t start = section.find_first_not_of(". ");
        if (start == std::string::npos) continue;
        size_t end = section.find_first_of(". ", start);
        names.insert(section.substr(start, end == std::string::npos ? end : end - start));
    }
    return names;
}

// Loads `ini` into a new context and saves `names` from it; nothing when the context ran out
// of memory.
bool load_and_save(const kelpo::platform::IniDocument& ini, const std::set<std::string>& names,
                   std::string& saved) {
    kelpo::ClassRegistry registry;
    kelpo::register_runtime_builtins(registry);
    kelpo::register_system_classes(registry);
    int budget_spent = 0;
    kelpo::Interp* interp = kelpo::fuzz::new_context(registry, &budget_spent);
    if (!interp) return false;
    kelpo::platform::IniDocument out({}, kelpo::kDataFileRules);
    bool ok = kelpo::protect_call(interp, [&] {
        kelpo::load_data_file_sections(interp, ini);
        for (const std::string& name : names) kelpo::save_data_file_variable(interp, out, name);
    });
    kelpo::interp_free(interp);
    if (ok) saved = out.text();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    kelpo::platform::IniDocument ini(std::string_view(reinterpret_cast<const char*>(data), size),
                                     kelpo::kDataFileRules);
    std::set<std::string> names = variables_of(ini);
    std::string first;
    if (!load_and_save(ini, names, first)) return 0;
    std::string second;
    if (!load_and_save(kelpo::platform::IniDocument(first, kelpo::kDataFileRules), names, second))
        return 0;
    if (first != second) {
        std::fprintf(stderr, "saved text changed on reload:\n--- first\n%s--- second\n%s",
                     first.c_str(), second.c_str());
        std::abort();
    }
    return 0;
}
