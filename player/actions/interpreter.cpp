/*
 * Runs scripts over a garbage-collected arena of objects linked by `__proto__` chains. Its parts
 * are conversions between value types that depend on `version()`, member reads and stores that
 * treat arrays, strings and clips specially, and calls and construction under a recursion cap. It
 * also binds clips to script objects and resolves target paths and variable paths. `arena_` owns
 * every object and hands out raw pointers that stay valid until `collect_garbage` sweeps them.
 * Clips and their objects point at each other through `clip->script_object`, and that link is cut
 * by `clip_removed` or the destructor.
 */
#include "player/actions/interpreter.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "player/actions/execution_context.h"
#include "player/actions/text.h"

namespace kelpo::player::actions {
namespace {

// `call` and `construct` throw once `call_depth_ + 1` would reach this, so at most 255 calls can
// be active at once.
constexpr int max_call_depth = 256;
// Bounds the chain walks in `get_property`, `set_member` and `instance_of`; the first two throw
// when a chain is still going at the limit, while `instance_of` just answers false.
constexpr int max_proto_depth = 257; // objects a lookup may visit
// Elements beyond this index are kept as plain properties instead of growing the array.
constexpr long max_dense_elements = 1 << 20;

struct PropertyName {
    const char* name;
    ClipProperty which;
};
// Searched front to back by `find_clip_property`; every name starts with an underscore, which that
// search relies on to reject other names early.
constexpr PropertyName clip_properties[] = {
    {"_x", ClipProperty::X},
    {"_y", ClipProperty::Y},
    {"_xscale", ClipProperty::XScale},
    {"_yscale", ClipProperty::YScale},
    {"_currentframe", ClipProperty::CurrentFrame},
    {"_totalframes", ClipProperty::TotalFrames},
    {"_alpha", ClipProperty::Alpha},
    {"_visible", ClipProperty::Visible},
    {"_width", ClipProperty::Width},
    {"_height", ClipProperty::Height},
    {"_rotation", ClipProperty::Rotation},
    {"_target", ClipProperty::Target},
    {"_framesloaded", ClipProperty::FramesLoaded},
    {"_name", ClipProperty::Name},
    {"_droptarget", ClipProperty::DropTarget},
    {"_url", ClipProperty::Url},
    {"_highquality", ClipProperty::HighQuality},
    {"_focusrect", ClipProperty::FocusRect},
    {"_soundbuftime", ClipProperty::SoundBufTime},
    {"_quality", ClipProperty::Quality},
    {"_xmouse", ClipProperty::XMouse},
    {"_ymouse", ClipProperty::YMouse},
};

// These read through `property_text`, and `clip_special_set` ignores stores to all of them except
// `_name`.
bool text_property(ClipProperty which) {
    return which == ClipProperty::Target || which == ClipProperty::Name ||
           which == ClipProperty::DropTarget || which == ClipProperty::Url ||
           which == ClipProperty::Quality;
}

// Names are compared with `names_equal`'s flag fixed at false rather than `exact()`, unlike the
// other lookups here.
const PropertyName* find_clip_property(std::string_view name) {
    if (name.empty() || name[0] != '_') return nullptr;
    for (const PropertyName& p : clip_properties)
        if (names_equal(p.name, name, false)) return &p;
    return nullptr;
}

} // namespace

Interpreter::Interpreter(ActionHost& host) : host_(host) {
    install_builtins();
}
// Objects die with `arena_`, so any clip still bound is unlinked first and keeps no pointer to a
// freed object.
Interpreter::~Interpreter() {
    for (Object* object : clip_objects_)
        if (object->clip) object->clip->script_object = nullptr;
}

// Objects are boxed in `unique_ptr`, so their addresses stay stable as `arena_` grows. A null
// `proto` defines no `__proto__` at all, which makes `prototype_of` end the chain there.
Object* Interpreter::make(Kind kind, Object* proto) {
    arena_.push_back(std::make_unique<Object>(kind));
    Object* object = arena_.back().get();
    if (proto) object->define("__proto__", Value::from(proto));
    return object;
}

Object* Interpreter::new_array(std::vector<Value> elements) {
    Object* array = make(Kind::Array, array_proto);
    array->elements = std::move(elements);
    return array;
}

// `construct` prefers `construct` over `fn` when it is set.
Object* Interpreter::new_function(NativeFunction fn, NativeFunction construct) {
    Object* function = make(Kind::Function, function_proto);
    function->native = std::move(fn);
    function->native_construct = std::move(construct);
    return function;
}

void Interpreter::method(Object* on, std::string_view name, NativeFunction fn) {
    on->define(name, Value::from(new_function(std::move(fn))));
}

// `object_proto` comes first because the next two objects inherit from it, and `function_proto`
// must exist before any installer calls `method` or `new_function`.
void Interpreter::install_builtins() {
    object_proto = make(Kind::Plain, nullptr);
    function_proto = make(Kind::Plain, object_proto);
    global = make(Kind::Plain, object_proto);
    install_object_builtins(*this);
    install_array_builtins(*this);
    install_string_builtins(*this);
    install_number_builtins(*this);
    install_clip_builtins(*this);
    install_global_functions(*this);
    install_input_builtins(*this);
}

// ---------------------------------------------------------------------------- conversions

std::string Interpreter::to_string(const Value& value) {
    // Output depends on `version()`: undefined gives "" before 7, and booleans give "1"/"0" before
    // 5. A bound clip gives its path, such as "_level0.a". Other objects go through `toString`,
    // and one that still yields an object prints as "[type Function]" or "[type Object]".
    switch (value.type) {
    case Type::Undefined: return version() >= 7 ? "undefined" : "";
    case Type::Null: return "null";
    case Type::Boolean:
        if (version() < 5) return value.boolean ? "1" : "0";
        return value.boolean ? "true" : "false";
    case Type::Number: return number_to_string(value.number);
    case Type::String: return value.text;
    case Type::Object: {
        if (value.object->kind == Kind::Clip && value.object->clip)
            return target_path(value.object->clip);
        Value primitive = to_primitive(value, true);
        if (primitive.is_object())
            return value.object->is_function() ? "[type Function]" : "[type Object]";
        return to_string(primitive);
    }
    }
    return {};
}

double Interpreter::to_number(const Value& value) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    switch (value.type) {
    case Type::Undefined:
    // Below version 7 undefined and null count as 0, so `undefined + 1` gives 1 there and NaN from
    // 7 on.
    case Type::Null: return version() >= 7 ? nan : 0;
    case Type::Boolean: return value.boolean ? 1 : 0;
    case Type::Number: return value.number;
    case Type::String: return string_to_number(value.text, version());
    case Type::Object: {
        // Clips never call `valueOf`; they are always NaN as numbers.
        if (value.object->kind == Kind::Clip) return nan;
        Value primitive = to_primitive(value, false);
        if (primitive.is_object()) return nan;
        return to_number(primitive);
    }
    }
    return nan;
}

