// A regular expression compiled by the Boost.Regex POSIX-style wide-character interface, and
// the text it searches. Both use one wide character per UTF-16 unit, so that every position
// the library reports is a position in the script string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelpo {

// The library's compile flags (its POSIX-interface values).
constexpr int kRegExtended = 1;
constexpr int kRegIcase = 2;
constexpr int kRegNewline = 8;
constexpr int kRegNoCollate = 256;
constexpr int kRegEscapeInLists = 512;

// One match slot: unit positions, -1 for a slot that did not take part in the match.
struct MatchSlot {
    int32_t start = -1;
    int32_t end = -1;
    bool matched() const { return start >= 0; }
};

// The text of one match operation, converted once and searched from any position.
class MatchSubject {
  public:
    explicit MatchSubject(std::u16string_view text);
    size_t length() const { return text_.size(); }
    const wchar_t* data() const { return text_.data(); }

  private:
    std::wstring text_;
};

class CompiledRegExp {
  public:
    CompiledRegExp();
    ~CompiledRegExp();
    CompiledRegExp(const CompiledRegExp&) = delete;
    CompiledRegExp& operator=(const CompiledRegExp&) = delete;

    // Frees the current expression and compiles `pattern` (NULs included) with the library's
    // `flags`. Returns the library's error text, empty on success; after a failure the
    // expression is unusable.
    std::string compile(std::u16string_view pattern, int flags);
    // Frees the expression; it becomes unusable.
    void reset();
    bool usable() const { return usable_; }

    // Searches subject[start, end of text) and fills `count` slots (at least 1) with absolute
    // positions. An unusable expression never matches and is never handed to the library.
    bool search(const MatchSubject& subject, size_t start, MatchSlot* slots, size_t count) const;

  private:
    struct Library; // the library's expression record
    std::unique_ptr<Library> library_;
    bool usable_ = false;
};

} // namespace kelpo
