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

class IniFile {
  public:
    // A name without a folder is a file in windows_folder(); `\` separates folders too.
    explicit IniFile(std::string_view name);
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
    // when a name or value holds what the file cannot keep (a line break; `]` in a section
    // name; `=` in a key, or a key starting like a section or a comment): EINVAL.
    bool write_string(std::string_view section, std::string_view key, std::string_view value);
    // Deletes remove every occurrence of the key in the section, or of the section.
    bool delete_key(std::string_view section, std::string_view key);
    bool delete_section(std::string_view section);
    // Replaces the section's lines (keys, comments and all) with `lines` (none may start a
    // section).
    bool write_section(std::string_view section, const std::vector<std::string>& lines);
    int last_error() const { return last_error_; }

    // Text in INI form, for parsing without a file (tests, fuzzing).
    struct Line {
        enum Kind { Other, Section, Key } kind = Other;
        std::string text; // the line as in the file, without its line break
        std::string end;  // its own line break; "" for new lines, which take the file's
        std::string name; // section or key name, trimmed
        std::string fold; // fold_case(name)
        std::string value;
    };
    struct Document {
        std::vector<Line> lines;
        std::string eol = "\n";
        bool bom = false;
    };
    static Document parse(std::string_view content);
    static std::string serialize(const Document& doc);

  private:
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        int64_t mtime_ns = -1;
        bool operator==(const Stamp&) const = default;
    };
    // Reads the file when it changed since the last read; 0 or the errno (ENOENT: no file).
    int load();
    bool store();
    template <typename Edit> bool edit(Edit&& change);
    // The line of each key that reads see (section fold, '\n', key fold), made when first
    // needed after the document changed.
    const std::unordered_map<std::string, size_t>& key_index();

    std::string path_;
    Document doc_;
    std::optional<Stamp> stamp_;
    std::unordered_map<std::string, size_t> key_index_;
    bool indexed_ = false;
    int last_error_ = 0;
};

} // namespace kelpo::platform
