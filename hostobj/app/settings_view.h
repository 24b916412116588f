// What the settings sub-objects of Application (Appearance, SizeAndPos, Interaction,
// Behaviour) share: each is a global class object without instance data whose members read and
// write the projector's live settings record, which it reaches through app_services.h. Without
// a record (no projector) their members are not handled.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "projector/pack/settings_record.h"
#include "runtime/interp.h"

namespace kelpo::app {

struct SettingsView {
    const char* global_name; // "_Appearance_"
    const char* object_text; // "[object Appearance]"
    int first_property;      // members before this index are methods
    // Reads (put false) or writes member `member` (an index into the name list); returns 1
    // when the member was handled.
    int (*property)(Interp* interp, pack::SettingsRecord& settings, int member, bool put,
                    Value* io);
    // Runs method `member`; null when the view has none.
    void (*method)(Interp* interp, pack::SettingsRecord& settings, int member, Value* args,
                   Value* out);
};

// Registers the view's global class object with its member names, methods first.
void register_settings_view(Interp* interp, const SettingsView& view,
                            std::initializer_list<const char*> names);

// A flag of a settings word as a boolean property: the get gives whether it is set, a put sets
// or clears it by the value's truth. True when the word changed.
bool flag_property(Interp* interp, int32_t& word, int32_t bit, bool put, Value* io);

// An integer settings word as a property: a put takes an integer that fits and is ignored
// otherwise. True when a put stored a value.
bool word_property(int32_t& word, bool put, Value* io);

// A 16-bit settings item from an argument: -32768..65535 (positions are read unsigned).
std::optional<int16_t> short_arg(const Value* v);

} // namespace kelpo::app
