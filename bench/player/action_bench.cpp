// The frame-action machine on a tight loop: a million iterations of arithmetic with variable,
// register and member access, written the way SWF 5 movies do it (variables by name, no
// constant pool) and the way SWF 7 movies do (a DefineFunction2 keeping its counters in
// registers, names from the constant pool). One benchmark iteration runs the whole loop once.
#include <benchmark/benchmark.h>
#include <string>

#include "player/movie.h"
#include "player/player.h"
#include "tests/player/swf_writer.h"

namespace kelpo::bench {
namespace {

using player::testing::Actions;
using player::testing::Bytes;
using player::testing::put16;
using player::testing::put_string;
using player::testing::SwfWriter;

constexpr int loop_count = 1000000;
// Σ (2i − 1) for i < loop_count: what both loops trace.
const std::string expected_sum = "999998000000";

enum : uint8_t {
    add2 = 0x47,
    call_function = 0x3D,
    constant_pool = 0x88,
    define_function2 = 0x8E,
    get_member = 0x4E,
    get_variable = 0x1C,
    increment = 0x50,
    jump = 0x99,
    if_true = 0x9D,
    less2 = 0x48,
    multiply = 0x0C,
    new_object = 0x40,
    logical_not = 0x12,
    pop = 0x17,
    push = 0x96,
    return_value = 0x3E,
    set_member = 0x4F,
    set_variable = 0x1D,
    store_register = 0x87,
    subtract = 0x0B,
    trace = 0x26,
};

Bytes offset(int16_t value) {
    Bytes b;
    put16(b, uint16_t(value));
    return b;
}

// cond; if (!cond) leave; body; back to cond — with the jump offsets filled in.
Actions loop(const Actions& condition, const Actions& body) {
    constexpr int branch_size = 5; // code, length and a 16-bit offset
    Actions out = condition;
    out.op(logical_not).action(if_true, offset(int16_t(body.bytes.size() + branch_size)));
    out.bytes.insert(out.bytes.end(), body.bytes.begin(), body.bytes.end());
    int back = int(condition.bytes.size() + 1 + branch_size + body.bytes.size() + branch_size);
    out.action(jump, offset(int16_t(-back)));
    return out;
}

// SWF 5: i, sum and o are timeline variables; o.x a member.
Bytes swf5_movie() {
    Actions init;
    init.push("i").push_int(0).op(set_variable);
    init.push("sum").push_int(0).op(set_variable);
    init.push("o").push_int(0).push("Object").op(new_object).op(set_variable);
    init.get_variable("o").push("x").push_int(0).op(set_member);
    Actions condition;
    condition.get_variable("i").push_int(loop_count).op(less2);
    Actions body;
    body.push("sum").get_variable("sum").get_variable("i").push_int(2).op(multiply).op(add2);
    body.push_int(1).op(subtract).op(set_variable);
    body.get_variable("o").push("x").get_variable("o").push("x").op(get_member);
    body.push_int(1).op(add2).op(set_member);
    body.push("i").get_variable("i").op(increment).op(set_variable);
    Actions all = init;
    Actions repeat = loop(condition, body);
    all.bytes.insert(all.bytes.end(), repeat.bytes.begin(), repeat.bytes.end());
    all.get_variable("sum").op(trace);
    SwfWriter movie(5);
    movie.do_action(all).show_frame();
    return movie.finish();
}

// Push bodies of SWF 7's typed push: a register, a constant from the pool, an integer.
Bytes reg(uint8_t r) {
    return {4, r};
}
Bytes constant(uint8_t index) {
    return {8, index};
}
Bytes integer(int32_t n) {
    Bytes b{7};
    put16(b, uint16_t(uint32_t(n)));
    put16(b, uint16_t(uint32_t(n) >> 16));
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// SWF 7: a function keeps i (r1), sum (r2) and o (r3) in registers and also counts a timeline
// variable `total`; names come from the constant pool.
Bytes swf7_movie() {
    enum : uint8_t { c_x, c_object, c_run, c_total };
    Bytes pool;
    put16(pool, 4);
    for (const char* name : {"x", "Object", "run", "total"}) put_string(pool, name);

    Actions init;
    init.action(push, integer(0)).action(store_register, {1}).op(pop);
    init.action(push, integer(0)).action(store_register, {2}).op(pop);
    init.action(push, cat({integer(0), constant(c_object)})).op(new_object);
    init.action(store_register, {3}).op(pop);
    init.action(push, cat({reg(3), constant(c_x), integer(0)})).op(set_member);
    Actions condition;
    condition.action(push, cat({reg(1), integer(loop_count)})).op(less2);
    Actions body;
    body.action(push, cat({reg(2), reg(1), integer(2)})).op(multiply).op(add2);
    body.action(push, integer(1)).op(subtract).action(store_register, {2}).op(pop);
    body.action(push, cat({reg(3), constant(c_x), reg(3), constant(c_x)})).op(get_member);
    body.action(push, integer(1)).op(add2).op(set_member);
    body.action(push, cat({constant(c_total), constant(c_total)})).op(get_variable);
    body.op(increment).op(set_variable);
    body.action(push, reg(1)).op(increment).action(store_register, {1}).op(pop);
    Actions function = init;
    Actions repeat = loop(condition, body);
    function.bytes.insert(function.bytes.end(), repeat.bytes.begin(), repeat.bytes.end());
    function.action(push, reg(2)).op(return_value);

    Bytes head;
    put_string(head, "run");
    put16(head, 0);                  // no parameters
    head.push_back(4);               // registers
    put16(head, 0x02 | 0x08 | 0x20); // no this, arguments or super
    put16(head, uint16_t(function.bytes.size()));
    Actions all;
    all.action(constant_pool, pool);
    all.action(push, cat({constant(c_total), integer(0)})).op(set_variable);
    all.action(define_function2, head);
    all.bytes.insert(all.bytes.end(), function.bytes.begin(), function.bytes.end());
    all.action(push, cat({integer(0), constant(c_run)})).op(call_function).op(trace);
    SwfWriter movie(7);
    movie.do_action(all).show_frame();
    return movie.finish();
}

// Actions one loop iteration runs, counted from the code above.
constexpr int swf5_actions_per_iteration = 33;
constexpr int swf7_actions_per_iteration = 25;

void run_loop(benchmark::State& state, const Bytes& bytes, int actions_per_iteration) {
    std::shared_ptr<const player::Movie> movie = player::read_movie(bytes.data(), bytes.size());
    for (auto _ : state) {
        player::Player player;
        player.action_time_limit_seconds = 1e9;
        std::string traced;
        player.on_trace = [&](std::string_view line) { traced = line; };
        player.load(movie);
        if (traced != expected_sum) {
            state.SkipWithError(("the loop traced " + traced).c_str());
            break;
        }
    }
    state.counters["actions_per_second"] =
        benchmark::Counter(double(state.iterations()) * loop_count * actions_per_iteration,
                           benchmark::Counter::kIsRate);
}

void ActionLoopSwf5(benchmark::State& state) {
    run_loop(state, swf5_movie(), swf5_actions_per_iteration);
}
BENCHMARK(ActionLoopSwf5)->Unit(benchmark::kMillisecond);

void ActionLoopSwf7(benchmark::State& state) {
    run_loop(state, swf7_movie(), swf7_actions_per_iteration);
}
BENCHMARK(ActionLoopSwf7)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelpo::bench
