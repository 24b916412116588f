/*
 * Turns the lines of FTP directory listings into FtpEntry values: LIST lines in Unix or DOS form,
 * MLSD fact lines, and the YYYYMMDDHHMMSS[.fff] times those facts carry. parse_list_line takes a
 * line that begins with a digit as DOS form and any other as Unix form. Both split the line into
 * blank-separated tokens that remember where they end, so the name is cut from the raw rest of the
 * line and keeps its spaces. Entries named "." or "..", and lines that fit no form, give nothing.
 * A Unix date that shows a clock time instead of a year gets its year from the caller's `now`.
 */
#include "hostobj/net/ftp_listing.h"

#include <array>
#include <vector>

#include "platform/case_fold.h"

namespace kelpo::net {

namespace {

// A token and its end offset, so that a parser can take the name as everything after a given
// column.
struct Token {
    std::string_view text;
    size_t end = 0; // offset just past the token in the line
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
    for (char c : text)
        if (!is_digit(c)) return false;
    // Empty text counts as no number, so one test also rejects empty tokens.
    return !text.empty();
}

// Strips any number of trailing CR and LF characters.
std::string_view without_cr(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

// The first `most` blank-separated tokens of the line.
std::vector<Token> tokens_of(std::string_view line, size_t most) {
    std::vector<Token> tokens;
    size_t i = 0;
    // Stops after `most` tokens; the text past them stays unsplit.
    while (tokens.size() < most) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) break;
        size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        tokens.push_back({line.substr(start, i - start), i});
    }
    return tokens;
}

// A decimal number of at most `digits` digits, all of the text.
std::optional<uint64_t> number(std::string_view text, size_t digits = 19) {
    // With at most 19 digits the value stays at or below 9,999,999,999,999,999,999, which is under
    // 2^64, so the loop below cannot overflow.
    if (text.size() > digits || !all_digits(text)) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
}

// The range is checked on the 64-bit value before the cast, so an out-of-range number never gets
// narrowed to int.
std::optional<int> small_number(std::string_view text, size_t digits, int low, int high) {
    std::optional<uint64_t> n = number(text, digits);
    if (!n || *n < static_cast<uint64_t>(low) || *n > static_cast<uint64_t>(high))
        return std::nullopt;
    return static_cast<int>(*n);
}

bool is_dot_entry(std::string_view name) {
    return name == "." || name == "..";
}

// --- Unix form: "drwxr-xr-x  2 owner group  4096 Mar  7 12:30 name" ---

// The mode column: a type letter and nine permission letters (an ACL mark may follow).
bool is_unix_mode(std::string_view t) {
    static constexpr std::string_view kTypes = "-dlbcpsD";
    static constexpr std::string_view kPermissions = "rwxsStTlL-";
    // Only the first ten characters are checked, so a longer token such as "-rw-r--r--+" still
    // passes.
    if (t.size() < 10 || kTypes.find(t[0]) == std::string_view::npos) return false;
    for (size_t i = 1; i < 10; ++i)
        if (kPermissions.find(t[i]) == std::string_view::npos) return false;
    return true;
}

int month_number(std::string_view t) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    // Compares without regard to case, so "MAR" and "Mar" both give 3; 0 means no month.
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (platform::equal_folded(t, kMonths[i])) return static_cast<int>(i) + 1;
    return 0;
}

// The date columns "Mon DD HH:MM" or "Mon DD YYYY" at tokens m, m+1, m+2.
std::optional<FtpTime> unix_date(const std::vector<Token>& t, size_t m, const FtpTime& now) {
    FtpTime time;
    time.month = month_number(t[m].text);
    std::optional<int> day = small_number(t[m + 1].text, 2, 1, 31);
    if (!time.month || !day) return std::nullopt;
    time.day = *day;
    std::string_view last = t[m + 2].text;
    size_t colon = last.find(':');
    if (colon == std::string_view::npos) {
        std::optional<int> year =
            last.size() == 4 ? small_number(last, 4, 1900, 9999) : std::nullopt;
        if (!year) return std::nullopt;
        time.year = *year;
        return time;
    }
    std::optional<int> hour = small_number(last.substr(0, colon), 2, 0, 23);
    // The minutes must be exactly two digits: in "12:30" the colon is at 2, and 5 − 2 = 3.
    std::optional<int> minute =
        last.size() - colon == 3 ? small_number(last.substr(colon + 1), 2, 0, 59) : std::nullopt;
    if (!hour || !minute) return std::nullopt;
    time.hour = *hour;
    time.minute = *minute;
    // Recent entries show a time instead of the year: the year that keeps them out of the
    // future (a day's grace for the server's time zone).
    bool ahead = time.month > now.month || (time.month == now.month && time.day > now.day + 1);
    time.year = ahead ? now.year - 1 : now.year;
    return time;
}

