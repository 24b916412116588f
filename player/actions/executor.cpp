// The action loop: decodes one action at a time from the bytes of a DoAction block or a
// function body and carries it out.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "player/actions/execution_context.h"
#include "player/actions/interpreter.h"
#include "player/actions/text.h"
#include "player/bit_reader.h"
#include "player/movie.h"

namespace kelpo::player::actions {
namespace {

// The number of actions between checks of the host's time limit in run; checking only on every
// 4096th action keeps the clock query off the common path.
constexpr long time_check_interval = 4096;
// The stack holds at most 1,048,576 values; every push checks against this and aborts the run
// beyond it.
constexpr size_t max_stack = 1u << 20;
constexpr size_t max_text = 1u << 24; // longer texts end the run rather than exhaust memory

// GetProperty and SetProperty name clip properties by their index in this table.
constexpr const char* property_names[] = {
    "_x",           "_y",           "_xscale",       "_yscale",       "_currentframe",
    "_totalframes", "_alpha",       "_visible",      "_width",        "_height",
    "_rotation",    "_target",      "_framesloaded", "_name",         "_droptarget",
    "_url",         "_highquality", "_focusrect",    "_soundbuftime", "_quality",
    "_xmouse",      "_ymouse"};

// Concatenation for Add2 and StringAdd; a result over max_text bytes, such as two 10 MB texts,
// throws ActionAbort instead of being built.
std::string join_text(const std::string& a, const std::string& b) {
    if (a.size() + b.size() > max_text) throw ActionAbort{"a text grew too long"};
    return a + b;
}

// Whether a variable name holds a target path ("clip:x", "/clip/x", "clip.x").
bool is_path(std::string_view name) {
    // Any ':', '/' or '.' sends the name through split_path in get_variable and set_variable.
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return c == ':' || c == '/' || c == '.'; });
}

bool is_level_name(std::string_view name) {
    // Accepts "_level" in any case followed by one or more digits and nothing else, so "_level10"
    // matches but "_level" and "_level1a" do not.
    return name.size() > 6 && names_equal(name.substr(0, 6), "_level", false) &&
           std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Runs the actions of one context; a class of its own so that each action is a small function.
class Executor {
  public:
    // The executor only holds references; all state lives in the context, which outlives it.
    Executor(Interpreter& m, ExecutionContext& c) : m_(m), c_(c) {}
    void run();

  private:
    Value pop() {
        // Popping an empty stack yields undefined instead of failing, so code with too few
        // operands still proceeds.
        if (c_.stack.empty()) return {};
        Value v = std::move(c_.stack.back());
        c_.stack.pop_back();
        return v;
    }
    void push(Value&& v) {
        if (c_.stack.size() >= max_stack) throw ActionAbort{"the action stack overflowed"};
        c_.stack.push_back(std::move(v));
    }
    void push(const Value& v) {
        if (c_.stack.size() >= max_stack) throw ActionAbort{"the action stack overflowed"};
        c_.stack.push_back(v);
    }
    void push_text(std::string text) {
        if (c_.stack.size() >= max_stack) throw ActionAbort{"the action stack overflowed"};
        // Builds the string value in the new stack slot itself, moving the text in without a
        // temporary Value.
        Value& v = c_.stack.emplace_back();
        v.type = Type::String;
        v.text = std::move(text);
    }
    // A name from the stack: the text itself when it is one, without a copy.
    std::string pop_text() {
        if (!c_.stack.empty() && c_.stack.back().is_string()) {
            // A string on top has its text moved out before the pop; any other value goes through
            // to_string.
            std::string text = std::move(c_.stack.back().text);
            c_.stack.pop_back();
            return text;
        }
        return m_.to_string(pop());
    }
    bool numbers_on_top() const {
        size_t n = c_.stack.size();
        return n >= 2 && c_.stack[n - 1].type == Type::Number &&
               c_.stack[n - 2].type == Type::Number;
    }
    // Replaces the two numbers on top with one result, in place.
    void replace_two(double result) {
        c_.stack.pop_back();
        // Pops y and overwrites x's number in the slot below; the type stays Number.
        c_.stack.back().number = result;
    }
    void replace_two(bool result) {
        c_.stack.pop_back();
        Value& top = c_.stack.back();
        top.type = Type::Boolean;
        top.boolean = result;
        // The number is zeroed as well, so the slot holds no stale number behind its boolean.
        top.number = 0;
    }
    bool numeric_fast_path(uint8_t code);
    // From version 7 names compare exactly; this flag goes to every find, put and erase on names.
    bool exact() const { return c_.version >= 7; }
    void step(uint8_t code, BitReader& body, size_t next);
    void unwind(const ScriptThrow& thrown);
    void check_blocks();

    // variables
    Value get_variable(const std::string& name);
    void set_variable(const std::string& name, Value value);
    bool lookup(std::string_view name, Value& out);
    Object* define_target();
    bool delete_variable(const std::string& name);
    bool split_path(const std::string& name, Clip*& clip, std::string& variable);
    Property* plain_own(Object* o, std::string_view name);
    bool assign_plain(Object* o, std::string_view name, Value& value);

    // groups of actions
    void arithmetic(uint8_t code);
    void push_values(BitReader& body);
    void define_function(BitReader& body, bool version2, size_t next);
    void call_function();
    void call_method();
    void new_object(bool method);
    void enumerate(bool object_form);
    void goto_frame2(BitReader& body);
    void get_url2(uint8_t flags);
    void start_try(BitReader& body, size_t next);
    void set_target(const std::string& path);
    Value equals2(const Value& a, const Value& b);
    Value less2(const Value& a, const Value& b);
    bool strict_equals(const Value& a, const Value& b);
    Clip* target_of(const Value& v);
    std::string type_of(const Value& v);

    Interpreter& m_;
    ExecutionContext& c_;
};

void Executor::run() {
    // The loop ends when Return sets returned, when pc reaches the end, or when an action is
    // truncated or has code 0.
    while (!c_.returned) {
        // Block bookkeeping runs before each action, so reaching the end offset of a with or try
        // block is handled before the action there runs.
        if (!c_.withs.empty() || !c_.tries.empty()) check_blocks();
        if (c_.pc >= c_.length) break;
        // instructions_ counts across nested runs, so the time limit covers a whole top-level run.
        if (++m_.instructions_ % time_check_interval == 0 && m_.host().action_time_exceeded())
            throw ActionAbort{"a script ran too long and was stopped"};
        size_t start = c_.pc;
        uint8_t code = c_.code[c_.pc];
        size_t length = 0;
        size_t body_start = start + 1;
        // Codes 0x80 and above carry a 16-bit little-endian body length after the code: bytes 96
        // 05 00 give a 5-byte body starting at start + 3. A header or body that would pass the end
        // stops the run.
        if (code >= 0x80) {
            if (start + 3 > c_.length) break;
            length = c_.code[start + 1] | c_.code[start + 2] << 8;
            body_start = start + 3;
            if (body_start + length > c_.length) break;
        }
        if (code == 0) break;
        BitReader body(c_.code + body_start, length);
        size_t next = body_start + length;
        // pc moves past the action before it runs, so jumps in step overwrite it and every other
        // action falls through to next.
        c_.pc = next;
        try {
            // A ScriptThrow from the action goes to unwind, which either moves pc into a catch or
            // finally part of this context or throws it on to the caller.
            step(code, body, next);
        } catch (const ScriptThrow& thrown) {
            unwind(thrown);
        }
    }
}

// Leaves `with` blocks whose end was reached and moves try blocks on to their next part.
void Executor::check_blocks() {
    // Nested with blocks are innermost last, so only the back is tested; one whose range no longer
    // holds pc, reached by its end or by a jump, is dropped.
    while (!c_.withs.empty() && (c_.pc >= c_.withs.back().end || c_.pc < c_.withs.back().start))
        c_.withs.pop_back();
    // A try block moves from Try to Catch (only through unwind) and then to Finally. Reaching
    // try_end normally skips the catch part by jumping to catch_end. With try_end 15, catch_end 19
    // and finally_end 22, reaching 15 jumps to 19 in Finally; an empty finally part lets the loop
    // drop the block at once.
    while (!c_.tries.empty()) {
        TryBlock& t = c_.tries.back();
        size_t pc = c_.pc;
        if (t.state == TryBlock::State::Try) {
            if (pc == t.try_end) {
                t.state = TryBlock::State::Finally;
                c_.pc = t.catch_end;
                if (c_.pc < t.finally_end) break;
                continue;
            }
            if (pc >= t.try_start && pc < t.try_end) break;
        } else if (t.state == TryBlock::State::Catch) {
            if (pc == t.catch_end) {
                t.state = TryBlock::State::Finally;
                if (pc < t.finally_end) break;
                continue;
            }
            if (pc >= t.try_end && pc < t.catch_end) break;
        } else {
            if (pc >= t.catch_end && pc < t.finally_end) break;
            // Finishing the finally part with a throw pending pops the block first, so unwind
            // hands the value to the outer blocks.
            if (pc == t.finally_end && t.rethrow) {
                Value pending = t.pending;
                c_.tries.pop_back();
                unwind(ScriptThrow{pending});
                return;
            }
        }
        // A pc outside the block's current part means the code jumped out, so the block is dropped
        // and the next outer one is checked.
        c_.tries.pop_back(); // left the block by a jump
    }
}

// Walks try blocks from the innermost. A block still in Try with a catch takes the throw: pc goes
// to its catch part and the value is stored in the catch register or variable. Otherwise a block
// not yet in Finally that has a finally part runs it and keeps the value for check_blocks to
// rethrow at finally_end. Blocks that can do neither are popped; with none left, the throw leaves
// run.
void Executor::unwind(const ScriptThrow& thrown) {
    while (!c_.tries.empty()) {
        TryBlock& t = c_.tries.back();
        if (t.state == TryBlock::State::Try && t.has_catch) {
            t.state = TryBlock::State::Catch;
            c_.pc = t.try_end;
            if (t.catch_in_register) {
                // A catch register beyond the context's registers drops the value.
                if (size_t(t.catch_register) < c_.registers.size())
                    c_.registers[t.catch_register] = thrown.value;
            } else {
                set_variable(t.catch_name, thrown.value);
            }
            return;
        }
        if (t.state != TryBlock::State::Finally && t.has_finally) {
            t.state = TryBlock::State::Finally;
            t.rethrow = true;
            t.pending = thrown.value;
            c_.pc = t.catch_end;
            return;
        }
        c_.tries.pop_back();
    }
    throw thrown;
}

// ---------------------------------------------------------------------------- variables

bool Executor::split_path(const std::string& name, Clip*& clip, std::string& variable) {
    // With no ':' or '/', the last '.' splits: "a.b.x" resolves "a.b" with variable "x", and a
    // name starting with '.' returns false. A slash without a colon makes the whole name a clip
    // path with an empty variable. Otherwise the last colon splits, as in "/clip:x". clip comes
    // back null when resolve_target finds nothing.
    size_t colon = name.rfind(':');
    size_t slash = name.find('/');
    if (colon == std::string::npos && slash == std::string::npos) {
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) return false;
        clip = m_.resolve_target(name.substr(0, dot), c_.target);
        variable = name.substr(dot + 1);
        return true;
    }
    if (colon == std::string::npos) {
        clip = m_.resolve_target(name, c_.target);
        variable.clear();
        return true;
    }
    clip = m_.resolve_target(name.substr(0, colon), c_.target);
    variable = name.substr(colon + 1);
    return true;
}

