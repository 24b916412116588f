// An engine with the application's classes whose trace lines the test collects; the test
// installs the services the classes should see.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/engine.h"
#include "hostobj/app/app_classes.h"

namespace kelpo::app::testing {

inline std::unique_ptr<Engine> make_app_engine(std::vector<std::string>& trace_lines) {
    ClassRegistry classes;
    register_app_classes(classes);
    HostServices host; // no event loop
    host.context = &trace_lines;
    host.trace_line = [](void* context, std::string_view line) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(line);
    };
    return Engine::create({}, &classes, &host);
}

} // namespace kelpo::app::testing
