/*
 * Moves arrays and objects between script values and the player's text variables through
 * GetVariable and SetVariable, using dotted names. Arrays are read from name.length and name.0,
 * name.1 and so on, falling back to the comma-separated text of the name itself, and objects are
 * read from name.member. Array element texts pass through movie_text_value, while object members
 * stay strings. Outgoing values are written as String(value) text.
 */
#include "hostobj/app/movie_variables.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "hostobj/app/movie_bindings.h"
#include "runtime/array.h"
#include "runtime/convert.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo::app {

namespace {

// The comma-separated text of a variable as an array of its non-empty pieces.
void split_text(Interp* interp, const std::string& text, Value* out) {
    // The result is an array even when the text yields no pieces.
    array_new(interp, out, 0);
    size_t at = 0;
    // The <= lets the loop take a final piece after the last comma. Example: "a,,b," gives "a" and
    // "b", the empty pieces are skipped, and the loop ends when at reaches 6.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        if (comma > at) {
            Value piece;
            make_string_ansi(interp, &piece, std::string_view(text).substr(at, comma - at));
            array_append(interp, out, piece);
        }
        at = comma + 1;
    }
}

// Booleans, numbers (NaN included), strings and arrays are accepted; objects, undefined, null and
// any other tag are skipped by put_movie_object.
bool puttable(const Value& v) {
    switch (v.tag) {
    case TAG_BOOLEAN:
    case TAG_INTEGER:
    case TAG_FLOAT:
    case TAG_NAN:
    case TAG_STRING:
    case TAG_ARRAY: return true;
    default: return false;
    }
}

void read_property(Interp* interp, player::PlayerControl& player, const std::string& name,
                   const Value& property, PropTable* result) {
    // Property names that are not strings are ignored.
    if (property.tag != TAG_STRING) return;
    std::string member = string_to_std(&property);
    std::optional<std::string> text = player.GetVariable(name + "." + member);
    if (!text) return;
    Value v;
    make_string_ansi(interp, &v, *text);
    // The property is keyed by the member text interned as a symbol, and its value stays a string.
    obj_put(interp, result, intern(interp, member), v);
}

} // namespace

std::string value_text(Interp* interp, const Value* value) {
    Value text;
    to_string(interp, value, &text);
    // When to_string does not produce a string, the text is empty.
    return text.tag == TAG_STRING ? string_to_std(&text) : std::string();
}

void get_movie_array(Interp* interp, player::PlayerControl& player, const std::string& name,
                     Value* out) {
    std::optional<std::string> length = player.GetVariable(name + ".length");
    // A length that is no number counts as 0; a negative one as no length at all.
    int64_t n = length ? c_integer(*length).value_or(0) : -1;
    // The element path is taken only for a length of 0 to 5000, so "0x10" reads 16 elements. A
    // missing length, a negative one or a larger one falls through to the name's own
    // comma-separated text.
    if (length && n >= 0 && n <= kMaxMovieArrayLength) {
        array_new(interp, out, 0);
        // Setting the length first means elements that are missing or "undefined" stay holes yet
        // still count toward the length.
        array_set_length(interp, out, uint64_t(n));
        for (int64_t i = 0; i < n; ++i) {
            std::optional<std::string> text = player.GetVariable(name + "." + std::to_string(i));
            if (!text) continue;
            Value v = movie_text_value(interp, *text);
            if (v.tag != TAG_UNDEFINED) array_set(interp, out, v, uint64_t(i));
        }
        return;
    }
    // If the name itself cannot be read, out is left untouched.
    if (std::optional<std::string> text = player.GetVariable(name)) split_text(interp, *text, out);
}

void put_movie_array(Interp* interp, player::PlayerControl& player, const std::string& name,
                     const Value* array) {
    std::vector<std::pair<uint64_t, Value>> elements;
    // Pairs are collected and sorted so that the SetVariable calls go in ascending index order,
    // whatever order array_for_each visits them in.
    array_for_each(array->arr, [&](uint64_t i, Value& v) { elements.emplace_back(i, v); });
    std::sort(elements.begin(), elements.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, value] : elements)
        player.SetVariable(name + "." + std::to_string(index), value_text(interp, &value));
}

void get_movie_object(Interp* interp, player::PlayerControl& player, const std::string& name,
                      const Value* args, Value* out) {
    PropTable* result = obj_new(interp);
    *out = make_object(result);
    // Reads args[2] through args[arg_count(args)] inclusive. Array elements are taken one level
    // deep, and read_property ignores any that are not strings.
    for (int64_t i = 2; i <= arg_count(args); ++i) {
        const Value& a = args[i];
        if (a.tag == TAG_ARRAY)
            array_for_each(
                a.arr, [&](uint64_t, Value& v) { read_property(interp, player, name, v, result); });
        else
            read_property(interp, player, name, a, result);
    }
}

void put_movie_object(Interp* interp, player::PlayerControl& player, const std::string& name,
                      PropTable* object) {
    // Members are gathered first, so the SetVariable calls start only after the slot walk is over.
    std::vector<std::pair<uint32_t, Value>> members;
    for (uint32_t i = 0; i < object->count; ++i) {
        const PropSlot& slot = object->slots[i];
        // Deleted slots and the SYM_PROTO key are not written.
        if (slot.key == kDeletedKey || slot.key == int32_t(SYM_PROTO)) continue;
        if (puttable(slot.value)) members.emplace_back(uint32_t(slot.key), slot.value);
    }
    for (auto& [key, value] : members)
        player.SetVariable(name + "." + std::string(symbol_text(interp, key)),
                           value_text(interp, &value));
}

} // namespace kelpo::app