// An own property that reads as its plain value: what get_member would give for it, found
// once. Arrays, strings and clips' underscore names read through their specials instead.
Property* Executor::plain_own(Object* o, std::string_view name) {
    if (o->kind == Kind::Array || o->kind == Kind::String) return nullptr;
    // On a live clip, underscore names are clip properties read through get_member.
    if (o->kind == Kind::Clip && o->clip && !name.empty() && name[0] == '_') return nullptr;
    Property* p = o->find(name, exact());
    return p && !p->getter && !p->setter ? p : nullptr;
}

// Stores into an own property that takes a plain store, as set_member would; false when the
// store needs set_member (accessors, arrays, clips' underscore names).
bool Executor::assign_plain(Object* o, std::string_view name, Value& value) {
    Property* p = plain_own(o, name);
    if (!p) return false;
    // A read-only property still counts as handled: the store is dropped and true keeps callers
    // from falling back to set_member.
    if (!(p->flags & ReadOnly)) p->value = std::move(value);
    return true;
}

// Searches in order: with objects from the innermost, the activation, the scope list from its
// innermost end, then the global object. plain reads an own plain property directly; has also
// checks prototypes (up to 256 hops), array length and indexes, clip children and clip underscore
// properties, and get_member then produces the value. Returns false, leaving out unchanged, when
// no object in the chain has the name.
bool Executor::lookup(std::string_view name, Value& out) {
    auto plain = [&](Object* o) {
        if (Property* p = plain_own(o, name)) {
            out = p->value;
            return true;
        }
        return false;
    };
    auto has = [&](Object* o) -> bool {
        Object* current = o;
        for (int hops = 0; current && hops < 256; ++hops) {
            if (current->find(name, exact())) return true;
            if (current->kind == Kind::Array && (name == "length" || array_index(name) >= 0))
                return true;
            if (current->kind == Kind::Clip && current->clip) {
                Value special;
                if (current->clip->child(name)) return true;
                if (name.size() > 1 && name[0] == '_' &&
                    m_.get_member(Value::from(current), name).type != Type::Undefined)
                    return true;
            }
            current = m_.prototype_of(current);
        }
        return false;
    };
    for (auto it = c_.withs.rbegin(); it != c_.withs.rend(); ++it) {
        if (has(it->object)) {
            out = m_.get_member(Value::from(it->object), name);
            return true;
        }
    }
    if (c_.activation) {
        if (plain(c_.activation)) return true;
        if (has(c_.activation)) {
            out = m_.get_member(Value::from(c_.activation), name);
            return true;
        }
    }
    for (auto it = c_.scope.rbegin(); it != c_.scope.rend(); ++it) {
        if (plain(*it)) return true;
        if (has(*it)) {
            out = m_.get_member(Value::from(*it), name);
            return true;
        }
    }
    if (has(m_.global)) {
        out = m_.get_member(Value::from(m_.global), name);
        return true;
    }
    return false;
}

