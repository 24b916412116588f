/*
 * Holds a data file's INI text as preamble lines plus sections, each section keeping its header
 * and every line verbatim beside lower-cased key lookups, so text() gives back what was read with
 * only the changes made by set. The constructor splits the text into lines and feeds each to
 * add_line, which builds both indexes; value and set reach a section through find, which returns
 * the first section of a name. read_data_file fills a document from disk within a size cap.
 * write_data_file writes a document's text into a temporary file in the target's folder and
 * renames it over the target.
 */
#include "hostobj/system/data_file_ini.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "hostobj/system/byte_stream.h"
#include "hostobj/system/file_byte_stream.h"
#include "platform/temp_files.h"

namespace kelpo {

namespace {

// A data file larger than this is not read: its document would not fit comfortably.
constexpr uint64_t kMaxDataFileBytes = uint64_t(256) << 20;

// Folds only ASCII A to Z; bytes of 0x80 and above pass unchanged, so multibyte characters are
// never altered.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only spaces and tabs are stripped; a line holding nothing else trims to empty.
std::string_view trim(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A value as lookups see it: trimmed, and without one pair of enclosing quotes.
std::string_view unquote(std::string_view value) {
    value = trim(value);
    // The quotes must match: "abc" gives abc, but 'abc" stays as it is, and a lone quote (size 1)
    // is kept.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// The permission bits a newly created file gets: 0666 less the process's umask (read from
// /proc, since asking umask() for it changes it for every thread for a moment).
mode_t new_file_mode() {
    // 022 stays when /proc cannot be read or has no Umask line; a mask of 027 gives 0640.
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0666 & ~mask;
}

// Closes a descriptor when it goes away.
struct Descriptor {
    int fd;
    ~Descriptor() {
        // A negative fd, as a failed create gives, is left alone.
        if (fd >= 0) close(fd);
    }
};

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write cut short by a signal is retried; a zero-byte write counts as failure so the
        // loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

DataFileIni::DataFileIni(std::string_view text) {
    // Only the first line decides the line end used by text(): CR LF there makes every output line
    // end so. A trailing LF adds no empty line, and a last line without one is still added.
    bool first = true;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (raw.ends_with('\r')) {
            // The CR is removed from every line that has one, so raw text never holds it.
            raw.remove_suffix(1);
            if (first) line_end_ = "\r\n";
        }
        first = false;
        add_line(raw);
    }
}

void DataFileIni::add_line(std::string_view raw) {
    std::string_view body = trim(raw);
    if (body.starts_with('[')) {
        size_t close = body.find(']');
        // The name is the trimmed text between '[' and the first ']', or to the end when there is
        // none; text after ']' survives only in the header.
        std::string_view name =
            trim(body.substr(1, close == std::string_view::npos ? close : close - 1));
        // A repeated name keeps its first section in index_; the later one is still stored so
        // text() writes its lines, but lookups never reach its keys.
        index_.try_emplace(std::string(name), sections_.size());
        sections_.push_back({std::string(raw), std::string(name), {}, {}});
        return;
    }
    Line line{std::string(raw), {}, {}, false};
    size_t equals = body.find('=');
    // A key line needs a section before it, an '=', and no leading ';'; anything else is kept only
    // as raw text.
    if (!sections_.empty() && equals != std::string_view::npos && !body.starts_with(';')) {
        line.is_key = true;
        line.key = lower(trim(body.substr(0, equals)));
        line.value = unquote(body.substr(equals + 1));
    }
    if (sections_.empty()) {
        preamble_.push_back(line.raw);
        return;
    }
    Section& section = sections_.back();
    // try_emplace keeps the first line of a repeated key, so lookups see its first value.
    if (line.is_key) section.keys.try_emplace(line.key, section.lines.size());
    section.lines.push_back(std::move(line));
}

DataFileIni::Section* DataFileIni::find(std::string_view section) {
    auto it = index_.find(std::string(section));
    return it == index_.end() ? nullptr : &sections_[it->second];
}

const DataFileIni::Section* DataFileIni::find(std::string_view section) const {
    // Shares the non-const lookup and hands the result back as const.
    return const_cast<DataFileIni*>(this)->find(section);
}

std::vector<std::string> DataFileIni::section_names() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < sections_.size(); ++i)
        if (index_.at(sections_[i].name) == i) names.push_back(sections_[i].name);
    return names;
}

std::optional<std::string> DataFileIni::value(std::string_view section,
                                              std::string_view key) const {
    const Section* s = find(section);
    if (!s) return std::nullopt;
    // The key is folded like stored keys, so "Type" finds "type".
    auto it = s->keys.find(lower(key));
    if (it == s->keys.end()) return std::nullopt;
    return s->lines[it->second].value;
}

void DataFileIni::set(std::string_view section, std::string_view key, std::string_view value) {
    Section* s = find(section);
    if (!s) {
        index_.try_emplace(std::string(section), sections_.size());
        // A missing section is appended at the end with a plain "[name]" header.
        sections_.push_back({"[" + std::string(section) + "]", std::string(section), {}, {}});
        s = &sections_.back();
    }
    // The raw line holds the value as given, while the lookup value is what reading that line back
    // would yield, so value() agrees before and after a save.
    Line line{std::string(key) + "=" + std::string(value), lower(key), std::string(unquote(value)),
              true};
    auto it = s->keys.find(line.key);
    if (it != s->keys.end()) {
        // An existing key is replaced in place, keeping its position but not its old spacing.
        s->lines[it->second] = std::move(line);
        return;
    }
    // After the section's last key, so that comments and blank lines below it stay below.
    size_t at = 0;
    // With no key in the section, at stays 0 and the new key goes right below the header.
    for (size_t i = 0; i < s->lines.size(); ++i)
        if (s->lines[i].is_key) at = i + 1;
    for (auto& [name, index] : s->keys)
        if (index >= at) ++index;
    s->keys.emplace(line.key, at);
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

std::string DataFileIni::text() const {
    std::string out;
    for (const std::string& line : preamble_) out += line + line_end_;
    for (const Section& s : sections_) {
        out += s.header + line_end_;
        for (const Line& line : s.lines) out += line.raw + line_end_;
    }
    return out;
}

DataFileRead read_data_file(const std::string& path, DataFileIni& ini) {
    // Reset first so every failure path leaves an empty document.
    ini = DataFileIni();
    platform::UniqueFile file = open_file(path, "rb");
    // errno is read straight after the failed open; any cause but a missing file is Unreadable.
    if (!file) return errno == ENOENT ? DataFileRead::Missing : DataFileRead::Unreadable;
    FileByteStream stream(std::move(file));
    std::optional<std::string> text = read_bounded(stream, UINT64_MAX, kMaxDataFileBytes);
    // Text beyond kMaxDataFileBytes (256 MiB) yields nothing and is reported as TooLarge.
    if (!text) return DataFileRead::TooLarge;
    ini = DataFileIni(*text);
    return DataFileRead::Read;
}

bool write_data_file(const std::string& path, const DataFileIni& ini) {
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat info {};
    bool exists = lstat(path.c_str(), &info) == 0;
    // A symbolic link is resolved so the rename replaces the file it points to rather than the
    // link.
    if (exists && S_ISLNK(info.st_mode)) {
        if (!realpath(path.c_str(), resolved)) return false;
        target = resolved;
        // The link target's own mode is what carries over.
        exists = stat(target.c_str(), &info) == 0;
    }
    size_t slash = target.rfind('/');
    // The folder keeps its trailing slash; the temporary file sits beside the target so rename
    // stays within one file system.
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string temp;
    Descriptor out{platform::create_temp_file(folder, ".datafile-", temp)};
    if (out.fd < 0) return false;
    // Each step runs only after the previous one succeeds: mode first (an existing file's bits,
    // 07777 keeping setuid and sticky), then the text, then fsync so the contents are on disk
    // before the rename makes them visible.
    bool ok = fchmod(out.fd, exists ? info.st_mode & 07777 : new_file_mode()) == 0 &&
              write_all(out.fd, ini.text()) && fsync(out.fd) == 0 &&
              rename(temp.c_str(), target.c_str()) == 0;
    // On any failure the temporary file is removed and the target is untouched.
    if (!ok) unlink(temp.c_str());
    return ok;
}

} // namespace kelpo