// Unlike `to_string`, an object here never runs script methods; it only gets the fixed type text.
std::string Interpreter::string_of_primitive(const Value& value) {
    if (!value.is_object()) return to_string(value);
    return value.object->is_function() ? "[type Function]" : "[type Object]";
}

// Objects give NaN directly, without calling `valueOf`.
double Interpreter::number_of_primitive(const Value& value) {
    if (!value.is_object()) return to_number(value);
    return std::numeric_limits<double>::quiet_NaN();
}

bool Interpreter::to_boolean(const Value& value) {
    switch (value.type) {
    case Type::Undefined:
    case Type::Null: return false;
    case Type::Boolean: return value.boolean;
    case Type::Number: return value.number != 0 && !std::isnan(value.number);
    case Type::String:
        // From version 7 any non-empty string is true. Before that the string is parsed as a
        // number, so "0" gives 0 and is false.
        if (version() >= 7) return !value.text.empty();
        {
            double n = string_to_number(value.text, version());
            return n != 0 && !std::isnan(n);
        }
    case Type::Object: return true;
    }
    return false;
}

// The string hint asks toString, the number hint valueOf; what that method gives back is the
// result, an object included (so a clip or a plain object adds as NaN). Only a method that is
// not there makes way for the other one.
Value Interpreter::to_primitive(const Value& value, bool prefer_string) {
    if (!value.is_object()) return value;
    // A clip with the string hint skips `toString` entirely; a clip object whose clip was removed
    // gives "".
    if (prefer_string && value.object->kind == Kind::Clip) {
        if (value.object->clip) return Value::from(target_path(value.object->clip));
        return Value::from("");
    }
    const char* order[2] = {"valueOf", "toString"};
    if (prefer_string) std::swap(order[0], order[1]);
    for (const char* name : order) {
        Value fn = get_member(value, name);
        // A member that exists but is not a function is passed over just like a missing one.
        if (!fn.is_object() || !fn.object->is_function()) continue;
        return call(fn, value, {});
    }
    return value;
}

