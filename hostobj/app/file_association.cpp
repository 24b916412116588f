/*
 * Builds the text of a shared-mime-info package and a desktop entry for one extension and program
 * id. install_file_association then writes both under the user's XDG data folder and runs the
 * desktop's update tools. make_file_association rejects input it will not place in those formats
 * and derives both file names from the lower-cased program id. install_file_association expects a
 * desktop_id ending in ".desktop", as make_file_association produces.
 */
#include "hostobj/app/file_association.h"

#include <cctype>
#include <chrono>

#include "platform/atomic_file.h"
#include "platform/process_launch.h"
#include "platform/system_folders.h"

namespace kelpo::app {

namespace {

using namespace std::chrono_literals;

// The desktop's tools are quick; one that hangs must not hang the projector.
constexpr auto kToolTimeout = 10s;

// Any byte below 0x20, or DEL, counts as a control character. A newline, for example, would end a
// desktop-entry line and begin a new key.
bool has_control(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// Escapes the four characters that matter in element text and in double-quoted attributes.
// Apostrophes are kept, since every attribute written here uses double quotes.
std::string xml_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The program id as a file and type name.
std::string name_part(std::string_view prog_id) {
    // Example: "Vendor Doc/1" gives "vendor-doc-1".
    std::string out;
    for (char c : prog_id) {
        unsigned char u = static_cast<unsigned char>(c);
        bool keep = std::isalnum(u) || c == '.' || c == '_' || c == '-';
        out += keep ? char(std::tolower(u)) : '-';
    }
    return out;
}

// The executable as the first word of an Exec line: quoted, with the characters a quoted word
// escapes escaped, then the string value's own escaping of backslashes, and '%' doubled (it
// starts field codes).
std::string exec_word(const std::string& path) {
    // Example: /opt/x$y is first quoted as "/opt/x\$y", then its backslash is doubled to give
    // "/opt/x\\$y".
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// Success depends only on the replace returning zero.
bool write_file(const std::string& folder, const std::string& name, const std::string& text) {
    platform::make_folders(folder);
    return platform::replace_file_atomically(folder + "/" + name, text) == 0;
}

} // namespace

std::optional<FileAssociation> make_file_association(std::string_view extension,
                                                     std::string_view prog_id,
                                                     const std::string& executable) {
    // Only one leading dot is removed, so "..x" becomes ".x".
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    if (extension.empty() || prog_id.empty() || executable.empty()) return std::nullopt;
    // '/' would reach beyond a file name in the glob, and "*?[]" are glob wildcard characters.
    if (extension.find_first_of("/*?[]") != std::string_view::npos || has_control(extension) ||
        has_control(prog_id) || has_control(executable))
        return std::nullopt;
    FileAssociation a;
    // Program ids that differ only in case or in replaced characters map to the same names, so a
    // later install overwrites an earlier one's files.
    std::string name = "kelpo-" + name_part(prog_id);
    a.mime_type = "application/x-" + name;
    a.desktop_id = name + ".desktop";
    a.mime_xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                 "  <mime-type type=\"" +
                 a.mime_type + "\">\n    <comment>" + xml_escaped(prog_id) +
                 "</comment>\n    <glob pattern=\"*." + xml_escaped(extension) +
                 "\"/>\n  </mime-type>\n</mime-info>\n";
    // Name takes the program id unchanged, and Exec passes the opened file as %f.
    a.desktop_file = "[Desktop Entry]\nType=Application\nName=" + std::string(prog_id) +
                     "\nExec=" + exec_word(executable) + " %f\nMimeType=" + a.mime_type +
                     ";\nNoDisplay=true\nTerminal=false\n";
    return a;
}

bool install_file_association(const FileAssociation& a) {
    std::string data = platform::xdg_data_home();
    std::string mime = data + "/mime", applications = data + "/applications";
    // Cuts off the 8 characters of ".desktop"; the MIME package uses the same base name.
    std::string base = a.desktop_id.substr(0, a.desktop_id.size() - 8); // without ".desktop"
    // A failed write stops before any tool runs. The MIME file may already be written when the
    // desktop entry then fails.
    if (!write_file(mime + "/packages", base + ".xml", a.mime_xml) ||
        !write_file(applications, a.desktop_id, a.desktop_file))
        return false;
    // Each tool is optional: without it the files are in place for the next update.
    platform::run_quietly({"update-mime-database", mime}, kToolTimeout);
    platform::run_quietly({"update-desktop-database", applications}, kToolTimeout);
    platform::run_quietly({"xdg-mime", "default", a.desktop_id, a.mime_type}, kToolTimeout);
    return true;
}

} // namespace kelpo::app
