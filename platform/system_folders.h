// The folders that stand for the system's own ones. Scripts written for the original system
// read and write files in "the Windows directory" (a private-profile file named without a
// folder lives there) and "the system directory"; here both are per-user folders under the
// user's data folder, made on first use.
#pragma once

#include <string>

namespace kelpo::platform {

// $HOME, else "/" (no home: a system account).
std::string home_folder();
// ${XDG_DATA_HOME:-$HOME/.local/share} (a relative XDG_DATA_HOME counts as unset): the user's
// data folder, where desktop entries and MIME types go.
std::string xdg_data_home();
// xdg_data_home()/kelpo: the data folder of this program.
std::string data_folder();
// data_folder()/windows, and data_folder()/windows/system. Created (mode 0700 for the ones
// made here) when missing; the path is returned even when that fails, so the caller's own
// file operation reports the error.
std::string windows_folder();
std::string system_folder();
// Makes every missing folder of an absolute path (mode 0700); failures are left to the caller's
// own use of the path.
void make_folders(const std::string& path);

} // namespace kelpo::platform