Value Executor::get_variable(const std::string& name) {
    // Special names come first, in order: this, _global from version 6, _root and _parent, and
    // _levelN, before paths and plain lookup.
    if (names_equal(name, "this", exact())) return c_.self;
    if (names_equal(name, "_global", exact()) && c_.version >= 6) return Value::from(m_.global);
    if (names_equal(name, "_root", exact()) || names_equal(name, "_parent", exact())) {
        Value v;
        // A defined variable named _root or _parent takes precedence over the clip.
        if (lookup(name, v) && !v.is_undefined()) return v;
        // Without a target, level 0 serves as the base. _root is the level holding the base clip
        // and _parent is its parent.
        Clip* base = c_.target ? c_.target : m_.host().level(0);
        if (!base) return {};
        Clip* clip =
            names_equal(name, "_root", exact()) ? m_.host().level(base->level()) : base->parent();
        return clip ? Value::from(m_.clip_object(clip)) : Value{};
    }
    if (is_level_name(name)) {
        // atoi reads the digits after "_level", so "_level2" gives level 2.
        Clip* level = m_.host().level(std::atoi(name.c_str() + 6));
        return level ? Value::from(m_.clip_object(level)) : Value{};
    }
    Clip* clip = nullptr;
    std::string variable;
    if (is_path(name) && split_path(name, clip, variable)) {
        if (!clip) {
            // "a.b" where a is an object rather than a clip
            size_t dot = name.find('.');
            // Only dotted names without ':' or '/' fall back to member access: for "a.b.c", a is
            // read as a variable, then member b, then c. A nullish value stops the walk, and
            // get_member of the remainder is returned.
            if (dot != std::string::npos && name.find_first_of(":/") == std::string::npos) {
                Value v = get_variable(name.substr(0, dot));
                std::string rest = name.substr(dot + 1);
                size_t next;
                while ((next = rest.find('.')) != std::string::npos && !v.is_nullish()) {
                    v = m_.get_member(v, rest.substr(0, next));
                    rest = rest.substr(next + 1);
                }
                return m_.get_member(v, rest);
            }
            return {};
        }
        // A path naming only a clip, such as "/clip", gives the clip object itself.
        if (variable.empty()) return Value::from(m_.clip_object(clip));
        return m_.get_member(Value::from(m_.clip_object(clip)), variable);
    }
    Value v;
    lookup(name, v);
    return v;
}

// Where an undeclared variable lands: the timeline of the code.
Object* Executor::define_target() {
    // Without a target the innermost scope object, or the global object when there is none,
    // receives the variable.
    if (c_.target) return m_.clip_object(c_.target);
    return c_.scope.empty() ? m_.global : c_.scope.back();
}

// Path names store into the named clip, or into the owner object for dotted names whose head is
// not a clip; a path with ':' or '/' whose clip is not found stores nothing. Otherwise the first
// with object, activation or scope object already holding the name takes the value. The global
// object is not searched here, so a name found nowhere else is created on define_target.
void Executor::set_variable(const std::string& name, Value value) {
    Clip* clip = nullptr;
    std::string variable;
    if (is_path(name) && split_path(name, clip, variable)) {
        // A path naming only a clip, with no variable, stores nothing.
        if (clip && !variable.empty())
            m_.set_member(Value::from(m_.clip_object(clip)), variable, std::move(value));
        else if (!clip && name.find_first_of(":/") == std::string::npos) {
            size_t dot = name.rfind('.');
            Value owner = get_variable(name.substr(0, dot));
            m_.set_member(owner, name.substr(dot + 1), std::move(value));
        }
        return;
    }
    for (auto it = c_.withs.rbegin(); it != c_.withs.rend(); ++it) {
        if (it->object->find(name, exact())) {
            m_.set_member(Value::from(it->object), name, std::move(value));
            return;
        }
    }
    if (c_.activation && c_.activation->find(name, exact())) {
        if (assign_plain(c_.activation, name, value)) return;
        m_.set_member(Value::from(c_.activation), name, std::move(value));
        return;
    }
    for (auto it = c_.scope.rbegin(); it != c_.scope.rend(); ++it) {
        if ((*it)->find(name, exact())) {
            if (assign_plain(*it, name, value)) return;
            m_.set_member(Value::from(*it), name, std::move(value));
            return;
        }
    }
    m_.set_member(Value::from(define_target()), name, std::move(value));
}

// Erases from the first object in the chain that holds the name as its own, returning erase's
// result; false when no object has it.
bool Executor::delete_variable(const std::string& name) {
    for (auto it = c_.withs.rbegin(); it != c_.withs.rend(); ++it)
        if (it->object->find(name, exact())) return it->object->erase(name, exact());
    if (c_.activation && c_.activation->find(name, exact()))
        return c_.activation->erase(name, exact());
    for (auto it = c_.scope.rbegin(); it != c_.scope.rend(); ++it)
        if ((*it)->find(name, exact())) return (*it)->erase(name, exact());
    if (m_.global->find(name, exact())) return m_.global->erase(name, exact());
    return false;
}

// ---------------------------------------------------------------------------- operators

Value Executor::equals2(const Value& a, const Value& b) {
    // Equal types compare strictly, and null and undefined equal only each other. A number and a
    // string, or any pair with a boolean, compare through to_number, so "1" == 1 holds; when one
    // side is an object, both become primitives first and are compared again. An object and a
    // primitive also compare as primitives, and objects that stay objects compare by identity.
    // Anything else is false.
    if (a.type == b.type) return Value::from(strict_equals(a, b));
    if (a.is_nullish() && b.is_nullish()) return Value::from(true);
    if (a.is_nullish() || b.is_nullish()) return Value::from(false);
    if ((a.is_number() && b.is_string()) || (a.is_string() && b.is_number()) ||
        a.type == Type::Boolean || b.type == Type::Boolean) {
        if (a.is_object() || b.is_object()) {
            Value pa = m_.to_primitive(a), pb = m_.to_primitive(b);
            if (pa.is_object() || pb.is_object()) return Value::from(false);
            return equals2(pa, pb);
        }
        return Value::from(m_.to_number(a) == m_.to_number(b));
    }
    if (a.is_object() != b.is_object()) {
        Value pa = m_.to_primitive(a), pb = m_.to_primitive(b);
        if (pa.is_object() && pb.is_object()) return Value::from(pa.object == pb.object);
        if (pa.is_object() || pb.is_object()) return Value::from(false);
        return equals2(pa, pb);
    }
    return Value::from(false);
}

// Numbers use ==, so NaN never equals itself; objects, clip objects included, compare by identity.
bool Executor::strict_equals(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case Type::Undefined:
    case Type::Null: return true;
    case Type::Boolean: return a.boolean == b.boolean;
    case Type::Number: return a.number == b.number;
    case Type::String: return a.text == b.text;
    case Type::Object:
        if (a.object->kind == Kind::Clip && b.object->kind == Kind::Clip)
            return a.object == b.object;
        return a.object == b.object;
    }
    return false;
}

// Both sides become primitives. Two strings compare by bytes; anything else compares as numbers,
// and NaN on either side gives undefined rather than false.
Value Executor::less2(const Value& a, const Value& b) {
    Value pa = m_.to_primitive(a), pb = m_.to_primitive(b);
    if (pa.is_string() && pb.is_string()) return Value::from(pa.text < pb.text);
    double x = m_.number_of_primitive(pa), y = m_.number_of_primitive(pb);
    if (std::isnan(x) || std::isnan(y)) return Value{};
    return Value::from(x < y);
}

