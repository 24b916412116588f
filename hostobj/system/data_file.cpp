#include "hostobj/system/data_file.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "hostobj/system/data_file_value.h"
#include "hostobj/system/host_args.h"
#include "platform/case_fold.h"
#include "runtime/array.h"
#include "runtime/convert.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

constexpr std::string_view kObjectText = "[object DataFile]";
// The deepest a value is saved and loaded: the variable and this many levels below it less
// one. Deeper values are saved as empty arrays and objects; deeper sections are skipped.
constexpr size_t kMaxDepth = 256;
// The highest array index a script can reach.
constexpr uint64_t kMaxArrayIndex = 0xFFFFFFFEu;

enum DataFileName { DF_SAVE, DF_LOAD, DF_REMOVE };

// A name that can be one part of a section name and be found again when the file is loaded:
// not empty, and none of the characters that split a section name or end a section header.
bool is_section_part(std::string_view name) {
    static constexpr std::string_view kNotInPart(". \t[]\r\n\0", 8);
    return !name.empty() && name != "__proto__" &&
           name.find_first_of(kNotInPart) == std::string_view::npos;
}

// ---- saving ----

struct Child {
    std::string name;
    Value value;
};

std::vector<Child> children_of(Interp* interp, const Value& v) {
    std::vector<Child> children;
    if (v.tag == TAG_ARRAY) {
        std::vector<std::pair<uint64_t, Value>> elements;
        array_for_each(v.arr, [&](uint64_t index, Value& e) { elements.emplace_back(index, e); });
        std::sort(elements.begin(), elements.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [index, e] : elements) children.push_back({std::to_string(index), e});
        return children;
    }
    const PropTable* t = v.obj;
    for (uint32_t i = 0; i < t->count; ++i) {
        const PropSlot& slot = t->slots[i];
        // Key 0 is the prototype link and the key of positional slots; deleted slots are < 0.
        if (slot.key <= 0) continue;
        std::string_view name = symbol_text(interp, static_cast<uint32_t>(slot.key));
        if (is_section_part(name)) children.push_back({std::string(name), slot.value});
    }
    return children;
}

// Writes a value's own keys: true when it is a value a data file holds.
bool write_value(platform::IniDocument& ini, const std::string& section, const Value& v) {
    switch (v.tag) {
    case TAG_BOOLEAN:
        ini.set(section, "type", "boolean");
        ini.set(section, "value", v.u ? "true" : "false");
        return true;
    case TAG_INTEGER:
        ini.set(section, "type", "integer");
        ini.set(section, "value", std::to_string(v.i));
        return true;
    case TAG_FLOAT:
    case TAG_NAN:
        ini.set(section, "type", "float");
        ini.set(section, "value", format_data_float(number_as_double(v)));
        return true;
    case TAG_STRING:
        ini.set(section, "type", "string");
        ini.set(section, "value", encode_data_string(string_view_of(v.s)));
        return true;
    case TAG_ARRAY: ini.set(section, "type", "array"); return true;
    case TAG_OBJECT: ini.set(section, "type", "object"); return true;
    default: return false;
    }
}

const void* container_of(const Value& v) {
    if (v.tag == TAG_ARRAY) return v.arr;
    if (v.tag == TAG_OBJECT) return v.obj;
    return nullptr;
}

// Saves a value and everything below it, parents before children, children in order. A
// value that holds one of its own ancestors (a cycle) is not written at that place.
void save_value(Interp* interp, platform::IniDocument& ini, const std::string& name,
                const Value& root) {
    struct Item {
        std::string section;
        Value value;
        size_t depth;
        bool leave; // marks the end of a container's children
    };
    std::vector<Item> work{{name, root, 1, false}};
    std::vector<const void*> path; // the containers being saved, outermost first
    while (!work.empty()) {
        Item item = std::move(work.back());
        work.pop_back();
        if (item.leave) {
            path.pop_back();
            continue;
        }
        const void* container = container_of(item.value);
        if (container && std::find(path.begin(), path.end(), container) != path.end()) continue;
        if (!write_value(ini, item.section, item.value) || !container || item.depth >= kMaxDepth)
            continue;
        path.push_back(container);
        work.push_back({{}, {}, 0, true});
        std::vector<Child> children = children_of(interp, item.value);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            work.push_back({item.section + "." + it->name, it->value, item.depth + 1, false});
    }
}

