// An engine with the application's classes whose trace lines the test collects; the test
// installs the services the classes should see.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/engine.h"
#include "hostobj/app/app_classes.h"
#include "hostobj/app/app_services.h"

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

// A test of scripts on such an engine, with the services the test's services() gives.
class AppEngineTest : public ::testing::Test {
  protected:
    virtual AppServices services() { return {}; }
    void SetUp() override {
        set_app_services(services());
        engine_ = make_app_engine(lines_);
        ASSERT_TRUE(engine_);
    }
    void TearDown() override {
        engine_.reset();
        set_app_services({});
    }
    // Runs the script (a failed run fails the test) and gives its last trace line.
    std::string run(const std::string& script) {
        lines_.clear();
        RunStatus status = engine_->run_text(script);
        EXPECT_EQ(status, RunStatus::Ok) << engine_->last_message(status);
        return lines_.empty() ? "" : lines_.back();
    }

    std::unique_ptr<Engine> engine_;
    std::vector<std::string> lines_;
};

} // namespace kelpo::app::testing