void Executor::arithmetic(uint8_t code) {
    // b is popped before a, so the top of the stack is the right operand: pushing 7 then 2 and
    // subtracting gives 5.
    Value b = pop(), a = pop();
    if (code == 0x47) { // Add2
        Value pa = m_.to_primitive(a), pb = m_.to_primitive(b);
        // With a text on either side both become texts; an object that valueOf left as it
        // was converts through toString.
        if (pa.is_string() || pb.is_string())
            push(Value::from(join_text(m_.to_string(pa.is_object() ? a : pa),
                                       m_.to_string(pb.is_object() ? b : pb))));
        else
            push(Value::from(m_.number_of_primitive(pa) + m_.number_of_primitive(pb)));
        return;
    }
    double x = m_.to_number(a), y = m_.to_number(b);
    switch (code) {
    case 0x0A: push(Value::from(x + y)); break;
    case 0x0B: push(Value::from(x - y)); break;
    case 0x0C: push(Value::from(x * y)); break;
    case 0x0D:
        // Before version 5, division by zero pushes the text "#ERROR#"; later versions get the
        // double result, so 1 / 0 gives Infinity.
        if (y == 0 && c_.version < 5)
            push(Value::from("#ERROR#"));
        else
            push(Value::from(x / y));
        break;
    // fmod keeps the sign of x, so -7 % 3 gives -1.
    case 0x3F: push(Value::from(std::fmod(x, y))); break;
    // Bit operations work on 32-bit integers, and shift counts use their low 5 bits, so 1 << 33
    // gives 2.
    case 0x60: push(Value::from(double(to_int32(x) & to_int32(y)))); break;
    case 0x61: push(Value::from(double(to_int32(x) | to_int32(y)))); break;
    case 0x62: push(Value::from(double(to_int32(x) ^ to_int32(y)))); break;
    case 0x63:
        // The left shift is done unsigned and read back as signed, so 1 << 31 gives -2147483648.
        push(Value::from(double(int32_t(uint32_t(to_int32(x)) << (to_int32(y) & 31)))));
        break;
    case 0x64: push(Value::from(double(to_int32(x) >> (to_int32(y) & 31)))); break;
    // The unsigned right shift reads the value as unsigned first, so -1 >>> 0 gives 4294967295.
    case 0x65: push(Value::from(double(uint32_t(to_int32(x)) >> (to_int32(y) & 31)))); break;
    }
}

std::string Executor::type_of(const Value& v) {
    switch (v.type) {
    case Type::Undefined: return "undefined";
    case Type::Null: return "null";
    case Type::Boolean: return "boolean";
    case Type::Number: return "number";
    case Type::String: return "string";
    case Type::Object:
        // Clip objects report "movieclip" instead of "object".
        if (v.object->kind == Kind::Clip) return "movieclip";
        return v.object->is_function() ? "function" : "object";
    }
    return "undefined";
}

Clip* Executor::target_of(const Value& v) {
    // A clip value gives its clip and any other object gives null; a primitive is taken as a
    // target path text and resolved from the current target.
    if (Clip* clip = m_.clip_of(v)) return clip;
    if (v.is_object()) return nullptr;
    return m_.resolve_target(m_.to_string(v), c_.target);
}

// ---------------------------------------------------------------------------- actions

void Executor::push_values(BitReader& body) {
    // Reads typed entries until the body ends: 0 text, 1 float, 2 null, 3 undefined, 4 register, 5
    // boolean, 6 double, 7 32-bit integer, and 8 or 9 a constant index of 8 or 16 bits. An unknown
    // type stops reading the rest of the body.
    while (body.remaining() > 0 && !body.overrun()) {
        uint8_t type = body.u8();
        switch (type) {
        case 0: push_text(body.cstring()); break;
        case 1: push(Value::from(double(body.f32()))); break;
        case 2: push(Value::null()); break;
        case 3: push(Value{}); break;
        case 4: {
            uint8_t r = body.u8();
            // A register or constant index beyond what the context holds pushes undefined.
            if (r < c_.registers.size())
                push(c_.registers[r]);
            else
                push(Value{});
            break;
        }
        case 5: push(Value::from(body.u8() != 0)); break;
        case 6: push(Value::from(body.f64())); break;
        case 7: push(Value::from(double(body.s32()))); break;
        case 8:
        case 9: {
            size_t index = type == 8 ? body.u8() : body.u16();
            if (index < c_.constants->size())
                push_text((*c_.constants)[index]);
            else
                push(Value{});
            break;
        }
        default: return;
        }
    }
}

// The body is the bytes right after this action, and pc jumps past them so the outer run does not
// execute them; their size is capped at what remains of the code. The function captures the scope,
// including the current activation so nested functions see enclosing locals, and the target, the
// shared constant pool and the version.
void Executor::define_function(BitReader& body, bool version2, size_t next) {
    auto fn = std::make_unique<ScriptFunction>();
    fn->name = body.cstring();
    int count = body.u16();
    fn->is_function2 = version2;
    if (version2) {
        fn->register_count = body.u8();
        fn->flags = body.u16();
        for (int i = 0; i < count && !body.overrun(); ++i) {
            fn->param_registers.push_back(body.u8());
            fn->params.push_back(body.cstring());
        }
    } else {
        for (int i = 0; i < count && !body.overrun(); ++i) fn->params.push_back(body.cstring());
    }
    size_t size = body.u16();
    // A truncated header defines no function.
    if (body.overrun()) return;
    size = std::min(size, c_.length - next);
    fn->code = c_.code + next;
    fn->length = size;
    c_.pc = next + size;
    fn->scope = c_.scope;
    if (c_.activation) fn->scope.push_back(c_.activation);
    fn->target = c_.target;
    fn->constants = c_.constants;
    fn->version = c_.version;
    Object* function = m_.make(Kind::Function, m_.function_proto);
    std::string name = fn->name;
    function->script = std::move(fn);
    Object* prototype = m_.new_object();
    prototype->define("constructor", Value::from(function));
    function->define("prototype", Value::from(prototype));
    // An anonymous function is pushed as a value; a named one becomes a local inside a function
    // and goes through set_variable in frame code.
    if (name.empty()) {
        push(Value::from(function));
    } else if (c_.activation) {
        c_.activation->put(name, exact()).value = Value::from(function);
    } else {
        set_variable(name, Value::from(function));
    }
}

void Executor::call_function() {
    // The stack holds the name on top, then the count, then the arguments with the first one on
    // top. A count larger than the stack takes only what is there, and this is the current
    // target's clip object.
    Value name = pop();
    double count = m_.to_number(pop());
    std::vector<Value> args;
    for (int i = 0; i < count && !c_.stack.empty(); ++i) args.push_back(pop());
    std::string fname = m_.to_string(name);
    Value fn = get_variable(fname);
    push(m_.call(fn, Value::from(m_.clip_object(c_.target)), std::move(args)));
}

void Executor::call_method() {
    // The name is popped first, then the object, the count and the arguments.
    Value name = pop();
    Value object = pop();
    double count = m_.to_number(pop());
    std::vector<Value> args;
    for (int i = 0; i < count && !c_.stack.empty(); ++i) args.push_back(pop());
    std::string method = name.is_undefined() ? "" : m_.to_string(name);
    bool is_super = c_.super_object && object.is_object() && object.object == c_.super_object;
    Value self = is_super ? c_.self : object;
    // An empty or undefined name calls the object itself. When the object is the super object,
    // this calls the super constructor, through __constructor__ or else constructor, with the
    // current this.
    if (method.empty()) {
        if (is_super) {
            Value ctor = m_.get_member(object, "__constructor__");
            if (!ctor.is_object()) ctor = m_.get_member(object, "constructor");
            push(m_.call(ctor, self, std::move(args)));
        } else {
            push(m_.call(object, self, std::move(args)));
        }
        return;
    }
    Value fn = m_.get_member(object, method);
    // A missing or non-function method pushes undefined.
    if (!fn.is_object() || !fn.object->is_function()) {
        push(Value{});
        return;
    }
    // For script methods the object that actually holds the method is found along the prototype
    // chain, up to 256 hops, and its prototype becomes super. A method found on B.prototype, whose
    // prototype is A.prototype, gets A.prototype as super.
    if (fn.object->script && object.is_object()) {
        // `super` inside the method is the prototype above the one that held it.
        Object* holder = object.object;
        if (is_super)
            holder = c_.super_object;
        else {
            for (int hops = 0; holder && hops < 256 && !holder->find(method, exact()); ++hops)
                holder = m_.prototype_of(holder);
        }
        Object* super_object = holder ? m_.prototype_of(holder) : nullptr;
        // The depth counter rises around the call, and the Leave guard lowers it again even when
        // the call throws.
        if (m_.call_depth_ + 1 >= 256) throw ActionAbort{"256 levels of recursion were exceeded"};
        ++m_.call_depth_;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{m_.call_depth_};
        push(m_.call_script(fn.object, self, args, super_object));
        return;
    }
    push(m_.call(fn, self, std::move(args)));
}

