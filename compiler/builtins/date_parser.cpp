/*
 * Parses free-form date text in one left-to-right pass. DateScanner sorts each character into
 * skipped text, a comment, a separator, a number or a word, and fills optional year, month, date,
 * hour, minute, second and offset fields. It fails on any unknown piece or any field set twice. A
 * separator waits in register_ until the next number takes it, so a number's meaning depends on
 * that separator, the character after it and which fields are already set. Once year, month and
 * date are present, value builds the time value and shifts it by the explicit offset or, without
 * one, by the caller's local adjustment.
 */
#include "compiler/builtins/date_parser.h"

#include <cstdint>
#include <optional>

#include "compiler/builtins/date_calendar.h"

namespace kelpo {

namespace {

// Digit runs longer than this stop growing: no field of a date gets near it.
constexpr int64_t kNumberCap = 1000000000000000;

// The words the parser knows, searched from the last to the first; a run of letters matches
// a word it begins (case-insensitive).
enum WordKind { AM, PM, WEEKDAY, MONTH, UTC_ZONE, ZONE };
struct Word {
    const char* text;
    WordKind kind;
    int value; // month number, or a zone's minutes west of Greenwich
};
constexpr Word kWords[] = {
    {"am", AM, 0},
    {"pm", PM, 0},
    {"monday", WEEKDAY, 0},
    {"tuesday", WEEKDAY, 0},
    {"wednesday", WEEKDAY, 0},
    {"thursday", WEEKDAY, 0},
    {"friday", WEEKDAY, 0},
    {"saturday", WEEKDAY, 0},
    {"sunday", WEEKDAY, 0},
    {"january", MONTH, 0},
    {"february", MONTH, 1},
    {"march", MONTH, 2},
    {"april", MONTH, 3},
    {"may", MONTH, 4},
    {"june", MONTH, 5},
    {"july", MONTH, 6},
    {"august", MONTH, 7},
    {"september", MONTH, 8},
    {"october", MONTH, 9},
    {"november", MONTH, 10},
    {"december", MONTH, 11},
    {"gmt", UTC_ZONE, 0},
    {"ut", UTC_ZONE, 0},
    {"utc", UTC_ZONE, 0},
    {"est", ZONE, 300},
    {"edt", ZONE, 240},
    {"cst", ZONE, 360},
    {"cdt", ZONE, 300},
    {"mst", ZONE, 420},
    {"mdt", ZONE, 360},
    {"pst", ZONE, 480},
    {"pdt", ZONE, 420},
};

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
unsigned char lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Searching backwards makes a prefix pick the later word: "ju" gives July and "ma" gives May. A
// run longer than a word never matches it, so "mays" fails.
const Word* find_word(std::string_view run) {
    for (size_t k = std::size(kWords); k-- > 0;) {
        std::string_view word = kWords[k].text;
        if (run.size() > word.size()) continue;
        bool same = true;
        for (size_t i = 0; i < run.size() && same; ++i)
            same = lower(static_cast<unsigned char>(run[i])) == static_cast<unsigned char>(word[i]);
        if (same) return &kWords[k];
    }
    return nullptr;
}

class DateScanner {
  public:
    explicit DateScanner(std::string_view text) : text_(text) {}

    // False when the text is not a date.
    bool scan() {
        while (pos_ < text_.size()) {
            auto c = static_cast<unsigned char>(text_[pos_]);
            bool ok = true;
            if (c <= ' ' || c == ',' || c >= 128)
                ++pos_;
            else if (c == '(')
                skip_comment();
            else if (c == '-' || c == '+' || c == '/' || c == ':')
                separator(c);
            else if (is_digit(c))
                ok = number();
            else if (is_letter(c))
                ok = word();
            else
                ok = false;
            if (!ok) return false;
        }
        // A date needs all three of year, month and date; the time fields and the zone are
        // optional.
        return year_ && month_ && date_;
    }

    double value(double local_adjustment_ms) const {
        // month_ is zero-based: month words store 0 to 11, and a month before '/' is stored as n -
        // 1.
        double day = make_day(double(*year_), double(*month_), double(*date_));
        double time = make_time(double(hour_.value_or(0)), double(minute_.value_or(0)),
                                double(second_.value_or(0)), 0);
        double t = make_date(day, time);
        // The offset is in minutes west, so adding it turns local time into UTC: "1 Jan 1970 EST"
        // gives 300 * 60000 = 18000000.
        return t + (offset_ ? double(*offset_) * kMsPerMinute : local_adjustment_ms);
    }

  private:
    // A comment runs to its matching ')'; an unterminated one ends the text.
    void skip_comment() {
        // The opening '(' makes depth 1, and inner pairs nest.
        int depth = 0;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0) return;
        }
    }

