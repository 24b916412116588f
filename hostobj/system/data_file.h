// The DataFile class: saves named global variables, with arrays and objects nested in them,
// into an INI file (one section per value) and loads them back.
#pragma once

#include <string_view>

#include "platform/ini_file.h"

namespace kelpo {

struct Interp;

// A data file is an INI file read with the private-profile rules, except that section names
// compare exactly: they are the names of script variables and properties, where "a" and "A"
// are two different values. New sections follow the last without a blank line.
inline constexpr platform::IniRules kDataFileRules{.exact_section_names = true,
                                                   .blank_line_before_new_section = false};

void register_data_file_class(Interp* interp);

// Assigns the values of every section of `ini` to global variables, as DataFile.load does
// with a file. Sections that cannot be resolved are skipped.
void load_data_file_sections(Interp* interp, const platform::IniDocument& ini);
// Writes the global variable `name` and everything below it into `ini`, as DataFile.save
// does. Names that cannot be a section name, and variables holding no savable value, write
// nothing.
void save_data_file_variable(Interp* interp, platform::IniDocument& ini, std::string_view name);

} // namespace kelpo
