/*
 * Parses INI text into a preamble and a list of sections, and writes those same lines back with
 * their own line breaks. Each section holds its lines and a map from key id to the first line of
 * that key, and index_ maps section ids to the first section of each name. Edits that erase lines
 * rebuild these indexes, while new lines are only appended or inserted after every key. IniFile
 * holds one document for one path: reads call refresh, which parses again only when the file's
 * stamp changed, and writes go through edit, which locks the folder, reloads, changes the document
 * and stores the whole text.
 */
#include "platform/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/case_fold.h"
#include "platform/script_path.h"
#include "platform/system_folders.h"

namespace kelpo::platform {

namespace {

// The byte order mark that the constructor takes off the front of the content and text() puts back
// when it was there.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Strips only spaces and tabs, from both ends; a line of nothing else gives an empty view, e.g. "
// a b\t" gives "a b".
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool is_quote(char c) {
    return c == '"' || c == '\'';
}

// Both ends must be the same quote character and two distinct bytes, so 'x' and "" count, while
// 'x" and a lone quote do not.
bool enclosed_in_quotes(std::string_view s) {
    return s.size() >= 2 && is_quote(s.front()) && s.front() == s.back();
}

// The value as a line holds it: in quotes when reading would otherwise trim or unquote it.
std::string encode_value(std::string_view value) {
    // Empty stays empty. A value such as " x" would lose its space to classify's trim, and 'x'
    // would lose its quotes, so both are wrapped in double quotes, which classify takes off again
    // when reading.
    if (value.empty()) return {};
    bool padded = value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                  value.back() == '\t';
    if (padded || enclosed_in_quotes(value)) return "\"" + std::string(value) + "\"";
    return std::string(value);
}

bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A `]` would end the header early, since classify takes the name only up to the first `]`.
bool valid_section(std::string_view section) {
    return !has_line_break(section) && section.find(']') == std::string_view::npos;
}

// The name is tested trimmed, as classify will read it: an `=` would split it, and a leading `[`,
// `;` or `#` would make the line a header or a comment. Line breaks are tested on the untrimmed
// key.
bool valid_key(std::string_view key) {
    std::string_view name = trim(key);
    return !name.empty() && !has_line_break(key) && name.find('=') == std::string_view::npos &&
           name.front() != '[' && name.front() != ';' && name.front() != '#';
}

bool blank(const std::string& text) {
    return trim(text).empty();
}

// Where a new line of a section goes: after its last line that is not blank.
template <typename Lines> size_t insertion_point(const Lines& lines) {
    size_t at = lines.size();
    while (at > 0 && blank(lines[at - 1].text)) --at;
    return at;
}

} // namespace

// Only spaces and tabs are skipped, and text after the digits is ignored: " +12abc" gives 12,
// while "-", "+x" and "" give nothing.
std::optional<int64_t> leading_integer(std::string_view text) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string_view::npos) return std::nullopt;
    bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    // The magnitude is capped at 2^63 for a negative number and 2^63-1 otherwise, so that the
    // final negation and cast fit int64_t.
    uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        unsigned digit = static_cast<unsigned>(text[i] - '0');
        // value*10+digit stays within limit exactly when value is at most (limit-digit)/10; past
        // that it sticks at limit, so "-99999999999999999999" gives INT64_MIN.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    // For a negative number the unsigned negation wraps, and the cast gives -value; a magnitude of
    // 2^63 becomes INT64_MIN.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// ---- IniDocument ----

