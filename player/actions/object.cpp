/*
 * Handles property names on script objects: it compares names, folding only ASCII letters when the
 * comparison is not exact, and it recognises array index names. An Object's own properties are a
 * vector searched linearly in insertion order, and find, put and erase each act on the first name
 * that matches. Only find also hides properties whose version flags rule out the version given
 * through set_version.
 */
#include "player/actions/object.h"

namespace kelpo::player::actions {

bool names_equal(std::string_view a, std::string_view b, bool exact) {
    if (a.size() != b.size()) return false;
    if (exact) return a == b;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A name of at most nine digits keeps the value below 10^9. A leading zero is refused, so "07" is
// not an index while "0" is.
long array_index(std::string_view name) {
    if (name.empty() || name.size() > 9) return -1;
    if (name.size() > 1 && name[0] == '0') return -1;
    long value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool visible_in(int flags, int version) {
    if ((flags & OnlyFrom6) && version < 6) return false;
    if ((flags & Not6) && version == 6) return false;
    if ((flags & OnlyFrom7) && version < 7) return false;
    if ((flags & OnlyFrom8) && version < 8) return false;
    if ((flags & OnlyFrom9) && version < 9) return false;
    return true;
}

// A matching property that this version hides ends the search with nullptr. No later property with
// the same name is tried.
Property* Object::find(std::string_view name, bool exact) {
    for (Property& p : props_)
        if (names_equal(p.name, name, exact)) return visible_in(p.flags, version_) ? &p : nullptr;
    return nullptr;
}

// put ignores version flags, so it returns a hidden property instead of appending a second one
// under the same name.
Property& Object::put(std::string_view name, bool exact) {
    for (Property& p : props_)
        if (names_equal(p.name, name, exact)) return p;
    props_.push_back(Property{std::string(name), Value{}, 0, nullptr, nullptr});
    return props_.back();
}

bool Object::erase(std::string_view name, bool exact) {
    for (auto it = props_.begin(); it != props_.end(); ++it) {
        if (names_equal(it->name, name, exact)) {
            // A DontDelete property stays in place, and the call returns false just as it does
            // when no name matches.
            if (it->flags & DontDelete) return false;
            props_.erase(it);
            return true;
        }
    }
    return false;
}

// Always compares exactly and replaces the flags of an existing property, while its getter and
// setter stay as they were.
void Object::define(std::string_view name, Value value, int flags) {
    Property& p = put(name, true);
    p.value = std::move(value);
    p.flags = flags;
}

} // namespace kelpo::player::actions