void Executor::new_object(bool method) {
    // The constructor is a variable named by the popped name or, for the method form, a member of
    // the popped object, with an empty name meaning the object itself; the count and the arguments
    // come next.
    Value name = pop();
    Value ctor;
    if (method) {
        Value object = pop();
        std::string mname = name.is_undefined() ? "" : m_.to_string(name);
        ctor = mname.empty() ? object : m_.get_member(object, mname);
    } else {
        ctor = get_variable(m_.to_string(name));
    }
    double count = m_.to_number(pop());
    std::vector<Value> args;
    for (int i = 0; i < count && !c_.stack.empty(); ++i) args.push_back(pop());
    push(m_.construct(ctor, std::move(args)));
}

void Executor::enumerate(bool object_form) {
    Value subject = pop();
    Object* object = nullptr;
    if (object_form)
        object = subject.is_object() ? subject.object : nullptr;
    else {
        Value v = get_variable(m_.to_string(subject));
        object = v.is_object() ? v.object : nullptr;
    }
    // Null is pushed first as the end marker, so the loop pops names until it meets null.
    push(Value::null());
    if (!object) return;
    std::vector<std::string> names;
    auto seen = [&](const std::string& n) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& x) { return names_equal(x, n, exact()); });
    };
    // Names come from the object and then its prototypes: array indexes, named clip children, and
    // properties that are enumerable and visible for the version. Child and property names already
    // seen along the chain, compared with names_equal, are skipped.
    Object* current = object;
    for (int hops = 0; current && hops < 256; ++hops) {
        if (current->kind == Kind::Array)
            for (size_t i = 0; i < current->elements.size(); ++i)
                names.push_back(std::to_string(i));
        if (current->kind == Kind::Clip && current->clip)
            for (Clip* child : current->clip->children())
                if (!child->name().empty() && !seen(child->name())) names.push_back(child->name());
        for (const Property& p : current->properties())
            if (!(p.flags & DontEnum) && visible_in(p.flags, c_.version) && !seen(p.name))
                names.push_back(p.name);
        current = m_.prototype_of(current);
    }
    for (const std::string& n : names) push(Value::from(n));
}

void Executor::goto_frame2(BitReader& body) {
    // Flag bit 1 plays after the jump, and flag bit 2 adds a 16-bit bias to numeric frames.
    uint8_t flags = body.u8();
    int bias = (flags & 2) ? body.u16() : 0;
    bool play = flags & 1;
    Value frame = pop();
    Clip* clip = c_.target;
    // A string frame may name a target before its last ':'. A numeric text goes to that frame plus
    // the bias, and any other text goes to a label, so "/menu:3" with no bias goes to frame 3 of
    // /menu.
    if (frame.is_string()) {
        std::string text = frame.text;
        size_t colon = text.rfind(':');
        if (colon != std::string::npos) {
            clip = m_.resolve_target(text.substr(0, colon), c_.target);
            text = text.substr(colon + 1);
        }
        if (!clip) return;
        double number = string_to_number(text, c_.version);
        if (!std::isnan(number))
            clip->goto_frame(clamp_int(number) + bias, play);
        else
            clip->goto_label(text, play);
        return;
    }
    if (!clip) return;
    double number = m_.to_number(frame);
    // A number frame that converts to NaN is ignored.
    if (std::isnan(number)) return;
    clip->goto_frame(clamp_int(number) + bias, play);
}

void Executor::get_url2(uint8_t flags) {
    Value target = pop();
    Value url = pop();
    std::string url_text = m_.to_string(url);
    std::string target_text = m_.to_string(target);
    // Flag 0x40 loads a movie into the target unless the URL is an fscommand one; otherwise
    // get_url receives the low two flag bits.
    if ((flags & 0x40) && !is_fscommand_url(url_text)) { // load a movie into a clip or level
        m_.host().load_movie(url_text, target_text);
        return;
    }
    m_.host().get_url(url_text, target_text, flags & 3);
}

void Executor::start_try(BitReader& body, size_t next) {
    uint8_t flags = body.u8();
    TryBlock t;
    size_t try_size = body.u16(), catch_size = body.u16(), finally_size = body.u16();
    t.catch_in_register = flags & 4;
    if (t.catch_in_register)
        t.catch_register = body.u8();
    else
        t.catch_name = body.cstring();
    if (body.overrun()) return;
    t.has_catch = flags & 1;
    t.has_finally = flags & 2;
    // The three parts lie one after another from next. A header that overruns, or parts that end
    // past the code, register no try block.
    t.try_start = next;
    t.try_end = next + try_size;
    t.catch_end = t.try_end + catch_size;
    t.finally_end = t.catch_end + finally_size;
    if (t.finally_end > c_.length) return;
    c_.tries.push_back(std::move(t));
}

void Executor::set_target(const std::string& path) {
    if (path.empty()) {
        // An empty path returns to the original target.
        c_.target = c_.original_target;
    } else {
        Clip* clip = m_.resolve_target(path, c_.target);
        c_.target = clip; // a missing target leaves actions without a timeline
    }
    // In frame code, which has no activation, the innermost scope entry and this follow the new
    // target, so variable lookups go to that timeline; function code keeps its scope and this.
    if (!c_.activation && c_.target) {
        if (!c_.scope.empty()) c_.scope.back() = m_.clip_object(c_.target);
        c_.self = Value::from(m_.clip_object(c_.target));
    }
}

// Arithmetic and comparisons of two numbers, worked out on the stack in place: what the general
// paths give for numbers, without their conversions and copies.
bool Executor::numeric_fast_path(uint8_t code) {
    // Runs only when both top values are numbers; Add2 then acts like Add. Division by zero before
    // version 5, and comparisons with NaN, which less2 turns into undefined, are left to the
    // general path. Greater (0x67) tests y < x, and both equality forms reduce to == for numbers.
    if (!numbers_on_top()) return false;
    double x = c_.stack[c_.stack.size() - 2].number, y = c_.stack.back().number;
    switch (code) {
    case 0x0A:
    case 0x47: replace_two(x + y); return true;
    case 0x0B: replace_two(x - y); return true;
    case 0x0C: replace_two(x * y); return true;
    case 0x0D:
        if (y == 0 && c_.version < 5) return false;
        replace_two(x / y);
        return true;
    case 0x48:
    case 0x67:
        if (std::isnan(x) || std::isnan(y)) return false;
        replace_two(code == 0x48 ? x < y : y < x);
        return true;
    case 0x49:
    case 0x66: replace_two(x == y); return true;
    default: return false;
    }
}