IniDocument::Line IniDocument::classify(std::string_view text) const {
    // Lines default to Other, which keeps only their text: comments, blank lines, lines without
    // `=` and lines with an empty name before `=` are written back untouched and never looked up.
    Line line;
    line.text = text;
    std::string_view t = trim(text);
    if (t.empty() || t.front() == ';' || t.front() == '#') return line;
    if (t.front() == '[') {
        size_t close = t.find(']');
        line.kind = Line::Section;
        // Without a closing `]` the name runs to the end of the line; text after `]` is ignored,
        // so "[ Main ] x" names Main.
        line.name = trim(t.substr(1, close == std::string_view::npos ? close : close - 1));
        line.id = section_id(line.name);
        return line;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return line;
    std::string_view name = trim(t.substr(0, eq));
    if (name.empty()) return line;
    std::string_view value = trim(t.substr(eq + 1));
    // Only one pair is removed: the value ""x"" gives "x". Key ids always fold, whatever the rules
    // say for sections.
    if (enclosed_in_quotes(value)) value = value.substr(1, value.size() - 2);
    line.kind = Line::Key;
    line.name = name;
    line.id = fold_case(name);
    line.value = value;
    return line;
}

std::string IniDocument::section_id(std::string_view section) const {
    return rules_.exact_section_names ? std::string(section) : fold_case(section);
}

IniDocument::IniDocument(std::string_view content, IniRules rules) : rules_(rules) {
    if (content.substr(0, kBom.size()) == kBom) {
        bom_ = true;
        content.remove_prefix(kBom.size());
    }
    // Only the first line break sets eol_: CRLF when it follows a `\r`, otherwise the default LF
    // stays.
    size_t first_break = content.find('\n');
    if (first_break != std::string_view::npos && first_break > 0 &&
        content[first_break - 1] == '\r')
        eol_ = "\r\n";
    while (!content.empty()) {
        size_t end = content.find('\n');
        std::string_view text = content.substr(0, end);
        // A last line without a break keeps end empty, so text() writes eol_ after it.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        std::string_view line_break = end == std::string_view::npos ? "" : "\n";
        // A `\r` counts as part of the break only right before a `\n`.
        if (!line_break.empty() && !text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
            line_break = "\r\n";
        }
        Line line = classify(text);
        line.end = line_break;
        if (line.kind == Line::Section) {
            // A repeated header starts its own Section, but try_emplace keeps index_ on the first,
            // so lookups and set only reach the first occurrence's keys.
            index_.try_emplace(line.id, sections_.size());
            sections_.push_back({std::move(line), {}, {}});
        } else if (sections_.empty()) {
            preamble_.push_back(std::move(line));
        } else {
            Section& section = sections_.back();
            // try_emplace keeps the first line of a duplicate key, which value() and set then use.
            if (line.kind == Line::Key) section.keys.try_emplace(line.id, section.lines.size());
            section.lines.push_back(std::move(line));
        }
    }
}

// Each line gets its own break, or eol_ for lines made here and for a final line that had none.
std::string IniDocument::text() const {
    std::string out = bom_ ? std::string(kBom) : std::string();
    auto put = [&](const Line& line) {
        out += line.text;
        out += line.end.empty() ? eol_ : line.end;
    };
    for (const Line& line : preamble_) put(line);
    for (const Section& section : sections_) {
        put(section.header);
        for (const Line& line : section.lines) put(line);
    }
    return out;
}

IniDocument::Section* IniDocument::find(std::string_view section) {
    auto found = index_.find(section_id(section));
    return found == index_.end() ? nullptr : &sections_[found->second];
}

const IniDocument::Section* IniDocument::find(std::string_view section) const {
    return const_cast<IniDocument*>(this)->find(section);
}

void IniDocument::index_keys(Section& section) {
    // Rebuilt from scratch after lines are erased or inserted, because stored positions shift; the
    // first line of each id wins, as when parsing.
    section.keys.clear();
    for (size_t i = 0; i < section.lines.size(); ++i)
        if (section.lines[i].kind == Line::Key) section.keys.try_emplace(section.lines[i].id, i);
}

void IniDocument::index_sections() {
    // Rebuilt after sections are erased, since later sections move down.
    index_.clear();
    for (size_t i = 0; i < sections_.size(); ++i) index_.try_emplace(sections_[i].header.id, i);
}

// A missing section goes at the end, after a blank line when the rules ask for one and the
// text does not end with one.
IniDocument::Section& IniDocument::find_or_add(std::string_view section) {
    if (Section* found = find(section)) return *found;
    if (rules_.blank_line_before_new_section) {
        std::vector<Line>& last = sections_.empty() ? preamble_ : sections_.back().lines;
        // The text ends with the last section's lines, or its header when it has none, or the
        // preamble when there is no section; an empty document gets no blank line.
        const std::string* last_text = !last.empty()        ? &last.back().text
                                       : !sections_.empty() ? &sections_.back().header.text
                                                            : nullptr;
        // Appending at the end of a section's lines leaves that section's key positions valid.
        if (last_text && !blank(*last_text)) last.push_back(classify(""));
    }
    index_.try_emplace(section_id(section), sections_.size());
    // The header holds the name as given; the new section starts with no lines and no keys.
    sections_.push_back({classify("[" + std::string(section) + "]"), {}, {}});
    return sections_.back();
}

std::optional<std::string> IniDocument::value(std::string_view section,
                                              std::string_view key) const {
    const Section* s = find(section);
    if (!s) return std::nullopt;
    // Key names always fold; the stored value is already trimmed and unquoted.
    auto found = s->keys.find(fold_case(key));
    if (found == s->keys.end()) return std::nullopt;
    return s->lines[found->second].value;
}

std::vector<std::string> IniDocument::section_names() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < sections_.size(); ++i)
        if (index_.at(sections_[i].header.id) == i) names.push_back(sections_[i].header.name);
    return names;
}

