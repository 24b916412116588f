#include "platform/ini_file.h"

#include <cerrno>
#include <charconv>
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

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool is_quote(char c) {
    return c == '"' || c == '\'';
}

bool enclosed_in_quotes(std::string_view s) {
    return s.size() >= 2 && is_quote(s.front()) && s.front() == s.back();
}

// The value as a line holds it: in quotes when reading would otherwise trim or unquote it.
std::string encode_value(std::string_view value) {
    if (value.empty()) return {};
    bool padded = value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                  value.back() == '\t';
    if (padded || enclosed_in_quotes(value)) return "\"" + std::string(value) + "\"";
    return std::string(value);
}

bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool valid_section(std::string_view section) {
    return !has_line_break(section) && section.find(']') == std::string_view::npos;
}

bool valid_key(std::string_view key) {
    std::string_view name = trim(key);
    return !name.empty() && !has_line_break(key) && name.find('=') == std::string_view::npos &&
           name.front() != '[' && name.front() != ';' && name.front() != '#';
}

IniFile::Line classify(std::string_view text) {
    IniFile::Line line;
    line.text = text;
    std::string_view t = trim(text);
    if (t.empty() || t.front() == ';' || t.front() == '#') return line;
    if (t.front() == '[') {
        size_t close = t.find(']');
        line.kind = IniFile::Line::Section;
        line.name = trim(t.substr(1, close == std::string_view::npos ? close : close - 1));
    } else {
        size_t eq = t.find('=');
        if (eq == std::string_view::npos) return line;
        std::string_view name = trim(t.substr(0, eq));
        if (name.empty()) return line;
        std::string_view value = trim(t.substr(eq + 1));
        if (enclosed_in_quotes(value)) value = value.substr(1, value.size() - 2);
        line.kind = IniFile::Line::Key;
        line.name = name;
        line.value = value;
    }
    line.fold = fold_case(line.name);
    return line;
}

IniFile::Line make_line(std::string text) {
    return classify(text);
}

using Lines = std::vector<IniFile::Line>;
constexpr size_t kNone = static_cast<size_t>(-1);

size_t find_section(const Lines& lines, const std::string& fold) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == IniFile::Line::Section && lines[i].fold == fold) return i;
    return kNone;
}

// One past the last line of the section whose header is at `header`.
size_t section_end(const Lines& lines, size_t header) {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != IniFile::Line::Section) ++i;
    return i;
}

size_t find_key(const Lines& lines, size_t header, const std::string& fold) {
    for (size_t i = header + 1, end = section_end(lines, header); i < end; ++i)
        if (lines[i].kind == IniFile::Line::Key && lines[i].fold == fold) return i;
    return kNone;
}

// Where a new line of the section goes: after its last line that is not blank.
size_t insertion_point(const Lines& lines, size_t header) {
    size_t at = section_end(lines, header);
    while (at > header + 1 && trim(lines[at - 1].text).empty()) --at;
    return at;
}

// Appends a new section header, after a blank line when the file has content.
size_t append_section(Lines& lines, std::string_view section) {
    if (!lines.empty() && !trim(lines.back().text).empty()) lines.push_back(make_line(""));
    lines.push_back(make_line("[" + std::string(section) + "]"));
    return lines.size() - 1;
}

std::string read_file(const std::string& path, int& error) {
    error = 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return {};
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return content;
}

