/*
 * Exposes keys of the shared registry store to script as RegKey, each instance owning one open key
 * and whether creating it made the key new. reg_key_invoke maps a method symbol through the name
 * table to Name; create, open and deleteKey resolve their path against a root name or the
 * instance's key, so they also work on the class object with rooted paths, while the other methods
 * need an instance. A store failure leaves its message for the runtime's next error report and
 * yields null, false or an empty array. Properties are read-only and query the key's info on each
 * read.
 */
#include "hostobj/system/reg_key_class.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostobj/system/host_args.h"
#include "hostobj/system/reg_value_class.h"
#include "platform/registry_store.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/native.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

using platform::RegistryKey;
using platform::RegistryStatus;
using platform::RegistryStore;

// Positions in the name table registered below, so name_table_index yields these values; methods
// come first and CLASS_NAME starts the properties, a split both invoke and property rely on.
enum Name {
    CREATE,
    OPEN,
    DELETE_KEY,
    DELETE_VALUE,
    GET_SUBKEY_NAMES,
    GET_VALUES,
    GET_VALUE,
    WRITE,
    CLONE,
    CLASS_NAME,
    NEW_CREATED,
    LAST_WRITE_TIME
};

// The access rights `create` selects by index.
constexpr uint32_t kCreateAccess[] = {platform::kKeyAllAccess,    platform::kKeyCreateLink,
                                      platform::kKeyCreateSubKey, platform::kKeyEnumerateSubKeys,
                                      platform::kKeyExecute,      platform::kKeyNotify,
                                      platform::kKeyQueryValue,   platform::kKeyRead,
                                      platform::kKeySetValue,     platform::kKeyWrite};

// Script time of 1601-01-01 00:00 UTC.
constexpr int64_t kTimeOf1601 = -11644473600000;

// new_created is set only when create made a key that did not exist; open and clone leave it
// false.
struct RegKeyData {
    RegistryKey key;
    bool new_created = false;
};

RegistryStore& store() {
    return RegistryStore::shared();
}

// Leaves the failure's text where the next runtime error report finds it.
bool succeeded(Interp* interp, const RegistryStatus& status) {
    if (!status.ok()) set_message(interp, "%s", status.message.c_str());
    return status.ok();
}

// The text of argument n when it is a string.
std::optional<std::string> text_at(const Value* args, int64_t n) {
    const Value* a = arg_at(args, n);
    return a ? text_arg(a) : std::nullopt;
}

// A path split into the key it starts from and the path below it: a root name before the first
// `\` names a root; otherwise the path is below `self` (nothing on the class object).
struct KeyPath {
    RegistryKey base;
    std::string subpath;
};
std::optional<KeyPath> key_path(const RegKeyData* self, const std::string& path) {
    size_t slash = path.find('\\');
    if (slash != std::string::npos) {
        if (auto root = platform::root_key_named(std::string_view(path).substr(0, slash)))
            return KeyPath{store().root(*root), path.substr(slash + 1)};
    }
    // A path with no backslash, or whose first segment is no root name, is taken whole below
    // `self`; on the class object that yields nothing, so the caller returns null or false.
    if (!self) return std::nullopt;
    return KeyPath{self->key, path};
}

// The key path of argument 1, when it is a string that names a key from here.
std::optional<KeyPath> key_path_arg(const RegKeyData* self, const Value* args) {
    std::optional<std::string> path = text_at(args, 1);
    return path ? key_path(self, *path) : std::nullopt;
}

void make_key(Interp* interp, NativeClass* cls, Value* out, RegistryKey key, bool created) {
    auto data = std::make_unique<RegKeyData>();
    data->key = std::move(key);
    data->new_created = created;
    make_native(interp, out, cls, data.release());
}

uint32_t access_arg(const Value* args, int64_t n) {
    const Value* a = arg_at(args, n);
    // A missing or non-integer argument asks for full access; an integer is passed as a raw mask,
    // unlike create, which takes an index.
    return a && a->tag == TAG_INTEGER ? static_cast<uint32_t>(a->i) : platform::kKeyAllAccess;
}

