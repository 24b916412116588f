// The fscommand bridge with a real engine: the script cache and its hash, the initialisation
// answer, re-entrant dispatch from a nested loop, and the external call's block and reply.
#include "compiler/builtins/global_functions.h"
#include "compiler/compile.h"
#include "platform/call_block.h"
#include "platform/event_loop.h"
#include "projector/external_call.h"
#include "projector/fscommand_bridge.h"
#include "projector/pack/ascii_case.h"
#include "runtime/value.h"

#include <gtest/gtest.h>

#include <map>

namespace kelpo::projector {
namespace {

using namespace std::chrono_literals;

// Compiles with a throwaway engine and returns only the image bytes, so the image can be loaded
// into another engine. A compile failure fails the test with the interpreter's message and yields
// an empty vector.
std::vector<uint8_t> compiled(const std::string& source) {
    auto engine = Engine::create();
    auto image = compile_string(engine->interp(), source, engine->compile_flags());
    EXPECT_TRUE(image) << engine->interp()->message;
    return image ? *image : std::vector<uint8_t>{};
}

// The expected values fit h = (h << 5) ^ c for each character, e.g. "ab": 97 << 5 = 3104, and 3104
// ^ 98 = 3138. Each bucket equals the hash modulo 17 (3138 = 17 * 184 + 10), and the empty name
// gives 0 in bucket 0.
TEST(ScriptCacheHash, FollowsTheShiftAndXorRecurrence) {
    struct Case {
        const char* name;
        uint32_t hash;
        size_t bucket;
    } cases[] = {
        {"", 0, 0},
        {"a", 97, 12},
        {"ab", 3138, 10},
        {"Initialize", 22377017, 2},
        {"INITIALIZE", 1391303769u, 3},
        {"a_rather_long_script_name_for_the_cache", 4254810753u, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script_cache_hash(c.name), c.hash) << c.name;
        EXPECT_EQ(ScriptCache::bucket_of(c.name), c.bucket) << c.name;
    }
}

// "Initialize" hashes to bucket 2 and "INITIALIZE" to bucket 3, so the case-blind comparison never
// sees the two names side by side.
TEST(ScriptCache, NamesCompareWithoutCaseWithinABucketOnly) {
    ScriptCache cache;
    int loads = 0;
    auto loader = [&](std::string_view) -> std::optional<std::vector<uint8_t>> {
        ++loads;
        return std::vector<uint8_t>{1};
    };
    ScriptCache::Entry* first = cache.find_or_load("Initialize", loader);
    // Another bucket: loaded a second time, as the carried cache does.
    ScriptCache::Entry* upper = cache.find_or_load("INITIALIZE", loader);
    EXPECT_NE(first, upper);
    EXPECT_EQ(loads, 2);
    // A repeat lookup with the same spelling returns the same entry pointer and does not call the
    // loader again.
    EXPECT_EQ(cache.find_or_load("Initialize", loader), first);
    EXPECT_EQ(loads, 2);
    // A loader that gives nothing yields nullptr and adds no entry, which the size of 2 confirms.
    EXPECT_EQ(
        cache.find_or_load("missing",
                           [](std::string_view) { return std::optional<std::vector<uint8_t>>(); }),
        nullptr);
    EXPECT_EQ(cache.size(), 2u);
}

// A block holds NUL-terminated strings: the mapping, the function, then the arguments, ended by an
// empty string or by the end of the block. A string without its NUL, an empty function name, or
// fewer than two strings is refused.
TEST(ExternalCallBlock, IsParsedWithEveryBoundChecked) {
    auto block = [](std::string text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    struct Case {
        std::string bytes;
        bool ok;
        std::vector<std::string> strings; // mapping, function, arguments
    } cases[] = {
        {std::string("map\0fn\0a\0b c\0\0", 15), true, {"map", "fn", "a", "b c"}},
        {std::string("map\0fn\0\0", 8), true, {"map", "fn"}},
        {std::string("map\0fn\0", 7), true, {"map", "fn"}}, // no closing empty string
        {std::string("map\0fn\0arg", 10), false, {}},       // runs past the end
        {std::string("map\0\0fn\0\0", 9), false, {}},       // empty function name
        {std::string("map\0", 4), false, {}},
        {std::string("\0", 1), false, {}},
        {std::string(), false, {}},
    };
    for (const Case& c : cases) {
        auto request = platform::parse_call_block(block(c.bytes));
        ASSERT_EQ(request.has_value(), c.ok) << c.bytes;
        if (!request) continue;
        // Flattens the request into the same order as the case's expected strings.
        std::vector<std::string> got = {request->mapping, request->function};
        got.insert(got.end(), request->arguments.begin(), request->arguments.end());
        EXPECT_EQ(got, c.strings);
    }
}

// The reply is the text plus a NUL, but only when those bytes fit both the caller's limit and a
// cap of 65532 bytes. With a limit of 70000, 65531 characters give 65532 bytes, while 65532
// characters give a lone NUL.
TEST(ExternalCallReply, FitsTheLimitAndTheMappingOrIsEmpty) {
    auto text_of = [](const std::vector<uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text_of(external_reply_bytes("hello", 16)), std::string("hello\0", 6));
    // Longer than the caller's mapping: a single NUL.
    EXPECT_EQ(external_reply_bytes("hello", 4), std::vector<uint8_t>{0});
    EXPECT_EQ(external_reply_bytes(std::string(65532, 'x'), 70000), std::vector<uint8_t>{0});
    std::vector<uint8_t> longest = external_reply_bytes(std::string(65531, 'y'), 70000);
    ASSERT_EQ(longest.size(), 65532u);
    EXPECT_EQ(longest[65530], 'y');
    EXPECT_EQ(longest[65531], 0);
    EXPECT_TRUE(external_reply_bytes("x", 0).empty()); // an empty mapping: nothing is written
}

// A bridge over a real engine with scripts carried in a map.
class BridgeTest : public ::testing::Test {
  protected:
    // Output lines and error lines captured from the host.
    std::vector<std::string> lines, errors;
    // std::less<> lets the map take a string_view lookup without building a string.
    std::map<std::string, std::vector<uint8_t>, std::less<>> scripts;
    // Counters bumped by the frame hooks below.
    int closes = 0, scripts_done = 0;
    // The host passes each trace line and each error line to these two callbacks.
    ScriptHost host{[this](std::string_view l) { lines.emplace_back(l); },
                    [this](std::string_view e) { errors.emplace_back(e); }};
    // The loader scans every carried name and compares without case, so a cache miss under any
    // spelling reaches the same image.
    FscommandBridge bridge{
        host,
        [this](std::string_view name) -> std::optional<std::vector<uint8_t>> {
            for (auto& [n, image] : scripts)
                if (pack::equals_ignore_case(n, name)) return image;
            return std::nullopt;
        },
        FrameHooks{[this] { ++closes; }, nullptr, nullptr, nullptr, [this] { ++scripts_done; }}};
};

// With no INITIALIZE script the answer is true and no engine is made. Only a boolean false result
// gives false: the comparison 1 == 2 does, but the number 0 and the string 'false' do not.
TEST_F(BridgeTest, InitializeAnswersFalseOnlyForABooleanFalseResult) {
    EXPECT_TRUE(bridge.run_initialize()); // nothing carried, no engine
    EXPECT_EQ(host.engine(), nullptr);
    struct Case {
        const char* source;
        bool answer;
    } cases[] = {{"false;", false}, {"1 == 2;", false}, {"true;", true},
                 {"0;", true},      {"'false';", true}, {"trace('x');", true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> image = compiled(c.source);
        // Each case gets its own host and bridge, so every script runs in a fresh engine.
        ScriptHost own(nullptr, nullptr);
        FscommandBridge b(own,
                          [&](std::string_view name) -> std::optional<std::vector<uint8_t>> {
                              if (pack::equals_ignore_case(name, "INITIALIZE")) return image;
                              return std::nullopt;
                          },
                          {});
        EXPECT_EQ(b.run_initialize(), c.answer) << c.source;
    }
}

// The nested loop a script runs, and what the test does meanwhile.
struct NestedLoop {
    platform::EventLoop* loop = nullptr;
    FscommandBridge* bridge = nullptr;
    bool done = false;
};
// The native functions reach the test's loop and bridge through this pointer; the test sets it
// before dispatch and clears it at the end.
NestedLoop* g_nested = nullptr;

// Runs the event loop from inside a script call until the timer callback sets done, so the bridge
// is dispatched to while the outer script is still on the stack.
void pump_call(Interp*, NativeClass*, void*, Value* out, Value*) {
    g_nested->loop->run_until([] { return g_nested->done; });
    *out = make_undefined();
}

// Reports the bridge's current run depth to the script.
void depth_call(Interp*, NativeClass*, void*, Value* out, Value*) {
    *out = make_int(g_nested->bridge->depth());
}

TEST_F(BridgeTest, DispatchIsReentrantAndANestedQuitWaitsForTheOuterScript) {
    platform::EventLoop loop;
    NestedLoop nested{&loop, &bridge};
    g_nested = &nested;
    scripts["Outer"] =
        compiled("trace('outer ' + depth()); pump(); trace('outer done ' + depth());");
    scripts["Inner"] = compiled("trace('inner ' + depth());");
    // Creating the engine first lets pump and depth be registered in the same engine the bridge
    // will run Outer in.
    Engine* engine = host.get_or_create();
    register_global_function(engine->interp(), "pump", pump_call);
    register_global_function(engine->interp(), "depth", depth_call);

    // The loop only runs once pump spins it, so this callback runs at depth 1, inside Outer.
    loop.start_timer(0ms, false, [&] {
        bridge.dispatch("Kelpo_Run", "Inner");
        bridge.dispatch("Kelpo_Quit", ""); // the outer script still runs in this engine
        EXPECT_EQ(host.engine(), engine);
        // A quit during a run only marks the engine for destruction.
        EXPECT_TRUE(host.destroy_pending());
        nested.done = true;
    });
    // Outer prints depth 1 and pumps. Inner then runs at depth 2, and Outer resumes at depth 1.
    bridge.dispatch("Kelpo_Run", "Outer");
    EXPECT_EQ(lines, (std::vector<std::string>{"outer 1", "inner 2", "outer done 1"}));
    EXPECT_EQ(host.engine(), nullptr); // destroyed once the outer script returned
    // The cached images' preparation went with that engine.
    EXPECT_EQ(bridge.cache().find("Outer")->state.loaded_in, 0u);
    EXPECT_EQ(bridge.cache().find("Inner")->state.loaded_in, 0u);
    EXPECT_EQ(bridge.depth(), 0);
    EXPECT_EQ(scripts_done, 1); // only the outermost run brings the depth back to 0
    g_nested = nullptr;
}

// The engine check comes before the block is parsed: even the good block gives
// kExternalCallNoEngine until Kelpo_Eval creates an engine and defines fn.
TEST_F(BridgeTest, ExternalCallNeedsAnEngineAndAGoodBlock) {
    std::string good("map\0fn\0\0", 8);
    std::vector<uint8_t> block(good.begin(), good.end());
    EXPECT_EQ(bridge.external_call(block), kExternalCallNoEngine);
    bridge.dispatch("Kelpo_Eval", "function fn() { return 'abc'; }");
    // The result 3 equals the length of fn's 'abc'.
    EXPECT_EQ(bridge.external_call(block), 3); // the mapping does not exist: skipped
    // Once an engine exists, an empty block and a block with an empty function name both give
    // kExternalCallBadRequest.
    EXPECT_EQ(bridge.external_call({}), kExternalCallBadRequest);
    std::string bad("map\0\0", 5);
    EXPECT_EQ(bridge.external_call(std::vector<uint8_t>(bad.begin(), bad.end())),
              kExternalCallBadRequest);
}

// Only exact command names act, in any case. Quit closes whatever its argument is, and kelpo_eval
// runs its text. Kelpo_Trace, a longer name that starts with quit, and an empty name are ignored,
// with no output and no close.
TEST_F(BridgeTest, CommandsCompareWithoutCaseAndUnknownOnesDoNothing) {
    bridge.dispatch("QUIT", "");
    bridge.dispatch("Quit", "now");
    EXPECT_EQ(closes, 2);
    bridge.dispatch("kelpo_eval", "trace('e')");
    bridge.dispatch("Kelpo_Trace", "x");
    bridge.dispatch("quitting", "");
    bridge.dispatch("", "");
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"e"}));
    // Kelpo_AsynRun queues its argument in arrival order.
    bridge.dispatch("Kelpo_AsynRun", "b");
    bridge.dispatch("Kelpo_AsynRun", "a");
    EXPECT_EQ(std::vector<std::string>(bridge.async_queue().begin(), bridge.async_queue().end()),
              (std::vector<std::string>{"b", "a"}));
}

} // namespace
} // namespace kelpo::projector
