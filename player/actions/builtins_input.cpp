// Key and Mouse: the keyboard's state and the listeners of key and mouse events.
#include <algorithm>

#include "player/actions/interpreter.h"

namespace kelpo::player::actions {
namespace {

struct KeyConstant {
    const char* name;
    int code;
};
// Named key codes set as plain properties on the Key object, e.g. Key.LEFT is 37.
constexpr KeyConstant key_constants[] = {
    {"BACKSPACE", 8}, {"TAB", 9},       {"ENTER", 13},  {"SHIFT", 16},     {"CONTROL", 17},
    {"ALT", 18},      {"CAPSLOCK", 20}, {"ESCAPE", 27}, {"SPACE", 32},     {"PGUP", 33},
    {"PGDN", 34},     {"END", 35},      {"HOME", 36},   {"LEFT", 37},      {"UP", 38},
    {"RIGHT", 39},    {"DOWN", 40},     {"INSERT", 45}, {"DELETEKEY", 46},
};

Object* listeners_of(Interpreter& m, const Value& self) {
    Value list = m.get_member(self, "_listeners");
    // Returns null when `_listeners` is missing or a script replaced it with a non-array; add and
    // remove then answer false.
    return list.is_object() && list.object->kind == Kind::Array ? list.object : nullptr;
}

// addListener/removeListener on an object that keeps its listeners in `_listeners`.
void listener_methods(Interpreter& m, Object* on) {
    on->define("_listeners", Value::from(m.new_array()));
    m.method(on, "addListener", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Object* list = listeners_of(m, self);
        Value listener = arg(args, 0);
        if (!list || !listener.is_object()) return Value::from(false);
        auto& e = list->elements;
        // Listeners are compared by object identity, so adding the same object twice keeps one
        // entry, yet still returns true.
        if (std::none_of(e.begin(), e.end(), [&](const Value& v) {
                return v.is_object() && v.object == listener.object;
            }))
            e.push_back(listener);
        return Value::from(true);
    });
    m.method(on, "removeListener", [](Interpreter& m, Value self, std::vector<Value>& args) {
        Object* list = listeners_of(m, self);
        Value listener = arg(args, 0);
        if (!list || !listener.is_object()) return Value::from(false);
        auto& e = list->elements;
        auto found = std::find_if(e.begin(), e.end(), [&](const Value& v) {
            return v.is_object() && v.object == listener.object;
        });
        // Only one entry is removed, and false means the object was not in the list.
        if (found == e.end()) return Value::from(false);
        e.erase(found);
        return Value::from(true);
    });
}

} // namespace

void install_input_builtins(Interpreter& m) {
    Object* key = m.new_object();
    for (const KeyConstant& k : key_constants) key->define(k.name, Value::from(k.code));
    m.method(key, "isDown", [](Interpreter& m, Value, std::vector<Value>& args) {
        // The argument is converted to an int key code and the answer comes from the host's
        // keyboard state.
        return Value::from(m.host().key_is_down(m.to_int(arg(args, 0))));
    });
    m.method(key, "isToggled",
             [](Interpreter&, Value, std::vector<Value>&) { return Value::from(false); });
    m.method(key, "getCode", [](Interpreter& m, Value, std::vector<Value>&) {
        // getCode and getAscii both read the host's record of the most recent key, not a key named
        // by an argument.
        return Value::from(m.host().last_key_code());
    });
    m.method(key, "getAscii", [](Interpreter& m, Value, std::vector<Value>&) {
        return Value::from(m.host().last_key_ascii());
    });
    // Each of Key and Mouse gets its own `_listeners` array, so their listeners are kept apart.
    listener_methods(m, key);
    m.global->define("Key", Value::from(key));

    Object* mouse = m.new_object();
    // The pointer is the window's to show: these only answer as if they had.
    m.method(mouse, "show",
             [](Interpreter&, Value, std::vector<Value>&) { return Value::from(1); });
    m.method(mouse, "hide",
             [](Interpreter&, Value, std::vector<Value>&) { return Value::from(0); });
    listener_methods(m, mouse);
    m.global->define("Mouse", Value::from(mouse));
}

void Interpreter::broadcast(std::string_view source, std::string_view event) {
    // The source is looked up as a global name, e.g. broadcast("Key", "onKeyDown") calls onKeyDown
    // on each Key listener with that listener as `this` and no arguments.
    Value object = get_member(Value::from(global), source);
    if (!object.is_object()) return;
    try {
        Object* list = listeners_of(*this, object);
        if (!list) return;
        // Because of the copy, a listener removed by an earlier handler is still called in this
        // round, and one added is not.
        std::vector<Value> listeners = list->elements; // handlers may change the list
        for (const Value& listener : listeners) {
            Value handler = get_member(listener, event);
            // Listeners whose member is missing or not a function are skipped.
            if (handler.is_object() && handler.object->is_function()) call(handler, listener, {});
        }
    } catch (const ScriptThrow&) {
    } catch (const ActionAbort& abort) {
        // A script throw or abort ends the broadcast, so later listeners are not called; a throw
        // is dropped silently, while an abort's reason goes to the host.
        host_.report_error(abort.why);
    }
}

} // namespace kelpo::player::actions