std::vector<std::pair<std::string, std::string>>
IniDocument::section_entries(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> entries;
    const Section* s = find(section);
    if (!s) return entries;
    for (size_t i = 0; i < s->lines.size(); ++i) {
        const Line& line = s->lines[i];
        // Likewise only the first line of each key id, and only from the first section of the
        // name.
        if (line.kind == Line::Key && s->keys.at(line.id) == i)
            entries.emplace_back(line.name, line.value);
    }
    return entries;
}

bool IniDocument::can_hold(std::string_view section, std::string_view key, std::string_view value) {
    return valid_section(section) && valid_key(key) && !has_line_break(value);
}

bool IniDocument::can_hold_section(std::string_view section,
                                   const std::vector<std::string>& lines) {
    // A line that read back as a section header would cut the section short.
    return valid_section(section) && std::none_of(lines.begin(), lines.end(), [](auto& line) {
               return has_line_break(line) || trim(line).substr(0, 1) == "[";
           });
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    if (!can_hold(section, key, value)) return false;
    Section& s = find_or_add(section);
    auto found = s.keys.find(fold_case(key));
    if (found != s.keys.end()) {
        Line& old = s.lines[found->second];
        // The stored trimmed name keeps its spelling, but the spacing around `=` is lost: "Key =
        // 5" set to 6 becomes "Key=6"; the old line break is kept.
        Line line = classify(old.name + "=" + encode_value(value));
        line.end = std::move(old.end);
        old = std::move(line);
        // True even when the value was already the same, so edit writes the file then too.
        return true;
    }
    // Every key is above the insertion point: no key's line moves.
    size_t at = insertion_point(s.lines);
    // The key goes in as given; classify trims it for name and id.
    Line line = classify(std::string(key) + "=" + encode_value(value));
    s.keys.emplace(line.id, at);
    s.lines.insert(s.lines.begin() + static_cast<ptrdiff_t>(at), std::move(line));
    return true;
}

bool IniDocument::remove_key(std::string_view section, std::string_view key) {
    Section* s = find(section);
    if (!s) return false;
    std::string id = fold_case(key);
    size_t before = s->lines.size();
    std::erase_if(s->lines,
                  [&](const Line& line) { return line.kind == Line::Key && line.id == id; });
    // Erasing shifts later lines, so positions are rebuilt; when no line matched, nothing changed
    // and false is returned.
    if (s->lines.size() == before) return false;
    index_keys(*s);
    return true;
}

bool IniDocument::remove_section(std::string_view section) {
    std::string id = section_id(section);
    size_t before = sections_.size();
    // Each section with the id goes, with all its lines; index_ is rebuilt because later sections
    // move.
    std::erase_if(sections_, [&](const Section& s) { return s.header.id == id; });
    if (sections_.size() == before) return false;
    index_sections();
    return true;
}

bool IniDocument::replace_section(std::string_view section, const std::vector<std::string>& lines) {
    if (!can_hold_section(section, lines)) return false;
    Section& s = find_or_add(section);
    // Blank lines that separate the section from the next one stay.
    auto kept = s.lines.erase(s.lines.begin(),
                              s.lines.begin() + static_cast<ptrdiff_t>(insertion_point(s.lines)));
    std::vector<Line> made;
    for (const std::string& text : lines) made.push_back(classify(text));
    // The iterator erase returned is the first kept blank line, so the new lines go ahead of the
    // blanks; having no end of their own, they take eol_.
    s.lines.insert(kept, std::make_move_iterator(made.begin()),
                   std::make_move_iterator(made.end()));
    // Lines that classify read as keys become findable only through this rebuild.
    index_keys(s);
    return true;
}

// ---- IniFile ----