std::optional<FtpEntry> parse_unix(std::string_view line, const FtpTime& now) {
    std::vector<Token> t = tokens_of(line, 9);
    if (t.size() < 5 || !is_unix_mode(t[0].text)) return std::nullopt;
    // Owner and group columns may be missing or hold spaces in odd servers: look for the size
    // and date columns wherever they start.
    for (size_t m = 2; m + 2 < t.size(); ++m) {
        std::optional<uint64_t> size = number(t[m - 1].text);
        if (!size) continue;
        std::optional<FtpTime> time = unix_date(t, m, now);
        if (!time) continue;
        // Exactly one blank is skipped, so any further leading blanks belong to the name.
        size_t start = t[m + 2].end + 1; // one separator before the name
        // A line that ends right after the date has no name.
        if (start >= line.size()) return std::nullopt;
        FtpEntry entry;
        entry.name = std::string(line.substr(start));
        // For symbolic links, shown as "name -> target", the name is cut at the first " -> ".
        if (t[0].text[0] == 'l') {
            size_t arrow = entry.name.find(" -> ");
            if (arrow != std::string::npos) entry.name.resize(arrow);
        }
        if (entry.name.empty() || is_dot_entry(entry.name)) return std::nullopt;
        entry.directory = t[0].text[0] == 'd';
        entry.size = size;
        entry.modified = time;
        return entry;
    }
    return std::nullopt;
}

// --- DOS form: "03-07-24  12:30PM       <DIR>          name" ---

std::optional<FtpTime> dos_date(std::string_view date, std::string_view clock) {
    // Month first, as "03-07-24" (8 characters) or "03-07-2024" (10), with '-' or '/' used in both
    // places.
    if (date.size() != 8 && date.size() != 10) return std::nullopt;
    char separator = date[2];
    if ((separator != '-' && separator != '/') || date[5] != separator) return std::nullopt;
    std::optional<int> month = small_number(date.substr(0, 2), 2, 1, 12);
    std::optional<int> day = small_number(date.substr(3, 2), 2, 1, 31);
    std::optional<int> year = small_number(date.substr(6), 4, 0, 9999);
    if (!month || !day || !year) return std::nullopt;
    FtpTime time;
    time.month = *month;
    time.day = *day;
    // A two-digit year below 70 falls in the 2000s and any other in the 1900s: 24 gives 2024, 85
    // gives 1985.
    time.year = date.size() == 10 ? *year : (*year < 70 ? 2000 + *year : 1900 + *year);
    // "HH:MM" on a 24-hour clock, or "HH:MMAM" / "HH:MMPM".
    size_t colon = clock.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view minutes = clock.substr(colon + 1);
    int half = 0; // 0: 24-hour clock, 1: AM, 2: PM
    // Four characters after the colon, such as "30PM", carry an AM or PM mark.
    if (minutes.size() == 4) {
        if (platform::equal_folded(minutes.substr(2), "AM"))
            half = 1;
        else if (platform::equal_folded(minutes.substr(2), "PM"))
            half = 2;
        else
            return std::nullopt;
        minutes = minutes.substr(0, 2);
    }
    std::optional<int> hour = small_number(clock.substr(0, colon), 2, half ? 1 : 0, half ? 12 : 23);
    std::optional<int> minute =
        minutes.size() == 2 ? small_number(minutes, 2, 0, 59) : std::nullopt;
    if (!hour || !minute) return std::nullopt;
    // On a 12-hour clock, hour % 12 makes 12 into 0, and PM adds 12: 12AM gives 0, 12PM gives 12,
    // 1PM gives 13.
    time.hour = half ? *hour % 12 + (half == 2 ? 12 : 0) : *hour;
    time.minute = *minute;
    return time;
}

