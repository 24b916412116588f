// The optimised instructions of the statement and expression forms, read from the listing.
#include "compile_fixture.h"

namespace kelpo {
namespace {

// One expected listing pairs the source, compiled as a whole script, with its optimised
// instructions as listing() renders them. Each function opens with a .function line, and every
// instruction and label is joined by "; ".
struct Shape {
    const char* source;
    const char* instructions;
};

// Lets googletest show a failing parameter as its source text instead of raw bytes.
void PrintTo(const Shape& c, std::ostream* os) {
    *os << c.source;
}

// Joins the compiling fixture to the parameter interface, so each kShapes entry runs as its own
// test on a freshly made fixture.
class Listing : public test::CompileFixture, public ::testing::WithParamInterface<Shape> {};

// The whole listing string is compared. Any change in instruction choice, order, label numbering
// or peephole result therefore fails, and both listings are printed.
TEST_P(Listing, OptimisedInstructions) {
    EXPECT_EQ(listing(GetParam().source), GetParam().instructions);
}

// Every function here starts LDARG 1; ADD2; ADJARGS n, where n is the parameter count plus two:
// f() gives 2 and f(x) gives 3. Calls push the arguments last to first and then their count, so
// o.m(1, 2) begins PUSH2; PUSH1; PUSH2. An array literal pushes its count negated: [1, , 2] pushes
// PUSHINT -3, with the hole as PUSHUNDEF. Top-level code without a return leaves its last value on
// the stack, or PUSHUNDEF after a statement such as an if. Label numbers need not be consecutive,
// since the labelled loop shows only L3. Nested functions come first, under names such as @F_0.
const Shape kShapes[] = {
    {"return true;", ".function .main; PUSHTRUE; RET"},
    // An unused assignment value is dropped; the final expression is the result.
    {"x = y; f();", ".function .main; LDGLOBAL y; STGLOBAL x; PUSH0; LDGLOBAL f; CALL; SLIDE 2"},
    {"x = 1;", ".function .main; PUSH1; DUP; STGLOBAL x"},
    {"for (;;) {}", ".function .main; L1:; JMP L1"},
    {"while (true) {}", ".function .main; L1:; JMP L1"},
    {"function f(x) { return x; }", ".function f; LDARG 1; ADD2; ADJARGS 3; LDARG 2; RET"},
    // A store directly read back into a dead slot stays on the stack.
    {"function f(a) { var b = a; return b; }",
     ".function f; LDARG 1; ADD2; ADJARGS 3; LOCALS 1; LDARG 2; RET"},
    {"function f() { var i = 0; while (i < 3) i++; return i; }",
     ".function f; LDARG 1; ADD2; ADJARGS 2; LOCALS 1; PUSH0; STLOCAL 0; L1:; LDLOCAL 0; PUSH3; "
     "LT; JFALSE_RAW L2; LDLOCAL 0; PUSH1; ADD; STLOCAL 0; JMP L1; L2:; LDLOCAL 0; RET"},
    {"a = b && c;",
     ".function .main; LDGLOBAL b; DUP; JFALSE L1; POP; LDGLOBAL c; L1:; DUP; STGLOBAL a"},
    {"a = (b < c) || d;",
     ".function .main; LDGLOBAL b; LDGLOBAL c; LT; DUP; JTRUE_RAW L1; POP; LDGLOBAL d; L1:; "
     "DUP; STGLOBAL a"},
    {"r = c ? 1 : 2;",
     ".function .main; LDGLOBAL c; JFALSE L1; PUSH1; JMP L2; L1:; PUSH2; L2:; DUP; STGLOBAL r"},
    {"r = ~x;", ".function .main; LDGLOBAL x; PUSHCONST -1; BITXOR; DUP; STGLOBAL r"},
    {"r = +x; s = void x;",
     ".function .main; LDGLOBAL x; STGLOBAL r; LDGLOBAL x; POP; PUSHUNDEF; DUP; STGLOBAL s"},
    {"r = 70000;", ".function .main; PUSHCONST 70000; DUP; STGLOBAL r"},
    {"x++;", ".function .main; LDGLOBAL x; DUP; PUSH1; ADD; STGLOBAL x"},
    {"--x;", ".function .main; LDGLOBAL x; PUSH1; SUB; DUP; STGLOBAL x"},
    {"a.b.c += 1;",
     ".function .main; LDGLOBAL a; GETPROP b; GETPROP c; PUSH1; ADD; DUP; LDGLOBAL a; GETPROP "
     "b; SETPROP c"},
    {"a[i] = v; 0;", ".function .main; LDGLOBAL v; LDGLOBAL a; LDGLOBAL i; SETELEM; PUSH0"},
    {"o.m(1, 2);", ".function .main; PUSH2; PUSH1; PUSH2; LDGLOBAL o; CALLMETHOD m; SLIDE 4"},
    {"f()();", ".function .main; PUSH0; PUSH0; LDGLOBAL f; CALL; SLIDE 2; CALL; SLIDE 2"},
    {"c = new C(1);",
     ".function .main; PUSH1; PUSH1; LDGLOBAL C; NEW; SWAP; SLIDE 3; DUP; STGLOBAL c"},
    {"c = new C;", ".function .main; PUSH0; LDGLOBAL C; NEW; SWAP; SLIDE 2; DUP; STGLOBAL c"},
    {"x = [1, , 2];",
     ".function .main; PUSH2; PUSHUNDEF; PUSH1; PUSHINT -3; LDGLOBAL Array; NEW; SWAP; SLIDE 5; "
     "DUP; STGLOBAL x"},
    {"o = {a: 1, 2: b, \"s\": 3};",
     ".function .main; PUSH0; LDGLOBAL Object; NEW; SWAP; SLIDE 2; DUP; PUSH3; SWAP; PUSHCONST "
     "\"s\"; SETELEM; DUP; LDGLOBAL b; SWAP; PUSH2; SETELEM; DUP; PUSH1; SWAP; SETPROP a; DUP; "
     "STGLOBAL o"},
    {"delete x; delete o.p; delete o[1];",
     ".function .main; PUSHNULL; DISPOSEGLOBAL x; POP; LDGLOBAL o; DELPROP p; POP; LDGLOBAL o; "
     "PUSH1; DELELEM"},
    {"with (o) { p = 1; f(); delete q; }",
     ".function .main; LDGLOBAL o; WITH; PUSH1; STORENAME p; PUSH0; LOADNAME f; CALLWITH f; "
     "DROP 3; PUSHNULL; DELNAME q; POP; UNWITH 1; PUSHUNDEF"},
    {"if (a) b(); else c();",
     ".function .main; LDGLOBAL a; JFALSE L1; PUSH0; LDGLOBAL b; CALL; DROP 3; JMP L2; L1:; "
     "PUSH0; LDGLOBAL c; CALL; DROP 3; L2:; PUSHUNDEF"},
    {"do x(); while (y);",
     ".function .main; L1:; PUSH0; LDGLOBAL x; CALL; DROP 3; LDGLOBAL y; JTRUE L1; PUSHUNDEF"},
    {"for (k in o) s += k;",
     ".function .main; LDGLOBAL o; DUP; PUSH0; SWAP; PUSH0; L1:; ENUMGET; JFALSE_RAW L3; "
     "STGLOBAL k; LDGLOBAL s; LDGLOBAL k; ADD; STGLOBAL s; PUSH1; ADD; DUP; ROT -3; DUP; ROT 4; "
     "SWAP; JMP L1; L3:; POP; DROP 2; PUSHUNDEF"},
    {"switch (x) { default: a(); case 1: b(); }",
     ".function .main; LDGLOBAL x; JMP L3; L2:; PUSH0; LDGLOBAL a; CALL; DROP 3; JMP L4; L3:; "
     "DUP; PUSH1; STRICTEQ; JFALSE_RAW L2; L4:; PUSH0; LDGLOBAL b; CALL; DROP 3; POP; PUSHUNDEF"},
    {"while (a) { switch (b) { case 1: continue; } }",
     ".function .main; L1:; LDGLOBAL a; JFALSE L2; LDGLOBAL b; DUP; PUSH1; STRICTEQ; JFALSE_RAW "
     "L3; POP; JMP L1; L3:; POP; JMP L1; L2:; PUSHUNDEF"},
    {"try { f(); } catch (e) { g(e); }",
     ".function .main; LOCALS 1; TRY L1; PUSH0; LDGLOBAL f; CALL; DROP 3; UNTRY 1; PUSHUNDEF; "
     "PUSHFALSE; JMP L2; L1:; PUSHFALSE; SWAP; TRY L4; DUP; STLOCAL 0; SWAP; POP; PUSHTRUE; "
     "SWAP; LDLOCAL 0; PUSH1; LDGLOBAL g; CALL; DROP 4; UNTRY 1; SWAP; JTRUE_RAW L6; PUSHTRUE; "
     "JMP L2; L6:; PUSHFALSE; JMP L2; L4:; SLIDE 2; PUSHTRUE; L2:; JFALSE_RAW L3; THROW; L3:; "
     "POP; PUSHUNDEF"},
    {"try { f(); } catch (e if e == 1) { } finally { h(); }",
     ".function .main; LOCALS 1; TRY L1; PUSH0; LDGLOBAL f; CALL; DROP 3; UNTRY 1; PUSHUNDEF; "
     "PUSHFALSE; JMP L2; L1:; PUSHFALSE; SWAP; TRY L4; DUP; STLOCAL 0; TRY L8; LDLOCAL 0; PUSH1; "
     "EQ; UNTRY 1; JFALSE_RAW L5; JMP L9; L8:; POP; JMP L5; L9:; SWAP; POP; PUSHTRUE; SWAP; L5:; "
     "UNTRY 1; SWAP; JTRUE_RAW L6; PUSHTRUE; JMP L2; L6:; PUSHFALSE; JMP L2; L4:; SLIDE 2; "
     "PUSHTRUE; L2:; PUSH0; LDGLOBAL h; CALL; DROP 3; JFALSE_RAW L3; THROW; L3:; POP; PUSHUNDEF"},
    // Leaving a catch clause drops its catch record, exception and flag.
    {"while (1) { try { } catch (e) { break; } }",
     ".function .main; LOCALS 1; L1:; PUSH1; JFALSE L2; TRY L3; UNTRY 1; PUSHUNDEF; PUSHFALSE; "
     "JMP L4; L3:; PUSHFALSE; SWAP; TRY L6; DUP; STLOCAL 0; SWAP; POP; PUSHTRUE; SWAP; UNTRY 1; "
     "DROP 2; JMP L2; L6:; SLIDE 2; PUSHTRUE; L4:; JFALSE_RAW L5; THROW; L5:; POP; JMP L1; L2:; "
     "PUSHUNDEF"},
    // A return computes its value inside the region, then leaves it through the finally.
    {"function f() { try { return g(); } finally { h(); } }",
     ".function f; LDARG 1; ADD2; ADJARGS 2; TRY L1; PUSH0; LDGLOBAL g; CALL; SLIDE 2; UNTRY 1; "
     "PUSH0; LDGLOBAL h; CALL; DROP 3; RET; L1:; PUSHTRUE; PUSH0; LDGLOBAL h; CALL; DROP 3; "
     "JFALSE_RAW L3; THROW; L3:; POP; PUSHUNDEF; RET"},
    {"function f(o) { with (o) return 1; }",
     ".function f; LDARG 1; ADD2; ADJARGS 3; LDARG 2; WITH; PUSH1; RET"},
    {"L: for (;;) { for (;;) { continue L; } }", ".function .main; L3:; JMP L3"},
    {"function o() { function i() {} }",
     ".function @F_0; LDARG 1; ADD2; ADJARGS 2; PUSHUNDEF; RET; .function o; LDARG 1; ADD2; "
     "ADJARGS 2; LDGLOBAL @F_0; LDGLOBAL o; SETPROP i; PUSHUNDEF; RET"},
    {"f = function () { return 1; };",
     ".function @F_0; LDARG 1; ADD2; ADJARGS 2; PUSH1; RET; .function .main; LDGLOBAL @F_0; "
     "DUP; STGLOBAL f"},
    {"function f(a) { return this; }", ".function f; LDARG 1; ADD2; ADJARGS 3; LDARG 0; RET"},
    {"function f(a) { a = 2; }", ".function f; LDARG 1; ADD2; ADJARGS 3; PUSH2; STARG 2; "
                                 "PUSHUNDEF; RET"},
    {"function f() {}", ".function f; LDARG 1; ADD2; ADJARGS 2; PUSHUNDEF; RET"},
};
// Creates one test per entry under the Forms prefix. Googletest numbers them by index, so a
// failure maps to a position in kShapes and to the source that PrintTo shows.
INSTANTIATE_TEST_SUITE_P(Forms, Listing, ::testing::ValuesIn(kShapes));

} // namespace
} // namespace kelpo
