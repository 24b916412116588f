// The process's command line as one text, and its items as scripts see them. The system hands
// the projector its arguments already split; they are joined into one line (an argument with a
// space or tab, or an empty one, in double quotes, or single quotes when it holds a double
// quote) and the line is split again by the quoting rules scripts rely on.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::app {

std::string join_command_line(std::span<const std::string> argv);

// Items of a command line: spaces and tabs between items are skipped; an item that starts
// with a double (single) quote runs to the next double (single) quote, any other to the next
// space; the closing character is dropped. The first item (the program) and empty items are
// left out.
std::vector<std::string> command_line_items(std::string_view line);

} // namespace kelpo::app
