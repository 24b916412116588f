/*
 * Parses a project description in INI form into named sections of key-value entries, each kept
 * with its line number. parse_ini walks the text line by line, skipping blank lines and comments
 * that start with '#' or ';'. Values that begin with a double quote are decoded by unquote, which
 * accepts a few backslash escapes. Any malformed line throws DescriptionError, prefixed with the
 * file's location text for that line.
 */
#include "tools/kelpo-pack/ini_file.h"

#include "projector/pack/ascii_case.h"
#include "tools/kelpo-pack/description_error.h"

namespace kelpo::packager {

namespace {

// Trimming carriage returns as well as blanks lets CRLF text parse like LF text. An all-blank
// string becomes empty.
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of a quoted value; `error` is set when it is malformed.
std::string unquote(std::string_view v, std::string& error) {
    // Starts after the opening quote, which the caller has checked. \x takes exactly two hex
    // digits, so "\x41" gives 'A'. Because "" also returns empty text, failure shows only through
    // `error`.
    std::string out;
    size_t i = 1;
    for (; i < v.size() && v[i] != '"'; ++i) {
        if (v[i] != '\\') {
            out += v[i];
            continue;
        }
        // A backslash as the last character leaves i at the end, which is then reported as
        // unclosed text.
        if (++i >= v.size()) break;
        switch (v[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            int hi = i + 1 < v.size() ? hex_digit(v[i + 1]) : -1;
            int lo = i + 2 < v.size() ? hex_digit(v[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                error = "\\x needs two hexadecimal digits";
                return {};
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default: error = std::string("unknown escape \\") + v[i]; return {};
        }
    }
    if (i >= v.size()) {
        error = "the quoted text is not closed";
        return {};
    }
    // Anything but blanks after the closing quote sets `error`. The text is still returned, but
    // the caller throws on any error.
    if (!trim(v.substr(i + 1)).empty()) error = "text after the closing quote";
    return out;
}

} // namespace

IniFile parse_ini(std::string_view text, const std::string& path) {
    IniFile file{path, {}};
    int line_no = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(start, end - start));
        // start moves past the newline before parsing, so a last line without a newline still ends
        // the loop.
        start = end + 1;
        ++line_no;
        // Line numbers advance before blank and comment lines are skipped, so reported numbers
        // match the file.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') throw DescriptionError(file.where(line_no) + "missing ']'");
            std::string name(trim(line.substr(1, line.size() - 2)));
            if (name.empty()) throw DescriptionError(file.where(line_no) + "empty section name");
            // Section names compare without regard to ASCII case, so [Movies] after [movies] is a
            // duplicate. The error names the first one's line.
            for (const auto& s : file.sections) {
                if (pack::equals_ignore_case(s.name, name)) {
                    throw DescriptionError(file.where(line_no) + "section [" + name +
                                           "] is given twice (first at line " +
                                           std::to_string(s.line) + ")");
                }
            }
            file.sections.push_back({name, line_no, {}});
            continue;
        }
        // The key ends at the first '=' and later ones belong to the value. For example, "a = b=c"
        // gives key "a" and value "b=c".
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            throw DescriptionError(file.where(line_no) + "expected \"key = value\"");
        }
        if (file.sections.empty()) {
            throw DescriptionError(file.where(line_no) + "a key before the first [section]");
        }
        std::string key(trim(line.substr(0, eq)));
        if (key.empty()) throw DescriptionError(file.where(line_no) + "empty key");
        std::string_view raw = trim(line.substr(eq + 1));
        std::string value(raw);
        // Unquoted values are kept as trimmed. A value that starts with a quote must be a complete
        // quoted text.
        if (!raw.empty() && raw[0] == '"') {
            std::string error;
            value = unquote(raw, error);
            if (!error.empty()) throw DescriptionError(file.where(line_no) + error);
        }
        file.sections.back().entries.push_back({key, value, line_no});
    }
    return file;
}

} // namespace kelpo::packager
