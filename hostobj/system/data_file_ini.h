// The INI text of a data file, held whole in memory: read once, changed, and written back in
// one piece. Lookups follow the private-profile rules — key names compare without regard to
// ASCII case, the first match wins, a value loses the white space around it and one pair of
// enclosing quotes — except that section names compare exactly: they are the names of script
// variables and properties, where "a" and "A" are two different values. Lines it does not
// understand (comments, text before the first section) are kept as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelpo {

class DataFileIni {
  public:
    // Parses INI text (lines end with LF or CR LF).
    explicit DataFileIni(std::string_view text = {});

    // The section names in file order, each name once (its first spelling).
    std::vector<std::string> section_names() const;
    // The value of `key` in `section`, or nothing when either is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Sets `key` in `section` to `value`, adding the key at the end of the section (after its
    // last key) or the section at the end of the text when missing.
    void set(std::string_view section, std::string_view key, std::string_view value);

    // The whole text, every line ended as the file's lines were (LF for a new file).
    std::string text() const;

  private:
    struct Line {
        std::string raw;   // as in the file, without the line end
        std::string key;   // lower-case key of a key line, else empty
        std::string value; // its value as lookups see it
        bool is_key = false;
    };
    struct Section {
        std::string header; // the header line as written
        std::string name;
        std::vector<Line> lines;
        std::unordered_map<std::string, size_t> keys; // first line of each key
    };

    void add_line(std::string_view raw);
    Section* find(std::string_view section);
    const Section* find(std::string_view section) const;

    std::vector<std::string> preamble_; // lines before the first section
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> index_; // first section of each name
    std::string line_end_ = "\n";
};

// Reads the data file `path` into `ini`. A missing file reads as an empty document.
enum class DataFileRead { Read, Missing, Unreadable, TooLarge };
DataFileRead read_data_file(const std::string& path, DataFileIni& ini);
// Replaces the file with the document's text in one step (a new file renamed over it), so
// the file is never left half written; a symbolic link is followed. False on failure.
bool write_data_file(const std::string& path, const DataFileIni& ini);

} // namespace kelpo