Value data_file_save(Interp* interp, const Value* args) {
    int64_t count = arg_count(args);
    if (count < 2) return make_undefined();
    for (int64_t i = 1; i <= count; ++i)
        if (args[i].tag != TAG_STRING) return make_undefined();
    // A file that is there but could not be read whole is never replaced.
    platform::IniFile::at_path(*path_arg(&args[1]), kDataFileRules)
        .edit([&](platform::IniDocument& ini) {
            for (int64_t i = 2; i <= count; ++i)
                save_data_file_variable(interp, ini, string_to_std(&args[i]));
            return true;
        });
    return make_undefined();
}

// ---- loading ----

std::vector<std::string_view> split_section(std::string_view name) {
    std::vector<std::string_view> parts;
    while (!name.empty() && parts.size() <= kMaxDepth) {
        size_t end = name.find_first_of(". ");
        if (end != 0) parts.push_back(name.substr(0, end));
        if (end == std::string_view::npos) break;
        name.remove_prefix(end + 1);
    }
    return parts;
}

std::optional<uint64_t> array_index(std::string_view part) {
    uint64_t index = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + static_cast<unsigned>(c - '0');
        if (index > kMaxArrayIndex) return std::nullopt;
    }
    return index;
}

// Sets an element, raising the array's length past it as a script's store does.
void store_element(Interp* interp, const Value& array, uint64_t index, const Value& v) {
    array_set(interp, &array, v, index);
    if (index >= array.arr->length) array_set_length(interp, &array, index + 1);
}

// Where a section's value goes: a global variable, an object's property or an array element.
struct Target {
    uint32_t global = 0;
    PropTable* object = nullptr;
    Value array{};
    uint64_t index = 0;

    void store(Interp* interp, const Value& v) const {
        if (object)
            obj_put(interp, object, global, v);
        else if (array.tag == TAG_ARRAY)
            store_element(interp, array, index, v);
        else
            interp->globals[global] = v;
    }
};

// Follows the parts of a section name from its global variable down, creating missing
// properties and elements as undefined. Nothing when a part leads nowhere.
std::optional<Target> resolve(Interp* interp, const std::vector<std::string_view>& parts) {
    Target target;
    target.global = intern(interp, parts[0]);
    Value current = interp->globals[target.global];
    for (size_t i = 1; i < parts.size(); ++i) {
        if (current.tag == TAG_OBJECT) {
            if (parts[i] == "__proto__") return std::nullopt;
            uint32_t key = intern(interp, parts[i]);
            Value next = make_undefined();
            if (PropSlot* slot = obj_find_own(current.obj, key))
                next = slot->value;
            else
                obj_put(interp, current.obj, key, next);
            target = {key, current.obj, {}, 0};
            current = next;
        } else if (current.tag == TAG_ARRAY) {
            std::optional<uint64_t> index = array_index(parts[i]);
            if (!index) return std::nullopt;
            Value next = make_undefined();
            const Value* element =
                *index < current.arr->length ? array_get(interp, &current, *index) : nullptr;
            if (element)
                next = *element;
            else
                store_element(interp, current, *index, next);
            target = {0, nullptr, current, *index};
            current = next;
        } else {
            return std::nullopt;
        }
    }
    return target;
}

