// The movie variables a script has bound: each bound name keeps a script value that
// FlashPlayer.updateData pulls from or pushes to the movie, and every path prefix of a dotted
// name ("game" and "game.player" for "game.player.name") is counted so that scripts can walk
// to a bound name member by member. Names compare case-insensitively. Both tables hash names
// into 17 buckets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace kelpo::app {

class MovieBindings {
  public:
    static constexpr size_t kBuckets = 17;

    // The hash of a name, taken over its units in upper case.
    static uint32_t hash(std::u16string_view name);
    static bool same_name(std::u16string_view a, std::u16string_view b);

    // Binding a bound name again changes nothing; unbinding a name that is not bound neither.
    void bind(std::u16string_view name);
    void unbind(std::u16string_view name);
    void clear();

    // The value of a bound name, or null.
    Value* find(std::u16string_view name);
    // How many bound names have `prefix` as a path prefix (0: it is no prefix).
    int prefix_count(std::u16string_view prefix) const;

    struct Binding {
        std::u16string name;
        Value value;
    };
    // Every binding, bucket by bucket.
    template <typename Fn> void for_each(Fn&& fn) {
        for (auto& bucket : bound_)
            for (Binding& b : bucket) fn(b);
    }
    size_t size() const;

  private:
    struct Prefix {
        std::u16string prefix;
        int count = 0;
    };
    static size_t bucket_of(std::u16string_view name) { return hash(name) % kBuckets; }
    void count_prefixes(std::u16string_view name, int delta);

    std::array<std::vector<Binding>, kBuckets> bound_;
    std::array<std::vector<Prefix>, kBuckets> prefixes_;
};

// A movie variable's text as a script value: "true", "false", "undefined", an integer in C
// form (decimal, 0x hex, leading-0 octal), a floating-point number, else the text.
Value movie_text_value(Interp* interp, const std::string& text);

// C-style integer reading of a whole text (prefixes as above); nothing when it is no integer.
std::optional<int64_t> c_integer(const std::string& text);

} // namespace kelpo::app