// open(path, access), and the constructor with `self` null.
void open_key(Interp* interp, NativeClass* cls, const RegKeyData* self, Value* args, Value* out) {
    *out = make_null();
    std::optional<KeyPath> where = key_path_arg(self, args);
    // Any failure, from a non-string path to a store refusal, leaves the null set above.
    if (!where) return;
    RegistryKey key;
    if (succeeded(interp, store().open_key(where->base, where->subpath, access_arg(args, 2), key)))
        make_key(interp, cls, out, std::move(key), false);
}

void create_key(Interp* interp, NativeClass* cls, const RegKeyData* self, Value* args, Value* out) {
    *out = make_null();
    std::optional<KeyPath> where = key_path_arg(self, args);
    if (!where) return;
    // Without a string third argument the key's class name defaults to the text REG_SZ.
    std::string class_name = text_at(args, 2).value_or("REG_SZ");
    const Value* index = arg_at(args, 3);
    uint32_t access = platform::kKeyAllAccess;
    // Argument 3 indexes kCreateAccess rather than giving a mask: 7 selects kKeyRead, while a
    // non-integer or anything outside 0 to 9 keeps full access.
    if (index && index->tag == TAG_INTEGER && index->i >= 0 && index->i < 10)
        access = kCreateAccess[index->i];
    RegistryKey key;
    bool created = false;
    if (succeeded(interp, store().create_key(where->base, where->subpath, class_name, access, key,
                                             created)))
        make_key(interp, cls, out, std::move(key), created);
}

bool delete_key(Interp* interp, const RegKeyData* self, Value* args) {
    std::optional<KeyPath> where = key_path_arg(self, args);
    if (!where) return false;
    return succeeded(interp, store().delete_key(where->base, where->subpath));
}

void subkey_names(Interp* interp, const RegKeyData* self, Value* out) {
    std::vector<std::string> names;
    // The array exists before listing, so a failed listing still returns an empty array.
    array_new(interp, out, 0);
    if (!succeeded(interp, store().list_subkeys(self->key, names))) return;
    for (const std::string& name : names) {
        Value element;
        make_string_ansi(interp, &element, name);
        array_append(interp, out, element);
    }
}

void values(Interp* interp, const RegKeyData* self, Value* out) {
    std::vector<platform::RegistryValue> all;
    array_new(interp, out, 0);
    if (!succeeded(interp, store().list_values(self->key, all))) return;
    for (platform::RegistryValue& v : all) {
        Value element;
        // Each entry becomes a detached RegValue record; editing it changes the key only through
        // write.
        make_reg_value(interp, &element, {std::move(v.name), v.type, std::move(v.data)});
        array_append(interp, out, element);
    }
}

void get_value(Interp* interp, const RegKeyData* self, Value* args, Value* out) {
    *out = make_null();
    std::optional<std::string> name = text_at(args, 1);
    platform::RegistryValue v;
    if (!succeeded(interp, store().get_value(self->key, name.value_or(""), v))) return;
    // Without a name argument the store is asked with an empty name and the record's name stays
    // unset, so its name property reads undefined.
    RegValueData record{name ? std::optional<std::string>(std::move(v.name)) : std::nullopt, v.type,
                        std::move(v.data)};
    make_reg_value(interp, out, std::move(record));
}

bool write_value(Interp* interp, const RegKeyData* self, Value* args) {
    const Value* a = arg_at(args, 1);
    const RegValueData* record = a ? reg_value_of(interp, a) : nullptr;
    // Needs a RegValue whose data has been set; otherwise nothing is written and the result is
    // false.
    if (!record || !record->data) return false;
    platform::RegistryValue v{record->name.value_or(""), record->type, *record->data};
    // Multi-string data gets its closing 0 bytes here, as value_bytes ends each string with only
    // one.
    if (v.type == platform::kRegMultiString) terminate_multi_string(v.data);
    return succeeded(interp, store().set_value(self->key, v));
}

bool delete_value(Interp* interp, const RegKeyData* self, Value* args) {
    std::optional<std::string> name = text_at(args, 1);
    // A missing name fails without calling the store, unlike getValue, which falls back to an
    // empty name.
    return name && succeeded(interp, store().delete_value(self->key, *name));
}

