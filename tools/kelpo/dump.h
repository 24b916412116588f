#pragma once

#include <cstdio>
#include <string>

namespace kelpo::tool {

// Prints a readable disassembly of the image in `path`; returns the exit status.
int dump_image_file(const std::string& path, std::FILE* out);

} // namespace kelpo::tool