    void separator(unsigned char c) {
        ++pos_;
        // A '-' counts only as the sign of a number right after it.
        if (c == '-' && !(pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))))
            return;
        register_ = static_cast<char>(c);
    }

    bool number() {
        int64_t n = 0;
        while (pos_ < text_.size() && is_digit(static_cast<unsigned char>(text_[pos_]))) {
            if (n < kNumberCap) n = n * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        bool remains = pos_ < text_.size();
        auto c = remains ? static_cast<unsigned char>(text_[pos_]) : 0;
        char sign = register_;
        register_ = 0; // the number used up the separator before it
        // Any number after '+' or '-' is read as a zone offset.
        if (sign == '+' || sign == '-') return zone_offset(n, sign);
        // Two-digit years 70 to 99 become 1970 to 1999. A small number after '/' is also a year
        // once month and date are set: "12/25/5" gives 1905.
        if (n >= 70 || (sign == '/' && month_ && date_ && !year_)) {
            if (year_) return false;
            // A year must end the text or be followed by whitespace, a comma or '/'.
            if (remains && !(c <= ' ' || c == ',' || c == '/')) return false;
            year_ = n < 100 ? n + 1900 : n;
            return true;
        }
        // "10:30:15" sets hour 10 and minute 30 here; 15, with nothing after it, becomes the
        // second below.
        if (c == ':') return set_first_unset({&hour_, &minute_}, n);
        if (c == '/') {
            // In "12/25/1995", 12 becomes month 11, 25 the date and 1995 the year.
            if (!month_) {
                month_ = n - 1;
                return true;
            }
            return set_unset(date_, n);
        }
        // Any other number may be followed only by whitespace, a comma, '-' or a byte of 128 and
        // above.
        if (remains && ((c >= '!' && c <= '+') || (c >= '.' && c <= 127))) return false;
        if (offset_ && n < 60) {
            // Minutes of an offset given in hours ("GMT-3 30").
            offset_ = *offset_ < 0 ? *offset_ - n : *offset_ + n;
            return true;
        }
        if (hour_ && !minute_) {
            minute_ = n;
        } else if ((hour_ || minute_) && !second_) {
            second_ = n;
        } else {
            return set_unset(date_, n);
        }
        return true;
    }

    // "+hh", "-hh" or "+hhmm"; stored as minutes west of Greenwich.
    bool zone_offset(int64_t n, char sign) {
        // Above 23 the number is read as hhmm: "+0530" gives 30 + 5 * 60 = 330, stored as -330. At
        // 23 or below it is hours: "-5" gives 300.
        int64_t minutes = n > 23 ? n % 100 + (n / 100) * 60 : n * 60;
        // A zero offset, as set by GMT, UT or UTC, may be replaced, so "GMT+0100" gives -60; a
        // second nonzero offset fails.
        if (offset_ && *offset_ != 0) return false;
        offset_ = sign == '+' ? -minutes : minutes;
        return true;
    }

    bool word() {
        size_t start = pos_;
        while (pos_ < text_.size() && is_letter(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        std::string_view run = text_.substr(start, pos_ - start);
        // Single letters fail, so "a" and "p" are not read as am and pm.
        if (run.size() < 2) return false;
        const Word* w = find_word(run);
        if (!w) return false;
        switch (w->kind) {
        case AM:
            // am and pm need an hour of at most 12 before them: 12 am gives 0, 12 pm stays 12 and
            // 3 pm gives 15.
            if (!hour_ || *hour_ > 12) return false;
            if (*hour_ == 12) hour_ = 0;
            return true;
        case PM:
            if (!hour_ || *hour_ > 12) return false;
            if (*hour_ != 12) *hour_ += 12;
            return true;
        case WEEKDAY: return true;
        case MONTH:
            if (month_) return false;
            month_ = w->value;
            return true;
        case UTC_ZONE: offset_ = 0; return true;
        case ZONE: offset_ = w->value; return true;
        }
        return false;
    }

    // Fails on a field already set, so a second date number rejects the text.
    static bool set_unset(std::optional<int64_t>& field, int64_t n) {
        if (field) return false;
        field = n;
        return true;
    }
    // Fills hour, then minute; fails once both are set.
    static bool set_first_unset(std::initializer_list<std::optional<int64_t>*> fields, int64_t n) {
        for (auto* field : fields)
            if (!*field) {
                *field = n;
                return true;
            }
        return false;
    }

    std::string_view text_;
    size_t pos_ = 0;
    char register_ = 0; // the last sign or separator, until a number uses it
    std::optional<int64_t> year_, month_, date_, hour_, minute_, second_;
    std::optional<int64_t> offset_; // minutes west of Greenwich
};

} // namespace

std::optional<double> parse_date(std::string_view text, double local_adjustment_ms) {
    DateScanner scanner(text);
    if (!scanner.scan()) return std::nullopt;
    return scanner.value(local_adjustment_ms);
}

} // namespace kelpo
