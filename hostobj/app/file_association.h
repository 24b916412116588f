// Application.associate on a freedesktop desktop: files whose name ends in the extension get a
// MIME type of their own, and the executable becomes the application that opens it.
//
// For associate("ext", "Vendor.Document") with executable P, in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share):
//   mime/packages/kelpo-vendor.document.xml  the type application/x-kelpo-vendor.document,
//                                            commented "Vendor.Document", glob *.ext
//   applications/kelpo-vendor.document.desktop  an application entry that runs P with the
//                                            file, for that type, hidden from menus
// then the MIME and desktop databases are brought up to date (update-mime-database,
// update-desktop-database, where installed) and `xdg-mime default` makes the entry the type's
// default application (where xdg-utils is installed). The program id is cut to letters,
// digits, '.', '_' and '-' (others become '-') and lower-cased for the file and type names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelpo::app {

struct FileAssociation {
    std::string mime_type;    // application/x-kelpo-vendor.document
    std::string desktop_id;   // kelpo-vendor.document.desktop
    std::string mime_xml;     // the MIME package's text
    std::string desktop_file; // the desktop entry's text
};

// The files for associating `extension` (with or without its dot) with `prog_id`, opened by
// `executable`. Nothing when an argument cannot be written safely: an empty extension or
// program id, an extension with '/', a wildcard or a control character, or a control
// character in the program id or the executable's path.
std::optional<FileAssociation> make_file_association(std::string_view extension,
                                                     std::string_view prog_id,
                                                     const std::string& executable);

// Writes the association into the user's folders and updates the desktop's databases; false
// when a file could not be written.
bool install_file_association(const FileAssociation& association);

} // namespace kelpo::app
