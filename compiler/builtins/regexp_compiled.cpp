#include "compiler/builtins/regexp_compiled.h"

#include <boost/cregex.hpp>
#include <vector>

namespace kelpo {

static_assert(kRegExtended == boost::REG_EXTENDED && kRegIcase == boost::REG_ICASE &&
              kRegNewline == boost::REG_NEWLINE && kRegNoCollate == boost::REG_NOCOLLATE &&
              kRegEscapeInLists == boost::REG_ESCAPE_IN_LISTS);

struct CompiledRegExp::Library {
    boost::regex_tW expression{}; // zeroed: the library checks a magic field in it
};

namespace {

std::wstring widen(std::u16string_view text) {
    return std::wstring(text.begin(), text.end()); // unit by unit, surrogates left as they are
}

std::string error_text(int code) {
    wchar_t buffer[256] = {};
    // No expression is passed: after a failed compile the library has already freed it.
    boost::regerrorW(code, nullptr, buffer, sizeof buffer / sizeof buffer[0]);
    std::string text;
    for (const wchar_t* p = buffer; *p; ++p)
        text += (*p > 0 && *p < 0x80) ? static_cast<char>(*p) : '?';
    return text;
}

} // namespace

MatchSubject::MatchSubject(std::u16string_view text) : text_(widen(text)) {}

CompiledRegExp::CompiledRegExp() : library_(std::make_unique<Library>()) {}

CompiledRegExp::~CompiledRegExp() {
    reset();
}

void CompiledRegExp::reset() {
    if (usable_) boost::regfreeW(&library_->expression);
    library_->expression = boost::regex_tW{};
    usable_ = false;
}

std::string CompiledRegExp::compile(std::u16string_view pattern, int flags) {
    reset();
    std::wstring wide = widen(pattern);
    // REG_PEND gives the library the length, so a NUL inside the pattern is matched too.
    library_->expression.re_endp = wide.data() + wide.size();
    int code = boost::regcompW(&library_->expression, wide.c_str(), flags | boost::REG_PEND);
    if (code != 0) {
        library_->expression = boost::regex_tW{};
        return error_text(code);
    }
    library_->expression.re_endp = nullptr;
    usable_ = true;
    return {};
}

bool CompiledRegExp::search(const MatchSubject& subject, size_t start, MatchSlot* slots,
                            size_t count) const {
    if (!usable_ || count == 0 || start > subject.length()) return false;
    std::vector<boost::regmatch_t> found(count);
    // REG_STARTEND bounds the search by positions instead of a terminating NUL, so strings
    // holding NUL units are searched whole; positions come back absolute.
    found[0].rm_so = static_cast<boost::regoff_t>(start);
    found[0].rm_eo = static_cast<boost::regoff_t>(subject.length());
    int code = boost::regexecW(&library_->expression, subject.data(), count, found.data(),
                               boost::REG_STARTEND);
    if (code != 0) return false; // no match, or the library gave up (too complex)
    for (size_t i = 0; i < count; ++i) {
        bool ok = found[i].rm_so >= 0 && found[i].rm_eo >= found[i].rm_so &&
                  static_cast<size_t>(found[i].rm_eo) <= subject.length();
        slots[i].start = ok ? static_cast<int32_t>(found[i].rm_so) : -1;
        slots[i].end = ok ? static_cast<int32_t>(found[i].rm_eo) : -1;
    }
    return slots[0].matched();
}

} // namespace kelpo
