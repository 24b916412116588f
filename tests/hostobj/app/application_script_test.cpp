// Application's members that need no projector, on an engine whose services are the test's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/engine.h"
#include "hostobj/app/app_services.h"
#include "tests/hostobj/app/app_test_engine.h"

namespace kelpo::app {
namespace {

// Records one call to the send_message service; the defaulted == lets the whole list of calls be
// checked in one comparison after the script runs.
struct Sent {
    int64_t window;
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
    bool operator==(const Sent&) const = default;
};

class ApplicationScriptTest : public testing::AppEngineTest {
  protected:
    AppServices services() override {
        AppServices services;
        // The fake logs every call it gets and then answers only window 7, with wparam plus
        // lparam, so (7, 16, 2, 3) gives 5.
        services.send_message = [this](int64_t w, uint32_t m, uint64_t wp,
                                       int64_t lp) -> std::optional<int64_t> {
            sent_.push_back({w, m, wp, lp});
            // Window 8 gets nullopt here, yet r[3] traces 0, so a refused send still gives scripts
            // a number.
            if (w != 7) return std::nullopt; // no such window, or refused
            return int64_t(wp) + lp;
        };
        return services;
    }

    std::vector<Sent> sent_;
};

TEST_F(ApplicationScriptTest, SendMessageTakesIntegersAndGivesTheResult) {
    // Missing parameters reach the service as 0, so r[1] gives 0 and r[2] gives 3 from the
    // whole-number float 6/2. A missing message, a string, a fraction or null gives undefined and
    // never calls the service, which is why only four calls are logged.
    EXPECT_EQ(run("var A = Application, r = [];"
                  "r[0] = A.sendMessage(7, 16, 2, 3);"
                  "r[1] = A.sendMessage(7, 0x8000 + 5);"
                  "r[2] = A.sendMessage(7, 16, 6/2);"
                  "r[3] = A.sendMessage(8, 16, 1, 1);"
                  "r[4] = typeof A.sendMessage(7);"
                  "r[5] = typeof A.sendMessage(7, '16');"
                  "r[6] = typeof A.sendMessage(7, 16, 1.5);"
                  "r[7] = typeof A.sendMessage(7, 16, 0, null);"
                  "trace(r.join());"),
              "5,0,3,0,undefined,undefined,undefined,undefined");
    EXPECT_EQ(sent_,
              (std::vector<Sent>{{7, 16, 2, 3}, {7, 0x8005, 0, 0}, {7, 16, 3, 0}, {8, 16, 1, 1}}));
}

TEST_F(ApplicationScriptTest, WithoutAnEventLoopNoTimerStarts) {
    // make_app_engine's host has no event loop, so setInterval gives 0 instead of a timer id.
    EXPECT_EQ(run("function f() {} trace(Application.setInterval(f, 10));"), "0");
}

} // namespace
} // namespace kelpo::app