void clone_key(Interp* interp, NativeClass* cls, const RegKeyData* self, Value* out) {
    *out = make_null();
    RegistryKey key;
    // Reopens the same key with an empty subpath and full access, giving a separate record whose
    // newCreated is false.
    if (succeeded(interp, store().open_key(self->key, "", platform::kKeyAllAccess, key)))
        make_key(interp, cls, out, std::move(key), false);
}

// Methods that need an instance.
void instance_method(Interp* interp, NativeClass* cls, RegKeyData* self, int name, Value* args,
                     Value* out) {
    switch (name) {
    case DELETE_VALUE: *out = make_bool(delete_value(interp, self, args)); return;
    case GET_SUBKEY_NAMES: subkey_names(interp, self, out); return;
    case GET_VALUES: values(interp, self, out); return;
    case GET_VALUE: get_value(interp, self, args, out); return;
    case WRITE: *out = make_bool(write_value(interp, self, args)); return;
    case CLONE: clone_key(interp, cls, self, out); return;
    default: return;
    }
}

int reg_key_invoke(Interp* interp, NativeClass* cls, void* data, uint32_t sym, Value* out,
                   Value* args) {
    auto* self = static_cast<RegKeyData*>(data);
    // Starting undefined means an instance method called on the class object returns undefined
    // while the call still counts as handled.
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        make_string_ansi(interp, out, "[object RegKey]");
        return 1;
    }
    int name = name_table_index(cls, sym);
    // Returning 0 leaves unknown names and the property names to the runtime.
    if (name < 0 || name > CLONE) return 0;
    if (name == CREATE)
        create_key(interp, cls, self, args, out);
    else if (name == OPEN)
        open_key(interp, cls, self, args, out);
    else if (name == DELETE_KEY)
        *out = make_bool(delete_key(interp, self, args));
    else if (self)
        instance_method(interp, cls, self, name, args, out);
    return 1;
}

int reg_key_property(Interp* interp, NativeClass* cls, void* data, uint32_t sym, int put,
                     Value* io) {
    int name = name_table_index(cls, sym);
    // A negative index, an unknown name, also falls below CLASS_NAME and is left to the runtime.
    if (name < CLASS_NAME) return 0;
    if (put) return 1; // read-only
    auto* self = static_cast<RegKeyData*>(data);
    *io = make_undefined();
    if (!self) return 1;
    if (name == NEW_CREATED) {
        *io = make_bool(self->new_created);
        return 1;
    }
    platform::RegistryKeyInfo info;
    // On failure className stays undefined while lastWriteTime reads 0.
    bool ok = succeeded(interp, store().key_info(self->key, info));
    if (name == CLASS_NAME && ok) make_string_ansi(interp, io, info.class_name);
    if (name == LAST_WRITE_TIME)
        *io = make_float(ok ? static_cast<double>(info.last_write / 10000 + kTimeOf1601) : 0.0);
    return 1;
}

// Both `new RegKey(...)` and a plain call open like open() without an instance, so the path must
// start with a root name.
void reg_key_construct(Interp* interp, NativeClass* cls, Value* args, Value* out) {
    open_key(interp, cls, nullptr, args, out);
}

void reg_key_call(Interp* interp, NativeClass* cls, void*, Value* out, Value* args) {
    open_key(interp, cls, nullptr, args, out);
}

void reg_key_dispose(Interp*, NativeClass*, void* data) {
    std::unique_ptr<RegKeyData> owner(static_cast<RegKeyData*>(data));
}

} // namespace

void register_reg_key_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->invoke = reg_key_invoke;
    cls->property = reg_key_property;
    cls->construct = reg_key_construct;
    cls->call = reg_key_call;
    cls->dispose = reg_key_dispose;
    set_name_table(interp, cls,
                   {"create", "open", "deleteKey", "deleteValue", "getSubkeyNames", "getValues",
                    "getValue", "write", "clone", "className", "newCreated", "lastWriteTime"});
    register_global_class(interp, "RegKey", cls);
}

} // namespace kelpo