// Each call wraps a primitive in a fresh object, so two wrappings of one string are different
// objects. Undefined and null give null, which callers must check.
Object* Interpreter::to_object(const Value& value) {
    switch (value.type) {
    case Type::Object: return value.object;
    case Type::String: {
        Object* o = make(Kind::String, string_proto);
        o->primitive = value;
        return o;
    }
    case Type::Number: {
        Object* o = make(Kind::Number, number_proto);
        o->primitive = value;
        return o;
    }
    case Type::Boolean: {
        Object* o = make(Kind::Boolean, boolean_proto);
        o->primitive = value;
        return o;
    }
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------- members

Object* Interpreter::prototype_of(Object* object) {
    // The prototype is the `__proto__` property found with the flag true; a non-object value ends
    // the chain.
    Property* p = object->find("__proto__", true);
    return p && p->value.is_object() ? p->value.object : nullptr;
}

// Returns true whenever the name is special, even if `out` is undefined (no parent or no root).
// `_visible` reads as a boolean, and `_root` is the root clip of this clip's level.
bool Interpreter::clip_special_get(Clip* clip, std::string_view name, Value& out) {
    if (const PropertyName* p = find_clip_property(name)) {
        if (text_property(p->which))
            out = Value::from(clip->property_text(p->which));
        else if (p->which == ClipProperty::Visible)
            out = Value::from(clip->property(p->which) != 0);
        else
            out = Value::from(clip->property(p->which));
        return true;
    }
    if (names_equal(name, "_parent", exact())) {
        out = clip->parent() ? Value::from(clip_object(clip->parent())) : Value{};
        return true;
    }
    if (names_equal(name, "_root", exact())) {
        Clip* root = host_.level(clip->level());
        out = root ? Value::from(clip_object(root)) : Value{};
        return true;
    }
    return false;
}

// Returns true for every clip property, so a store to a read-only text one such as `_target` is
// dropped rather than kept as an ordinary property. `_visible` stores 1 or 0 through `to_boolean`.
bool Interpreter::clip_special_set(Clip* clip, std::string_view name, const Value& value) {
    const PropertyName* p = find_clip_property(name);
    if (!p) return false;
    if (p->which == ClipProperty::Name) {
        clip->set_name(to_string(value));
    } else if (!text_property(p->which)) {
        double number =
            p->which == ClipProperty::Visible ? (to_boolean(value) ? 1 : 0) : to_number(value);
        clip->set_property(p->which, number);
    }
    return true;
}

// At each object, array `length` and dense elements come first, then string `length`, clip
// specials, own properties and clip children; then the walk moves to the prototype. A getter runs
// with `self`, the original receiver, not the object where it was found. `depth` starts the hop
// count, so a caller already partway up a chain keeps the same limit.
Value Interpreter::get_property(Object* object, std::string_view name, const Value& self,
                                int depth) {
    Object* current = object;
    for (int hops = depth; current && hops < max_proto_depth; ++hops) {
        if (current->kind == Kind::Array) {
            if (name == "length") return Value::from(double(current->elements.size()));
            long index = array_index(name);
            if (index >= 0) {
                // An index past the dense elements falls through to the property lookup, where
                // `set_member` keeps indices too large for the array.
                if (size_t(index) < current->elements.size()) return current->elements[index];
            }
        } else if (current->kind == Kind::String && name == "length") {
            return Value::from(double(text_length(current->primitive.text, version())));
        } else if (current->kind == Kind::Clip && current->clip) {
            Value special;
            if (clip_special_get(current->clip, name, special)) return special;
        }
        if (Property* p = current->find(name, exact())) {
            if (p->getter) return call(Value::from(p->getter), self, {});
            return p->value;
        }
        if (current->kind == Kind::Clip && current->clip) {
            // An own or inherited property of the same name hides a child clip.
            if (Clip* child = current->clip->child(name)) return Value::from(clip_object(child));
        }
        // `__proto__` is never inherited: a missing one ends the walk as undefined.
        if (name == "__proto__") return {};
        current = prototype_of(current);
    }
    // A non-null `current` means the hop limit stopped the walk, not the end of the chain.
    if (current) throw ActionAbort{"a prototype chain is too long"};
    return {};
}

// Primitives search their prototype with the primitive itself as `self`, so methods see the value
// and no wrapper object is made.
Value Interpreter::get_member(const Value& target, std::string_view name) {
    switch (target.type) {
    case Type::Object: return get_property(target.object, name, target);
    case Type::String:
        if (name == "length") return Value::from(double(text_length(target.text, version())));
        return get_property(string_proto, name, target);
    case Type::Number: return get_property(number_proto, name, target);
    case Type::Boolean: return get_property(boolean_proto, name, target);
    default: return {};
    }
}

// Stores on non-objects are dropped silently.
void Interpreter::set_member(const Value& target, std::string_view name, Value value) {
    if (!target.is_object()) return;
    Object* object = target.object;
    if (object->kind == Kind::Array) {
        if (name == "length") {
            double n = to_number(value);
            // `length` truncates or pads with undefined values; a negative value, NaN or more than
            // 2^20 is ignored.
            if (n >= 0 && n <= max_dense_elements) object->elements.resize(size_t(n));
            return;
        }
        long index = array_index(name);
        if (index >= 0 && index < max_dense_elements) {
            // Writing index 5 to a 2-element array grows it to 6, padding indices 2–4 with
            // undefined.
            if (size_t(index) >= object->elements.size()) object->elements.resize(index + 1);
            object->elements[index] = std::move(value);
            return;
        }
    }
    // Clip properties are handled before any chain lookup, so a script property named `_x` can
    // never shadow them.
    if (object->kind == Kind::Clip && object->clip && clip_special_set(object->clip, name, value))
        return;
    // A setter anywhere up the prototype chain takes the store.
    Object* current = object;
    int hops = 0;
    // A setter on the object or any prototype takes the store with `target` as `this`. A getter
    // without a setter makes the store a no-op. An own plain property is overwritten unless
    // `ReadOnly`. An inherited plain property stops the search, and the value then shadows it as
    // an own property.
    for (; current && hops < max_proto_depth; ++hops) {
        if (Property* p = current->find(name, exact())) {
            if (p->setter) {
                call(Value::from(p->setter), target, {value});
                return;
            }
            if (p->getter) return; // read-only accessor
            if (current == object) {
                if (!(p->flags & ReadOnly)) p->value = std::move(value);
                return;
            }
            break;
        }
        current = prototype_of(current);
    }
    // Reaching exactly `max_proto_depth` hops with a live object means the chain was too long; a
    // `break` leaves `hops` smaller.
    if (current && hops == max_proto_depth) throw ActionAbort{"a prototype chain is too long"};
    object->put(name, exact()).value = std::move(value);
}

// The walk starts at the value's prototype, so an object is never an instance of a constructor
// whose `prototype` is the object itself.
bool Interpreter::instance_of(const Value& value, const Value& constructor) {
    if (!value.is_object() || !constructor.is_object()) return false;
    Value proto = get_member(constructor, "prototype");
    if (!proto.is_object()) return false;
    Object* current = prototype_of(value.object);
    for (int hops = 0; current && hops < max_proto_depth; ++hops) {
        if (current == proto.object) return true;
        current = prototype_of(current);
    }
    return false;
}

// ---------------------------------------------------------------------------- calls

Value Interpreter::call(const Value& function, const Value& self, std::vector<Value> args) {
    // Non-functions quietly give undefined. `leave` lowers `call_depth_` on every exit, including
    // a throw from the callee.
    if (!function.is_object() || !function.object->is_function()) return {};
    Object* fn = function.object;
    if (call_depth_ + 1 >= max_call_depth)
        throw ActionAbort{"256 levels of recursion were exceeded"};
    ++call_depth_;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{call_depth_};
    if (fn->native) return fn->native(*this, self, args);
    // `native` wins when both are set; `call_script` gets no scope of its own here.
    if (fn->script) return call_script(fn, self, args, nullptr);
    return {};
}

Value Interpreter::construct(const Value& function, std::vector<Value> args) {
    if (!function.is_object() || !function.object->is_function()) return {};
    Object* fn = function.object;
    Value proto = get_member(function, "prototype");
    // Without an object `prototype` the instance inherits from `object_proto`. `__constructor__`
    // is always set, and `constructor` only below version 6.
    Object* instance = make(Kind::Plain, proto.is_object() ? proto.object : object_proto);
    instance->define("__constructor__", function);
    if (version() < 6) instance->define("constructor", function);
    Value self = Value::from(instance);
    if (fn->native_construct) {
        if (call_depth_ + 1 >= max_call_depth)
            throw ActionAbort{"256 levels of recursion were exceeded"};
        ++call_depth_;
        Value result = fn->native_construct(*this, self, args);
        --call_depth_;
        // An object returned by a native constructor replaces the fresh instance; anything else
        // keeps the instance.
        return result.is_object() ? result : self;
    }
    Value result = call(function, self, std::move(args));
    // A script function's return value is ignored here, so `new` on it always gives the instance.
    if (fn->native && result.is_object()) return result;
    return self;
}

// ---------------------------------------------------------------------------- clips

Object* Interpreter::clip_object(Clip* clip) {
    if (!clip) return nullptr;
    if (clip->script_object) return static_cast<Object*>(clip->script_object);
    Object* object = make(Kind::Clip, clip_proto);
    object->clip = clip;
    clip->script_object = object;
    clip_objects_.push_back(object);
    return object;
}

Clip* Interpreter::clip_of(const Value& value) {
    if (value.is_object() && value.object->kind == Kind::Clip) return value.object->clip;
    return nullptr;
}

// The object itself stays in the arena as a clip kind with a null clip, so special lookups skip
// it. Once off `clip_objects_` it can be collected when nothing else reaches it.
void Interpreter::clip_removed(Clip* clip) {
    if (!clip->script_object) return;
    Object* object = static_cast<Object*>(clip->script_object);
    object->clip = nullptr;
    clip->script_object = nullptr;
    std::erase(clip_objects_, object);
}

// Walks up to the parent-less clip and uses its level. For example, clip "b" inside "a" on level 0
// gives "_level0.a.b".
std::string Interpreter::target_path(Clip* clip) {
    std::vector<std::string> names;
    Clip* current = clip;
    while (current->parent()) {
        names.push_back(current->name());
        current = current->parent();
    }
    std::string path = "_level" + std::to_string(current->level());
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += "." + *it;
    return path;
}

Clip* Interpreter::current_target() {
    // Outside any running frame the target is the level 0 root.
    return innermost_ ? innermost_->target : host_.level(0);
}

// Follows a target path: "/a/b", "a/b", "../x", "_root.a", "_level1.b", "this.c", "_parent".
Clip* Interpreter::resolve_target(std::string_view path, Clip* base) {
    // A null base means level 0, and an empty path resolves to the base itself.
    if (!base) base = host_.level(0);
    if (path.empty()) return base;
    Clip* current = base;
    size_t pos = 0;
    // A leading slash restarts at the root of the base's level.
    if (path[0] == '/') {
        current = host_.level(base ? base->level() : 0);
        pos = 1;
    }
    while (current && pos < path.size()) {
        size_t end = path.find_first_of("/.", pos);
        // ".." is the parent in slash syntax, not two dots.
        if (path.compare(pos, 2, "..") == 0) end = pos + 2;
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        pos = end + 1;
        // Doubled or trailing separators yield empty parts, which are skipped.
        if (part.empty()) continue;
        if (part == ".." || names_equal(part, "_parent", exact())) {
            current = current->parent();
        } else if (names_equal(part, "_root", exact())) {
            current = host_.level(current->level());
        } else if (names_equal(part, "this", exact())) {
        } else if (part.size() > 6 && names_equal(part.substr(0, 6), "_level", false)) {
            current = host_.level(std::atoi(std::string(part.substr(6)).c_str()));
        } else {
            // A property holding a clip object wins over a child of that name. A null result from
            // any step ends the loop and makes the whole path null.
            Object* object = clip_object(current);
            Property* p = object->find(part, exact());
            if (p && p->value.is_object() && p->value.object->kind == Kind::Clip)
                current = p->value.object->clip;
            else
                current = current->child(part);
        }
    }
    return current;
}

// The handler runs with the clip object as `this`. A script throw is dropped silently, an abort is
// reported to the host, and any other exception propagates.
void Interpreter::clip_event(Clip* clip, std::string_view event) {
    Object* object = clip_object(clip);
    if (!object) return;
    Value self = Value::from(object);
    try {
        Value handler = get_member(self, event);
        if (handler.is_object() && handler.object->is_function()) call(handler, self, {});
    } catch (const ScriptThrow&) {
    } catch (const ActionAbort& abort) {
        host_.report_error(abort.why);
    }
}

// ---------------------------------------------------------------------------- variables by path

// "a", "clip.a", "/clip:a": the clip that holds the variable (null when there is none) and
// the variable's name.
std::pair<Clip*, std::string_view> Interpreter::variable_place(std::string_view path) {
    // The path splits at its last ':' or '.'. For example, "/clip:a" resolves "/clip" from the
    // level 0 root and names "a", while a path with neither separator names a variable on the root
    // itself.
    Clip* root = host_.level(0);
    if (!root) return {nullptr, {}};
    size_t split = path.find_last_of(":.");
    if (split == std::string_view::npos) return {root, path};
    return {resolve_target(path.substr(0, split), root), path.substr(split + 1)};
}

// The value is always stored as a string, through `set_member`, so setters and clip properties
// apply.
bool Interpreter::set_variable(std::string_view path, std::string_view value) {
    auto [clip, name] = variable_place(path);
    if (!clip || name.empty()) return false;
    set_member(Value::from(clip_object(clip)), name, Value::from(std::string(value)));
    return true;
}

bool Interpreter::get_variable(std::string_view path, std::string& value) {
    auto [clip, name] = variable_place(path);
    if (!clip || name.empty()) return false;
    Value found = get_member(Value::from(clip_object(clip)), name);
    // A variable holding undefined counts as absent.
    if (found.is_undefined()) return false;
    value = to_string(found);
    return true;
}

// ---------------------------------------------------------------------------- collection

void Interpreter::mark(Object* object) {
    // An explicit stack avoids deep recursion on long object graphs, and the `marked` check stops
    // cycles.
    std::vector<Object*> pending{object};
    while (!pending.empty()) {
        Object* o = pending.back();
        pending.pop_back();
        if (!o || o->marked) continue;
        o->marked = true;
        auto push = [&](const Value& v) {
            if (v.is_object() && !v.object->marked) pending.push_back(v.object);
        };
        for (const Property& p : o->properties()) {
            push(p.value);
            if (p.getter) pending.push_back(p.getter);
            if (p.setter) pending.push_back(p.setter);
        }
        for (const Value& v : o->elements) push(v);
        push(o->primitive);
        // A script function's scope objects stay alive as long as the function does.
        if (o->script)
            for (Object* s : o->script->scope) pending.push_back(s);
    }
}

void Interpreter::collect_garbage() {
    // Objects held only in C++ locals during a run are not roots, so no collection happens while
    // `run_depth_` is above zero.
    if (run_depth_ > 0) return;
    for (auto& o : arena_) o->marked = false;
    for (Object* root : {global, object_proto, function_proto, array_proto, string_proto,
                         number_proto, boolean_proto, clip_proto, error_proto})
        mark(root);
    for (Object* o : clip_objects_) mark(o);
    for (auto& [name, o] : registered_classes) mark(o);
    // Erasing the `unique_ptr` frees each unmarked object, and any raw pointer still held to one
    // dangles.
    std::erase_if(arena_, [](const std::unique_ptr<Object>& o) { return !o->marked; });
}

// Half the main thread's stack limit, at most 32 MiB.
size_t Interpreter::stack_budget() {
    // Computed once. An 8 MiB limit gives 4 MiB, while an unlimited stack or a failed `getrlimit`
    // gives 32 MiB.
    static const size_t budget = [] {
        constexpr size_t kMost = size_t(32) << 20;
        rlimit limit{};
        if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
        return std::min(kMost, size_t(limit.rlim_cur) / 2);
    }();
    return budget;
}

} // namespace kelpo::player::actions