std::optional<FtpEntry> parse_dos(std::string_view line) {
    // Three tokens are enough: date, time, and size or <DIR>. The name is taken from the offset
    // after the third token.
    std::vector<Token> t = tokens_of(line, 3);
    if (t.size() < 3) return std::nullopt;
    std::optional<FtpTime> time = dos_date(t[0].text, t[1].text);
    if (!time) return std::nullopt;
    FtpEntry entry;
    if (platform::equal_folded(t[2].text, "<DIR>")) {
        entry.directory = true;
    } else {
        entry.size = number(t[2].text);
        if (!entry.size) return std::nullopt;
    }
    // All blanks are skipped here, because DOS listings pad the size column with spaces.
    size_t start = t[2].end;
    while (start < line.size() && is_blank(line[start])) ++start;
    if (start == line.size()) return std::nullopt;
    entry.name = std::string(line.substr(start));
    if (is_dot_entry(entry.name)) return std::nullopt;
    entry.modified = time;
    return entry;
}

} // namespace

std::optional<FtpTime> parse_ftp_time(std::string_view text) {
    // The first 14 characters are fixed-position digit fields; anything after them must be "."
    // followed by at least one digit.
    if (text.size() < 14) return std::nullopt;
    std::string_view fraction = text.substr(14);
    if (!fraction.empty()) {
        if (fraction[0] != '.' || !all_digits(fraction.substr(1))) return std::nullopt;
        fraction.remove_prefix(1);
    }
    std::optional<int> year = small_number(text.substr(0, 4), 4, 0, 9999);
    std::optional<int> month = small_number(text.substr(4, 2), 2, 1, 12);
    std::optional<int> day = small_number(text.substr(6, 2), 2, 1, 31);
    std::optional<int> hour = small_number(text.substr(8, 2), 2, 0, 23);
    std::optional<int> minute = small_number(text.substr(10, 2), 2, 0, 59);
    std::optional<int> second = small_number(text.substr(12, 2), 2, 0, 60);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    int millisecond = 0;
    // Only the first three fraction digits are used, padded with zeros: ".5" gives 500, ".12345"
    // gives 123.
    for (size_t i = 0; i < 3; ++i)
        millisecond = millisecond * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    return FtpTime{*year, *month, *day, *hour, *minute, *second, millisecond};
}

std::optional<FtpEntry> parse_list_line(std::string_view line, const FtpTime& now) {
    line = without_cr(line);
    if (line.empty()) return std::nullopt;
    // DOS lines start with the date's digits, while Unix lines start with a mode letter.
    if (is_digit(line[0])) return parse_dos(line);
    return parse_unix(line, now);
}

std::optional<FtpEntry> parse_mlsd_line(std::string_view line) {
    line = without_cr(line);
    size_t space = line.find(' ');
    // The facts run up to the first space, so a name may hold spaces; a line with nothing after
    // that space has no name.
    if (space == std::string_view::npos || space + 1 == line.size()) return std::nullopt;
    std::string_view facts = line.substr(0, space);
    FtpEntry entry;
    entry.name = std::string(line.substr(space + 1));
    if (is_dot_entry(entry.name)) return std::nullopt;
    // Every fact is "name=value;"; a line whose facts are not is no MLSD line.
    if (!facts.empty() && facts.back() != ';') return std::nullopt;
    while (!facts.empty()) {
        size_t end = facts.find(';');
        std::string_view fact = facts.substr(0, end);
        facts.remove_prefix(end + 1);
        size_t equals = fact.find('=');
        if (equals == std::string_view::npos || equals == 0) return std::nullopt;
        std::string_view name = fact.substr(0, equals), value = fact.substr(equals + 1);
        if (platform::equal_folded(name, "type")) {
            // "cdir" and "pdir" stand for the listed directory and its parent, and are skipped
            // like "." and "..".
            if (platform::equal_folded(value, "cdir") || platform::equal_folded(value, "pdir"))
                return std::nullopt;
            entry.directory = platform::equal_folded(value, "dir");
        } else if (platform::equal_folded(name, "size") || platform::equal_folded(name, "sizd")) {
            // A value that does not parse leaves the size empty; a later fact of the same kind
            // overwrites an earlier one.
            entry.size = number(value);
        } else if (platform::equal_folded(name, "modify")) {
            entry.modified = parse_ftp_time(value);
        }
    }
    return entry;
}

} // namespace kelpo::net
