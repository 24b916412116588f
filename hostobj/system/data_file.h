// The DataFile class: saves named global variables, with arrays and objects nested in them,
// into an INI file (one section per value) and loads them back.
#pragma once

namespace kelpo {

struct Interp;
class DataFileIni;

void register_data_file_class(Interp* interp);

// Assigns the values of every section of `ini` to global variables, as DataFile.load does
// with a file. Sections that cannot be resolved are skipped.
void load_data_file_sections(Interp* interp, const DataFileIni& ini);

} // namespace kelpo
