/*
 * Builds each settings view as a native class whose user data holds a copy of the SettingsView and
 * its interned member names. A member symbol maps to its index in that list: indices below
 * first_property go to the view's method function and the rest to its property function. Both
 * hooks fetch settings_record() on every access, so they handle nothing while no record exists.
 * Also holds the helpers views use to read and write flags, words and 16-bit items.
 */
#include "hostobj/app/settings_view.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "hostobj/app/app_args.h"
#include "hostobj/app/app_services.h"
#include "runtime/convert.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo::app {

namespace {

struct ViewData {
    SettingsView view;
    std::vector<uint32_t> names;

    // The index matches the name's position in the registration list; -1 for an unknown symbol.
    int index_of(uint32_t sym) const {
        auto at = std::find(names.begin(), names.end(), sym);
        return at == names.end() ? -1 : int(at - names.begin());
    }
};

ViewData& data_of(NativeClass* cls) {
    return *static_cast<ViewData*>(cls->user_data);
}

void free_data(void* p) {
    // The temporary unique_ptr deletes the data at the end of the statement.
    std::unique_ptr<ViewData>(static_cast<ViewData*>(p));
}

int view_property(Interp* interp, NativeClass* cls, void*, uint32_t sym, int put, Value* io) {
    ViewData& data = data_of(cls);
    int member = data.index_of(sym);
    pack::SettingsRecord* settings = settings_record();
    // An unknown symbol gives -1, which is below first_property, so this one check turns away both
    // unknown names and methods.
    if (member < data.view.first_property || !settings) return 0;
    return data.view.property(interp, *settings, member, put != 0, io);
}

int view_invoke(Interp* interp, NativeClass* cls, void*, uint32_t sym, Value* out, Value* args) {
    // Undefined is set first, so a method that writes nothing returns undefined.
    out->tag = TAG_UNDEFINED;
    ViewData& data = data_of(cls);
    // toString is answered before the record check, so it works even without a record.
    if (sym == SYM_TOSTRING) {
        make_string_ansi(interp, out, data.view.object_text);
        return 1;
    }
    int member = data.index_of(sym);
    pack::SettingsRecord* settings = settings_record();
    if (member < 0 || member >= data.view.first_property || !settings || !data.view.method)
        return 0;
    data.view.method(interp, *settings, member, args, out);
    return 1;
}

void view_call(Interp* interp, NativeClass* cls, void*, Value* out, Value*) {
    // Calling and constructing both give an instance without data, because all state lives in the
    // class and the record.
    make_native(interp, out, cls, nullptr);
}

void view_construct(Interp* interp, NativeClass* cls, Value*, Value* out) {
    make_native(interp, out, cls, nullptr);
}

} // namespace

void register_settings_view(Interp* interp, const SettingsView& view,
                            std::initializer_list<const char*> names) {
    NativeClass* cls = new_native_class(interp);
    cls->call = view_call;
    cls->construct = view_construct;
    cls->invoke = view_invoke;
    cls->property = view_property;
    auto data = std::make_unique<ViewData>();
    // The view is copied, so the caller may pass a temporary.
    data->view = view;
    for (const char* name : names) data->names.push_back(intern(interp, name));
    cls->user_data = data.release();
    cls->free_user_data = free_data;
    register_global_class(interp, view.global_name, cls);
}

bool flag_property(Interp* interp, int32_t& word, int32_t bit, bool put, Value* io) {
    if (!put) {
        *io = make_bool((word & bit) != 0);
        return false;
    }
    int32_t before = word;
    // Example: with word 0b0101 and bit 0b0100, putting true leaves the word as it was, so the
    // result is false.
    if (to_boolean(interp, io))
        word |= bit;
    else
        word &= ~bit;
    return word != before;
}

bool word_property(int32_t& word, bool put, Value* io) {
    if (!put) {
        *io = make_int(word);
        return false;
    }
    std::optional<int32_t> value = int32_arg(io);
    // A value int32_arg rejects leaves the word as it was.
    if (!value) return false;
    word = *value;
    return true;
}

std::optional<int16_t> short_arg(const Value* v) {
    std::optional<int64_t> i = integer_arg(v);
    if (!i || *i < -32768 || *i > 65535) return std::nullopt;
    // Values above 32767 keep their 16-bit pattern: 40000 is stored as 40000 - 65536 = -25536, and
    // 65535 as -1.
    return int16_t(uint16_t(*i));
}

} // namespace kelpo::app
