// The DataFile class: saves named global variables, with arrays and objects nested in them,
// into an INI file (one section per value) and loads them back.
#pragma once

#include <string_view>

namespace kelpo {

struct Interp;
class DataFileIni;

void register_data_file_class(Interp* interp);

// Assigns the values of every section of `ini` to global variables, as DataFile.load does
// with a file. Sections that cannot be resolved are skipped.
void load_data_file_sections(Interp* interp, const DataFileIni& ini);
// Writes the global variable `name` and everything below it into `ini`, as DataFile.save
// does. Names that cannot be a section name, and variables holding no savable value, write
// nothing.
void save_data_file_variable(Interp* interp, DataFileIni& ini, std::string_view name);

} // namespace kelpo
