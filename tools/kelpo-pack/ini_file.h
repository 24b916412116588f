// The plain-text form of a project description: [sections] of "key = value" lines. Blank
// lines and lines starting with '#' or ';' are ignored. A value is the rest of the line with
// the surrounding blanks removed, or a double-quoted text with the escapes \" \\ \n \r \t and
// \xHH. Section names ignore ASCII case; keys keep their spelling and may repeat.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelpo::packager {

struct IniEntry {
    std::string key;
    std::string value;
    int line = 0;
};

struct IniSection {
    std::string name;
    int line = 0;
    std::vector<IniEntry> entries;
};

struct IniFile {
    std::string path;
    std::vector<IniSection> sections;

    // "path:line: " for messages.
    std::string where(int line) const { return path + ":" + std::to_string(line) + ": "; }
};

// Throws DescriptionError naming the file and line of the first fault. A section given twice
// is a fault.
IniFile parse_ini(std::string_view text, const std::string& path);

} // namespace kelpo::packager