// The value a section describes, or nothing for an unknown type or a damaged string.
std::optional<Value> section_value(Interp* interp, const platform::IniDocument& ini,
                                   const std::string& section) {
    std::string type = ini.value(section, "type").value_or("string");
    std::optional<std::string> text = ini.value(section, "value");
    Value v;
    if (platform::equal_folded(type, "boolean")) {
        v = make_bool(platform::equal_folded(text.value_or("false"), "true"));
    } else if (platform::equal_folded(type, "integer")) {
        v = make_int(platform::leading_integer(text.value_or("0")).value_or(0));
    } else if (platform::equal_folded(type, "float")) {
        double d = parse_data_float(text.value_or("0."));
        v = d != d ? make_nan() : make_float(d);
    } else if (platform::equal_folded(type, "string")) {
        std::optional<std::u16string> units = decode_data_string(text.value_or(""));
        if (!units) return std::nullopt;
        make_string_copy(interp, &v, units->data(), units->size());
    } else if (platform::equal_folded(type, "array")) {
        array_new(interp, &v, 0);
    } else if (platform::equal_folded(type, "object")) {
        v = make_object(obj_new(interp));
    } else {
        return std::nullopt;
    }
    return v;
}

void load_section(Interp* interp, const platform::IniDocument& ini, const std::string& section) {
    if (section.find('\0') != std::string::npos) return; // no variable or property is named so
    std::vector<std::string_view> parts = split_section(section);
    if (parts.empty() || parts.size() > kMaxDepth || parts[0] == "__proto__") return;
    std::optional<Target> target = resolve(interp, parts);
    if (!target) return;
    // Nothing is collected in between (no script code runs), so the value needs no root.
    if (std::optional<Value> v = section_value(interp, ini, section)) target->store(interp, *v);
}

Value data_file_load(Interp* interp, const Value* args) {
    const Value* file = arg_at(args, 1);
    std::optional<std::string> path = file ? path_arg(file) : std::nullopt;
    if (!path) return make_bool(false);
    platform::IniFile ini = platform::IniFile::at_path(*path, kDataFileRules);
    // A file that cannot be read loads nothing, like a missing one; only one too large to
    // hold fails.
    if (ini.refresh() == EFBIG) return make_bool(false);
    load_data_file_sections(interp, ini.document());
    return make_bool(true);
}

int data_file_invoke(Interp* interp, NativeClass* cls, void*, uint32_t sym, Value* out,
                     Value* args) {
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        make_string_ansi(interp, out, kObjectText);
        return 1;
    }
    switch (name_table_index(cls, sym)) {
    case DF_SAVE: *out = data_file_save(interp, args); return 1;
    case DF_LOAD: *out = data_file_load(interp, args); return 1;
    case DF_REMOVE: {
        const Value* file = arg_at(args, 1);
        if (std::optional<std::string> path = file ? path_arg(file) : std::nullopt)
            unlink(path->c_str());
        return 1;
    }
    default: return 0;
    }
}

void data_file_construct(Interp* interp, NativeClass* cls, Value*, Value* out) {
    make_native(interp, out, cls, nullptr);
}

void data_file_call(Interp* interp, NativeClass* cls, void*, Value* out, Value*) {
    make_native(interp, out, cls, nullptr);
}

} // namespace

void load_data_file_sections(Interp* interp, const platform::IniDocument& ini) {
    for (const std::string& section : ini.section_names()) load_section(interp, ini, section);
}

void save_data_file_variable(Interp* interp, platform::IniDocument& ini, std::string_view name) {
    if (!is_section_part(name)) return;
    int64_t id = symbol_find(interp, name);
    if (id < 0) return;
    // A name known only as a property key has no global slot: as a global it is undefined.
    Value value = uint64_t(id) < interp->globals_cap ? interp->globals[id] : make_undefined();
    save_value(interp, ini, std::string(name), value);
}

void register_data_file_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = data_file_call;
    cls->construct = data_file_construct;
    cls->invoke = data_file_invoke;
    set_name_table(interp, cls, {"save", "load", "remove"});
    register_global_class(interp, "DataFile", cls);
}

} // namespace kelpo
