/*
 * Script class INI. Each instance owns a platform::IniFile built from the name passed to the
 * constructor, and every method goes through it. ini_invoke maps the symbol to a Name index
 * through the name table set in register_ini_class. ini_method then checks that the required
 * arguments are strings, leaving out undefined when they are not. Section and key lists come back
 * as script arrays of strings.
 */
#include "hostobj/system/ini_class.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostobj/system/host_args.h"
#include "hostobj/system/reg_value_class.h"
#include "platform/ini_file.h"
#include "runtime/array.h"
#include "runtime/native.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

// Indices into the name table in register_ini_class; the order must match.
enum Name {
    GET_INT,
    GET_STRING,
    GET_SECTION,
    GET_SECTION_NAMES,
    WRITE_SECTION,
    WRITE_STRING,
    DELETE_SECTION,
    DELETE_KEY
};

// What getString gives for a key the file does not have.
constexpr std::string_view kKeyNotFound = "key not found";

// The text of arguments 1..count, all of which must be strings.
std::optional<std::vector<std::string>> text_args(const Value* args, int64_t count) {
    std::vector<std::string> texts;
    // Any missing or non-string argument in 1..count fails the whole call. Arguments beyond count
    // are ignored.
    for (int64_t i = 1; i <= count; ++i) {
        const Value* a = arg_at(args, i);
        std::optional<std::string> text = a ? text_arg(a) : std::nullopt;
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
    }
    return texts;
}

void string_array(Interp* interp, const std::vector<std::string>& texts, Value* out) {
    array_new(interp, out, 0);
    for (const std::string& text : texts) {
        Value element;
        make_string_ansi(interp, &element, text);
        array_append(interp, out, element);
    }
}

// The lines of writeSection's array: its bytes as for RegValue data, read as a list of
// 0-terminated strings up to the first empty one.
std::vector<std::string> section_lines(Interp* interp, const Value* array) {
    std::string bytes;
    value_bytes(interp, array, bytes);
    terminate_multi_string(bytes);
    std::vector<std::string> lines;
    // Stops at the first empty string or at a string with no terminator. Bytes "a=1\0b=2\0\0" give
    // ["a=1", "b=2"].
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\0', at);
        if (end == at || end == std::string::npos) break;
        lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

void get_section(Interp* interp, platform::IniFile& file, const std::string& section, Value* out) {
    std::vector<std::string> lines;
    // Each entry is rebuilt as one "key=value" line.
    for (auto& [key, value] : file.section_entries(section)) lines.push_back(key + "=" + value);
    string_array(interp, lines, out);
}

void write_section(Interp* interp, platform::IniFile& file, Value* args, Value* out) {
    auto section = text_args(args, 1);
    const Value* lines = arg_at(args, 2);
    // A non-string section or a non-array second argument leaves out undefined.
    if (!section || !lines || lines->tag != TAG_ARRAY) return;
    *out = make_bool(file.write_section((*section)[0], section_lines(interp, lines)));
}

void ini_method(Interp* interp, platform::IniFile& file, int name, Value* args, Value* out) {
    switch (name) {
    case GET_INT:
        // Passes 0 as the third argument of read_int.
        if (auto a = text_args(args, 2)) *out = make_int(file.read_int((*a)[0], (*a)[1], 0));
        return;
    case GET_STRING:
        if (auto a = text_args(args, 2))
            make_string_ansi(
                interp, out,
                file.read_string((*a)[0], (*a)[1]).value_or(std::string(kKeyNotFound)));
        return;
    case GET_SECTION:
        if (auto a = text_args(args, 1)) get_section(interp, file, (*a)[0], out);
        return;
    case GET_SECTION_NAMES: string_array(interp, file.section_names(), out); return;
    case WRITE_SECTION: write_section(interp, file, args, out); return;
    case WRITE_STRING:
        if (auto a = text_args(args, 3))
            *out = make_bool(file.write_string((*a)[0], (*a)[1], (*a)[2]));
        return;
    case DELETE_SECTION:
        // deleteSection alone requires exactly one argument. The other methods ignore extra
        // arguments.
        if (arg_count(args) != 1) return;
        if (auto a = text_args(args, 1)) *out = make_bool(file.delete_section((*a)[0]));
        return;
    case DELETE_KEY:
        if (auto a = text_args(args, 2)) *out = make_bool(file.delete_key((*a)[0], (*a)[1]));
        return;
    default: return;
    }
}

int ini_invoke(Interp* interp, NativeClass* cls, void* data, uint32_t sym, Value* out,
               Value* args) {
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        make_string_ansi(interp, out, "[object INI]");
        return 1;
    }
    int name = name_table_index(cls, sym);
    if (name < 0) return 0;
    // An instance with no data still reports the call as handled, with out left undefined.
    if (data) ini_method(interp, *static_cast<platform::IniFile*>(data), name, args, out);
    return 1;
}

void ini_construct(Interp* interp, NativeClass* cls, Value* args, Value* out) {
    *out = make_null();
    const Value* a = arg_at(args, 1);
    std::optional<std::string> name = a ? text_arg(a) : std::nullopt;
    // A missing or non-string name leaves out null.
    if (name) make_native(interp, out, cls, std::make_unique<platform::IniFile>(*name).release());
}

void ini_dispose(Interp*, NativeClass*, void* data) {
    // Taking ownership in a unique_ptr deletes the IniFile when this scope ends.
    std::unique_ptr<platform::IniFile> owner(static_cast<platform::IniFile*>(data));
}

} // namespace

void register_ini_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->invoke = ini_invoke;
    cls->construct = ini_construct;
    cls->dispose = ini_dispose;
    set_name_table(interp, cls,
                   {"getInt", "getString", "getSection", "getSectionNames", "writeSection",
                    "writeString", "deleteSection", "deleteKey"});
    register_global_class(interp, "INI", cls);
}

} // namespace kelpo
