/*
 * Joins argv into one line by quoting the arguments that need it, and splits such a line back into
 * items.
 */
#include "hostobj/app/command_line.h"

namespace kelpo::app {

namespace {

std::string quoted(const std::string& arg) {
    bool plain = !arg.empty() && arg.find_first_of(" \t") == std::string::npos;
    if (plain) return arg;
    // An argument holding a double quote gets single quotes, e.g. say "hi" becomes 'say "hi"'.
    char quote = arg.find('"') == std::string::npos ? '"' : '\'';
    return quote + arg + quote;
}

} // namespace

std::string join_command_line(std::span<const std::string> argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) line += ' ';
        line += quoted(arg);
    }
    return line;
}

std::vector<std::string> command_line_items(std::string_view line) {
    std::vector<std::string> items;
    size_t i = 0;
    bool first = true;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        char end = ' ';
        // An opening quote is consumed and becomes the terminator. An unclosed quote runs to the
        // end of the line.
        if (line[i] == '"' || line[i] == '\'') end = line[i++];
        size_t close = line.find(end, i);
        if (close == std::string_view::npos) close = line.size();
        std::string item(line.substr(i, close - i));
        // Steps past the terminator. When no terminator was found, this lands past the end and the
        // loop stops.
        i = close + 1;
        // The first token is dropped even when it is empty, e.g. prog "" a yields only [a].
        if (!first && !item.empty()) items.push_back(std::move(item));
        first = false;
    }
    return items;
}

} // namespace kelpo::app
