// The frame-action machine: runs SWF action bytes against the movie's clips, keeps the script
// objects (an arena swept between frames) and the built-in classes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "player/action_host.h"
#include "player/actions/object.h"
#include "player/actions/value.h"

namespace kelpo::player::actions {

// A script `throw` travelling up to the nearest try block.
struct ScriptThrow {
    Value value;
};
// Ends the whole run of actions (time limit, recursion limit, broken code).
struct ActionAbort {
    std::string why;
};

struct ExecutionContext;

class Interpreter : public ActionMachine {
  public:
    explicit Interpreter(ActionHost& host);
    ~Interpreter() override;

    void run_actions(Clip* target, const uint8_t* bytes, size_t length) override;
    void run_init_actions(Clip* target, const uint8_t* bytes, size_t length) override;
    void clip_event(Clip* clip, std::string_view event) override;
    void clip_removed(Clip* clip) override;
    bool set_variable(std::string_view path, std::string_view value) override;
    bool get_variable(std::string_view path, std::string& value) override;

    // Calls `event` on each listener of the global object `source` (Key, Mouse).
    void broadcast(std::string_view source, std::string_view event);

    // Frees the objects nothing reaches any more; only between runs of actions.
    void collect_garbage();
    size_t object_count() const { return arena_.size(); }

    // What the built-ins use.
    ActionHost& host() { return host_; }
    int version() const { return host_.swf_version(); }
    bool exact() const { return version() >= 7; } // names compare case-sensitively
    Object* make(Kind kind, Object* proto);
    Object* new_object() { return make(Kind::Plain, object_proto); }
    Object* new_array(std::vector<Value> elements = {});
    Object* new_function(NativeFunction fn, NativeFunction construct = {});
    void method(Object* on, std::string_view name, NativeFunction fn);

    Value get_member(const Value& target, std::string_view name);
    void set_member(const Value& target, std::string_view name, Value value);
    Value call(const Value& function, const Value& self, std::vector<Value> args);
    Value construct(const Value& function, std::vector<Value> args);
    Object* prototype_of(Object* object);
    bool instance_of(const Value& value, const Value& constructor);

    std::string to_string(const Value& value);
    double to_number(const Value& value);
    bool to_boolean(const Value& value);
    Value to_primitive(const Value& value, bool prefer_string = false);
    Object* to_object(const Value& value);
    // For values to_primitive has had its go at: an object left over converts without calling
    // its methods again.
    std::string string_of_primitive(const Value& value);
    double number_of_primitive(const Value& value);
    int32_t to_int(const Value& value) { return to_int32(to_number(value)); }

    Object* clip_object(Clip* clip);
    Clip* clip_of(const Value& value);
    Clip* resolve_target(std::string_view path, Clip* base);
    std::string target_path(Clip* clip);
    Clip* current_target();

    // Built-in prototypes and the global object.
    Object* global = nullptr;
    Object* object_proto = nullptr;
    Object* function_proto = nullptr;
    Object* array_proto = nullptr;
    Object* string_proto = nullptr;
    Object* number_proto = nullptr;
    Object* boolean_proto = nullptr;
    Object* clip_proto = nullptr;
    Object* error_proto = nullptr;
    std::map<std::string, Object*> registered_classes; // export name (lower case) -> class

  private:
    friend struct ExecutionContext;
    friend class Executor;
    void install_builtins();
    std::pair<Clip*, std::string_view> variable_place(std::string_view path);
    void run_top(Clip* target, const uint8_t* bytes, size_t length);
    Value get_property(Object* object, std::string_view name, const Value& self, int depth = 0);
    bool clip_special_get(Clip* clip, std::string_view name, Value& out);
    bool clip_special_set(Clip* clip, std::string_view name, const Value& value);
    Value call_script(Object* function, const Value& self, std::vector<Value>& args,
                      Object* super_object);
    void mark(Object* object);
    void mark(const Value& value) {
        if (value.type == Type::Object) mark(value.object);
    }

    ActionHost& host_;
    std::vector<std::unique_ptr<Object>> arena_;
    std::vector<Object*> clip_objects_;
    int call_depth_ = 0;
    int run_depth_ = 0;
    const char* stack_base_ = nullptr; // where the outermost execute's frame is
    static size_t stack_budget();      // bytes of stack nested runs may use
    long instructions_ = 0;
    ExecutionContext* innermost_ = nullptr;

  public:
    ExecutionContext* innermost() { return innermost_; }
    Value execute(ExecutionContext& context); // runs until return or end of code
};

void install_object_builtins(Interpreter& machine);
void install_array_builtins(Interpreter& machine);
void install_string_builtins(Interpreter& machine);
void install_number_builtins(Interpreter& machine); // Number, Boolean, Math
void install_clip_builtins(Interpreter& machine);
void install_global_functions(Interpreter& machine);
void install_input_builtins(Interpreter& machine); // Key, Mouse

// Small helpers for native functions.
inline Value arg(const std::vector<Value>& args, size_t index) {
    return index < args.size() ? args[index] : Value{};
}

} // namespace kelpo::player::actions