// Holds an exclusive lock on a file's folder: our writers of the files there take turns, so
// that two processes' edits of one file never read the same old content and lose one another.
// Closing the descriptor releases the lock.
class FolderLock {
  public:
    explicit FolderLock(const std::string& file)
        : fd_(open(containing_folder(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0) close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

} // namespace

IniFile::IniFile(std::string_view name) {
    path_ = native_path(name);
    if (path_.find('/') == std::string::npos) path_ = windows_folder() + "/" + path_;
}

IniFile::Document IniFile::parse(std::string_view content) {
    Document doc;
    if (content.substr(0, kBom.size()) == kBom) {
        doc.bom = true;
        content.remove_prefix(kBom.size());
    }
    size_t first_break = content.find('\n');
    if (first_break != std::string_view::npos && first_break > 0 &&
        content[first_break - 1] == '\r')
        doc.eol = "\r\n";
    while (!content.empty()) {
        size_t end = content.find('\n');
        std::string_view text = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        std::string_view line_break = end == std::string_view::npos ? "" : "\n";
        if (!line_break.empty() && !text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
            line_break = "\r\n";
        }
        doc.lines.push_back(classify(text));
        doc.lines.back().end = line_break;
    }
    return doc;
}

std::string IniFile::serialize(const Document& doc) {
    std::string out = doc.bom ? std::string(kBom) : std::string();
    for (const Line& line : doc.lines) {
        out += line.text;
        out += line.end.empty() ? doc.eol : line.end;
    }
    return out;
}

int IniFile::load() {
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) {
        int error = errno;
        doc_ = Document();
        stamp_.reset();
        indexed_ = false;
        return error;
    }
    Stamp now{st.st_dev, st.st_ino, st.st_size,
              int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    if (stamp_ && *stamp_ == now) return 0;
    int error;
    std::string content = read_file(path_, error);
    if (error) {
        doc_ = Document();
        stamp_.reset();
        indexed_ = false;
        return error;
    }
    doc_ = parse(content);
    stamp_ = now;
    indexed_ = false;
    return 0;
}

bool IniFile::store() {
    last_error_ = replace_file_atomically(path_, serialize(doc_));
    stamp_.reset(); // read again next time: the new file's identity is not known here
    if (last_error_ == 0) {
        struct stat st;
        if (stat(path_.c_str(), &st) == 0)
            stamp_ = Stamp{st.st_dev, st.st_ino, st.st_size,
                           int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return last_error_ == 0;
}

// Loads the file (a missing one is empty), applies `change` (which returns false when nothing
// changed) and stores the result, all under the folder's lock.
template <typename Edit> bool IniFile::edit(Edit&& change) {
    FolderLock lock(path_);
    int error = load();
    if (error && error != ENOENT) {
        last_error_ = error; // never replace a file that could not be read
        return false;
    }
    if (!change(doc_.lines)) return true;
    indexed_ = false;
    return store();
}

const std::unordered_map<std::string, size_t>& IniFile::key_index() {
    if (indexed_) return key_index_;
    key_index_.clear();
    std::unordered_map<std::string, size_t> sections;
    const std::string* section = nullptr; // the fold of a first occurrence, else null
    for (size_t i = 0; i < doc_.lines.size(); ++i) {
        const Line& line = doc_.lines[i];
        if (line.kind == Line::Section)
            section = sections.emplace(line.fold, i).second ? &line.fold : nullptr;
        else if (line.kind == Line::Key && section)
            key_index_.emplace(*section + '\n' + line.fold, i);
    }
    indexed_ = true;
    return key_index_;
}

std::optional<std::string> IniFile::read_string(std::string_view section, std::string_view key) {
    load();
    const auto& index = key_index();
    auto found = index.find(fold_case(section) + '\n' + fold_case(key));
    if (found == index.end()) return std::nullopt;
    return doc_.lines[found->second].value;
}

int64_t IniFile::read_int(std::string_view section, std::string_view key, int64_t fallback) {
    std::optional<std::string> text = read_string(section, key);
    if (!text) return fallback;
    std::string_view digits = *text;
    bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (end == digits.data()) return fallback;
    if (ec == std::errc::result_out_of_range || magnitude > uint64_t(INT64_MAX))
        magnitude = uint64_t(INT64_MAX);
    return negative ? -int64_t(magnitude) : int64_t(magnitude);
}

std::vector<std::string> IniFile::section_names() {
    load();
    std::vector<std::string> names;
    for (size_t i = 0; i < doc_.lines.size(); ++i) {
        const Line& line = doc_.lines[i];
        if (line.kind == Line::Section && find_section(doc_.lines, line.fold) == i)
            names.push_back(line.name);
    }
    return names;
}

std::vector<std::pair<std::string, std::string>>
IniFile::section_entries(std::string_view section) {
    load();
    std::vector<std::pair<std::string, std::string>> entries;
    size_t header = find_section(doc_.lines, fold_case(section));
    if (header == kNone) return entries;
    for (size_t i = header + 1, end = section_end(doc_.lines, header); i < end; ++i) {
        const Line& line = doc_.lines[i];
        if (line.kind == Line::Key && find_key(doc_.lines, header, line.fold) == i)
            entries.emplace_back(line.name, line.value);
    }
    return entries;
}

std::vector<std::string> IniFile::key_names(std::string_view section) {
    std::vector<std::string> names;
    for (auto& entry : section_entries(section)) names.push_back(std::move(entry.first));
    return names;
}

bool IniFile::write_string(std::string_view section, std::string_view key, std::string_view value) {
    if (!valid_section(section) || !valid_key(key) || has_line_break(value)) {
        last_error_ = EINVAL;
        return false;
    }
    return edit([&](Lines& lines) {
        size_t header = find_section(lines, fold_case(section));
        if (header == kNone) header = append_section(lines, section);
        size_t at = find_key(lines, header, fold_case(key));
        if (at != kNone) {
            Line line = make_line(lines[at].name + "=" + encode_value(value));
            line.end = lines[at].end;
            lines[at] = std::move(line);
        } else {
            at = insertion_point(lines, header);
            lines.insert(lines.begin() + static_cast<ptrdiff_t>(at),
                         make_line(std::string(key) + "=" + encode_value(value)));
        }
        return true;
    });
}

// Deletes remove every occurrence, so that a duplicate the first one hid does not show.
bool IniFile::delete_key(std::string_view section, std::string_view key) {
    return edit([&](Lines& lines) {
        size_t header = find_section(lines, fold_case(section));
        if (header == kNone) return false;
        std::string fold = fold_case(key);
        bool found = false;
        for (size_t at; (at = find_key(lines, header, fold)) != kNone; found = true)
            lines.erase(lines.begin() + static_cast<ptrdiff_t>(at));
        return found;
    });
}

bool IniFile::delete_section(std::string_view section) {
    return edit([&](Lines& lines) {
        std::string fold = fold_case(section);
        bool found = false;
        for (size_t header; (header = find_section(lines, fold)) != kNone; found = true)
            lines.erase(lines.begin() + static_cast<ptrdiff_t>(header),
                        lines.begin() + static_cast<ptrdiff_t>(section_end(lines, header)));
        return found;
    });
}

bool IniFile::write_section(std::string_view section, const std::vector<std::string>& new_lines) {
    bool valid = valid_section(section);
    // A line that read back as a section header would cut the section short.
    for (const std::string& line : new_lines)
        valid = valid && !has_line_break(line) && trim(line).substr(0, 1) != "[";
    if (!valid) {
        last_error_ = EINVAL;
        return false;
    }
    return edit([&](Lines& lines) {
        size_t header = find_section(lines, fold_case(section));
        if (header == kNone) header = append_section(lines, section);
        auto first = lines.begin() + static_cast<ptrdiff_t>(header + 1);
        // Blank lines that separate the section from the next one stay.
        auto last = lines.begin() + static_cast<ptrdiff_t>(insertion_point(lines, header));
        auto at = lines.erase(first, last);
        std::vector<Line> made;
        for (const std::string& text : new_lines) made.push_back(make_line(text));
        lines.insert(at, made.begin(), made.end());
        return true;
    });
}

} // namespace kelpo::platform