void Executor::step(uint8_t code, BitReader& body, size_t next) {
    // The first switch catches common cases without conversions: numeric arithmetic, Increment and
    // Decrement of a number in place, If on a boolean, and Not on a boolean from version 5.
    // Anything it does not finish falls through to the full switch.
    switch (code) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x66:
    case 0x67:
        if (numeric_fast_path(code)) return;
        break;
    case 0x50:
    case 0x51:
        if (!c_.stack.empty() && c_.stack.back().type == Type::Number) {
            c_.stack.back().number += code == 0x50 ? 1 : -1;
            return;
        }
        break;
    case 0x9D:
        if (!c_.stack.empty() && c_.stack.back().type == Type::Boolean) {
            bool jump = c_.stack.back().boolean;
            c_.stack.pop_back();
            int16_t offset = body.s16();
            if (jump) {
                // Jump targets are relative to next; a target before the start sets pc to the
                // length, which ends the run: next 40 with offset -50 gives -10.
                long target = long(next) + offset;
                c_.pc = target < 0 ? c_.length : size_t(target);
            }
            return;
        }
        break;
    case 0x12:
        if (c_.version >= 5 && !c_.stack.empty() && c_.stack.back().type == Type::Boolean) {
            c_.stack.back().boolean = !c_.stack.back().boolean;
            return;
        }
        break;
    default: break;
    }
    switch (code) {
    // --- timeline control
    case 0x04:
        // Timeline actions do nothing without a target; NextFrame and PrevFrame move one frame
        // from the current one.
        if (c_.target) c_.target->goto_frame(c_.target->current_frame() + 1, false);
        break;
    case 0x05:
        if (c_.target) c_.target->goto_frame(c_.target->current_frame() - 1, false);
        break;
    case 0x06:
        if (c_.target) c_.target->play();
        break;
    case 0x07:
        if (c_.target) c_.target->stop();
        break;
    case 0x08:
    case 0x09:
    case 0x28: break; // quality, sounds, drag
    case 0x81: {
        int frame = body.u16();
        // The operand is zero-based, hence the +1.
        if (c_.target) c_.target->goto_frame(frame + 1, false);
        break;
    }
    case 0x8C: {
        std::string label = body.cstring();
        if (c_.target) c_.target->goto_label(label, false);
        break;
    }
    case 0x83: {
        std::string url = body.cstring();
        std::string target = body.cstring();
        // Plain GetURL uses send method 0.
        m_.host().get_url(url, target, 0);
        break;
    }
    case 0x8A: body.u16(); break; // WaitForFrame: every frame is loaded
    case 0x8D: pop(); break;
    case 0x8B: set_target(body.cstring()); break;
    case 0x20: set_target(m_.to_string(pop())); break;
    case 0x9F: goto_frame2(body); break;
    case 0x9A: get_url2(body.u8()); break;

    // --- stack and arithmetic
    case 0x96: push_values(body); break;
    case 0x17: pop(); break;
    case 0x4C: {
        // Duplicating an empty stack pushes undefined.
        Value top = c_.stack.empty() ? Value{} : c_.stack.back();
        push(top);
        break;
    }
    case 0x4D: {
        // The old top ends up one below, and the value under it moves to the top.
        Value a = pop(), b = pop();
        push(a);
        push(b);
        break;
    }
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x3F:
    case 0x47:
    case 0x60:
    case 0x61:
    case 0x62:
    case 0x63:
    case 0x64:
    case 0x65: arithmetic(code); break;
    case 0x0E: {
        double b = m_.to_number(pop()), a = m_.to_number(pop());
        // Before version 5, comparison and logic results are pushed as 1 or 0 rather than
        // booleans.
        push(c_.version < 5 ? Value::from(a == b ? 1.0 : 0.0) : Value::from(a == b));
        break;
    }
    case 0x0F: {
        double b = m_.to_number(pop()), a = m_.to_number(pop());
        push(c_.version < 5 ? Value::from(a < b ? 1.0 : 0.0) : Value::from(a < b));
        break;
    }
    case 0x10:
    case 0x11: {
        bool b = m_.to_boolean(pop()), a = m_.to_boolean(pop());
        bool r = code == 0x10 ? (a && b) : (a || b);
        push(c_.version < 5 ? Value::from(r ? 1.0 : 0.0) : Value::from(r));
        break;
    }
    case 0x12: {
        bool r = !m_.to_boolean(pop());
        push(c_.version < 5 ? Value::from(r ? 1.0 : 0.0) : Value::from(r));
        break;
    }
    case 0x13:
    case 0x29:
    case 0x68: {
        std::string b = m_.to_string(pop()), a = m_.to_string(pop());
        // String equality and ordering compare the texts byte by byte.
        bool r = code == 0x13 ? a == b : code == 0x29 ? a < b : a > b;
        push(c_.version < 5 ? Value::from(r ? 1.0 : 0.0) : Value::from(r));
        break;
    }
    // 0x14 counts bytes, while 0x31 counts characters by the version's encoding.
    case 0x14: push(Value::from(double(m_.to_string(pop()).size()))); break;
    case 0x31: push(Value::from(double(text_length(m_.to_string(pop()), c_.version)))); break;
    case 0x15:
    case 0x35: {
        double count = m_.to_number(pop());
        double index = m_.to_number(pop());
        std::string text = m_.to_string(pop());
        // The index is one-based, so index 1 is the first byte and values at or below 1 start at
        // 0. A negative or NaN count takes the rest: "hello", 2, 3 gives "ell".
        long start = std::max(0L, long(clamp_int(index)) - 1);
        long n = std::isnan(count) || count < 0 ? long(text.size()) : long(clamp_int(count));
        if (size_t(start) >= text.size())
            push(Value::from(""));
        else
            push(Value::from(text.substr(start, n)));
        break;
    }
    case 0x21: {
        std::string b = m_.to_string(pop()), a = m_.to_string(pop());
        push(Value::from(join_text(a, b)));
        break;
    }
    case 0x18: {
        push(Value::from(double(m_.to_int(pop())))); // wraps to 32 bits like the bit operations
        break;
    }
    case 0x32:
    case 0x36: {
        std::vector<uint32_t> chars = decode_text(m_.to_string(pop()), c_.version);
        // The code of the first decoded character; an empty text gives 0.
        push(Value::from(chars.empty() ? 0.0 : double(chars[0])));
        break;
    }
    case 0x33:
    case 0x37: {
        // The code is masked to 16 bits, and 0 gives the empty string.
        uint32_t c = uint32_t(m_.to_int(pop())) & 0xFFFF;
        push(Value::from(c ? encode_char(c, c_.version) : std::string()));
        break;
    }
    case 0x30: {
        int32_t max = m_.to_int(pop());
        // The generator has a fixed seed, so the sequence repeats in each run of the process;
        // results lie in [0, max), and a max of 0 or less gives 0.
        static std::mt19937 random(12345);
        push(Value::from(max > 0 ? double(random() % uint32_t(max)) : 0.0));
        break;
    }
    case 0x34: push(Value::from(std::floor(m_.host().milliseconds_since_start()))); break;
    case 0x26: {
        Value v = pop();
        // Undefined traces as "undefined", and the text is cut at its first NUL byte.
        std::string text = v.is_undefined() ? "undefined" : m_.to_string(v);
        text = text.substr(0, text.find('\0'));
        // Trace output is UTF-8; older movies' bytes and broken sequences are Latin-1.
        m_.host().trace(encode_text(decode_text(text, c_.version), 6));
        break;
    }

    // --- variables and properties
    case 0x1C: push(get_variable(pop_text())); break;
    case 0x1D: {
        // The value is on top with the name below it.
        Value v = pop();
        set_variable(pop_text(), std::move(v));
        break;
    }
    case 0x3C: { // DefineLocal
        Value v = pop();
        std::string name = m_.to_string(pop());
        // Inside a function the name is created or overwritten on the activation without searching
        // outer scopes; in frame code this acts like SetVariable.
        if (c_.activation)
            c_.activation->put(name, exact()).value = std::move(v);
        else
            set_variable(name, std::move(v));
        break;
    }
    case 0x41: { // DefineLocal2
        std::string name = m_.to_string(pop());
        if (c_.activation) {
            // Declares the name without a value, leaving an existing one untouched.
            if (!c_.activation->find(name, exact())) c_.activation->put(name, exact());
        } else if (!define_target()->find(name, exact())) {
            define_target()->put(name, exact());
        }
        break;
    }
    case 0x22: {
        int index = m_.to_int(pop());
        Clip* clip = target_of(pop());
        // Only indexes 0 to 21, the size of property_names, read a property; others push
        // undefined.
        if (clip && index >= 0 && index < 22)
            push(m_.get_member(Value::from(m_.clip_object(clip)), property_names[index]));
        else
            push(Value{});
        break;
    }
    case 0x23: {
        Value v = pop();
        int index = m_.to_int(pop());
        Clip* clip = target_of(pop());
        if (clip && index >= 0 && index < 22)
            m_.set_member(Value::from(m_.clip_object(clip)), property_names[index], std::move(v));
        break;
    }
    case 0x24: { // CloneSprite
        int depth = m_.to_int(pop());
        std::string name = m_.to_string(pop());
        Clip* source = target_of(pop());
        // The depth is offset by 16384, so depth 16385 becomes 1.
        if (source) source->duplicate(name, depth - 16384);
        break;
    }
    case 0x25: {
        Clip* clip = target_of(pop());
        if (clip) clip->remove();
        break;
    }
    case 0x27: { // StartDrag
        // The operands are consumed, four more when the popped flag is true, to keep the stack
        // balanced.
        pop();
        pop();
        if (m_.to_boolean(pop()))
            for (int i = 0; i < 4; ++i) pop();
        break;
    }
    case 0x45: {
        Clip* clip = m_.clip_of(pop());
        // A clip gives its target path text; any other value gives undefined.
        push(clip ? Value::from(m_.target_path(clip)) : Value{});
        break;
    }

    // --- the object model
    case 0x88: {
        int count = body.u16();
        // The pool is replaced by a new shared vector, so functions defined earlier keep the pool
        // they captured.
        auto pool = std::make_shared<std::vector<std::string>>();
        for (int i = 0; i < count && !body.overrun(); ++i) pool->push_back(body.cstring());
        c_.constants = pool;
        break;
    }
    case 0x87: {
        uint8_t r = body.u8();
        // The top value is copied without being popped.
        if (r < c_.registers.size()) c_.registers[r] = c_.stack.empty() ? Value{} : c_.stack.back();
        break;
    }
    case 0x9B: define_function(body, false, next); break;
    case 0x8E: define_function(body, true, next); break;
    case 0x3D: call_function(); break;
    case 0x52: call_method(); break;
    case 0x3E:
        c_.result = pop();
        // Setting returned ends the run loop before its next action.
        c_.returned = true;
        break;
    case 0x40: new_object(false); break;
    case 0x53: new_object(true); break;
    case 0x42: {
        double count = m_.to_number(pop());
        std::vector<Value> elements;
        // The first value popped becomes element 0, at most 65536 elements are taken, and popping
        // an empty stack adds undefined elements.
        for (int i = 0; i < count && i < 65536; ++i) elements.push_back(pop());
        push(Value::from(m_.new_array(std::move(elements))));
        break;
    }
    case 0x43: {
        double count = m_.to_number(pop());
        Object* object = m_.new_object();
        // Each pair has the value on top and its name below.
        for (int i = 0; i < count && !c_.stack.empty(); ++i) {
            Value v = pop();
            std::string name = m_.to_string(pop());
            m_.set_member(Value::from(object), name, std::move(v));
        }
        push(Value::from(object));
        break;
    }
    case 0x4E: {
        Value name = pop();
        Value object = pop();
        // Null and undefined yield undefined; objects and primitives go through get_member.
        if (object.is_object() || object.is_string() || object.is_number() ||
            object.type == Type::Boolean)
            push(name.is_string() ? m_.get_member(object, name.text)
                                  : m_.get_member(object, m_.to_string(name)));
        else
            push(Value{});
        break;
    }
    case 0x4F: {
        Value v = pop();
        std::string name = pop_text();
        Value object = pop();
        m_.set_member(object, name, std::move(v));
        break;
    }
    case 0x3A: {
        std::string name = m_.to_string(pop());
        Value object = pop();
        // Deletes only an own property of an object value; anything else gives false.
        push(Value::from(object.is_object() && object.object->erase(name, exact())));
        break;
    }
    case 0x3B: push(Value::from(delete_variable(m_.to_string(pop())))); break;
    case 0x44: push(Value::from(type_of(pop()))); break;
    case 0x46: enumerate(false); break;
    case 0x55: enumerate(true); break;
    case 0x49: {
        Value b = pop(), a = pop();
        push(equals2(a, b));
        break;
    }
    case 0x66: {
        Value b = pop(), a = pop();
        push(Value::from(strict_equals(a, b)));
        break;
    }
    case 0x48: {
        Value b = pop(), a = pop();
        push(less2(a, b));
        break;
    }
    case 0x67: {
        Value b = pop(), a = pop();
        push(less2(b, a));
        break;
    }
    case 0x4A: push(Value::from(m_.to_number(pop()))); break;
    case 0x4B: push(Value::from(m_.to_string(pop()))); break;
    // The general paths for Increment and Decrement convert to a number first.
    case 0x50: push(Value::from(m_.to_number(pop()) + 1)); break;
    case 0x51: push(Value::from(m_.to_number(pop()) - 1)); break;
    case 0x54: {
        // The constructor is on top and the object below it.
        Value ctor = pop(), object = pop();
        push(Value::from(m_.instance_of(object, ctor)));
        break;
    }
    case 0x2B: {
        // The object is on top and the constructor below; the object is pushed back when it is an
        // instance, otherwise null.
        Value object = pop(), ctor = pop();
        push(m_.instance_of(object, ctor) ? object : Value::null());
        break;
    }
    case 0x2C: {
        // The constructor and the listed interfaces are popped and discarded.
        pop();
        double count = m_.to_number(pop());
        for (int i = 0; i < count && !c_.stack.empty(); ++i) pop();
        break;
    }
    case 0x69: {
        Value super_class = pop(), sub_class = pop();
        if (!super_class.is_object() || !sub_class.is_object()) break;
        Object* prototype = m_.new_object();
        // The new prototype inherits from the super class's prototype and records the super class
        // as __constructor__, which call_method uses for super calls.
        prototype->define("__proto__", m_.get_member(super_class, "prototype"), 0);
        prototype->define("__constructor__", super_class);
        m_.set_member(sub_class, "prototype", Value::from(prototype));
        break;
    }
    // The throw reaches the catch in run, which hands it to unwind.
    case 0x2A: throw ScriptThrow{pop()};
    case 0x8F: start_try(body, next); break;
    case 0x94: {
        size_t size = body.u16();
        Value object = pop();
        Object* o = m_.to_object(object);
        // At most 16 with blocks nest; beyond that, or for a value that cannot become an object,
        // the body is skipped by jumping past it.
        if (o && c_.withs.size() < 16)
            c_.withs.push_back(WithBlock{o, next, next + size});
        else
            c_.pc = next + size;
        break;
    }

    // --- jumps
    case 0x99: {
        int16_t offset = body.s16();
        long target = long(next) + offset;
        // The target is relative to next, and a target before the start ends the run.
        c_.pc = target < 0 ? c_.length : size_t(target);
        break;
    }
    case 0x9D: {
        int16_t offset = body.s16();
        // The general path converts any value to a boolean.
        if (m_.to_boolean(pop())) {
            long target = long(next) + offset;
            c_.pc = target < 0 ? c_.length : size_t(target);
        }
        break;
    }
    case 0x9E: { // Call: runs a frame's actions in place ("target:frame" or a frame)
        std::string text = m_.to_string(pop());
        Clip* clip = c_.target;
        size_t colon = text.rfind(':');
        if (colon != std::string::npos) {
            clip = m_.resolve_target(text.substr(0, colon), c_.target);
            text = text.substr(colon + 1);
        }
        // The frame's actions run in place on the named clip; a target that is not found does
        // nothing.
        if (clip) clip->call_frame(text);
        break;
    }
    default: break; // unknown actions are skipped by their length
    }
}

