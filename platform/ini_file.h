// INI files with the private-profile semantics that callers written for the original system rely
// on: section and key names compare case-insensitively (fold_case) and the first match wins;
// comments, blank lines and lines that are neither sections nor keys are kept as they are; a
// value is trimmed, and loses one pair of enclosing quotes. A write makes a missing file or
// section and replaces the file atomically (replace_file_atomically); the file is read again
// whenever it has changed, so other processes' writes are seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelpo::platform {

// The most bytes of an INI file that are read; a larger file reads as unreadable (EFBIG).
constexpr uint64_t kMaxIniFileBytes = uint64_t(256) << 20;

// The leading decimal integer of an INI value: optional spaces or tabs and a sign, then decimal
// digits as far as they go; values beyond 64 bits saturate. Nothing when there are no digits.
std::optional<int64_t> leading_integer(std::string_view text);

// Where a caller's files depart from the private-profile rules.
struct IniRules {
    // Section names compare byte for byte instead of under fold_case (key names always fold).
    bool exact_section_names = false;
    // A section added to a file that has content is set off from it by an empty line.
    bool blank_line_before_new_section = true;
};

// INI text in memory: parsed keeping every line's bytes and line break (and a byte order mark),
// looked up and edited, and written out again. Lines keep their own line breaks; new lines take
// the one of the file's first line (LF for a file without one).
class IniDocument {
  public:
    explicit IniDocument(std::string_view content = {}, IniRules rules = {});
    std::string text() const;

    // The key's value; nothing when the section or key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Names in file order, each once (first spelling).
    std::vector<std::string> section_names() const;
    std::vector<std::pair<std::string, std::string>>
    section_entries(std::string_view section) const;

    // Whether the text can hold key = value in the section: none of them holds a line break,
    // the section no `]`, and the key is neither empty nor holds `=` nor starts like a section
    // or a comment.
    static bool can_hold(std::string_view section, std::string_view key, std::string_view value);
    // Whether the section can be given these lines (none may start a section).
    static bool can_hold_section(std::string_view section, const std::vector<std::string>& lines);

    // Edits return whether they changed the text; set and replace_section change nothing
    // when the text cannot hold what they are given.
    // Sets the first occurrence of the key (its spelling stays) or adds it after the section's
    // last line that is not blank, adding a missing section at the end. A value that reading
    // would trim or unquote is written in quotes.
    bool set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every occurrence of the key in the section, so that no duplicate the first one
    // hid shows; remove_section removes every occurrence of the section.
    bool remove_key(std::string_view section, std::string_view key);
    bool remove_section(std::string_view section);
    // Replaces the section's lines (keys, comments and all, but the blank lines that end it)
    // with `lines`.
    bool replace_section(std::string_view section, const std::vector<std::string>& lines);

  private:
    struct Line {
        enum Kind { Other, Section, Key } kind = Other;
        std::string text; // the line as in the file, without its line break
        std::string end;  // its own line break; "" for new lines, which take the file's
        std::string name; // section or key name, trimmed
        std::string id;   // the name as names compare: folded, or a section's exact name
        std::string value;
    };
    struct Section {
        Line header;
        std::vector<Line> lines;
        std::unordered_map<std::string, size_t> keys; // id -> first line of the key
    };

    Line classify(std::string_view text) const;
    std::string section_id(std::string_view section) const;
    Section* find(std::string_view section);
    const Section* find(std::string_view section) const;
    Section& find_or_add(std::string_view section);
    static void index_keys(Section& section);
    void index_sections();

    IniRules rules_;
    std::vector<Line> preamble_; // the lines before the first section
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> index_; // id -> first section of the name
    std::string eol_ = "\n";
    bool bom_ = false;
};

class IniFile {
  public:
    // A name without a folder is a file in windows_folder(); `\` separates folders too.
    explicit IniFile(std::string_view name);
    // The file at `path` as it is given, read and written with `rules`.
    static IniFile at_path(std::string path, IniRules rules);
    const std::string& path() const { return path_; }

    // The key's value; nothing when the file, section or key is missing.
    std::optional<std::string> read_string(std::string_view section, std::string_view key);
    // The key's leading decimal integer (sign allowed); `fallback` when missing or not a number.
    int64_t read_int(std::string_view section, std::string_view key, int64_t fallback);
    // Names in file order, each once (first spelling).
    std::vector<std::string> section_names();
    std::vector<std::string> key_names(std::string_view section);
    std::vector<std::pair<std::string, std::string>> section_entries(std::string_view section);

    // Writes return false (and set last_error()) when the file cannot be read or written, or
    // when a name or value holds what the file cannot keep (IniDocument::can_hold): EINVAL.
    bool write_string(std::string_view section, std::string_view key, std::string_view value);
    // Deletes remove every occurrence of the key in the section, or of the section.
    bool delete_key(std::string_view section, std::string_view key);
    bool delete_section(std::string_view section);
    // Replaces the section's lines (keys, comments and all) with `lines` (none may start a
    // section).
    bool write_section(std::string_view section, const std::vector<std::string>& lines);
    int last_error() const { return last_error_; }

    // Reads the file again when it changed since the last read; returns 0 or the errno (ENOENT:
    // no file, EFBIG: more than kMaxIniFileBytes). document() is then what the file holds
    // (empty when it could not be read).
    int refresh();
    const IniDocument& document() const { return doc_; }
    // Several edits in one write: reads the file (a missing one is empty), lets `change` edit
    // the document and, when it returns true (it changed something), replaces the file once,
    // all under a lock on the file's folder that every writer here takes, so that two
    // processes' edits of one file never lose one another. A file that cannot be read is never
    // replaced. False (last_error()) when the file could not be read or written.
    template <typename Change> bool edit(Change&& change) {
        FolderLock lock(path_);
        if (!ready_to_edit()) return false;
        if (!change(doc_)) return true;
        return store();
    }

  private:
    // Holds an exclusive lock on a file's folder while it lives.
    class FolderLock {
      public:
        explicit FolderLock(const std::string& file);
        ~FolderLock();
        FolderLock(const FolderLock&) = delete;
        FolderLock& operator=(const FolderLock&) = delete;

      private:
        int fd_;
    };
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        int64_t mtime_ns = -1;
        bool operator==(const Stamp&) const = default;
        // The file's stamp now; nothing (and `error`) when it cannot be had.
        static std::optional<Stamp> of(const std::string& path, int& error);
    };
    IniFile(std::string path, IniRules rules);
    bool ready_to_edit();
    bool store();

    std::string path_;
    IniRules rules_;
    IniDocument doc_;
    std::optional<Stamp> stamp_;
    int last_error_ = 0;
};

} // namespace kelpo::platform
