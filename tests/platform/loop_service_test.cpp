// The loop service: what keeps the script tool's loop running after its main script.
#include "platform/loop_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace kelpo::platform {
namespace {

using namespace std::chrono_literals;

TEST(LoopService, RunsUntilTheLastHoldIsGivenBack) {
    EventLoop loop;
    LoopService service(loop);
    service.run_while_held(); // nothing holds it: returns at once
    std::optional<LoopHold> first, second;
    first.emplace(&service);
    second.emplace(&service);
    EXPECT_EQ(service.holds(), 2);
    int fired = 0;
    loop.start_timer(1ms, false, [&] { ++fired, first.reset(); });
    loop.start_timer(20ms, false, [&] { ++fired, second.reset(); });
    // A timer that would fire long after the last release must not be waited for.
    bool late = false;
    loop.start_timer(10s, false, [&] { late = true; });
    service.run_while_held();
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(late);
    EXPECT_EQ(service.holds(), 0);
}

TEST(LoopService, HoldsMoveAndNeverGoBelowZero) {
    EventLoop loop;
    LoopService service(loop);
    LoopHold a(&service);
    LoopHold b(std::move(a));
    EXPECT_FALSE(a.held());
    EXPECT_EQ(service.holds(), 1);
    LoopHold c;
    c = std::move(b);
    EXPECT_EQ(service.holds(), 1);
    c.reset();
    c.reset();
    service.release();
    EXPECT_EQ(service.holds(), 0);
}

TEST(LoopService, ReportsHandlerErrorsToItsSink) {
    EventLoop loop;
    LoopService service(loop);
    service.report_error("dropped without a sink");
    std::string seen;
    service.set_error_sink([&](std::string_view text) { seen = text; });
    service.report_error("handler failed");
    EXPECT_EQ(seen, "handler failed");
    EXPECT_EQ(service.errors_reported(), 2);
}

} // namespace
} // namespace kelpo::platform
