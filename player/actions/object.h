// Script objects: an ordered table of named properties with flags and getter/setter pairs,
// and the kinds the built-ins need (functions, arrays, wrapped primitives, movie clips).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "player/actions/value.h"

namespace kelpo::player {
class Clip;
}

namespace kelpo::player::actions {

class Interpreter;

enum PropertyFlag : int {
    DontEnum = 1,
    DontDelete = 2,
    ReadOnly = 4,
    // Properties that exist only for some movie versions.
    OnlyFrom6 = 1 << 7,
    Not6 = 1 << 8,
    OnlyFrom7 = 1 << 10,
    OnlyFrom8 = 1 << 12,
    OnlyFrom9 = 1 << 13,
};

// Whether a property with these flags exists for a movie of this version.
bool visible_in(int flags, int version);

struct Property {
    std::string name;
    Value value;
    int flags = 0;
    Object* getter = nullptr; // addProperty
    Object* setter = nullptr;
};

using NativeFunction = std::function<Value(Interpreter&, Value self, std::vector<Value>& args)>;

// A function defined by DefineFunction or DefineFunction2.
struct ScriptFunction {
    std::string name;
    const uint8_t* code = nullptr;
    size_t length = 0;
    std::vector<std::string> params;
    std::vector<int> param_registers; // DefineFunction2: register per parameter, 0 = none
    int register_count = 4;
    uint16_t flags = 0; // DefineFunction2 flags; 0 for DefineFunction
    bool is_function2 = false;
    std::vector<Object*> scope; // the scope chain where the function was defined
    Clip* target = nullptr;     // the timeline it was defined on
    std::shared_ptr<std::vector<std::string>> constants;
    int version = 0;
};

enum class Kind : uint8_t { Plain, Function, Array, String, Number, Boolean, Clip, Error };

class Object {
  public:
    explicit Object(Kind kind = Kind::Plain) : kind(kind) {}

    Kind kind;
    bool marked = false;
    Value primitive;                        // String, Number, Boolean wrappers
    std::vector<Value> elements;            // Array
    NativeFunction native;                  // Function (native)
    NativeFunction native_construct;        // Function (native) called with `new`, when it differs
    std::unique_ptr<ScriptFunction> script; // Function (script)
    Clip* clip = nullptr;                   // Clip, until the clip goes

    bool is_function() const { return kind == Kind::Function; }

    // Own properties, by name; `exact` compares case-sensitively. Properties hidden from the
    // movie's version (see set_version) are not found.
    Property* find(std::string_view name, bool exact);
    static void set_version(int version) { version_ = version; }
    static int version() { return version_; }
    const std::vector<Property>& properties() const { return props_; }
    std::vector<Property>& properties() { return props_; }
    Property& put(std::string_view name, bool exact); // finds or appends
    bool erase(std::string_view name, bool exact);

    // Quick own-property store used while building built-ins.
    void define(std::string_view name, Value value, int flags = DontEnum);

  private:
    std::vector<Property> props_;
    static inline int version_ = 99;
};

bool names_equal(std::string_view a, std::string_view b, bool exact);

// Array index from a property name ("0", "12"), -1 when it is not one.
long array_index(std::string_view name);

} // namespace kelpo::player::actions