IniFile::FolderLock::FolderLock(const std::string& file)
    : fd_(open(containing_folder(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // flock is retried when a signal interrupts the wait; the lock is on the folder, so edits of
    // two files in one folder also wait for each other.
    if (fd_ >= 0)
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
}

// Closing the descriptor releases the lock.
IniFile::FolderLock::~FolderLock() {
    if (fd_ >= 0) close(fd_);
}

// doc_ starts empty and stamp_ unset, so the first refresh always reads the file.
IniFile::IniFile(std::string path, IniRules rules)
    : path_(std::move(path)), rules_(rules), doc_({}, rules) {}

IniFile::IniFile(std::string_view name) : IniFile(native_path(name), IniRules()) {
    // After native_path, a path without `/` is placed in windows_folder(); default rules apply.
    if (path_.find('/') == std::string::npos) path_ = windows_folder() + "/" + path_;
}

IniFile IniFile::at_path(std::string path, IniRules rules) {
    return IniFile(std::move(path), rules);
}

std::optional<IniFile::Stamp> IniFile::Stamp::of(const std::string& path, int& error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = errno;
        return std::nullopt;
    }
    // Device, inode, size and modification time in nanoseconds; refresh reads again when any of
    // them differs.
    return Stamp{st.st_dev, st.st_ino, st.st_size,
                 int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

int IniFile::refresh() {
    int error = 0;
    // The stamp is taken before reading, so a write landing between stat and read is read again on
    // the next refresh, since the saved stamp is the older one.
    if (std::optional<Stamp> now = Stamp::of(path_, error)) {
        if (stamp_ == now) return 0;
        std::string content;
        error = read_whole_file(path_, content, kMaxIniFileBytes);
        if (!error) {
            doc_ = IniDocument(content, rules_);
            stamp_ = now;
            return 0;
        }
    }
    // On any failure the document is emptied and the stamp cleared, so no stale content is seen
    // and the next refresh tries again.
    doc_ = IniDocument({}, rules_);
    stamp_.reset();
    return error;
}

bool IniFile::store() {
    // On a failed write stamp_ is cleared too, so the next refresh reloads the file and the edit
    // held in doc_ is dropped.
    last_error_ = replace_file_atomically(path_, doc_.text());
    // The new file's identity, so that it is not read again; when it cannot be had, it is.
    int error = 0;
    stamp_ = last_error_ == 0 ? Stamp::of(path_, error) : std::nullopt;
    return last_error_ == 0;
}

// Loads the file for an edit: a missing one is empty, one that cannot be read is never
// replaced.
bool IniFile::ready_to_edit() {
    // refresh has already emptied doc_ for a missing file, so ENOENT leaves an empty document to
    // edit, and store then makes the file.
    int error = refresh();
    if (error && error != ENOENT) {
        last_error_ = error;
        return false;
    }
    return true;
}

std::optional<std::string> IniFile::read_string(std::string_view section, std::string_view key) {
    // A read error is not reported; the emptied document makes the answer nothing.
    refresh();
    return doc_.value(section, key);
}

int64_t IniFile::read_int(std::string_view section, std::string_view key, int64_t fallback) {
    std::optional<std::string> text = read_string(section, key);
    // e.g. "12abc" gives 12; "abc" or a missing key gives fallback.
    std::optional<int64_t> number = text ? leading_integer(*text) : std::nullopt;
    return number.value_or(fallback);
}

std::vector<std::string> IniFile::section_names() {
    refresh();
    return doc_.section_names();
}

std::vector<std::pair<std::string, std::string>>
IniFile::section_entries(std::string_view section) {
    refresh();
    return doc_.section_entries(section);
}

std::vector<std::string> IniFile::key_names(std::string_view section) {
    std::vector<std::string> names;
    for (auto& entry : section_entries(section)) names.push_back(std::move(entry.first));
    return names;
}

bool IniFile::write_string(std::string_view section, std::string_view key, std::string_view value) {
    // Checked first because set's false would read in edit as "nothing changed", and edit would
    // report success without writing; this also skips the lock and the read.
    if (!IniDocument::can_hold(section, key, value)) {
        last_error_ = EINVAL;
        return false;
    }
    return edit([&](IniDocument& doc) { return doc.set(section, key, value); });
}

bool IniFile::delete_key(std::string_view section, std::string_view key) {
    // For an absent key remove_key returns false, so edit returns true without writing the file.
    return edit([&](IniDocument& doc) { return doc.remove_key(section, key); });
}

bool IniFile::delete_section(std::string_view section) {
    return edit([&](IniDocument& doc) { return doc.remove_section(section); });
}

bool IniFile::write_section(std::string_view section, const std::vector<std::string>& lines) {
    if (!IniDocument::can_hold_section(section, lines)) {
        last_error_ = EINVAL;
        return false;
    }
    return edit([&](IniDocument& doc) { return doc.replace_section(section, lines); });
}

} // namespace kelpo::platform