// ---------------------------------------------------------------------------- entry points

Value Interpreter::execute(ExecutionContext& context) {
    // Frame calls, functions and conversions all nest through here; the recursion counters
    // cannot know how much stack each level takes (a sanitizer build takes far more), so the
    // stack itself is measured from the outermost run.
    char marker = 0;
    // The outermost run records the stack address as the base. Nested runs measure the distance
    // from that base, which assumes a stack growing downward, and abort past stack_budget().
    if (!innermost_)
        stack_base_ = &marker;
    else if (size_t(stack_base_ - &marker) > stack_budget())
        throw ActionAbort{"the actions nest too deeply"};
    // The context becomes the innermost one, and Restore brings back the outer one even when the
    // run throws; call_script reads innermost_->callee as the arguments' caller.
    context.outer = innermost_;
    innermost_ = &context;
    struct Restore {
        Interpreter& m;
        ExecutionContext& c;
        ~Restore() { m.innermost_ = c.outer; }
    } restore{*this, context};
    Executor(*this, context).run();
    // The result is what Return set, otherwise the context's default value.
    return context.result;
}

// Builds a fresh context: the target is the function's captured one or else the current one, and
// this defaults to that target's clip object when self is nullish.
Value Interpreter::call_script(Object* function, const Value& self, std::vector<Value>& args,
                               Object* super_object) {
    const ScriptFunction& fn = *function->script;
    ExecutionContext c;
    c.code = fn.code;
    c.length = fn.length;
    c.scope = fn.scope;
    c.target = fn.target ? fn.target : current_target();
    c.original_target = c.target;
    c.constants = fn.constants;
    c.version = fn.version;
    c.callee = function;
    c.super_object = super_object;
    c.self = self.is_nullish() ? Value::from(clip_object(c.target)) : self;
    // A function with no captured target gets the current target's clip object as its outermost
    // scope.
    if (!fn.target && c.target) c.scope.insert(c.scope.begin(), clip_object(c.target));
    c.activation = make(Kind::Plain, nullptr);
    Object* arguments = new_array(args);
    arguments->define("callee", Value::from(function));
    if (innermost_ && innermost_->callee)
        arguments->define("caller", Value::from(innermost_->callee));
    else
        arguments->define("caller", Value::null());
    // Registers number register_count + 1, at least 2, and preloads start at register 1.
    c.registers.assign(size_t(std::max(fn.register_count, 1)) + 1, Value{});
    if (fn.is_function2) {
        size_t r = 1;
        auto preload = [&](uint16_t preload_bit, uint16_t suppress_bit, const char* name,
                           const Value& value) {
            // A set preload bit puts the value in the next register; a set suppress bit keeps it
            // out; otherwise it becomes a local. With flags 0x05, this goes to register 1,
            // arguments to register 2, and super becomes a local.
            if ((fn.flags & preload_bit) && !(preload_bit == 0x01 && (fn.flags & suppress_bit))) {
                if (r < c.registers.size()) c.registers[r] = value;
                ++r;
            } else if (!(fn.flags & suppress_bit)) {
                c.activation->define(name, value, 0);
            }
        };
        // A suppressed `this` is not preloaded either; `arguments` is, whatever the flags say.
        preload(0x01, 0x02, "this", c.self);
        preload(0x04, 0x08, "arguments", Value::from(arguments));
        preload(0x10, 0x20, "super", Value::from(super_object));
        Clip* root = c.target ? host_.level(c.target->level()) : host_.level(0);
        // _root, _parent and _global fill the next registers in that order, with the index capped
        // at the last register.
        if (fn.flags & 0x40)
            c.registers[std::min(r++, c.registers.size() - 1)] = Value::from(clip_object(root));
        if (fn.flags & 0x80)
            c.registers[std::min(r++, c.registers.size() - 1)] =
                c.target && c.target->parent() ? Value::from(clip_object(c.target->parent()))
                                               : Value{};
        if (fn.flags & 0x100)
            c.registers[std::min(r++, c.registers.size() - 1)] = Value::from(global);
        for (size_t i = 0; i < fn.params.size(); ++i) {
            Value v = i < args.size() ? args[i] : Value{};
            // A parameter register of 0, or one beyond the registers, makes the parameter a local;
            // missing arguments are undefined.
            int reg = fn.param_registers[i];
            if (reg > 0 && size_t(reg) < c.registers.size())
                c.registers[reg] = v;
            else
                c.activation->put(fn.params[i], version() >= 7).value = v;
        }
    } else {
        // Functions of the older form get four registers, with arguments and super as locals.
        c.registers.assign(4, Value{});
        c.activation->define("arguments", Value::from(arguments), 0);
        if (super_object) c.activation->define("super", Value::from(super_object), 0);
        for (size_t i = 0; i < fn.params.size(); ++i)
            c.activation->put(fn.params[i], version() >= 7).value =
                i < args.size() ? args[i] : Value{};
    }
    return execute(c);
}

void Interpreter::run_top(Clip* target, const uint8_t* bytes, size_t length) {
    // In frame code, the scope and this are the target clip. A script throw that nothing catches
    // is dropped, while aborts are reported to the host.
    Object::set_version(version());
    ExecutionContext c;
    c.code = bytes;
    c.length = length;
    c.target = target;
    c.original_target = target;
    c.version = version();
    c.scope.push_back(clip_object(target));
    c.self = Value::from(clip_object(target));
    ++run_depth_;
    try {
        execute(c);
    } catch (const ScriptThrow& thrown) {
        (void)thrown;
    } catch (const ActionAbort& abort) {
        host_.report_error(abort.why);
    }
    --run_depth_;
}

void Interpreter::run_actions(Clip* target, const uint8_t* bytes, size_t length) {
    // The instruction count resets only for an outermost run, so nested runs share one time limit.
    if (run_depth_ == 0) instructions_ = 0;
    run_top(target, bytes, length);
}

void Interpreter::run_init_actions(Clip* target, const uint8_t* bytes, size_t length) {
    // Init actions run through the same path as frame actions.
    run_actions(target, bytes, length);
}

} // namespace kelpo::player::actions
